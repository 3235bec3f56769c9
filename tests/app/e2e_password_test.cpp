// Passwords kept out of the argument: the terminal prompt, the password file, and the
// argument memory that ps shows. The logins are checked by the PostgreSQL test server
// (scripts/test-servers), which refuses a wrong password.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

using namespace std::chrono_literals;

// Writes the text first and only then sets the mode with chmod, so the file ends with exactly the
// mode asked for, whatever the umask. A failed ASSERT_EQ here returns from this helper only, and
// the calling test goes on.
void WriteSecretFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    WriteFile(path, text);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// The items of a PostgreSQL read that needs the test server's password.
std::vector<std::string> PostgresItems(const std::string& file) {
    // The doubled quote in the SQL literal selects the value it's me, which the tests expect in
    // the CSV as "it's me" followed by CRLF. No password item is in the list, so each caller adds
    // its own way of giving the password.
    return {"KIND=PostgreSQL",
            "Server=" + Env("QUILLON_PG_HOST"),
            "Port=" + Env("QUILLON_PG_PORT"),
            "DataBase=" + Env("QUILLON_PG_DATABASE"),
            "USER=" + Env("QUILLON_PG_USER"),
            "SELECT=select 'it''s me' as who",
            "FILE=" + file};
}

// Only the port decides whether the server is there; host, database and user are read without a
// check.
bool HavePostgres() {
    return !Env("QUILLON_PG_PORT").empty();
}

// A macro rather than a function, so that GTEST_SKIP and GTEST_FAIL return from the test body
// itself. When CI is set, a missing server fails the test instead of skipping it.
#define REQUIRE_POSTGRES()                                                                                    \
    do {                                                                                                      \
        if (!HavePostgres()) {                                                                                \
            if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers"; \
            GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT)";                                    \
        }                                                                                                     \
    } while (0)

// Takes the items by value and puts the binary's path first, as argv[0] for RunProcess and for
// execv in RunOnTerminal.
std::vector<std::string> WithBinary(std::vector<std::string> items) {
    items.insert(items.begin(), QuillonBinary().string());
    return items;
}

// DSN=d and TABLE=t name nothing real. Exit code 2 together with an output file that never appears
// shows that each bad password file is refused before any connection or write is tried.
TEST(PasswordFile, OnlyAFileOfItsOwnerAloneIsRead) {
    // Longer than anything a random folder name could hold by chance.
    constexpr const char* kContent = "secret-of-the-file-17";
    const TTempDir dir;
    WriteSecretFile(dir / "shared", std::string(kContent) + "\n", 0644);
    WriteSecretFile(dir / "group", std::string(kContent) + "\n", 0620);
    WriteSecretFile(dir / "empty", "", 0600);
    // The text is there, but on the second line, and only the first line is the password, so this
    // file counts as empty.
    WriteSecretFile(dir / "blank-line", "\n" + std::string(kContent) + "\n", 0600);
    const std::string out = (dir / "never.csv").string();
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {(dir / "shared").string(), "may be read or written by others (mode 0644): only its owner may, chmod 600"},
        {(dir / "group").string(), "(mode 0620)"},
        {(dir / "empty").string(), "is empty: its first line is the password"},
        {(dir / "blank-line").string(), "is empty: its first line is the password"},
        {(dir / "missing").string(), "cannot be opened: No such file or directory"},
        {dir.Path().string(), "is a folder, not a file"},
    };
    for (const auto& c : cases) {
        const TProcessResult r =
            RunProcess(WithBinary({"-q", "DSN=d", "TABLE=t", "PASSWORDFILE=" + c.file, "FILE=" + out}));
        EXPECT_EQ(r.ExitCode, 2) << c.file;
        // rfind with position 0 is a starts-with test: stderr must begin with the quoted path,
        // followed by a space.
        EXPECT_EQ(r.Err.rfind("Error: PASSWORDFILE \"" + c.file + "\" ", 0), 0u) << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find(kContent), std::string::npos) << "never the content: " << r.Err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The file given is the empty one, yet the expected message is the conflict between the two
    // items, not the empty-file error.
    const TProcessResult both = RunProcess(
        WithBinary({"DSN=d", "TABLE=t", "PASSWORD=x", "PASSWORDFILE=" + (dir / "empty").string(), "FILE=" + out}));
    EXPECT_EQ(both.ExitCode, 2);
    EXPECT_NE(both.Err.find("PASSWORD and PASSWORDFILE cannot be given together"), std::string::npos) << both.Err;
}

TEST(PasswordFile, ItsFirstLineLogsIn) {
    REQUIRE_POSTGRES();
    const TTempDir dir;
    const std::string out = (dir / "o.csv").string();
    // Three forms: ending in LF, ending in CRLF with a further line, and with no line end at all.
    // Each must log in, so the line end is dropped and anything after the first line is ignored.
    // The wrong QUILLON_PASSWORD in the environment shows that the file wins over it.
    for (const std::string& text :
         {Env("QUILLON_PG_PASSWORD") + "\n", Env("QUILLON_PG_PASSWORD") + "\r\nnext\n", Env("QUILLON_PG_PASSWORD")}) {
        WriteSecretFile(dir / "pw", text, 0600);
        std::vector<std::string> items = PostgresItems(out);
        items.push_back("PASSWORDFILE=" + (dir / "pw").string());
        const TProcessResult r = RunProcess(WithBinary(items), {{"QUILLON_PASSWORD", "wrong"}});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(ReadFile(out), "\"it's me\"\r\n");
    }
    // A wrong first line is the server's refusal, not a silent fallback.
    WriteSecretFile(dir / "pw", "wrong\n", 0600);
    std::vector<std::string> items = PostgresItems(out);
    items.push_back("PASSWORDFILE=" + (dir / "pw").string());
    // Exit code 1 here, against 2 for refused input above: the file was accepted, and the server
    // refused the login.
    EXPECT_EQ(RunProcess(WithBinary(items)).ExitCode, 1);
}

// What a terminal shows and what quillon ends with, for input typed on it.
struct TTerminalRun {
    // Everything read from the pty master, which holds the prompt and whatever the terminal echoed
    // back.
    std::string Screen;
    int ExitCode = -1;
};

// forkpty gives the child a new pseudo-terminal as its controlling terminal and standard streams.
// The parent reads the master until the child ends or 60 s pass, and types the input once, when
// "Password" has appeared.
TTerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& typed) {
    TTerminalRun run;
    int master = -1;
    // execv takes non-const char pointers, so the arguments are copied into modifiable strings and
    // ended with nullptr.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    if (pid <= 0) return run;
    bool typedIn = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        // A 100 ms timeout makes the loop check the deadline and the prompt again even when the
        // child prints nothing.
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // the child ended: EIO on the master
            run.Screen.append(buffer, static_cast<std::size_t>(n));
        }
        if (!typedIn && run.Screen.find("Password") != std::string::npos) {
            // Type once the prompt is up, so echo is already off.
            std::this_thread::sleep_for(100ms);
            [[maybe_unused]] const ssize_t w = ::write(master, typed.data(), typed.size());
            typedIn = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // A child ended by a signal reports -1, the same as the starting value.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(PasswordPrompt, AsksOnTheTerminalWithoutEcho) {
    REQUIRE_POSTGRES();
    const TTempDir dir;
    const std::string out = (dir / "o.csv").string();
    std::vector<std::string> items = PostgresItems(out);
    items.push_back("PASSWORD=?");
    const std::string password = Env("QUILLON_PG_PASSWORD");
    const TTerminalRun run = RunOnTerminal(WithBinary(items), password + "\n");
    EXPECT_EQ(run.ExitCode, 0) << run.Screen;
    EXPECT_NE(run.Screen.find("Password for " + Env("QUILLON_PG_USER") + ": "), std::string::npos) << run.Screen;
    // The password must not appear anywhere in what the terminal showed, so echo was off while it
    // was typed.
    EXPECT_EQ(run.Screen.find(password), std::string::npos) << "typed text is not shown: " << run.Screen;
    EXPECT_EQ(ReadFile(out), "\"it's me\"\r\n");

    // Nothing typed (end of input) is refused, and the file is never made.
    std::filesystem::remove(out);
    // \x04 is Ctrl-D, the terminal's end-of-file key, sent with nothing before it.
    const TTerminalRun nothing = RunOnTerminal(WithBinary(items), "\x04");
    EXPECT_EQ(nothing.ExitCode, 2) << nothing.Screen;
    EXPECT_NE(nothing.Screen.find("Error: No password was entered"), std::string::npos) << nothing.Screen;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(PasswordPrompt, WithoutATerminalSaysWhatToUseInstead) {
    const TTempDir dir;
    // setsid: a new session has no controlling terminal to ask on.
    const TProcessResult r = RunProcess({"/usr/bin/setsid", "-w", QuillonBinary().string(), "DSN=d", "TABLE=t",
                                         "PASSWORD=?", "FILE=" + (dir / "o.csv").string()});
    // No PostgreSQL is needed: setsid -w runs quillon in a new session, waits for it and passes on
    // its exit code, and the refusal comes before any connection.
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_NE(r.Err.find("Error: PASSWORD=? asks for the password on the terminal, and there is none here: give "
                         "PASSWORDFILE=path or set QUILLON_PASSWORD"),
              std::string::npos)
        << r.Err;
}

}  // namespace
}  // namespace quillon::e2e

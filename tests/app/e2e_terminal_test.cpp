// The progress line on a real terminal (tmux) and cancelling an export with a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

using namespace std::chrono_literals;

// Enough rows that an export takes seconds and gives many progress reports.
constexpr int kBigRows = 1'500'000;

// Wraps the text in single quotes, inside which the shell treats nothing as special; each embedded
// single quote becomes '\'' (close, escaped quote, reopen). For example it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The database is shared by every test of the suite, while each test gets its own ODBC sandbox and
// output folder, so outputs and driver-manager files never collide between tests.
class BigTableExport : public testing::Test {
protected:
    // Built once per suite because inserting kBigRows rows takes a while. The recursive query
    // counts 1 to kBigRows, so row i has id i, name "customer number i" and amount i * 0.25 (row
    // 4: 4, "customer number 4", 1).
    static void SetUpTestSuite() {
        dir_ = new TTempDir();
        db_ = (*dir_ / "big.db").string();
        SqliteExec(db_,
                   "CREATE TABLE big (id INTEGER PRIMARY KEY, name VARCHAR(40), amount DOUBLE);\n"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " +
                       std::to_string(kBigRows) +
                       ")\n"
                       "INSERT INTO big SELECT i, 'customer number ' || i, i * 0.25 FROM n;\n");
    }
    // Deleting the folder removes the database with it; the pointer is reset so a later suite run
    // starts from nothing.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Runs before every test: a missing SQLite ODBC driver fails each test, and the data source
    // "big" is written into this test's own sandbox, pointing at the suite's shared database.
    void SetUp() override {
        ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
        odbc_.AddDataSource("big", "SQLite3", {{"Database", db_}, {"StepAPI", "1"}});
    }

    // Static so the folder and database outlive single tests; created in SetUpTestSuite and owned
    // until TearDownTestSuite.
    static TTempDir* dir_;
    static std::string db_;
    // Per test: each test's environment points the driver manager at its own odbc.ini.
    TOdbcSandbox odbc_;
    TTempDir out_;
};

TTempDir* BigTableExport::dir_ = nullptr;
std::string BigTableExport::db_;

// The argument memory is what ps and /proc/PID/cmdline show to every user: a password
// given there is overwritten at start-up, in both forms of the command line.
TEST_F(BigTableExport, PasswordsInTheArgumentAreScrubbedWhileItRuns) {
    // Removed before each case so the wait below starts from zero bytes.
    const auto file = out_ / "scrubbed.csv";
    // The same password in three argument forms: separate items, one item with a doubled quote
    // inside quotes, and a braced value holding ";" and a doubled "}". Each kept text has one x
    // per character the password took in the argument: 9 for Sekr3t;pw, 11 for Sekr3t ""pw, 13 for
    // {Sekr3t;}}pw}.
    const struct {
        std::vector<std::string> args;
        std::string kept;  // what the scrubbed command line still shows
    } cases[] = {
        {{"DSN=big", "TABLE=big", "PASSWORD=Sekr3t;pw", "FILE=" + file.string()}, "PASSWORD=xxxxxxxxx"},
        {{"-q", "DSN=big;TABLE=big;\"PASSWORD=Sekr3t \"\"pw\";FILE=" + file.string()}, "\"PASSWORD=xxxxxxxxxxx\";"},
        {{"\"DSN=DSN=big;PWD={Sekr3t;}}pw}\";TABLE=big;FILE=" + file.string()}, "PWD=xxxxxxxxxxxxx\";TABLE"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {QuillonBinary().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::filesystem::remove(file);
        TChildProcess child(argv, odbc_.Env());
        // Scrubbing happens at start-up, so once the export has written bytes the command line
        // must already be overwritten; the wait is bounded at 120 seconds.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (BytesWrittenSoFar(file) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        // /proc/PID/cmdline is the live argument memory with NUL between arguments, the same text
        // ps shows.
        const std::string cmdline = ReadFile("/proc/" + std::to_string(child.Pid()) + "/cmdline");
        EXPECT_EQ(cmdline.find("Sekr3t"), std::string::npos) << cmdline;
        // "pw" follows the delimiter or quote in every form, so it is checked apart from "Sekr3t"
        // to catch a scrub that stops early.
        EXPECT_EQ(cmdline.find("pw"), std::string::npos) << cmdline;
        EXPECT_NE(cmdline.find(c.kept), std::string::npos) << cmdline;
        EXPECT_NE(cmdline.find("TABLE=big"), std::string::npos) << cmdline;
        ::kill(child.Pid(), SIGTERM);
        EXPECT_EQ(child.Wait().ExitCode, 130);
    }
}

// Runs once per signal; both must leave the target untouched and put only whole records into
// FILE.partial.
TEST_F(BigTableExport, SigintLeavesOnlyCompleteLinesAndExits130) {
    for (int signal : {SIGINT, SIGTERM}) {
        // The signal number in the name keeps the two runs from sharing a file.
        const auto file = out_ / ("cancelled-" + std::to_string(signal) + ".csv");
        // Yesterday's export stays whole: the cancelled run's records go beside it.
        WriteFile(file, "\"old\"\r\n");
        TChildProcess child({QuillonBinary().string(), "DSN=big;TABLE=big;FILE=" + file.string()}, odbc_.Env());
        // The file is flushed at every progress report: wait for the first ones.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        // 100000 bytes of the temporary file means several flushed progress reports, so the
        // partial file surely holds records when the signal arrives.
        while (BytesWrittenSoFar(file) < 100000 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(::kill(child.Pid(), signal), 0);
        const TProcessResult r = child.Wait();
        EXPECT_EQ(r.ExitCode, 130) << "signal " << signal << "\n" << r.Err;
        EXPECT_NE(r.Err.find("Cancelled: the export was stopped by SIG"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out.find("Completed"), std::string::npos);

        // The existing target is byte for byte what was written before the run.
        EXPECT_EQ(ReadFile(file), "\"old\"\r\n");
        EXPECT_NE(r.Err.find("complete record(s) are in \"" + PartialOf(file).string() + "\" (\"" + file.string() +
                             "\" is left as it was)"),
                  std::string::npos)
            << r.Err;
        const std::string text = ReadFile(PartialOf(file));
        ASSERT_GE(text.size(), 2u);
        // A trailing CR LF shows the last record was not cut in the middle.
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the file ends with a whole line";
        const auto rows = ParseCsv(text);
        EXPECT_GT(rows.size(), 0u);
        EXPECT_LT(rows.size(), static_cast<std::size_t>(kBigRows)) << "the export was not stopped";
        // Ids run 1, 2, 3… in order, so row i must hold id i + 1 with three fields: no record is
        // lost, repeated or truncated.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 3u) << "line " << i;
            ASSERT_EQ(rows[i][0], std::to_string(i + 1)) << "line " << i;
        }
        // The leading blank keeps a count such as 12 from matching inside 112.
        EXPECT_NE(r.Err.find(" " + std::to_string(rows.size()) + " complete record(s)"), std::string::npos) << r.Err;
    }
}

// Drives a detached tmux server on its own socket so the export sees a real terminal, and reads
// back what the pane shows.
class TTmux {
public:
    // A socket of its own for each server: a server that was just told to end may still
    // hold its socket for a moment, and a new client finding it there fails with
    // "server exited unexpectedly".
    TTmux() : FSocket("quillon-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(NextNumber())) {}
    // Killing the server also ends the session's trailing sleep.
    ~TTmux() { RunProcess({"/usr/bin/tmux", "-L", FSocket, "kill-server"}); }

    // -f /dev/null keeps the user's tmux configuration out; the fixed 120 by 30 size keeps line
    // wrapping the same on every machine.
    void Start(const std::string& command) {
        const TProcessResult r = RunProcess({"/usr/bin/tmux", "-L", FSocket, "-f", "/dev/null", "new-session", "-d",
                                             "-s", "e2e", "-x", "120", "-y", "30", command});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    // capture-pane -p prints the visible pane as plain text, without escape sequences.
    std::string Screen() { return RunProcess({"/usr/bin/tmux", "-L", FSocket, "capture-pane", "-p", "-t", "e2e"}).Out; }
    // The screen with its colours as escape sequences.
    std::string ColouredScreen() {
        // -e keeps the colour escape sequences in the captured text.
        return RunProcess({"/usr/bin/tmux", "-L", FSocket, "capture-pane", "-p", "-e", "-t", "e2e"}).Out;
    }

private:
    // Combined with the process id, the counter gives every TTmux of the run a socket name no
    // other server uses.
    static int NextNumber() {
        static int number = 0;
        return ++number;
    }

    std::string FSocket;
};

// Splits at '\n'; a final newline yields no empty last line.
std::vector<std::string> Lines(const std::string& screen) {
    std::vector<std::string> lines;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(BigTableExport, OneProgressLineOnATerminalGoneAfterCompleted) {
    if (::access("/usr/bin/tmux", X_OK) != 0) GTEST_FAIL() << "tmux is not installed";
    // The tmux session does not inherit the test's environment changes, so the sandbox's variables
    // are put on the command line. Variables to remove (nullopt) are skipped, and NO_COLOR is
    // removed so colours stay on whatever the runner sets.
    std::string env = "env -u NO_COLOR TERM=xterm";
    for (const auto& [name, value] : odbc_.Env()) {
        if (value) env += " " + name + "=" + ShellQuote(*value);
    }
    const std::string file = (out_ / "tty.csv").string();
    TTmux tmux;
    // echo EXIT=$? prints the exit code, and the sleep keeps the pane open so the final screen can
    // still be captured.
    tmux.Start(env + " " + ShellQuote(QuillonBinary().string()) + " " + ShellQuote("DSN=big;TABLE=big;FILE=" + file) +
               "; echo EXIT=$?; sleep 120");
    // An ASSERT failure inside Start returns only from Start, so the test checks for it here.
    if (HasFatalFailure()) return;

    // Keyed by the text from "Exported: " on, so reports with different counts are told apart.
    std::set<std::string> reportsSeen;
    std::string screen;
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (std::chrono::steady_clock::now() < deadline) {
        screen = tmux.Screen();
        std::size_t progressLines = 0;
        for (const std::string& line : Lines(screen)) {
            if (line.find("Time Taken: ") != std::string::npos) {
                ++progressLines;
                reportsSeen.insert(line.substr(line.find("Exported: ")));
            }
        }
        // More than one progress line on screen at once means a redraw added a line instead of
        // replacing the old one.
        ASSERT_LE(progressLines, 1u) << "progress lines piled up:\n" << screen;
        if (screen.find("EXIT=") != std::string::npos) break;
        std::this_thread::sleep_for(50ms);
    }
    // Besides exit code 0, at least two distinct reports show a redraw happened, and no "Time
    // Taken: " may remain once the run has completed.
    ASSERT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    EXPECT_GE(reportsSeen.size(), 2u) << "too few progress reports were seen to test the redraw";
    EXPECT_EQ(screen.find("Time Taken: "), std::string::npos) << "progress line left behind:\n" << screen;
    const auto lines = Lines(screen);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Quillon Export Utility - Version 1.0.0.3");
    // The summary stays: records, bytes, time, rate and the file.
    const std::string summary = "\n\n\nCompleted: " + std::to_string(kBigRows) + " records, " +
                                std::to_string(std::filesystem::file_size(file)) + " bytes in ";
    EXPECT_NE(screen.find(summary), std::string::npos) << screen;
    // The summary ends with the quoted file name, and the shell's EXIT=0 follows on the very next
    // line.
    EXPECT_NE(screen.find("records/s) to \"" + file + "\"\nEXIT=0"), std::string::npos) << screen;
    // The count ran beside the read: the progress showed the total, how far and the time left.
    bool sawTotal = false;
    // True once any report shows the total row count, a percentage and a remaining time under an
    // hour.
    for (const std::string& report : reportsSeen)
        sawTotal = sawTotal || (report.find(" of " + std::to_string(kBigRows) + " (") != std::string::npos &&
                                report.find("%) Records Per/Sec: ") != std::string::npos &&
                                report.find(" Time Left: 00:") != std::string::npos);
    EXPECT_TRUE(sawTotal) << "no report with the total among " << reportsSeen.size();
}

// Colours the terminal's own palette keeps readable on light and dark backgrounds: the
// success line green, warnings yellow, errors red, the rest in the default foreground.
// NO_COLOR takes the colours away, not the live progress line.
TEST_F(BigTableExport, ColoursAndNoColorOnATerminal) {
    if (::access("/usr/bin/tmux", X_OK) != 0) GTEST_FAIL() << "tmux is not installed";
    // The same export runs with colours and with NO_COLOR=1; both must keep the live progress
    // line.
    for (const bool noColor : {false, true}) {
        std::string env = std::string("env ") + (noColor ? "NO_COLOR=1" : "-u NO_COLOR") + " TERM=xterm";
        for (const auto& [name, value] : odbc_.Env())
            if (value) env += " " + name + "=" + ShellQuote(*value);
        // Both passes write the same name; the second export replaces the first.
        const std::string file = (out_ / "colours.csv").string();
        // A new server, and so a new socket, for each pass.
        TTmux tmux;
        // XMLTableTag is not read by ODBC: a warning.
        tmux.Start(env + " " + ShellQuote(QuillonBinary().string()) + " " +
                   ShellQuote("DSN=big;TABLE=big;XMLTableTag=x;FILE=" + file) + "; echo EXIT=$?; sleep 120");
        if (HasFatalFailure()) return;
        bool sawProgress = false;
        std::string screen;
        const auto deadline = std::chrono::steady_clock::now() + 300s;
        while (std::chrono::steady_clock::now() < deadline) {
            screen = tmux.ColouredScreen();
            sawProgress = sawProgress || screen.find("Time Taken: ") != std::string::npos;
            if (screen.find("EXIT=") != std::string::npos) break;
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
        EXPECT_TRUE(sawProgress) << "NO_COLOR=" << noColor << ": the live line is kept";
        EXPECT_EQ(screen.find("Time Taken: "), std::string::npos) << screen;
        if (noColor) {
            // Neither a normal (ESC[3x) nor a bright (ESC[9x) foreground colour may appear.
            EXPECT_EQ(screen.find("\x1b[3"), std::string::npos) << screen;
            EXPECT_EQ(screen.find("\x1b[9"), std::string::npos) << screen;
        } else {
            // ESC[32m is green and ESC[33m is yellow in the ANSI colour codes the terminal's
            // palette maps.
            EXPECT_NE(screen.find("\x1b[32mCompleted: "), std::string::npos) << screen;
            EXPECT_NE(screen.find("\x1b[33mWarning: XMLTableTag"), std::string::npos) << screen;
            EXPECT_EQ(screen.find("\x1b[9"), std::string::npos) << "no bright colours: " << screen;
            // The banner stays in the default foreground: no escape sequence follows it directly.
            EXPECT_EQ(screen.find("Quillon Export Utility - Version 1.0.0.3\x1b"), std::string::npos) << screen;
        }
    }
}

}  // namespace
}  // namespace quillon::e2e

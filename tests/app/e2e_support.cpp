// Process, file and database helpers of the end-to-end tests.
#include "e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// The parent's environment, which BuildEnvironment copies for the child.
extern char** environ;

namespace quillon::e2e {

namespace {

// Copies every inherited entry whose name is not a key of changes, then appends the keys that have
// a value. A key mapped to std::nullopt therefore removes that variable. For example, {"NO_COLOR",
// nullopt} drops NO_COLOR, while {"ASAN_OPTIONS", "detect_leaks=0"} replaces any inherited value.
std::vector<std::string> BuildEnvironment(const TEnvChanges& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.count(name) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

// Blocking reads until end of file or an error other than EINTR. It returns at once when the write
// end is already closed and empty.
void Drain(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

}  // namespace

// The pipes are created with O_CLOEXEC so the parent's ends do not leak into other children. dup2
// gives the child plain copies on descriptors 0, 1 and 2, which survive execve.
TChildProcess::TChildProcess(const std::vector<std::string>& argv, const TEnvChanges& env,
                             const std::string& stdinText) {
    int out[2], err[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // The char* arrays point into envStrings and argCopy, which must outlive execve. They are
    // built before fork so the child only duplicates descriptors, sets signals and execs.
    std::vector<std::string> envStrings = BuildEnvironment(env);
    std::vector<char*> envp, args;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    // execve does no PATH search, so argv[0] must be a full path. A failed exec makes the child
    // exit with 127.
    FPid = ::fork();
    if (FPid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // A fresh process group keeps signals sent to the test runner's group away.
        ::setpgid(0, 0);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!stdinText.empty()) {
        // Small inputs only: the child may not read before we write.
        [[maybe_unused]] ssize_t n = ::write(in[1], stdinText.data(), stdinText.size());
    }
    ::close(in[1]);
    // The parent keeps only the read ends of the child's output and error pipes.
    FOut = out[0];
    FErr = err[0];
}

// If Wait never finished, the child is killed and reaped, so no zombie or running process outlives
// the object.
TChildProcess::~TChildProcess() {
    if (FPid > 0 && !FDone) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    if (FOut >= 0) ::close(FOut);
    if (FErr >= 0) ::close(FErr);
}

// Both pipes are polled together so that a full buffer on one cannot block the child while the
// other is being read. Each poll waits at most 1000 ms, so the deadline is checked again at least
// once a second. When the deadline passes, the child is killed and the test is marked failed.
TProcessResult TChildProcess::Wait(int timeoutSeconds) {
    TProcessResult result;
    if (FPid <= 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(FPid, SIGKILL);
            ADD_FAILURE() << "process did not end within " << timeoutSeconds << " s";
            break;
        }
        const int r = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        // An interrupted poll is retried; any other poll error ends the loop, and Drain collects
        // what remains.
        if (r < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.Out : result.Err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // After a normal end both pipes are already at end of file. After a timeout or poll error,
    // this collects whatever is left once the child is gone.
    Drain(FOut, result.Out);
    Drain(FErr, result.Err);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    // Keeps the destructor from killing a process that has already been reaped.
    FDone = true;
    // Only the field that matches how the child ended is set: the exit code for a normal exit, the
    // signal for a kill.
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
    return result;
}

TProcessResult RunProcess(const std::vector<std::string>& argv, const TEnvChanges& env, const std::string& stdinText) {
    TChildProcess child(argv, env, stdinText);
    return child.Wait();
}

// QUILLON_BINARY_DIR comes from the build as a compile definition.
std::filesystem::path QuillonBinary() {
    return std::filesystem::path(QUILLON_BINARY_DIR) / "app" / "quillon";
}

TProcessResult RunQuillon(const std::string& argument, const TEnvChanges& env) {
    return RunProcess({QuillonBinary().string(), argument}, env);
}

// mkdtemp replaces the XXXXXX in place, so pattern becomes the created directory's path.
TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    FPath = pattern;
}

// Takes an error_code so that a failed removal cannot throw out of a destructor.
TTempDir::~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

// Returns the first match in the listed order. The tests treat an empty result as "driver package
// not installed".
std::string FindOdbcDriver(const std::string& fileName) {
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
                            "/usr/lib64", "/usr/lib"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / fileName;
        if (std::filesystem::exists(p)) return p.string();
    }
    return {};
}

// Writing both files at once means the paths in Env() exist even before any data source is added.
TOdbcSandbox::TOdbcSandbox() {
    Write();
}

// Each call appends a section and rewrites both files. Adding the same name twice leaves two
// sections with that name.
void TOdbcSandbox::AddDataSource(const std::string& name, const std::string& driver,
                                 const std::vector<std::pair<std::string, std::string>>& attributes) {
    FDataSources += "[" + name + "]\nDriver=" + driver + "\n";
    for (const auto& [key, value] : attributes) FDataSources += key + "=" + value + "\n";
    FDataSources += "\n";
    Write();
}

// The trace section becomes the start of odbcinst.ini at the next Write, which this call performs
// itself.
void TOdbcSandbox::TraceTo(const std::filesystem::path& file) {
    FTrace = "[ODBC]\nTrace=Yes\nTraceFile=" + file.string() + "\n\n";
    Write();
}

// Only drivers whose library is found are listed. The driver names given to AddDataSource must
// match these section names.
void TOdbcSandbox::Write() const {
    std::string drivers = FTrace;
    const std::pair<const char*, const char*> known[] = {
        {"SQLite3", "libsqlite3odbc.so"},
        {"PostgreSQL Unicode", "psqlodbcw.so"},
        {"MariaDB Unicode", "libmaodbc.so"},
    };
    for (const auto& [name, file] : known) {
        const std::string path = FindOdbcDriver(file);
        if (!path.empty()) drivers += std::string("[") + name + "]\nDriver=" + path + "\n\n";
    }
    WriteFile(FDir / "odbcinst.ini", drivers);
    WriteFile(FDir / "odbc.ini", FDataSources);
}

// ODBCSYSINI points the driver manager to this directory's odbcinst.ini, and ODBCINI to its
// odbc.ini. The nullopt entries remove NO_COLOR and QUILLON_PASSWORD from the inherited
// environment.
TEnvChanges TOdbcSandbox::Env() const {
    return {{"ODBCSYSINI", FDir.Path().string()},
            {"ODBCINI", (FDir / "odbc.ini").string()},
            {"NO_COLOR", std::nullopt},
            {"QUILLON_PASSWORD", std::nullopt},
            // The Debian ODBC drivers leak a little on every connection (inside the driver
            // and the libraries it loads); our own code is leak-checked by the unit tests.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
}

// A quote opens a quoted field only at the start of a field. Inside it, a doubled quote yields one
// quote, and commas and line breaks are kept. CR, LF or CRLF ends a row, so a blank line gives a
// row with one empty field. Example: "a,\"b\"\"c\"\r\n" yields one row, [a] and [b"c]. Empty text
// yields no rows.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    std::size_t i = 0;
    bool fieldStarted = false;
    while (i < text.size()) {
        const char c = text[i];
        // fieldStarted keeps the quote after an empty quoted field "" from opening a second quoted
        // part. Any text after a closing quote is appended to the same field.
        if (c == '"' && field.empty() && !fieldStarted) {
            fieldStarted = true;
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            fieldStarted = false;
            ++i;
        } else if (c == '\r' || c == '\n') {
            row.push_back(std::move(field));
            field.clear();
            fieldStarted = false;
            rows.push_back(std::move(row));
            row.clear();
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else {
            field += c;
            fieldStarted = true;
            ++i;
        }
    }
    // Keeps a last row that has no line end. fieldStarted covers a lone quoted empty field, and a
    // non-empty row covers input ending in "a,".
    if (fieldStarted || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

// A file that cannot be opened reads as "", the same as an empty file.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Binary mode writes bytes unchanged, with no line-end translation, and trunc replaces any old
// content.
void WriteFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The SQL goes through standard input, and -bail stops at the first error. ASSERT_EQ returns only
// from this helper, not from the calling test.
void SqliteExec(const std::filesystem::path& db, const std::string& sql) {
    const TProcessResult r = RunProcess({"/usr/bin/sqlite3", "-bail", db.string()}, {}, sql);
    ASSERT_EQ(r.ExitCode, 0) << "sqlite3 failed: " << r.Err;
}

// Here the SQL is an argument, and the -csv output is parsed with the same ParseCsv as the export.
// EXPECT is used because a value must still be returned.
std::vector<std::vector<std::string>> SqliteQuery(const std::filesystem::path& db, const std::string& sql) {
    const TProcessResult r = RunProcess({"/usr/bin/sqlite3", "-bail", "-csv", db.string(), sql});
    EXPECT_EQ(r.ExitCode, 0) << "sqlite3 failed: " << r.Err;
    return ParseCsv(r.Out);
}

// A differing row or field count stops the comparison. Reporting stops after 10 differing fields,
// though the limit is checked once per row, so the last row may add more. An empty value on either
// side is never compared as a number, so an empty field never matches "0".
void ExpectSameRows(const std::vector<std::vector<std::string>>& exported,
                    const std::vector<std::vector<std::string>>& expected, std::string_view kinds) {
    ASSERT_EQ(exported.size(), expected.size()) << "row count";
    std::size_t reported = 0;
    for (std::size_t r = 0; r < expected.size() && reported < 10; ++r) {
        ASSERT_EQ(exported[r].size(), expected[r].size()) << "field count of row " << r;
        for (std::size_t c = 0; c < expected[r].size(); ++c) {
            const std::string& got = exported[r][c];
            const std::string& want = expected[r][c];
            bool same = got == want;
            if (!same && c < kinds.size() && kinds[c] == 'n' && !got.empty() && !want.empty()) {
                const double a = std::strtod(got.c_str(), nullptr);
                const double b = std::strtod(want.c_str(), nullptr);
                same = std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
            }
            if (!same) {
                ADD_FAILURE() << "row " << r << " column " << c << ": exported [" << got << "], database [" << want
                              << "]";
                ++reported;
            }
        }
    }
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa".
std::size_t CountOf(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string_view::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

// Looks for a file named "<name>.quillon-…" next to the target and returns the size of the first
// one found. Returns 0 when there is none or the directory cannot be read.
std::uintmax_t BytesWrittenSoFar(const std::filesystem::path& file) {
    std::error_code error;
    const std::string prefix = file.filename().string() + ".quillon-";
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error))
        if (entry.path().filename().string().starts_with(prefix)) return entry.file_size(error);
    return 0;
}

// An unset variable and an empty one both give "".
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

// -X skips psqlrc, and ON_ERROR_STOP=1 makes psql exit non-zero at the first failing statement.
std::vector<std::string> PsqlArgs() {
    return {"/usr/bin/psql",
            "-X",
            "-q",
            "-v",
            "ON_ERROR_STOP=1",
            "-h",
            Env("QUILLON_PG_HOST"),
            "-p",
            Env("QUILLON_PG_PORT"),
            "-U",
            Env("QUILLON_PG_USER"),
            "-d",
            Env("QUILLON_PG_DATABASE")};
}

// psql takes the password from PGPASSWORD, so none appears on the command line.
TEnvChanges PsqlEnv() {
    return {{"PGPASSWORD", Env("QUILLON_PG_PASSWORD")}};
}

}  // namespace quillon::e2e

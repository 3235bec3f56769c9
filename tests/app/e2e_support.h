// Running the built quillon binary and the databases' own clients in end-to-end tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::e2e {

struct TProcessResult {
    int ExitCode = -1;  // -1 when the process ended by a signal
    int Signal = 0;
    std::string Out;
    std::string Err;
};

// Environment changes for a child: a value sets the variable, nullopt removes it.
using TEnvChanges = std::map<std::string, std::optional<std::string>>;

// A child process with its standard output and error collected.
class TChildProcess {
public:
    TChildProcess(const std::vector<std::string>& argv, const TEnvChanges& env, const std::string& stdinText = {});
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    pid_t Pid() const { return FPid; }
    // Waits for the end (at most timeoutSeconds, then kills it and fails the test).
    TProcessResult Wait(int timeoutSeconds = 300);

private:
    pid_t FPid = -1;
    int FOut = -1;
    int FErr = -1;
    bool FDone = false;
};

TProcessResult RunProcess(const std::vector<std::string>& argv, const TEnvChanges& env = {},
                          const std::string& stdinText = {});

// The quillon binary of this build.
std::filesystem::path QuillonBinary();
// Runs quillon with one argument.
TProcessResult RunQuillon(const std::string& argument, const TEnvChanges& env = {});

// The bytes a running export has written so far for FILE: its temporary file beside
// FILE (FILE itself is replaced only when the export has succeeded); 0 before it exists.
std::uintmax_t BytesWrittenSoFar(const std::filesystem::path& file);
// Where a failed or cancelled export leaves its complete records: FILE.partial.
inline std::filesystem::path PartialOf(const std::filesystem::path& file) {
    return file.string() + ".partial";
}

// A temporary folder, removed with everything in it at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::string& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

// Private odbcinst.ini and odbc.ini in a temporary folder, reached through ODBCSYSINI
// and ODBCINI, so no test touches /etc or the user's own data sources.
class TOdbcSandbox {
public:
    TOdbcSandbox();
    // A data source with the given driver (a name from odbcinst.ini) and attributes.
    void AddDataSource(const std::string& name, const std::string& driver,
                       const std::vector<std::pair<std::string, std::string>>& attributes);
    // Turns the driver manager's trace on, written to the file.
    void TraceTo(const std::filesystem::path& file);
    TEnvChanges Env() const;
    const std::filesystem::path& Dir() const { return FDir.Path(); }

private:
    void Write() const;
    TTempDir FDir;
    std::string FDataSources;
    std::string FTrace;
};

// The shared library of a Debian ODBC driver ("libsqlite3odbc.so"), or empty.
std::string FindOdbcDriver(const std::string& fileName);

// Rows of RFC 4180 text: fields separated by ",", optionally in double quotes (a doubled
// quote inside stands for one); records end with CR LF or LF.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view text);

// Runs an SQL script with the sqlite3 client on a database file (fails the test on error).
void SqliteExec(const std::filesystem::path& db, const std::string& sql);
// The rows of a query as the sqlite3 client returns them (CSV mode, NULL as empty).
std::vector<std::vector<std::string>> SqliteQuery(const std::filesystem::path& db, const std::string& sql);

// Compares exported rows with the database's rows. kinds has one letter per column:
// 't' text compared exactly, 'n' numbers compared as doubles (relative 1e-12).
void ExpectSameRows(const std::vector<std::vector<std::string>>& exported,
                    const std::vector<std::vector<std::string>>& expected, std::string_view kinds);

// An environment variable of the test run; empty when unset.
std::string Env(const char* name);

// psql on the PostgreSQL test server (QUILLON_PG_*), stopping at the first error, and
// the environment that gives it the password.
std::vector<std::string> PsqlArgs();
TEnvChanges PsqlEnv();

// Counts non-overlapping occurrences.
std::size_t CountOf(std::string_view text, std::string_view what);

}  // namespace quillon::e2e

// Test data sources for the real ODBC drivers: writes odbcinst.ini/odbc.ini once per
// process (through scripts/odbc-test-ini), points unixODBC at them, and tells whether
// the PostgreSQL and MariaDB test servers (scripts/test-servers) are running.
//
//   quillon::test::OdbcTestEnv().Sqlite      // "quillon_sqlite", a file database
//   quillon::test::OdbcTestEnv().Postgres     // "quillon_pg" (+ user, password), if running
//   quillon::test::OdbcTestEnv().MariaDb      // "quillon_mariadb", if running
//   quillon::test::ExecDirect(source, {"create table ...", "insert ..."});
//
// Server facts come from the environment (QUILLON_PG_PORT ...), else from the file named
// by QUILLON_TEST_SERVERS_ENV, else from <source dir>/build/test-servers.env.
#pragma once

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::test {

struct TTestDataSource {
    std::string Dsn;
    std::string UserName;
    std::string Password;
    bool Available = false;
    // Why it is not available, for GTEST_SKIP.
    std::string Missing;
};

struct TOdbcTestEnvironment {
    std::string Directory;
    std::string SqliteDatabase;
    TTestDataSource Sqlite;
    TTestDataSource Postgres;
    TTestDataSource PostgresUndersized;
    TTestDataSource MariaDb;
};

namespace detail {

inline std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Loads KEY=VALUE lines into the environment, leaving variables already set alone.
inline void LoadServerFacts() {
    if (!Getenv("QUILLON_PG_PORT").empty() || !Getenv("QUILLON_MARIADB_PORT").empty()) return;
    std::string path = Getenv("QUILLON_TEST_SERVERS_ENV");
#ifdef QUILLON_SOURCE_DIR
    if (path.empty()) path = std::string(QUILLON_SOURCE_DIR) + "/build/test-servers.env";
#endif
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#') continue;
        setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 0);
    }
}

inline TTestDataSource ServerSource(const char* dsn, const char* prefix, const char* what) {
    const std::string p(prefix);
    TTestDataSource source;
    source.Dsn = dsn;
    source.UserName = Getenv((p + "_USER").c_str());
    source.Password = Getenv((p + "_PASSWORD").c_str());
    source.Available = !Getenv((p + "_PORT").c_str()).empty();
    if (!source.Available)
        source.Missing = std::string("the ") + what +
                         " test server is not running here (start it with: scripts/test-servers start "
                         "build/test-servers.env)";
    return source;
}

inline TOdbcTestEnvironment MakeEnvironment() {
    LoadServerFacts();
    TOdbcTestEnvironment env;
    char pattern[] = "/tmp/quillon-odbc-test.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    env.Directory = pattern;
    env.SqliteDatabase = env.Directory + "/test.db";
#ifdef QUILLON_SOURCE_DIR
    const std::string script = std::string(QUILLON_SOURCE_DIR) + "/scripts/odbc-test-ini";
#else
    const std::string script = "scripts/odbc-test-ini";
#endif
    const std::string command = "bash '" + script + "' '" + env.Directory + "' '" + env.SqliteDatabase + "' >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
    setenv("ODBCSYSINI", env.Directory.c_str(), 1);
#ifdef QUILLON_SOURCE_DIR
    // The SQL reserved-word list of the source tree (names are quoted by it).
    setenv("QUILLON_DATA_DIR", (std::string(QUILLON_SOURCE_DIR) + "/data").c_str(), 0);
#endif
    setenv("ODBCINI", (env.Directory + "/odbc.ini").c_str(), 1);
    // Keep the drivers mapped for the life of the process, so leak reports of their
    // process-wide state name them (and their suppressions apply) after unixODBC unloads.
    for (const char* driver : {"libsqlite3odbc.so", "psqlodbcw.so", "libmaodbc.so"})
        for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/"})
            if (dlopen((std::string(dir) + driver).c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr) break;
    env.Sqlite.Dsn = "quillon_sqlite";
    env.Sqlite.Available = true;
    env.Postgres = ServerSource("quillon_pg", "QUILLON_PG", "PostgreSQL");
    env.PostgresUndersized = ServerSource("quillon_pg_undersized", "QUILLON_PG", "PostgreSQL");
    env.MariaDb = ServerSource("quillon_mariadb", "QUILLON_MARIADB", "MariaDB");
    return env;
}

}  // namespace detail

// The process's test data sources; made on first use, before any ODBC call.
inline const TOdbcTestEnvironment& OdbcTestEnv() {
    static const TOdbcTestEnvironment env = detail::MakeEnvironment();
    // Removes the ini files and the SQLite database when the process ends.
    static const struct TRemover {
        std::string Directory;
        ~TRemover() {
            std::error_code ignored;
            std::filesystem::remove_all(Directory, ignored);
        }
    } remover{env.Directory};
    return env;
}

inline std::string OdbcError(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    SQLCHAR state[8];
    SQLCHAR message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length) == SQL_SUCCESS; ++i)
        text += std::string(" ") + reinterpret_cast<char*>(state) + " " + reinterpret_cast<char*>(message);
    return text;
}

// Runs statements on a data source through the driver manager directly (setting up
// fixtures must not depend on the code under test). Throws on the first failure.
inline void ExecDirect(const TTestDataSource& source, const std::vector<std::string>& statements) {
    OdbcTestEnv();
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    auto text = [](const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); };
    SQLRETURN rc =
        SQLConnect(dbc, text(source.Dsn), SQL_NTS, text(source.UserName), SQL_NTS, text(source.Password), SQL_NTS);
    std::string failure;
    if (!SQL_SUCCEEDED(rc)) failure = "connect to " + source.Dsn + ":" + OdbcError(SQL_HANDLE_DBC, dbc);
    for (const std::string& sql : statements) {
        if (!failure.empty()) break;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        rc = SQLExecDirect(stmt, text(sql), SQL_NTS);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) failure = sql + ":" + OdbcError(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace quillon::test

// Connections, catalog lists, name quoting and the driver-named connection strings.
#include "odbc/odbc_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "odbc/odbc_catalog.h"
#include "odbc/odbc_connection_string.h"
#include "odbc_test_env.h"
#include "util/name_tools.h"

namespace quillon {
namespace {

bool Contains(const StringArray& list, const std::string& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// The failure a call throws: its line and its facts; a call that succeeds fails the test.
template <class Call>
TOdbcFailure FailureOf(Call call) {
    try {
        call();
    } catch (const TOdbcFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the call succeeded";
    return TOdbcFailure(TOdbcError{});
}

TEST(OdbcConnect, DataSourceNameOrDriverConnectionString) {
    const auto& env = test::OdbcTestEnv();
    TOdbcHandles handles;
    EXPECT_NO_THROW(ConnectOdbc(handles, "quillon_sqlite", "", ""));
    EXPECT_TRUE(handles.Dbc);

    const std::string connectionString = "driver={QuillonSQLite3};Database=" + env.SqliteDatabase;
    EXPECT_NO_THROW(ConnectOdbc(handles, connectionString, "", ""));
    // A connection string that names its data source by DSN= is one too.
    EXPECT_NO_THROW(ConnectOdbc(handles, "DSN=quillon_sqlite;StepAPI=1", "", ""));
    DisconnectOdbc(handles);
    EXPECT_FALSE(handles.Env);
}

// A user name and password given beside a connection string reach the driver as UID
// and PWD: each real driver logs in with them, and a wrong password fails without
// showing it.
TEST(OdbcConnect, ConnectionStringWithUserAndPassword) {
    const auto& env = test::OdbcTestEnv();
    auto serverString = [](const char* driver, const char* host, const char* prefix) {
        const std::string p(prefix);
        auto get = [&p](const char* name) {
            const char* v = std::getenv((p + name).c_str());
            return std::string(v == nullptr ? "" : v);
        };
        return std::string("DRIVER={") + driver + "};" + host + "=" + get("_HOST") + ";Port=" + get("_PORT") +
               ";Database=" + get("_DATABASE");
    };
    const struct {
        const test::TTestDataSource* Source;
        std::string ConnectionString;
        std::string UserName;
        std::string Password;
        bool NeedsLogin;
    } cases[] = {
        // SQLite takes no login: the added UID and PWD (braced, as the password holds
        // ";", "}" and a blank) must not disturb it.
        {&env.Sqlite, "DRIVER={QuillonSQLite3};Database=" + env.SqliteDatabase + ";", "someone", "a;b}c d", false},
        {&env.Postgres, serverString("QuillonPostgreSQL", "Servername", "QUILLON_PG") + ";SSLMode=disable",
         env.Postgres.UserName, env.Postgres.Password, true},
        {&env.MariaDb, serverString("QuillonMariaDB", "Server", "QUILLON_MARIADB"), env.MariaDb.UserName,
         env.MariaDb.Password, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source->Dsn);
        if (!c.Source->Available) {
            std::cout << "skipped " << c.Source->Dsn << ": " << c.Source->Missing << "\n";
            continue;
        }
        TOdbcHandles handles;
        EXPECT_NO_THROW(ConnectOdbc(handles, c.ConnectionString, c.UserName, c.Password));
        if (!c.NeedsLogin) continue;
        // The password alone, as QUILLON_PASSWORD gives it, with the user in the string.
        EXPECT_NO_THROW(ConnectOdbc(handles, c.ConnectionString + ";UID=" + c.UserName, "", c.Password));
        const std::string wrong = "wrong-" + c.Password;
        const std::string text = FailureOf([&] { ConnectOdbc(handles, c.ConnectionString, c.UserName, wrong); }).what();
        EXPECT_EQ(text.rfind("SQLDriverConnect Failed: ", 0), 0u) << text;
        EXPECT_EQ(text.find(wrong), std::string::npos) << text;
    }
}

// The one parser every reader of connection strings uses (the secret mask, the output
// guard, the credentials above): braced values with ";", "=" and "}}", blanks around
// keys and plain values, stray ";", and a brace left open.
TEST(OdbcConnectionString, AttributesAreSplitAsTheDriverManagerDoes) {
    const std::vector<TConnectionAttribute> attributes =
        ConnectionAttributes(" DSN = a b ;;PWD= {x;y=}}z} ;Database={/d/f.db};Opt=;tail={open");
    const struct {
        const char* Key;
        const char* Value;
        const char* Written;
    } expected[] = {{"DSN", "a b", "a b"},
                    {"PWD", "x;y=}z", "{x;y=}}z}"},
                    {"Database", "/d/f.db", "{/d/f.db}"},
                    {"Opt", "", ""},
                    {"tail", "open", "{open"}};
    ASSERT_EQ(attributes.size(), std::size(expected));
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        EXPECT_EQ(attributes[i].Key, expected[i].Key) << i;
        EXPECT_EQ(attributes[i].Value, expected[i].Value) << i;
        EXPECT_EQ(attributes[i].Written, expected[i].Written) << i;
    }
    EXPECT_TRUE(ConnectionAttributes("QuillonSample").empty());
}

TEST(OdbcConnectionString, CredentialsAreAddedAsUidAndPwd) {
    const struct {
        const char* Text;
        const char* User;
        const char* Password;
        const char* Expected;
    } cases[] = {
        {"DRIVER={x};Database=d", "", "", "DRIVER={x};Database=d"},
        {"DRIVER={x};Database=d", "ann", "secret", "DRIVER={x};Database=d;UID=ann;PWD=secret"},
        {"DRIVER={x};Database=d;", "", "secret", "DRIVER={x};Database=d;PWD=secret"},
        // Braced when the value holds ";", "{", "}" or a blank; "}" doubled inside.
        {"DSN=x", "a b", "p;q}r{", "DSN=x;UID={a b};PWD={p;q}}r{}"},
        // What the string names itself stays, in any letter case, also after a braced
        // value that holds ";" and "uid=".
        {"DRIVER={x};uid=bob;Pwd={s;uid=1}}}", "ann", "secret", "DRIVER={x};uid=bob;Pwd={s;uid=1}}}"},
        {"DRIVER={x};Opt={a;PWD=1}", "ann", "secret", "DRIVER={x};Opt={a;PWD=1};UID=ann;PWD=secret"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithCredentials(c.Text, c.User, c.Password), c.Expected) << c.Text;
    EXPECT_TRUE(IsOdbcConnectionString("DSN=x"));
    EXPECT_FALSE(IsOdbcConnectionString("QuillonSample"));
}

TEST(OdbcConnect, MissingDataSourceGivesTheDriverManagersDiagnostics) {
    test::OdbcTestEnv();
    TOdbcHandles handles;
    const TOdbcFailure failure = FailureOf([&] { ConnectOdbc(handles, "quillon_no_such_dsn", "", ""); });
    const TOdbcError& error = failure.Error();
    EXPECT_EQ(error.Text(), failure.what());
    EXPECT_EQ(error.Text().rfind("SQLConnect Failed: IM002 ", 0), 0u) << error.Text();
    // The state travels with the error, for callers that act on it.
    EXPECT_EQ(failure.SqlState(), "IM002");
    EXPECT_EQ(error.Failure, "SQLConnect Failed:");
    EXPECT_NE(error.Text().find("Data source name not found"), std::string::npos) << error.Text();
}

TEST(OdbcConnect, WrongPasswordIsReportedWithoutThePassword) {
    const auto& env = test::OdbcTestEnv();
    for (const test::TTestDataSource* source : {&env.Postgres, &env.MariaDb}) {
        if (!source->Available) {
            std::cout << "skipped " << source->Dsn << ": " << source->Missing << "\n";
            continue;
        }
        TOdbcHandles handles;
        const std::string password = "wrong-" + source->Password;
        const std::string text =
            FailureOf([&] { ConnectOdbc(handles, source->Dsn, source->UserName, password); }).what();
        EXPECT_EQ(text.rfind("SQLConnect Failed: ", 0), 0u) << text;
        EXPECT_EQ(text.find(password), std::string::npos) << text;
        EXPECT_GT(text.size(), std::string("SQLConnect Failed: ").size() + 5) << text;
    }
}

TEST(OdbcCatalog, DriversAndSqlServerDriverChoice) {
    test::OdbcTestEnv();
    StringArray drivers;
    ASSERT_TRUE(ListOdbcDrivers(drivers));
    EXPECT_TRUE(Contains(drivers, "QuillonSQLite3"));
    EXPECT_TRUE(Contains(drivers, "QuillonPostgreSQL"));
    EXPECT_TRUE(Contains(drivers, "QuillonMariaDB"));
    SelectSqlServerDriver();
    EXPECT_EQ(SqlServerDriver(), "DRIVER={SQL Server}");
}

TEST(OdbcCatalog, TablesAreListedQuotedWhenNeeded) {
    const auto& env = test::OdbcTestEnv();
    test::ExecDirect(env.Sqlite, {"drop table if exists plain", "drop table if exists \"order\"",
                                  "drop table if exists \"my table\"", "drop table if exists \"x$_y\"",
                                  "create table plain(a int)", "create table \"order\"(a int)",
                                  "create table \"my table\"(a int)", "create table \"x$_y\"(a int)"});
    StringArray tables;
    ASSERT_NO_THROW(ListOdbcTables("quillon_sqlite", "", "", true, tables));
    EXPECT_TRUE(Contains(tables, "plain"));
    EXPECT_TRUE(Contains(tables, "\"order\""));
    EXPECT_TRUE(Contains(tables, "\"my table\""));
    EXPECT_FALSE(std::any_of(tables.begin(), tables.end(),
                             [](const std::string& t) { return t.find("$_") != std::string::npos; }));

    const TOdbcFailure failure = FailureOf([&] { ListOdbcTables("quillon_no_such_dsn", "", "", false, tables); });
    EXPECT_STREQ(failure.what(), "Failed to connect to DSN: quillon_no_such_dsn");
    // The line is the list's own; the driver manager's state stays behind it.
    EXPECT_EQ(failure.SqlState(), "IM002");

    if (env.Postgres.Available) {
        test::ExecDirect(env.Postgres, {"drop table if exists catalog_probe", "create table catalog_probe(a int)"});
        ASSERT_NO_THROW(ListOdbcTables(env.Postgres.Dsn, env.Postgres.UserName, env.Postgres.Password, false, tables));
        EXPECT_TRUE(std::any_of(
            tables.begin(), tables.end(),
            [](const std::string& t) { return t.size() > 14 && t.compare(t.size() - 14, 14, ".catalog_probe") == 0; }))
            << tables.size() << " " << (tables.empty() ? "" : tables[0]);
    }
}

TEST(OdbcCatalog, ListedName) {
    test::OdbcTestEnv();  // points the reserved-word list at the source tree
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"plain", "plain"},           {"my table", "\"my table\""},   {"a$b", "\"a$b\""},
                 {"a-b", "\"a-b\""},           {"order", "\"order\""},         {"SELECT", "\"SELECT\""},
                 {"say\"hi", "\"say\"\"hi\""}, {"a\"\" b", "\"a\"\"\"\" b\""}, {"a`b", "a`b"}};
    for (const auto& c : cases) EXPECT_EQ(ListedName(c.in), c.out) << c.in;
    EXPECT_EQ(ListedName("my table", '`'), "`my table`");
    EXPECT_EQ(ListedName("a`b", '`'), "`a``b`");
    EXPECT_EQ(ListedName("order", '`'), "`order`");
}

// MariaDB takes a double-quoted name for a string: its tables are listed in backquotes,
// and each listed name can be read from.
TEST(OdbcCatalog, MariaDbTablesAreListedInItsOwnQuotesAndReadBack) {
    const auto& maria = test::OdbcTestEnv().MariaDb;
    if (!maria.Available) GTEST_SKIP() << maria.Missing;
    test::ExecDirect(maria, {"drop table if exists `list me`", "drop table if exists `order`",
                             "create table `list me` (a int)", "create table `order` (a int)"});
    StringArray tables;
    ASSERT_NO_THROW(ListOdbcTables(maria.Dsn, maria.UserName, maria.Password, false, tables));
    for (const char* listed : {"`list me`", "`order`"}) {
        const auto found = std::find_if(tables.begin(), tables.end(), [&](const std::string& t) {
            return t.size() >= std::strlen(listed) &&
                   t.compare(t.size() - std::strlen(listed), std::string::npos, listed) == 0;
        });
        ASSERT_NE(found, tables.end()) << listed;
        EXPECT_NO_THROW(test::ExecDirect(maria, {"select * from " + *found})) << *found;
    }
}

TEST(OdbcCatalog, SqlServerTablesQueryDoublesClosingBrackets) {
    const std::string parts =
        "SELECT '[' + REPLACE(TABLE_CATALOG, ']', ']]') + '].[' + REPLACE(TABLE_SCHEMA, ']', ']]') + '].[' + "
        "REPLACE(TABLE_NAME, ']', ']]') + ']' AS Expr1 FROM INFORMATION_SCHEMA.TABLES";
    EXPECT_EQ(SqlServerTablesQuery(true), parts + " order by 1");
    EXPECT_EQ(SqlServerTablesQuery(false), parts + " where table_type<>'VIEW' order by 1");
}

}  // namespace
}  // namespace quillon

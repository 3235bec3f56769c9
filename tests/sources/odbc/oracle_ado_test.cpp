// Oracle and ADO sources over ODBC: the translation rules table by table, then reads
// through real drivers registered under the names the rules look for (an "Oracle ..."
// driver that is the SQLite driver, "SQL Server" that is FreeTDS).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model/source_kind_ids.h"
#include "sources/odbc/ado_connection_string.h"
#include "sources/odbc/oracle_odbc.h"
#include "tests/sources/odbc/odbc_read_helper.h"

namespace quillon {
namespace {

// The test data sources, with two more drivers registered before the driver manager
// reads its files: "Oracle in SQLite" (the SQLite driver) and "SQL Server" (FreeTDS).
const test::TOdbcTestEnvironment& TestEnv() {
    // A function-local static initialised by the lambda, so the two driver sections are appended
    // to odbcinst.ini only once per process; appending on each call would repeat the sections in
    // the file.
    static const test::TOdbcTestEnvironment& env = []() -> const test::TOdbcTestEnvironment& {
        const auto& made = test::OdbcTestEnv();
        std::ofstream ini(made.Directory + "/odbcinst.ini", std::ios::app);
        ini << "\n[Oracle in SQLite]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
            << "\n[SQL Server]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\n";
        // Returns the shared environment itself, so every later OdbcTestEnv() caller sees the same
        // data sources.
        return made;
    }();
    return env;
}
// Initialised with the namespace-scope variables of this file, so the driver sections are written
// before the tests here first read through the driver manager.
const auto& kEnvironmentFirst = TestEnv();

// The data source names the rules consult; a server matching one of them is used as a DSN.
const StringArray kDataSources = {"quillon_sqlite", "Sales DB"};
// Two names start with "Oracle"; the expectations below show the first of them being chosen.
const StringArray kDrivers = {"PostgreSQL Unicode", "Oracle 21 ODBC driver", "Oracle in OraClient"};

TEST(OracleOdbc, DataSourceRule) {
    // A server that names a listed data source is returned unchanged, and the upper-case form of
    // such a name is treated the same way.
    EXPECT_EQ(OracleDataSource("quillon_sqlite", ocaNormal, kDataSources, kDrivers), "quillon_sqlite");
    EXPECT_EQ(OracleDataSource("QUILLON_SQLITE", ocaNormal, kDataSources, kDrivers), "QUILLON_SQLITE");
    EXPECT_EQ(OracleDataSource("db.example:1521/ORCL", ocaNormal, kDataSources, kDrivers),
              "DRIVER={Oracle 21 ODBC driver};DBQ=db.example:1521/ORCL");
    // A value containing ';' is wrapped in braces so it does not end the DBQ attribute, even when
    // no data source is listed.
    EXPECT_EQ(OracleDataSource("odd;name", ocaNormal, {}, kDrivers), "DRIVER={Oracle 21 ODBC driver};DBQ={odd;name}");
    try {
        OracleDataSource("ORCL", ocaNormal, kDataSources, {"PostgreSQL Unicode"});
        // Reached only when no exception is thrown.
        FAIL() << "no Oracle driver accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no Oracle ODBC driver is registered (install Oracle Instant Client ODBC)");
    }
    // Both privileged modes are refused, and each message names its mode.
    for (ToraConnectAs as : {ocaSYSDBA, ocaSYSOPER}) {
        try {
            OracleDataSource("quillon_sqlite", as, kDataSources, kDrivers);
            FAIL() << "a SYSDBA/SYSOPER session accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(as == ocaSYSDBA ? "SYSDBA" : "SYSOPER"), std::string::npos);
        }
    }
}

TEST(OracleOdbc, TypeNames) {
    // Underscores become spaces, precisions are dropped, the time-zone forms are shortened, and
    // "clob" becomes "CLOB"; a name that is not an Oracle type ("int4") and an empty name both
    // give "".
    const std::pair<const char*, const char*> cases[] = {
        {"VARCHAR2", "VARCHAR2"},
        {"NUMBER", "NUMBER"},
        {"BINARY_FLOAT", "BINARY FLOAT"},
        {"BINARY_DOUBLE", "BINARY DOUBLE"},
        {"TIMESTAMP(6)", "TIMESTAMP"},
        {"TIMESTAMP(6) WITH TIME ZONE", "TIMESTAMP TZ"},
        {"TIMESTAMP WITH LOCAL TIME ZONE", "TIMESTAMP LTZ"},
        {"INTERVAL DAY(2) TO SECOND(6)", "INTERVAL DS"},
        {"INTERVAL YEAR TO MONTH", "INTERVAL YM"},
        {"LONG RAW", "LONGRAW"},
        {"clob", "CLOB"},
        {"int4", ""},
        {"", ""},
    };
    for (const auto& [driver, shown] : cases) EXPECT_EQ(OracleDataType(driver), shown) << driver;
}

TEST(AdoConnectionString, ProvidersMapToTheirOdbcStrings) {
    // Pairs of an ADO connection string and the ODBC string expected from it. They show that an
    // unquoted password ends at the first ';', that Persist Security Info is dropped, that a
    // quoted value keeps its ';' and has '}' doubled inside braces, and that paths with spaces are
    // braced. The SQL Server providers map to DRIVER={SQL Server}, with Trusted_Connection=Yes
    // when integrated security is asked for or no user is given. The Oracle providers follow the
    // rule of OracleDataSource.
    const struct {
        const char* Ado;
        const char* Odbc;
    } cases[] = {
        {"Provider=MSDASQL;DSN=quillon_sqlite", "DSN=quillon_sqlite"},
        {"Provider=MSDASQL.1;Data Source=Sales DB;User ID=ann;Password=se;cret;Persist Security Info=False",
         "DSN={Sales DB};UID=ann;PWD=se"},
        {"Provider=MSDASQL.1;Data Source=x;Password=\"a;b}c\"", "DSN=x;PWD={a;b}}c}"},
        {"Provider=MSDASQL;Extended Properties=\"DRIVER={QuillonSQLite3};Database=/tmp/a.db\"",
         "DRIVER={QuillonSQLite3};Database=/tmp/a.db"},
        {"Provider=MSDASQL;Driver=QuillonSQLite3;Database=/tmp/a b.db",
         "DRIVER={QuillonSQLite3};Database={/tmp/a b.db}"},
        {"Provider=SQLOLEDB.1;Data Source=srv\\inst;Initial Catalog=sales;User ID=sa;Password=pw",
         "DRIVER={SQL Server};Server=srv\\inst;Database=sales;UID=sa;PWD=pw"},
        {"Provider=SQLNCLI11;Data Source=srv;Initial Catalog=sales;Integrated Security=SSPI",
         "DRIVER={SQL Server};Server=srv;Database=sales;Trusted_Connection=Yes"},
        {"Provider=MSOLEDBSQL;Data Source=srv;Initial Catalog=a;b",
         "DRIVER={SQL Server};Server=srv;Database=a;Trusted_Connection=Yes"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/db.mdb",
         "DRIVER={Microsoft Access Driver (*.MDB)};DBQ=/data/db.mdb"},
        {"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/my db.accdb",
         "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ={/data/my db.accdb}"},
        {"Provider=OraOLEDB.Oracle;Data Source=ORCL;User ID=scott;Password=tiger",
         "DRIVER={Oracle 21 ODBC driver};DBQ=ORCL;UID=scott;PWD=tiger"},
        {"Provider=MSDAORA;Data Source=quillon_sqlite", "DSN=quillon_sqlite"},
    };
    for (const auto& c : cases) EXPECT_EQ(AdoToOdbcConnectionString(c.Ado, kDataSources, kDrivers), c.Odbc) << c.Ado;
}

TEST(AdoConnectionString, ProvidersWithoutCounterpartAreRefused) {
    // Two providers without an ODBC mapping, and an MSDASQL string that names neither a data
    // source nor a driver; each must throw a non-empty message.
    for (const char* ado :
         {"Provider=Microsoft.Exchange.OLEDB;Data Source=x", "Provider=ADsDSOObject", "Provider=MSDASQL;User ID=ann"}) {
        try {
            AdoToOdbcConnectionString(ado, kDataSources, kDrivers);
            FAIL() << ado;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()), "") << ado;
        }
    }
    // Checks the exact wording for one provider the loop above already showed to throw.
    try {
        AdoToOdbcConnectionString("Provider=ADsDSOObject", kDataSources, kDrivers);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "OLE DB provider ADsDSOObject has no ODBC counterpart here");
    }
}

// ---- reads through real drivers ----------------------------------------------------

class OracleAdoRead : public testing::Test {
protected:
    // Each test starts from a fresh two-row SQLite table whose second row has a NULL t, and the
    // Oracle and OLE DB kinds are routed to the ODBC source.
    void SetUp() override {
        test::ExecDirect(test::OdbcTestEnv().Sqlite,
                         {"drop table if exists ora_rows", "create table ora_rows (n integer, t varchar(10))",
                          "insert into ora_rows values (1, 'one')", "insert into ora_rows values (2, null)"});
        for (TDataSourceType kind : {dsOracle, dsOleDb}) RegisterSource(kind, MakeOdbcSource);
    }
    // A whole-table read of ora_rows through the given source kind and server string.
    static TReaderConnection Connection(TDataSourceType kind, const std::string& server) {
        TReaderConnection c;
        c.ConnectionType = kind;
        c.Server = server;
        c.IsTable = true;
        c.Tables = "ora_rows";
        c.ReadAllData = true;
        c.ReadAllTables = true;
        return c;
    }
    // ASSERT first, since Rows[0] and Nulls[1] are indexed after it.
    static void ExpectRows(const test::TReadResult& r) {
        ASSERT_EQ(r.Rows.size(), 2u) << r.LogText();
        EXPECT_EQ(r.Rows[0], (std::vector<std::string>{"1", "one"}));
        EXPECT_TRUE(r.Nulls[1][1]);
    }
};

TEST_F(OracleAdoRead, OracleReadsADataSourceOrTheOracleNamedDriver) {
    ExpectRows(test::ReadWith(Connection(dsOracle, "quillon_sqlite")));
    // Not a data source name: DBQ= with the first driver named "Oracle ..." (here the
    // SQLite driver, which knows no DBQ and would create a database named after the
    // connection string in the working directory: refused, and the read runs in a scratch
    // one to show that nothing was created).
    char scratch[] = "/tmp/quillon-oracle-cwd.XXXXXX";
    // mkdtemp creates a directory of its own and fills in the XXXXXX, so this run cannot collide
    // with another.
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    const std::filesystem::path before = std::filesystem::current_path();
    // The working directory is switched only around this read and restored before the check, so a
    // database file the driver might create would land in the scratch directory.
    std::filesystem::current_path(scratch);
    const test::TReadResult viaDriver = test::ReadWith(Connection(dsOracle, "ORCL"));
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
    std::filesystem::remove_all(scratch);
    EXPECT_NE(viaDriver.LogText().find("SQLite driver Oracle in SQLite names no database file"), std::string::npos)
        << viaDriver.LogText();
    // A valid data source, but asked for as SYSDBA: the read must fail at connect with the mode
    // named.
    TReaderConnection sysdba = Connection(dsOracle, "quillon_sqlite");
    sysdba.OraConnectAs = ocaSYSDBA;
    const test::TReadResult r = test::ReadWith(sysdba);
    EXPECT_TRUE(r.Logged("Error", "Could not connect: an Oracle session as SYSDBA")) << r.LogText();
}

TEST_F(OracleAdoRead, OracleOverPostgreSQL) {
    const auto& pg = test::OdbcTestEnv().Postgres;
    if (!pg.Available) GTEST_SKIP() << pg.Missing;
    test::ExecDirect(pg, {"drop table if exists ora_rows", "create table ora_rows (n integer, t varchar(10))",
                          "insert into ora_rows values (1, 'one'), (2, null)"});
    // The server is a PostgreSQL data source name, so the Oracle rule passes it as a DSN and the
    // reads go through the PostgreSQL driver.
    TReaderConnection c = Connection(dsOracle, pg.Dsn);
    c.UserName = pg.UserName;
    c.Password = pg.Password;
    ExpectRows(test::ReadWith(c));
}

TEST_F(OracleAdoRead, AdoMsdasqlReadsTheRealDriver) {
    // Both MSDASQL forms, by data source name and by driver with a database path, must reach the
    // same SQLite table.
    ExpectRows(test::ReadWith(Connection(dsOleDb, "Provider=MSDASQL.1;Data Source=quillon_sqlite")));
    ExpectRows(test::ReadWith(
        Connection(dsOleDb, "Provider=MSDASQL;Driver=QuillonSQLite3;Database=" + test::OdbcTestEnv().SqliteDatabase)));
}

TEST_F(OracleAdoRead, AdoSqlServerProviderAtADeadPortFailsToConnectQuickly) {
    // A port nobody listens on: bound, then closed.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value-initialised, so sin_port is 0 and bind lets the system pick a free port, which
    // getsockname then reports.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    // After close nothing listens on this port, so the connect attempt is refused.
    const std::string port = std::to_string(ntohs(address.sin_port));
    const auto start = std::chrono::steady_clock::now();
    const test::TReadResult r = test::ReadWith(Connection(
        dsOleDb, "Provider=SQLOLEDB;Data Source=127.0.0.1," + port + ";Initial Catalog=x;User ID=sa;Password=pw"));
    // The connect must fail within 15 seconds rather than wait out a long driver timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(r.Logged("Error", "Could not connect: ")) << r.LogText();
    // The password given in the connection string must not appear anywhere in the log.
    EXPECT_EQ(r.LogText().find("pw"), std::string::npos) << r.LogText();
    EXPECT_TRUE(r.Rows.empty());
}

// The driver manager reads its files once per process: the program runs in its own.
TEST(OracleWithoutDriver, TheLineSaysWhatToInstall) {
    // Empty odbcinst.ini and odbc.ini files, to which ODBCSYSINI and ODBCINI point the child
    // process, so it sees no registered driver.
    char empty[] = "/tmp/quillon-no-drivers.XXXXXX";
    ASSERT_NE(::mkdtemp(empty), nullptr);
    { std::ofstream(std::string(empty) + "/odbcinst.ini"); }
    { std::ofstream(std::string(empty) + "/odbc.ini"); }
    // The child's stderr is merged into the pipe (2>&1), so the connect error line is captured
    // with the rest of the output.
    const std::string command = std::string("ODBCSYSINI=") + empty + " ODBCINI=" + empty + "/odbc.ini '" +
                                QUILLON_BINARY_DIR + "/app/quillon' 'KIND=Oracle;Server=ORCL;TABLE=t;FILE=-' 2>&1";
    std::string output;
    // Reads until end of file; if popen fails, output stays empty and the check below fails.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove_all(empty);
    EXPECT_NE(
        output.find("Could not connect: no Oracle ODBC driver is registered (install Oracle Instant Client ODBC)"),
        std::string::npos)
        << output;
}

}  // namespace
}  // namespace quillon

// A data source whose driver has a native client is read through that client: the file
// is byte for byte the one the ODBC path writes (FASTPATH=0), an attribute that changes
// texts keeps the driver, and a failed login reads alike on both paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

using TAttributes = std::vector<std::pair<std::string, std::string>>;

// Every way of writing the same table that must not tell the two paths apart.
const std::vector<std::string> kOutputVariants = {
    "FIELDS=1;ENCODING=UTF8",
    "FIELDS=1;ENCODING=ASCII;NULLS=UNQUOTED",
    "ENCODING=UTF8;NULLS=UNQUOTED",
    "FORMAT=jsonl;ENCODING=UTF8",
};

class FastPathExport : public testing::Test {
protected:
    // Every run gets LOG=1 added, and the tests then search r.Err for the lines that name the path
    // taken. The password travels in QUILLON_PASSWORD, never among the items, which lets a test
    // check that it does not show up in the output.
    TProcessResult Export(const std::string& items, const std::string& password) {
        // The lambda is called at once: it copies the sandbox's environment and adds the password
        // to the copy, so odbc_ itself is never changed.
        return RunQuillon(items + ";LOG=1", [&] {
            TEnvChanges env = odbc_.Env();
            env["QUILLON_PASSWORD"] = password;
            return env;
        }());
    }
    // Exports the table with and without the fast path in every variant: the files are
    // the same, and the log says which path each took.
    // `what` is the TABLE or SELECT item.
    void ExpectSameFiles(const std::string& source, const std::string& table, const std::string& password,
                         const std::string& client) {
        // Each variant is exported twice, with fast = 0 for the ODBC path and fast = 1 for the
        // native client. Both results are compared before the next variant starts.
        for (const std::string& variant : kOutputVariants) {
            SCOPED_TRACE(variant);
            // Indexed by the fast flag, so files[0] holds the ODBC output and files[1] the native
            // output.
            std::string files[2];
            for (int fast = 0; fast < 2; ++fast) {
                // The names are out0.txt and out1.txt, and each variant overwrites the files of
                // the one before it.
                const std::string file = (dir_ / ("out" + std::to_string(fast) + ".txt")).string();
                // For the first variant the items read, for example,
                // source;"SELECT=...";FILE=.../out1.txt;FIELDS=1;ENCODING=UTF8;FASTPATH=1. The
                // table item is put in double quotes so the blanks of a SELECT stay in one item.
                const TProcessResult r = Export(
                    source + ";\"" + table + "\";FILE=" + file + ";" + variant + ";FASTPATH=" + std::to_string(fast),
                    password);
                // ASSERT_EQ inside this void helper ends only the helper on failure, so the
                // remaining variants are not run and the calling test goes on to its own checks.
                ASSERT_EQ(r.ExitCode, 0) << r.Err;
                // FASTPATH=0 must be named as the reason for the ODBC path, and the native line
                // must name the client passed in.
                const std::string line =
                    fast == 1 ? " through the native " + client + " client" : " through ODBC: FASTPATH=0";
                EXPECT_NE(r.Err.find(line), std::string::npos) << r.Err;
                files[fast] = ReadFile(file);
                // Kept in the member, so after the call a test sees only the warnings of the last
                // variant.
                warnings_[fast] = Warnings(r.Err);
            }
            EXPECT_EQ(files[0], files[1]);
            EXPECT_EQ(warnings_[0], warnings_[1]);
            // A file of more than 10 bytes rules out two empty or nearly empty files passing as
            // equal.
            EXPECT_GT(files[0].size(), 10u);
        }
    }
    // The warning lines of a run, in order.
    static std::string Warnings(const std::string& err) {
        std::string out;
        std::size_t begin = 0;
        while (begin < err.size()) {
            // On the last line find returns npos when there is no trailing newline, and min clamps
            // that to err.size(), so the view never runs past the end.
            const std::size_t end = std::min(err.find('\n', begin), err.size());
            const std::string_view line(err.data() + begin, end - begin);
            if (line.starts_with("Warning: Column")) out += std::string(line) + "\n";
            // end + 1 can step past err.size() on the last line, which ends the loop.
            begin = end + 1;
        }
        return out;
    }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    // Written by ExpectSameFiles and read by a test afterwards: [0] holds the ODBC path's warnings
    // and [1] the fast path's.
    std::string warnings_[2];
};

class PostgresFastPath : public FastPathExport {
protected:
    void SetUp() override {
        // After a skip in SetUp the body is not run but TearDown still is, so TearDown checks
        // IsSkipped and table_.
        if (Env("QUILLON_PG_PORT").empty()) GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT)";
        // The process id in the name gives each process its own table on a shared server.
        table_ = "fast_path_" + std::to_string(::getpid());
        // Data source "pg" with only the default attributes, which the tests expect to allow the
        // fast path.
        AddSource("pg", {});
        // The table has one column per type. Row 1 holds ordinary and extreme values, row 2 is
        // NULL everywhere but id, row 3 holds NaN, infinity, empty texts and the like, row 4 holds
        // BC dates and years of five digits, and row 5 mixes them. The backslash before x gives
        // psql bytea hex text.
        Psql("DROP TABLE IF EXISTS " + table_ + "; CREATE TABLE " + table_ +
             " (id integer, i16 smallint, i64 bigint, d38 numeric(38,10), numfree numeric, rl real, dbl double "
             "precision, ch char(10), vc varchar(20), txt text, bin bytea, flag boolean, dt date, tm time, "
             "tmf time(6), ts timestamp(6), tstz timestamptz, gid uuid, span interval, js json, arr integer[], "
             "money_ money);"
             "INSERT INTO " +
             table_ +
             " VALUES (1, -32768, -9223372036854775808, 1234567890123456789012345678.0123456789, "
             "12345678901234567890.12345678901234567890, 1.5, 3.14159265358979, 'abc', 'Gr\xc3\xbc\xc3\x9f"
             "e \xf0\x9f\x98\x80', 'say \"hi\", then\nbreak', '\\x00ff10ab', true, '2012-09-01', '13:45:59', "
             "'13:45:59.123456', '2020-02-29 23:59:58.123456', '2020-01-01 12:00:00.5+02', "
             "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '1 day 02:03:04', '{\"a\": [1, 2]}', '{1,2,3}', 12.5),"
             "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
             "NULL, NULL, NULL, NULL, NULL),"
             "(3, 0, 0, 0, 'NaN', 'NaN', '-Infinity', '', '', '', '', false, 'infinity', '24:00:00', '00:00:00.5', "
             "'-infinity', 'infinity', NULL, '-1 year', 'null', '{}', 0),"
             "(4, 1, 1, -0.5, -1e-7, 0.1, 1.5e300, 'x', 'y', ',', '\\x', true, '0044-03-15 BC', '00:00:00', "
             "'23:59:59.999999', '0044-03-15 10:00:00 BC', '12345-01-02 03:04:05+00', NULL, '00:00:00.000001', "
             "'[]', NULL, -1),"
             "(5, 2, 2, 100, 1, 1, 1, 'z', 'z', 'z', '\\x41', NULL, '12345-01-02', NULL, NULL, '12345-01-02 03:04', "
             "'-infinity', NULL, NULL, NULL, NULL, NULL)");
    }
    // table_ is still empty when SetUp skipped before setting it, and then there is nothing to
    // drop.
    void TearDown() override {
        if (!table_.empty() && !IsSkipped()) Psql("DROP TABLE IF EXISTS " + table_);
    }
    // Lays extra over the defaults. A key already present keeps its place and takes the new value,
    // and a new key is added at the end. For example, {"SSLMode","require"} replaces "disable",
    // while {"NoSuchOption","1"} follows Fetch.
    void AddSource(const std::string& name, const TAttributes& extra) {
        TAttributes attributes = {{"Servername", Env("QUILLON_PG_HOST")},
                                  {"Port", Env("QUILLON_PG_PORT")},
                                  {"Database", Env("QUILLON_PG_DATABASE")},
                                  {"SSLMode", "disable"},
                                  {"UseDeclareFetch", "1"},
                                  {"Fetch", "1000"}};
        for (const auto& [key, value] : extra) {
            auto same =
                std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == key; });
            if (same != attributes.end())
                same->second = value;
            else
                attributes.emplace_back(key, value);
        }
        odbc_.AddDataSource(name, "PostgreSQL Unicode", attributes);
    }
    // An ASSERT failure here returns only from Psql, so a failed statement in SetUp does not stop
    // SetUp by itself.
    void Psql(const std::string& sql) {
        const TProcessResult r = RunProcess(PsqlArgs(), PsqlEnv(), sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    // Only the user name goes in the items; Export supplies the password through the environment.
    std::string User() const { return "USER=" + Env("QUILLON_PG_USER"); }

    std::string table_;
};

TEST_F(PostgresFastPath, EveryTypeGivesTheOdbcPathsFileAndWarnings) {
    // The SELECT orders by id, so both paths read the rows in the same order and the files can be
    // compared byte for byte.
    ExpectSameFiles("DSN=pg;" + User(), "SELECT=select * from " + table_ + " order by id", Env("QUILLON_PG_PASSWORD"),
                    "PostgreSQL");
    // The driver's rewritten dates are said as on the ODBC path.
    EXPECT_NE(warnings_[1].find("holds a value that is no date, \"0000-00-00\" (record 3)"), std::string::npos)
        << warnings_[1];
    // A connection string with the driver named reads the same way.
    ExpectSameFiles("\"DSN=DRIVER={PostgreSQL Unicode};Servername=" + Env("QUILLON_PG_HOST") +
                        ";Port=" + Env("QUILLON_PG_PORT") + ";Database=" + Env("QUILLON_PG_DATABASE") + "\";" + User(),
                    "SELECT=select * from " + table_ + " order by id", Env("QUILLON_PG_PASSWORD"), "PostgreSQL");
}

TEST_F(PostgresFastPath, ExactGivesTheDatabasesOwnTexts) {
    const std::string file = (dir_ / "exact.csv").string();
    // Row 3 holds dt 'infinity' and ts '-infinity'; with FASTPATH=exact they must come out as the
    // database writes them, as quoted fields ending in CRLF.
    const TProcessResult r = Export("DSN=pg;" + User() + ";\"SELECT=select dt, ts from " + table_ +
                                        " where id = 3\";FILE=" + file + ";FASTPATH=exact",
                                    Env("QUILLON_PG_PASSWORD"));
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(file), "\"infinity\",\"-infinity\"\r\n");
    EXPECT_NE(r.Err.find("FASTPATH=exact"), std::string::npos) << r.Err;
}

// An attribute that changes texts, or one not known, keeps the driver, and the log says which.
TEST_F(PostgresFastPath, AttributesThatChangeTextsKeepTheDriver) {
    // Extra is the attribute added to the data source, and Named is the reason the log must give
    // for keeping ODBC.
    const struct {
        TAttributes Extra;
        std::string Named;
    } cases[] = {
        {{{"BoolsAsChar", "0"}}, "its attribute BoolsAsChar=0 changes how values read"},
        {{{"MaxVarcharSize", "8"}}, "its attribute MaxVarcharSize=8 changes how values read"},
        {{{"SSLMode", "require"}}, "its attribute SSLMode=require checks the server less"},
        {{{"NoSuchOption", "1"}}, "its attribute NoSuchOption is not one quillon knows"},
    };
    // n gives each case a data source of its own, pg_odbc1 to pg_odbc4, instead of adding the same
    // name again.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named);
        const std::string name = "pg_odbc" + std::to_string(++n);
        AddSource(name, c.Extra);
        const std::string file = (dir_ / "odbc.csv").string();
        // No FASTPATH item is given, so the program chooses the path itself, and the log must say
        // ODBC together with the reason.
        const TProcessResult r =
            Export("DSN=" + name + ";" + User() + ";TABLE=" + table_ + ";FILE=" + file, Env("QUILLON_PG_PASSWORD"));
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Err.find("Information: Reading data source \"" + name + "\" through ODBC: " + c.Named),
                  std::string::npos)
            << r.Err;
    }
}

TEST_F(PostgresFastPath, AWrongPasswordFailsAlikeOnBothPaths) {
    const std::string wrong = "Wr0tcYbgjc8dhOVX";
    // Both paths must fail with the same exit code and the same error line.
    for (const char* fast : {"0", "1"}) {
        SCOPED_TRACE(fast);
        const std::string file = (dir_ / "bad.csv").string();
        const TProcessResult r =
            Export("DSN=pg;" + User() + ";TABLE=" + table_ + ";FILE=" + file + ";FASTPATH=" + fast, wrong);
        EXPECT_EQ(r.ExitCode, 1);
        // The error line: the server's reason, then the data source and table named; no password.
        const std::size_t at = r.Err.find("\nError: ");
        ASSERT_NE(at, std::string::npos) << r.Err;
        // The substring starts after the newline and ends before the next one. When no newline
        // follows, find gives npos, the length becomes huge and substr stops at the end of err.
        const std::string line = r.Err.substr(at + 1, r.Err.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find("password authentication failed for user \"" + Env("QUILLON_PG_USER") +
                            "\" (data "
                            "source \"pg\", table \"" +
                            table_ + "\")"),
                  std::string::npos)
            << line;
        // The wrong password must appear nowhere in stderr, on either path.
        EXPECT_EQ(r.Err.find(wrong), std::string::npos) << r.Err;
    }
}

// SQLite keeps the driver: its native client does not give every text sqliteodbc gives
// (a REAL column's text 'NaN' is NAN through the driver), and the log says so.
TEST_F(FastPathExport, SqliteKeepsTheDriverAndSaysWhy) {
    // Without the sqliteodbc driver the data sources below cannot be opened, so the test fails
    // here with a clear reason.
    ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
    const std::filesystem::path db = dir_ / "every.db";
    // The REAL column holds the text 'NaN', which the driver gives as NAN.
    SqliteExec(db, "CREATE TABLE t (id INTEGER, r REAL); INSERT INTO t VALUES (1, 'NaN');");
    // StepAPI=1 is not expected to be named, so "lite" reaches the reason about the client, while
    // BigInt=1 on "lite_big" is named as the reason.
    odbc_.AddDataSource("lite", "SQLite3", {{"Database", db.string()}, {"StepAPI", "1"}});
    odbc_.AddDataSource("lite_big", "SQLite3", {{"Database", db.string()}, {"BigInt", "1"}});
    const struct {
        std::string Dsn;
        std::string Line;
    } cases[] = {
        {"lite", "through ODBC: the native SQLite client does not give every text the driver gives"},
        {"lite_big", "through ODBC: its attribute BigInt=1 changes how values read"},
    };
    for (const auto& c : cases) {
        const std::string file = (dir_ / (c.Dsn + ".csv")).string();
        // The empty password is set in QUILLON_PASSWORD. Both sources must write the driver's text
        // NAN.
        const TProcessResult r = Export("DSN=" + c.Dsn + ";TABLE=t;FILE=" + file, "");
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Err.find("Reading data source \"" + c.Dsn + "\" " + c.Line), std::string::npos) << r.Err;
        EXPECT_EQ(ReadFile(file), "\"1\",\"NAN\"\r\n");
    }
}

class MariaDbFastPath : public FastPathExport {
protected:
    void SetUp() override {
        // Unlike MariaDbExport, this fixture only skips when the port is missing, even in CI.
        if (Env("QUILLON_MARIADB_PORT").empty()) GTEST_SKIP() << "no MariaDB test server (QUILLON_MARIADB_PORT)";
        table_ = "fast_path_" + std::to_string(::getpid());
        odbc_.AddDataSource("maria", "MariaDB Unicode",
                            {{"Server", Env("QUILLON_MARIADB_HOST")},
                             {"Port", Env("QUILLON_MARIADB_PORT")},
                             {"Database", Env("QUILLON_MARIADB_DATABASE")}});
        // The columns cover MariaDB types: unsigned integers, BIT of 1 and 12 bits, YEAR, ENUM,
        // TIME beyond 24 hours and negative TIME. Row 3 holds a BIT(1) 0, the value the test's
        // comment names.
        Sql("DROP TABLE IF EXISTS " + table_ + "; CREATE TABLE " + table_ +
            " (id int, i8 tinyint, u8 tinyint unsigned, i64 bigint, u64 bigint unsigned, d38 decimal(38,10), "
            "flt float, dbl double, ch char(10), vc varchar(20), bt bit(1), bits bit(12), flag boolean, dt date, "
            "tm time, tmf time(6), ts datetime(3), stamp timestamp(6) null, uid uuid, txt text, bin varbinary(8), "
            "yr year, en enum('a','b'));"
            "INSERT INTO " +
            table_ +
            " VALUES (1, -128, 255, -9223372036854775808, 18446744073709551615, "
            "1234567890123456789012345678.0123456789, 1.5, 0.1, 'abc', 'Gr\xc3\xbc\xc3\x9f"
            "e \xf0\x9f\x98\x80', b'1', "
            "b'101010101010', true, '2012-09-01', '838:59:59', '13:45:59.25', '2020-02-29 23:59:58.123', "
            "'2021-03-04 05:06:07.123456', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 'say \"hi\", then\\nbreak', "
            "x'00ff10ab', 2024, 'b'),"
            "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL, NULL),"
            "(3, 0, 0, 0, 0, -0.5, -1e-7, 1.5e300, '', '', b'0', b'0', false, '0001-01-01', '-25:00:00', "
            "'00:00:00', '1000-01-01 00:00:00', NULL, NULL, '', x'', 1901, 'a');");
    }
    void TearDown() override {
        if (!table_.empty() && !IsSkipped()) Sql("DROP TABLE IF EXISTS " + table_ + ";");
    }
    // The password goes in MYSQL_PWD and not among the arguments, and the SQL is passed to
    // RunProcess as its last argument.
    void Sql(const std::string& sql) {
        const TProcessResult r = RunProcess(
            {"/usr/bin/mariadb", "--protocol=TCP", "-h", Env("QUILLON_MARIADB_HOST"), "-P", Env("QUILLON_MARIADB_PORT"),
             "-u", Env("QUILLON_MARIADB_USER"), "--default-character-set=utf8mb4", Env("QUILLON_MARIADB_DATABASE")},
            {{"MYSQL_PWD", Env("QUILLON_MARIADB_PASSWORD")}}, sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }

    std::string table_;
};

// MariaDB keeps the driver: Connector/ODBC gives a BIT(1) 0 as an empty text where the
// native client writes 0. An option bit that changes values is named first.
TEST_F(MariaDbFastPath, KeepsTheDriverAndSaysWhy) {
    // The same server as "maria", with Option=8 added. The log must name that attribute rather
    // than the client.
    odbc_.AddDataSource("maria_opt", "MariaDB Unicode",
                        {{"Server", Env("QUILLON_MARIADB_HOST")},
                         {"Port", Env("QUILLON_MARIADB_PORT")},
                         {"Database", Env("QUILLON_MARIADB_DATABASE")},
                         {"Option", "8"}});
    const struct {
        std::string Dsn;
        std::string Line;
    } cases[] = {
        {"maria", "through ODBC: the native MariaDB client does not give every text the driver gives"},
        {"maria_opt", "through ODBC: its attribute Option=8 sets options that change how values read"},
    };
    for (const auto& c : cases) {
        // The output file is the same for both cases, since only the log line is checked.
        const TProcessResult r = Export("DSN=" + c.Dsn + ";USER=" + Env("QUILLON_MARIADB_USER") + ";TABLE=" + table_ +
                                            ";FILE=" + (dir_ / "maria.csv").string(),
                                        Env("QUILLON_MARIADB_PASSWORD"));
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Err.find("Reading data source \"" + c.Dsn + "\" " + c.Line), std::string::npos) << r.Err;
    }
}

}  // namespace
}  // namespace quillon::e2e

// Exports of PostgreSQL tables through psqlODBC, checked against what psql returns.
// Needs the server of scripts/test-servers (QUILLON_PG_* in the environment).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

// Each test gets an ODBC sandbox whose data source pg points at the test server through the
// PostgreSQL Unicode driver, and a table of 20000 rows with mixed column types.
class PostgresExport : public testing::Test {
protected:
    void SetUp() override {
        if (Env("QUILLON_PG_PORT").empty()) {
            if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers";
            GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT); run scripts/test";
        }
        // The driver's library must be present; a failed ASSERT in SetUp stops the test before its
        // body runs.
        ASSERT_FALSE(FindOdbcDriver("psqlodbcw.so").empty()) << "the odbc-postgresql package is missing";
        table_ = "app_e2e_" + std::to_string(::getpid());
        // psqlODBC options that read rows through a cursor, 5000 at a time, rather than loading
        // the whole result at once.
        odbc_.AddDataSource("pg", "PostgreSQL Unicode",
                            {{"Servername", Env("QUILLON_PG_HOST")},
                             {"Port", Env("QUILLON_PG_PORT")},
                             {"Database", Env("QUILLON_PG_DATABASE")},
                             {"UseDeclareFetch", "1"},
                             {"Fetch", "5000"}});
        // Rows 1 to 5 are edge cases: quotes, a comma and a line break inside a field, non-ASCII
        // text, all NULLs, empty strings and extreme values. generate_series adds rows 6 to 20000,
        // giving 20000 rows in all.
        Psql("DROP TABLE IF EXISTS " + table_ +
             ";\n"
             "CREATE TABLE " +
             table_ + R"SQL( (
                 id      integer PRIMARY KEY,
                 big     bigint,
                 price   numeric(12,2),
                 ratio   double precision,
                 flag    boolean,
                 born    date,
                 seen    timestamp(3),
                 name    varchar(60),
                 note    text
             );
             INSERT INTO )SQL" +
             table_ + R"SQL( VALUES
               (1, 42, 1234.50, 0.125, true, '2012-09-01', '2024-02-29 13:14:15.678', 'Ann', 'plain'),
               (2, -7, -0.01, -1e-3, false, '1999-12-31', '1999-12-31 23:59:59.999', 'Zoë "Z" Müller', 'comma, and
line break'),
               (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
               (4, 9007199254740991, 9999999999.99, 3.5e10, true, '0001-01-01', '2000-01-01 00:00:00', '東京', '"quoted"'),
               (5, 0, 0, 0, false, '2024-01-01', '2024-01-01 00:00:00.5', '', '');
             INSERT INTO )SQL" +
             table_ +
             " SELECT g, g * 3, g / 4.0, g / 8.0, g % 2 = 0, DATE '2020-01-01' + g % 1000, "
             "TIMESTAMP '2020-01-01' + g * INTERVAL '1 second', 'name ' || g, repeat('x', g % 50) "
             "FROM generate_series(6, 20000) g;\n");
    }
    void TearDown() override {
        if (!table_.empty() && !IsSkipped()) Psql("DROP TABLE IF EXISTS " + table_ + ";");
    }

    void Psql(const std::string& sql) {
        const TProcessResult r = RunProcess(PsqlArgs(), PsqlEnv(), sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    // --csv with -t prints rows as CSV without a header, which ParseCsv splits into fields.
    std::vector<std::vector<std::string>> PsqlRows(const std::string& sql) {
        auto args = PsqlArgs();
        for (const char* a : {"--csv", "-t", "-c"}) args.emplace_back(a);
        args.push_back(sql);
        const TProcessResult r = RunProcess(args, PsqlEnv());
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return ParseCsv(r.Out);
    }
    // Starts from the sandbox's environment, and the extra variables override it on any clash.
    TProcessResult Export(const std::string& items, TEnvChanges extra = {}) {
        TEnvChanges env = odbc_.Env();
        for (auto& [k, v] : extra) env[k] = v;
        return RunQuillon(items, env);
    }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::string table_;
};

TEST_F(PostgresExport, ValuesMatchTheDatabase) {
    const std::string file = (dir_ / "pg.csv").string();
    // The password comes from QUILLON_PASSWORD and is never shown.
    const TProcessResult r =
        Export("DSN=pg;USER=" + Env("QUILLON_PG_USER") + ";TABLE=" + table_ + ";FILE=" + file + ";ENCODING=UTF8",
               {{"QUILLON_PASSWORD", Env("QUILLON_PG_PASSWORD")}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out.find(Env("QUILLON_PG_PASSWORD")), std::string::npos);
    EXPECT_EQ(r.Err, "");
    // The query shapes each value the way the export writes it: the boolean as 1 or 0, the date
    // with a zero time and .000, and the timestamp to milliseconds.
    const auto expected = PsqlRows(
        "SELECT id, big, price, ratio, CASE WHEN flag THEN 1 WHEN NOT flag THEN 0 END, "
        "to_char(born, 'YYYY-MM-DD') || ' 00:00:00.000', to_char(seen, 'YYYY-MM-DD HH24:MI:SS.MS'), name, note "
        "FROM " +
        table_ + " ORDER BY id");
    auto rows = ParseCsv(ReadFile(file));
    // Sorts by numeric id, so 10 comes after 9, to line up with the ORDER BY id of the expected
    // rows.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::stol(a[0]) < std::stol(b[0]); });
    // Nine letters, one per column: n on price, ratio and the 1/0 flag column, and t on the rest.
    ExpectSameRows(rows, expected,
                   "ttnnnttt"
                   "t");
}

// An ADO string names no credentials: USER and QUILLON_PASSWORD come beside it, as for
// every other kind, so the password need not sit in the argument.
TEST_F(PostgresExport, OleDbTakesUserAndPasswordBesideTheAdoString) {
    const std::string file = (dir_ / "ado.csv").string();
    // The ADO string holds its own ; separators, so it is quoted as one item.
    const TProcessResult r = Export("\"Server=Provider=MSDASQL;DSN=pg\";KIND=OleDb;USER=" + Env("QUILLON_PG_USER") +
                                        ";TABLE=" + table_ + ";FILE=" + file,
                                    {{"QUILLON_PASSWORD", Env("QUILLON_PG_PASSWORD")}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // 20000 rows: the whole table.
    EXPECT_EQ(ParseCsv(ReadFile(file)).size(), 20000u);
}

TEST_F(PostgresExport, WrongPasswordIsAnErrorThatDoesNotShowIt) {
    const std::string file = (dir_ / "bad.csv").string();
    // A distinctive string, so any leak of it into stdout or stderr can be found.
    const std::string wrong = "Wr0tcYbgjc8dhOVX";
    const TProcessResult r =
        Export("DSN=pg;USER=" + Env("QUILLON_PG_USER") + ";PASSWORD=" + wrong + ";TABLE=" + table_ + ";FILE=" + file);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("Error: "), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find(wrong), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find(wrong), std::string::npos) << r.Out;
    // The export must have written nothing into the file.
    EXPECT_EQ(ReadFile(file), "");
}

// NULLS=UNQUOTED writes NULL as an empty field and the empty string as "": PostgreSQL's
// own COPY ... CSV reads the file back with every NULL and every empty string in place.
TEST_F(PostgresExport, UnquotedNullsReadBackApartFromEmptyStrings) {
    const std::string source = table_ + "_nulls", copy = table_ + "_copy";
    Psql("DROP TABLE IF EXISTS " + source + "; DROP TABLE IF EXISTS " + copy + ";\n" + "CREATE TABLE " + source +
         " (id integer, v varchar(20), n integer, d date);\n" + "CREATE TABLE " + copy + " (LIKE " + source + ");\n" +
         "INSERT INTO " + source +
         " VALUES (1, '', NULL, NULL), (2, NULL, 0, '2020-01-02'), (3, 'a\"b,c', NULL, NULL), (4, NULL, NULL, NULL);");
    const std::string file = (dir_ / "nulls.csv").string();
    const TProcessResult r = Export("DSN=pg;USER=" + Env("QUILLON_PG_USER") + ";TABLE=" + source + ";FILE=" + file +
                                        ";ENCODING=UTF8;NULLS=UNQUOTED",
                                    {{"QUILLON_PASSWORD", Env("QUILLON_PG_PASSWORD")}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string text = ReadFile(file);
    // Row 1: id 1 quoted, the empty string as "", and its NULL integer and date as bare empty
    // fields.
    EXPECT_NE(text.find("\"1\",\"\",,\r\n"), std::string::npos) << text;
    // PostgreSQL's CSV COPY reads a bare empty field as NULL and a quoted "" as an empty string,
    // so both must come back as they were stored. \copy reads the file on the client side.
    Psql("\\copy " + copy + " from '" + file + "' with (format csv)");
    // IS DISTINCT FROM treats two NULLs as equal, and the FULL JOIN counts a row missing from
    // either table as a difference.
    const std::string differ = "SELECT count(*) FROM " + source + " s FULL JOIN " + copy +
                               " c USING (id) WHERE s.v IS DISTINCT FROM c.v OR s.n IS DISTINCT FROM c.n OR "
                               "s.d IS DISTINCT FROM c.d::date";
    EXPECT_EQ(PsqlRows(differ), (std::vector<std::vector<std::string>>{{"0"}}));
    // Rows 2 and 4 have v NULL; row 1's empty string must not join them.
    EXPECT_EQ(PsqlRows("SELECT count(*) FROM " + copy + " WHERE v IS NULL"),
              (std::vector<std::vector<std::string>>{{"2"}}));
    Psql("DROP TABLE " + source + "; DROP TABLE " + copy + ";");
}

// A connection string with the user in USER and the password in QUILLON_PASSWORD (as
// the README advises); a wrong one is an error that does not show it.
TEST_F(PostgresExport, ConnectionStringTakesUserAndPassword) {
    // A full connection string, quoted as one item, with no user or password in it. USER comes as
    // its own item.
    const std::string item = "\"DSN=DRIVER={PostgreSQL Unicode};Servername=" + Env("QUILLON_PG_HOST") +
                             ";Port=" + Env("QUILLON_PG_PORT") + ";Database=" + Env("QUILLON_PG_DATABASE") +
                             ";UseDeclareFetch=1\";USER=" + Env("QUILLON_PG_USER") + ";TABLE=" + table_;
    const std::string file = (dir_ / "cs.csv").string();
    const TProcessResult r = Export(item + ";FILE=" + file, {{"QUILLON_PASSWORD", Env("QUILLON_PG_PASSWORD")}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ParseCsv(ReadFile(file)).size(), 20000u);

    // ; and } have meaning in ODBC connection strings, where a } inside braces is written doubled.
    // That is why the checks below look for the raw form and the doubled form.
    const std::string wrong = "Wr0ng;Pass}word";
    // Through the driver (FASTPATH=0) and through the native client the string reads.
    for (const char* fast : {"0", "1"}) {
        const TProcessResult bad = Export(item + ";\"PASSWORD=" + wrong + "\";FILE=" + file + ";FASTPATH=" + fast);
        EXPECT_EQ(bad.ExitCode, 1);
        // The two routes report the failure differently: the driver's connect error, or the
        // server's authentication message.
        EXPECT_NE(bad.Err.find(*fast == '0' ? "SQLDriverConnect Failed:" : "password authentication failed"),
                  std::string::npos)
            << bad.Err;
        for (const std::string& shown : {bad.Err, bad.Out}) {
            EXPECT_EQ(shown.find(wrong), std::string::npos) << shown;
            EXPECT_EQ(shown.find("Wr0ng;Pass}}word"), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace quillon::e2e

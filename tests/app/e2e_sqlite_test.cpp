// Exports of SQLite tables through the SQLite ODBC driver, checked against what the
// sqlite3 client itself returns.
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

// The people rows carry the cases the CSV writer must get right: embedded double quotes, a comma,
// a line break, an apostrophe, non-ASCII names, empty strings and NULLs. The tables two and a both
// have the single column x, so they can share one header; empty_table has columns but no rows.
// SqliteExec feeds this script to sqlite3 on standard input, and -bail stops it at the first
// failing statement.
const char* const kSchema = R"SQL(
CREATE TABLE people (
    id     INTEGER PRIMARY KEY,
    name   VARCHAR(60),
    city   VARCHAR(40),
    born   DATE,
    seen   TIMESTAMP,
    score  DOUBLE,
    active BOOLEAN,
    note   TEXT
);
INSERT INTO people VALUES (1, 'Ann', 'Berlin', '1980-02-29', '2024-01-02 03:04:05.678', 12.5, 1, 'plain');
INSERT INTO people VALUES (2, 'Zoë "Zee" Müller', 'Köln', '1999-12-31', '2023-06-30 23:59:59.001', -0.25, 0, 'comma, inside');
INSERT INTO people VALUES (3, '東京 太郎', 'Αθήνα', NULL, NULL, NULL, NULL, 'line one
line two');
INSERT INTO people VALUES (4, '', '', '2000-01-01', '2000-01-01 00:00:00.000', 1e-3, 1, '"quoted"');
INSERT INTO people VALUES (5, 'O''Brien', NULL, '1970-01-01', '1970-01-01 12:00:00.500', 123456789.125, 0, NULL);
CREATE TABLE two (x INTEGER);
INSERT INTO two VALUES (2);
CREATE TABLE a (x INTEGER);
INSERT INTO a VALUES (1);
CREATE TABLE empty_table (id INTEGER, name VARCHAR(10));
CREATE TABLE "quote_test" (v VARCHAR(20));
INSERT INTO quote_test VALUES ('a"b'), ('say "hi", ok'), ('""');
)SQL";

// The values as the export writes them: dates at midnight, time stamps with milliseconds.
const char* const kPeopleAsExported =
    "SELECT id, name, city, strftime('%Y-%m-%d 00:00:00.000', born), strftime('%Y-%m-%d %H:%M:%f', seen), "
    "score, active, note FROM people ORDER BY id";
// One letter per column of kPeopleAsExported (id, name, city, born, seen, score, active, note).
// ExpectSameRows compares an 'n' column as a number within a relative 1e-12, so "0.001" matches
// "1e-3". It compares a 't' column as exact text.
const char* const kPeopleKinds = "nttttnnt";

// Each test gets a fresh temporary directory and its own ODBC configuration, so tests share no
// files. The members are built in declaration order, so dir_ exists before anything writes into
// it.
class SqliteExport : public testing::Test {
protected:
    // The driver check comes first so that a missing package fails with its own message rather
    // than as a failed connection. The database file must exist before the data source "shop"
    // points at it.
    void SetUp() override {
        ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
        db_ = dir_ / "shop.db";
        SqliteExec(db_, kSchema);
        odbc_.AddDataSource("shop", "SQLite3", {{"Database", db_.string()}, {"StepAPI", "1"}});
    }

    // The whole semicolon-separated item string goes to the program as one argument, run with the
    // sandbox's ODBC environment.
    TProcessResult Export(const std::string& items) { return RunQuillon(items, odbc_.Env()); }
    std::string Out(const std::string& name) const { return (dir_ / name).string(); }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::filesystem::path db_;
};

TEST_F(SqliteExport, ValuesMatchTheDatabase) {
    // Without ENCODING the export writes US-ASCII, so UTF8 is needed here to keep the non-ASCII
    // names comparable with sqlite3's output.
    const TProcessResult r = Export("DSN=shop;TABLE=people;FILE=" + Out("people.csv") + ";ENCODING=UTF8");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // The byte count in the summary is taken from the file on disk, so it must equal what was
    // really written. The 00:00:00 duration assumes five rows export in under a second.
    EXPECT_NE(r.Out.find("\n\nCompleted: 5 records, " + std::to_string(std::filesystem::file_size(Out("people.csv"))) +
                         " bytes in 00:00:00 ("),
              std::string::npos)
        << r.Out;
    // The summary ends with the quoted output path and a newline.
    EXPECT_NE(r.Out.find(" records/s) to \"" + Out("people.csv") + "\"\n"), std::string::npos) << r.Out;
    // Not a terminal: no escape codes, and the totals once instead of a redrawn line.
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
    // CountOf counts occurrences that do not overlap. Exactly one "Time Taken: " means the totals
    // were printed once.
    EXPECT_EQ(CountOf(r.Out, "Time Taken: "), 1u) << r.Out;
    // The count ran beside the read: the totals say how far of how many.
    EXPECT_NE(r.Out.find(" Exported: 5 of 5 (100%) Records Per/Sec: "), std::string::npos) << r.Out;
    // COUNT=0: no count, so no total.
    const TProcessResult uncounted =
        Export("DSN=shop;TABLE=people;FILE=" + Out("uncounted.csv") + ";ENCODING=UTF8;COUNT=0");
    // COUNT=0 changes only the progress text. The check on the next lines requires the file to be
    // byte-for-byte the same.
    ASSERT_EQ(uncounted.ExitCode, 0) << uncounted.Err;
    EXPECT_NE(uncounted.Out.find(" Exported: 5 Records Per/Sec: "), std::string::npos) << uncounted.Out;
    EXPECT_EQ(ReadFile(Out("uncounted.csv")), ReadFile(Out("people.csv")));
    const std::string text = ReadFile(Out("people.csv"));
    // Every value is quoted, the integer id included, and the file starts directly with the first
    // row.
    EXPECT_EQ(text.substr(0, 8), "\"1\",\"Ann") << "no byte-order mark, no header line";
    // Both sides go through the same ParseCsv, so only the values are compared, not the quoting.
    ExpectSameRows(ParseCsv(text), SqliteQuery(db_, kPeopleAsExported), kPeopleKinds);
}

// Key names match in any case, and "utf-8" is accepted as well as "UTF8". An empty FIELDS= expects
// no header. Both FIELDS=1 and FIELDS=no expect one.
TEST_F(SqliteExport, KeysInAnyCaseAndHeaderFromFields) {
    const struct {
        std::string items;
        bool header;
    } cases[] = {
        {"dsn=shop;table=people;file=" + Out("a.csv") + ";encoding=utf-8", false},
        {"Dsn=shop;Table=people;File=" + Out("a.csv") + ";Fields=;Encoding=UTF8", false},
        {"DSN=shop;TABLE=people;FILE=" + Out("a.csv") + ";FIELDS=1;ENCODING=UTF8", true},
        // A key repeated with the same value.
        {"DSN=shop;TABLE=people;table=people;FILE=" + Out("a.csv") + ";FIELDS=no;ENCODING=UTF8", true},
    };
    // Computed once, because every case exports the same table.
    const auto expected = SqliteQuery(db_, kPeopleAsExported);
    for (const auto& c : cases) {
        const TProcessResult r = Export(c.items);
        ASSERT_EQ(r.ExitCode, 0) << c.items << "\n" << r.Err;
        // Every case writes the same a.csv, so each export must replace the previous file
        // completely for the comparison to hold.
        auto rows = ParseCsv(ReadFile(Out("a.csv")));
        if (c.header) {
            ASSERT_FALSE(rows.empty());
            // Header names are the column names upper-cased and wrapped in brackets.
            EXPECT_EQ(rows.front(), (std::vector<std::string>{"[ID]", "[NAME]", "[CITY]", "[BORN]", "[SEEN]", "[SCORE]",
                                                              "[ACTIVE]", "[NOTE]"}))
                << c.items;
            rows.erase(rows.begin());
        }
        ExpectSameRows(rows, expected, kPeopleKinds);
    }
    // No case names b.csv, so no export may have written to it.
    EXPECT_FALSE(std::filesystem::exists(Out("b.csv")));
}

// Long statements and lists of tables come from files, with no quoting to get right.
TEST_F(SqliteExport, StatementAndTablesFromFiles) {
    // The statement file begins with a UTF-8 byte-order mark and contains a doubled apostrophe, an
    // alias with a blank, a line comment, a trailing semicolon and blank lines. The expected
    // output shows all of these are accepted, and the alias becomes the header "[A B]".
    WriteFile(Out("q.sql"), "\xEF\xBB\xBFselect 'it''s' as \"a b\",\n       2 as c -- two\n;\n\n");
    // The table list has a '#' comment line, a blank line, blanks around a name and a CRLF ending.
    // The tables are exported in file order: two first, then a.
    WriteFile(Out("tables.txt"), "# read in this order\ntwo\n\n  a  \r\n");
    // The items are passed as separate arguments here, not as one semicolon-separated string.
    const TProcessResult select = RunProcess(
        {QuillonBinary().string(), "DSN=shop", "SELECT=@" + Out("q.sql"), "FIELDS=1", "FILE=" + Out("s.csv")},
        odbc_.Env());
    ASSERT_EQ(select.ExitCode, 0) << select.Err;
    EXPECT_EQ(ReadFile(Out("s.csv")), "\"[A B]\",\"[C]\"\r\n\"it's\",\"2\"\r\n");
    const TProcessResult tables = Export("DSN=shop;TABLE=@" + Out("tables.txt") + ";FILE=" + Out("t.csv"));
    ASSERT_EQ(tables.ExitCode, 0) << tables.Err;
    EXPECT_EQ(ReadFile(Out("t.csv")), "\"2\"\r\n\"1\"\r\n");

    // A file holding only whitespace and a semicolon: as SELECT it holds no statement, and as
    // TABLE its ";" line is refused as a table name.
    WriteFile(Out("empty.sql"), " \n;\n");
    const struct {
        std::string item;
        std::string error;
    } bad[] = {
        {"SELECT=@" + Out("missing.sql"),
         "Error: SELECT file \"" + Out("missing.sql") + "\" cannot be opened: No such file or directory"},
        {"SELECT=@" + dir_.Path().string(),
         "Error: SELECT file \"" + dir_.Path().string() + "\" is a folder, not a file"},
        {"SELECT=@" + Out("empty.sql"), "Error: SELECT file \"" + Out("empty.sql") + "\" holds no statement"},
        {"TABLE=@" + Out("empty.sql"),
         "Error: TABLE file \"" + Out("empty.sql") + "\" names a table with \";\" (;): one table per line"},
        {"TABLE=@", "Error: TABLE=@ names no file: write TABLE=@path"},
    };
    // Each bad item must fail with exit status 2 and exactly one error line, and must not create
    // the output file.
    for (const auto& c : bad) {
        const TProcessResult r =
            RunProcess({QuillonBinary().string(), "DSN=shop", c.item, "FILE=" + Out("never.csv")}, odbc_.Env());
        EXPECT_EQ(r.ExitCode, 2) << c.item;
        EXPECT_EQ(r.Err, c.error + "\n") << c.item;
        EXPECT_FALSE(std::filesystem::exists(Out("never.csv"))) << c.item;
    }
}

// Several tables into one FILE: a header again where the columns change, never rows
// under another table's names; tables with the same columns share one, and a warning
// says so.
TEST_F(SqliteExport, SeveralTablesInOneFileGetAHeaderWhereTheColumnsChange) {
    // The TABLE list is quoted inside the item so that its semicolons stay part of the value. In
    // the expected file, empty_table adds neither rows nor a header. quote_test gets its own [V]
    // header, and a gets [X] again because the previous table's columns were different.
    const TProcessResult differ =
        Export("DSN=shop;\"TABLE=two;empty_table;quote_test;a\";FIELDS=1;FILE=" + Out("d.csv"));
    ASSERT_EQ(differ.ExitCode, 0) << differ.Err;
    EXPECT_EQ(ReadFile(Out("d.csv")),
              "\"[X]\"\r\n\"2\"\r\n\"[V]\"\r\n\"a\"\"b\"\r\n\"say \"\"hi\"\", ok\"\r\n\"\"\"\"\"\"\r\n"
              "\"[X]\"\r\n\"1\"\r\n");
    // two and a have the same column but are not next to each other, so each gets its own header
    // line and no warning is expected.
    EXPECT_EQ(differ.Err.find("share one header"), std::string::npos) << differ.Err;

    // Here two and a are adjacent with the same column, so one header line covers both and a
    // warning reports the count.
    const TProcessResult same = Export("DSN=shop;\"TABLE=two;a\";FIELDS=1;FILE=" + Out("s.csv"));
    ASSERT_EQ(same.ExitCode, 0) << same.Err;
    EXPECT_EQ(ReadFile(Out("s.csv")), "\"[X]\"\r\n\"2\"\r\n\"1\"\r\n");
    EXPECT_NE(same.Err.find("Warning: 2 tables share one header line"), std::string::npos) << same.Err;
}

// FILE with {table}: each table of the list or of the mask into its own file, each a
// whole export with its own header and summary line.
TEST_F(SqliteExport, OneFilePerTable) {
    // The FILE template points into this directory, so it has to exist first.
    const std::filesystem::path out = dir_ / "tables";
    std::filesystem::create_directory(out);
    const TProcessResult list = RunProcess({QuillonBinary().string(), "-q", "DSN=shop", "TABLE=two;quote_test",
                                            "FIELDS=1", "FILE=" + (out / "{table}.csv").string()},
                                           odbc_.Env());
    ASSERT_EQ(list.ExitCode, 0) << list.Err;
    EXPECT_EQ(ReadFile(out / "two.csv"), "\"[X]\"\r\n\"2\"\r\n");
    // rfind with position 0 checks only that the file starts with the header and first row.
    EXPECT_EQ(ReadFile(out / "quote_test.csv").rfind("\"[V]\"\r\n\"a\"\"b\"\r\n", 0), 0u);
    // Each table's file is a separate export with its own summary line.
    EXPECT_EQ(CountOf(list.Out, "Completed: "), 2u) << list.Out;
    EXPECT_NE(list.Out.find("to \"" + (out / "two.csv").string() + "\""), std::string::npos) << list.Out;

    // The mask t* selects the table two but not a. Without FIELDS the file has no header line.
    const TProcessResult mask = RunProcess({QuillonBinary().string(), "-q", "DSN=shop", "UseTablesMask=1",
                                            "TablesMask=t*", "FILE=" + (out / "m-{table}.csv").string()},
                                           odbc_.Env());
    ASSERT_EQ(mask.ExitCode, 0) << mask.Err;
    EXPECT_EQ(ReadFile(out / "m-two.csv"), "\"2\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(out / "m-a.csv"));

    // Two tables into one file would lose one: refused before anything is written.
    const TProcessResult clash = RunProcess(
        {QuillonBinary().string(), "-q", "DSN=shop", "TABLE=two;two", "FILE=" + (out / "c-{table}.csv").string()},
        odbc_.Env());
    EXPECT_EQ(clash.ExitCode, 2) << clash.Err;
    EXPECT_NE(clash.Err.find("would both be written to"), std::string::npos) << clash.Err;
    EXPECT_FALSE(std::filesystem::exists(out / "c-two.csv"));
    // A SELECT has no table name to put into {table}, so the template is refused.
    const TProcessResult select =
        RunProcess({QuillonBinary().string(), "DSN=shop", "SELECT=select 1", "FILE=" + (out / "{table}.csv").string()},
                   odbc_.Env());
    EXPECT_EQ(select.ExitCode, 2);
    EXPECT_NE(select.Err.find("FILE with {table} writes one file per table"), std::string::npos) << select.Err;
}

// COUNT=estimate takes the total from the statistics ANALYZE keeps, marked "~"; a kind
// whose statistics are not known refuses it.
TEST_F(SqliteExport, CountEstimateComesFromTheStatistics) {
    // ANALYZE records seven rows, and the eighth is inserted afterwards, so the estimate is one
    // row short. This database is opened with KIND=SqLite directly, without the ODBC sandbox.
    const std::string db = Out("stats.db");
    SqliteExec(db,
               "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3), (4), (5), (6), (7); ANALYZE; "
               "INSERT INTO t VALUES (8);");
    const TProcessResult r = RunProcess({QuillonBinary().string(), "KIND=SqLite", "DataBase=" + db, "TABLE=t",
                                         "COUNT=estimate", "FILE=" + Out("e.csv")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // With 8 rows exported against an estimate of ~7, the expected percentage shown is 99%.
    EXPECT_NE(r.Out.find(" Exported: 8 of ~7 (99%) Records Per/Sec: "), std::string::npos) << r.Out;
    // Eight line ends: one per row, with no header.
    EXPECT_EQ(CountOf(ReadFile(Out("e.csv")), "\n"), 8u);

    // The CSV written just above serves as a KIND=Text source, whose statistics are not known.
    const TProcessResult text = RunProcess({QuillonBinary().string(), "KIND=Text", "SourceFile=" + Out("e.csv"),
                                            "COUNT=estimate", "FILE=" + Out("never.csv")});
    EXPECT_EQ(text.ExitCode, 2);
    EXPECT_NE(text.Err.find("Error: Invalid value \"estimate\" for COUNT: the statistics of KIND PostgreSQL, MySql, "
                            "SqLite and of these databases through ODBC are known, not those of KIND Text"),
              std::string::npos)
        << text.Err;
}

// The blank or the extra semicolon leaves a fragment ("words", "b") that is not a setting. That
// fragment must fail the run with status 2 and no file.
TEST_F(SqliteExport, AValueCutByABlankOrSemicolonIsRefusedNotHalfRead) {
    // Once "two words" exported table "two" and "a;b" table "a", with exit status 0.
    for (const std::string& items :
         {"DSN=shop;TABLE=two words;FILE=" + Out("t.csv"), "DSN=shop;TABLE=a;b;FILE=" + Out("t.csv")}) {
        const TProcessResult r = Export(items);
        EXPECT_EQ(r.ExitCode, 2) << items << "\n" << r.Err;
        EXPECT_NE(r.Err.find("is not a setting"), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(Out("t.csv"))) << items;
    }
}

// A connection string works alone, with USER and PASSWORD items, and with
// QUILLON_PASSWORD set (which SQLite, needing no login, must not mind).
TEST_F(SqliteExport, ConnectionStringAsOneQuotedItem) {
    // The whole connection string is quoted so that its own semicolons stay inside the DSN value.
    // DRIVER names the library path directly, so the odbc.ini data sources are not used.
    const std::string item = "\"DSN=DRIVER=" + FindOdbcDriver("libsqlite3odbc.so") + ";Database=" + db_.string() + "\"";
    // In the third case PASSWORD is quoted because its value holds a semicolon and a closing
    // brace.
    const struct {
        std::string Items;
        TEnvChanges Env;
    } cases[] = {
        {"", {}},
        {"", {{"QUILLON_PASSWORD", "from the environment"}}},
        {";USER=someone;\"PASSWORD=with;semicolon}\"", {}},
    };
    for (const auto& c : cases) {
        // Start from the sandbox environment, which removes QUILLON_PASSWORD, then apply the
        // case's own changes on top.
        TEnvChanges env = odbc_.Env();
        for (const auto& [k, v] : c.Env) env[k] = v;
        const TProcessResult r = RunQuillon(item + c.Items + ";TABLE=two;FILE=" + Out("cs.csv"), env);
        ASSERT_EQ(r.ExitCode, 0) << c.Items << "\n" << r.Err;
        EXPECT_EQ(ReadFile(Out("cs.csv")), "\"2\"\r\n") << c.Items;
    }
}

TEST_F(SqliteExport, OverwritesAnExistingFile) {
    // 100000 bytes must shrink to the five bytes of the new content, so the file is truncated, not
    // written over in place.
    WriteFile(Out("old.csv"), std::string(100000, 'x'));
    const TProcessResult r = Export("DSN=shop;TABLE=two;FILE=" + Out("old.csv"));
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(Out("old.csv")), "\"2\"\r\n");
}

TEST_F(SqliteExport, EmptyTableGivesAnEmptyFileEvenWithFields) {
    // Even with FIELDS=1 an empty table writes no header line. The "stale" content must be gone,
    // yet a summary is still printed.
    for (const char* fields : {"", ";FIELDS=1"}) {
        WriteFile(Out("empty.csv"), "stale");
        const TProcessResult r = Export("DSN=shop;TABLE=empty_table;FILE=" + Out("empty.csv") + fields);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_NE(r.Out.find("Completed"), std::string::npos);
        EXPECT_EQ(ReadFile(Out("empty.csv")), "") << fields;
    }
}

TEST_F(SqliteExport, QuotesAndNonAsciiInBothEncodings) {
    const TProcessResult utf8 = Export("DSN=shop;TABLE=quote_test;FILE=" + Out("q.csv") + ";ENCODING=UTF8");
    ASSERT_EQ(utf8.ExitCode, 0) << utf8.Err;
    // Each double quote inside a value is doubled. The value "" therefore becomes six quote
    // characters.
    EXPECT_EQ(ReadFile(Out("q.csv")), "\"a\"\"b\"\r\n\"say \"\"hi\"\", ok\"\r\n\"\"\"\"\"\"\r\n");

    // Rows 2 and 3 hold 4 values with characters outside US-ASCII (Zoë Müller, Köln;
    // 東京 太郎, Αθήνα), each character written as one "?".
    const TProcessResult ascii = Export("DSN=shop;TABLE=people;FILE=" + Out("p.csv"));
    ASSERT_EQ(ascii.ExitCode, 0) << ascii.Err;
    const auto rows = ParseCsv(ReadFile(Out("p.csv")));
    // Five rows and no header, because FIELDS is not given.
    ASSERT_EQ(rows.size(), 5u);
    // One "?" per character, not per UTF-8 byte: the two-byte ë becomes a single "?".
    EXPECT_EQ(rows[1][1], "Zo? \"Zee\" M?ller");
    EXPECT_EQ(rows[1][2], "K?ln");
    EXPECT_EQ(rows[2][1], "?? ??");
    EXPECT_EQ(rows[2][2], "?????");
    EXPECT_EQ(ascii.Err,
              "Warning: 4 value(s) held characters that US-ASCII cannot represent; each such character was written "
              "as \"?\". Add ENCODING=UTF8 to keep them.\n");
}

TEST_F(SqliteExport, MissingDataSourceIsAnErrorThatMakesNoFile) {
    const TProcessResult r = Export("DSN=no_such_dsn;TABLE=people;FILE=" + Out("none.csv"));
    // A failure at run time exits with 1, as opposed to the 2 used for refused settings.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("Error: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Data source name not found"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(Out("none.csv")));
    // ReadFile returns "" for a missing file, so this accepts a .partial file that is either
    // absent or empty.
    EXPECT_EQ(ReadFile(Out("none.csv.partial")), "");
}

TEST_F(SqliteExport, MissingTableIsAnError) {
    const TProcessResult r = Export("DSN=shop;TABLE=no_such_table;FILE=" + Out("none.csv"));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("no_such_table"), std::string::npos) << r.Err;
    // Passes whether none.csv is absent or empty, since ReadFile returns "" for both.
    EXPECT_EQ(ReadFile(Out("none.csv")), "");
}

TEST_F(SqliteExport, OutputPathThatCannotBeCreated) {
    const std::string path = Out("no/such/dir/out.csv");
    const TProcessResult r = Export("DSN=shop;TABLE=people;FILE=" + path);
    EXPECT_EQ(r.ExitCode, 1);
    // The exact message has no "Error: " prefix, and no summary follows it.
    EXPECT_EQ(r.Err, "Cannot create file \"" + path + "\". No such file or directory\n");
    EXPECT_EQ(r.Out.find("Completed"), std::string::npos);
}

TEST_F(SqliteExport, SampleDatabaseOrdersTableMatches) {
    const auto sample = dir_ / "sample.db";
    // The sample database is built by a Python script from the source tree, into this test's
    // temporary directory.
    const TProcessResult made =
        RunProcess({"/usr/bin/python3", std::string(QUILLON_SOURCE_DIR) + "/data/make_sample_db.py", sample.string()});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    odbc_.AddDataSource("sample", "SQLite3", {{"Database", sample.string()}, {"StepAPI", "1"}});
    const TProcessResult r = Export("DSN=sample;TABLE=orders;FILE=" + Out("orders.csv") + ";FIELDS=1;ENCODING=UTF8");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    auto rows = ParseCsv(ReadFile(Out("orders.csv")));
    ASSERT_FALSE(rows.empty());
    // The header row is removed so that the remaining rows line up with the sqlite3 query result.
    rows.erase(rows.begin());
    EXPECT_EQ(rows.size(), 120000u);
    ExpectSameRows(rows,
                   SqliteQuery(sample,
                               "SELECT order_id, customer_id, strftime('%Y-%m-%d %H:%M:%f', ordered_at), status, "
                               "shipping_cost, total, paid, ship_to_city, comment FROM orders ORDER BY order_id"),
                   "nntnnnntt");
}

}  // namespace
}  // namespace quillon::e2e

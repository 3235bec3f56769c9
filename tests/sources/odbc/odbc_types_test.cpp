// Every common column type of each real driver, read through ReadData on the bulk and
// on the single-row path: the exact text of every value, NULLs and empty strings.
#include <gtest/gtest.h>

#include "tests/sources/odbc/odbc_read_helper.h"

namespace quillon {
namespace {

// One column under test: its name, the SQL type for the create statement, the literal spliced as
// is into the insert (so string literals carry their own quotes) and the exact text the reader
// must return for it.
struct TTypeCase {
    const char* Column;
    const char* Type;
    const char* Literal;
    const char* Expected;
};

// Creates all_types_<suffix> with one column per case, one row of the literals and one
// row of NULLs, and checks both rows on both fetch paths.
void CheckTypes(const test::TTestDataSource& source, const std::string& table, const std::vector<TTypeCase>& cases,
                bool expectBulk) {
    // Column 0 is always id, so the case columns start at field 1, which the checks below rely on;
    // the row of literals gets id 1 and the row of NULLs id 2.
    std::string columns = "id integer";
    std::string values = "1";
    std::string nulls = "2";
    // All three lists grow in one pass so that case i sits at the same position in the create, the
    // literal row and the NULL row; for the single case {ch, char(10), 'abc'} the columns become
    // "id integer, ch char(10)", the values "1, 'abc'" and the nulls "2, NULL".
    for (const TTypeCase& c : cases) {
        columns += std::string(", ") + c.Column + " " + c.Type;
        values += std::string(", ") + c.Literal;
        nulls += ", NULL";
    }
    // Dropping first replaces a table left by an earlier run, so the reads below see exactly the
    // two rows inserted here.
    test::ExecDirect(source, {"drop table if exists " + table, "create table " + table + " (" + columns + ")",
                              "insert into " + table + " values (" + values + ")",
                              "insert into " + table + " values (" + nulls + ")"});
    // The same table is read twice, once with bulk fetch allowed and once with it disabled, and
    // both passes must give the same text, so a difference between the two fetch paths shows up as
    // a failure in one trace only.
    for (bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bulk fetch" : "single-row fetch");
        // A fresh connection for each pass, so DisableBulkFetch is set on this copy before
        // ReadWith uses it.
        TReaderConnection connection = test::OdbcConnection(source, table);
        connection.DisableBulkFetch = !bulk;
        const test::TReadResult r = test::ReadWith(connection);
        // An ASSERT rather than an EXPECT, because Rows[0] and Rows[1] are indexed below and a
        // short result would read past the end.
        ASSERT_EQ(r.Rows.size(), 2u) << r.LogText();
        // The line is expected only when this pass allows bulk fetch and the caller says the table
        // can take it: with bulk true and expectBulk false (tables holding text or blob columns)
        // the reader must not log it.
        EXPECT_EQ(r.Logged("Information", "Using Bulk Fetch"), bulk && expectBulk) << r.LogText();
        EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // f skips the id column at field 0.
            const std::size_t f = i + 1;
            EXPECT_EQ(r.Rows[0][f], cases[i].Expected) << cases[i].Column << " " << cases[i].Type;
            // An empty value (the empty string) is no null.
            EXPECT_FALSE(r.Nulls[0][f]) << cases[i].Column;
            // A NULL arrives as empty text, so the text alone cannot tell it from the "empty" case
            // of row 0; the Nulls flag is what separates them.
            EXPECT_EQ(r.Rows[1][f], "") << cases[i].Column << " (NULL)";
            EXPECT_TRUE(r.Nulls[1][f]) << cases[i].Column << " (NULL)";
        }
    }
}

// Types that every row of a bulk-fetched table can hold (no column read in pieces).
TEST(OdbcTypes, SQLite) {
    const auto& env = test::OdbcTestEnv();
    // Every column here has a fixed width or a declared length. The expected texts show how values
    // are normalised: "10.50" comes back as "10.5", "100.000" as "100", the float's exponent in
    // capitals, and a date gains " 00:00:00.000".
    const std::vector<TTypeCase> bounded = {
        {"i8", "tinyint", "-128", "-128"},
        {"i16", "smallint", "-32768", "-32768"},
        {"i32", "integer", "2147483647", "2147483647"},
        {"i32n", "integer", "-5", "-5"},
        {"i64", "bigint", "9223372036854775807", "9223372036854775807"},
        {"i64n", "bigint", "-9223372036854775808", "-9223372036854775808"},
        {"d38", "decimal(10,2)", "10.50", "10.5"},
        {"num", "numeric(12,3)", "100.000", "100"},
        {"dbl", "double", "3.14159265358979", "3.14159265358979"},
        {"flt", "float", "-1.5e-7", "-1.5E-7"},
        {"rl", "real", "0.1", "0.1"},
        {"ch", "char(10)", "'abc'", "abc"},
        {"vc", "varchar(20)", "'hello, world'", "hello, world"},
        {"nat", "varchar(12)",
         "'Gr\xc3\xbc\xc3\x9f"
         "e, \xe6\x9d\xb1\xe4\xba\xac'",
         "Gr\xc3\xbc\xc3\x9f"
         "e, \xe6\x9d\xb1\xe4\xba\xac"},
        {"empty", "varchar(10)", "''", ""},
        {"bt", "bit", "1", "1"},
        {"dt", "date", "'2012-09-01'", "2012-09-01 00:00:00.000"},
        {"tm", "time", "'13:45:59'", "13:45:59"},
        {"ts", "timestamp", "'2020-02-29 23:59:58.123'", "2020-02-29 23:59:58.123"},
    };
    // true: a table of bounded columns only is expected to log the bulk-fetch line on the bulk
    // pass.
    CheckTypes(env.Sqlite, "all_types_bounded", bounded, true);
    // Text and blob columns have no declared length, so the table must be read without bulk fetch;
    // the bigint beside them checks that a fixed-width column still reads right on that path. A
    // blob arrives as lower-case hex of its bytes: x'00ff10ab' gives "00ff10ab".
    const std::vector<TTypeCase> unbounded = {
        {"txt", "text", "'text value'", "text value"},
        {"bin", "blob", "x'00ff10ab'", "00ff10ab"},
        {"i64", "bigint", "-9223372036854775808", "-9223372036854775808"},
    };
    // A table name of its own, and false: no bulk-fetch line is expected on either pass.
    CheckTypes(env.Sqlite, "all_types_unbounded", unbounded, false);
}

// SQLite keeps whatever a row holds in an INTEGER column: every value arrives as it is
// stored, none cut to a 32-bit number or to its leading digits.
TEST(OdbcTypes, SQLiteIntegerColumnsKeepEveryStoredValue) {
    const auto& env = test::OdbcTestEnv();
    if (!env.Sqlite.Available) GTEST_SKIP() << env.Sqlite.Missing;
    // Each pair is the literal stored into v, a column declared integer, and the text expected
    // back. Under SQLite's type affinity 1.5 stays a real and 'abc', '12abc' and the 100-character
    // string stay text, so a reader that bound v as a 32-bit integer or as a short buffer would
    // lose or cut them.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"7", "7"},
        {"99999999999", "99999999999"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1.5", "1.5"},
        {"'abc'", "abc"},
        {"'12abc'", "12abc"},
        {"'" + std::string(100, 'x') + "'", std::string(100, 'x')},
    };
    // One insert per case with id set to the case index, so "order by id" returns the rows in case
    // order.
    std::vector<std::string> statements = {"drop table if exists dynamic_ints",
                                           "create table dynamic_ints (id integer, v integer)"};
    for (std::size_t i = 0; i < cases.size(); ++i)
        statements.push_back("insert into dynamic_ints values (" + std::to_string(i) + ", " + cases[i].first + ")");
    test::ExecDirect(env.Sqlite, statements);
    for (bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bulk fetch" : "single-row fetch");
        // No table name: the read runs the query set below instead of reading a table.
        TReaderConnection c = test::OdbcConnection(env.Sqlite, "");
        c.IsTable = false;
        c.SelectStatement = "select v from dynamic_ints order by id";
        c.DisableBulkFetch = !bulk;
        const test::TReadResult r = test::ReadWith(c);
        ASSERT_EQ(r.Rows.size(), cases.size()) << r.LogText();
        // The query selects v alone, so each value is field 0.
        for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(r.Rows[i][0], cases[i].second) << cases[i].first;
    }
}

TEST(OdbcTypes, PostgreSQL) {
    const auto& env = test::OdbcTestEnv();
    if (!env.Postgres.Available) GTEST_SKIP() << env.Postgres.Missing;
    // The expected texts differ from the MariaDB ones in places: char(10) keeps its padding ("abc"
    // plus seven spaces), an unconstrained numeric drops its trailing zero ("...1234567890"
    // becomes "...123456789"), bytea arrives as hex without its \x prefix, and a boolean as "1".
    const std::vector<TTypeCase> cases = {
        {"i16", "smallint", "-32768", "-32768"},
        {"i32", "integer", "2147483647", "2147483647"},
        {"i64", "bigint", "-9223372036854775808", "-9223372036854775808"},
        {"i64b", "bigint", "1234567890123456789", "1234567890123456789"},
        {"d38", "numeric(38,10)", "1234567890123456789012345678.0123456789", "1234567890123456789012345678.0123456789"},
        {"dneg", "numeric(38,10)", "-0.5000000000", "-0.5"},
        {"dzero", "numeric(10,3)", "100.000", "100"},
        {"numfree", "numeric", "12345678901234567890.12345678901234567890", "12345678901234567890.1234567890123456789"},
        {"rl", "real", "1.5", "1.5"},
        {"dbl", "double precision", "3.14159265358979", "3.14159265358979"},
        {"dblbig", "double precision", "1.5e300", "1.5E300"},
        {"ch", "char(10)", "'abc'", "abc       "},
        {"vc", "varchar(20)", "'hello'", "hello"},
        {"nat", "varchar(20)",
         "'Gr\xc3\xbc\xc3\x9f"
         "e, \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80'",
         "Gr\xc3\xbc\xc3\x9f"
         "e, \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80"},
        {"txt", "text", "'text value'", "text value"},
        {"empty", "varchar(10)", "''", ""},
        {"bin", "bytea", "'\\x00ff10ab'", "00ff10ab"},
        {"bool", "boolean", "true", "1"},
        {"dt", "date", "'2012-09-01'", "2012-09-01 00:00:00.000"},
        {"tm", "time", "'13:45:59'", "13:45:59"},
        {"ts", "timestamp(6)", "'2020-02-29 23:59:58.123456'", "2020-02-29 23:59:58.123456"},
        // psqlODBC writes GUIDs in capitals.
        {"gid", "uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"},
        {"span", "interval", "'1 day 02:03:04'", "1 day 02:03:04"},
    };
    // With text and bytea among the columns, no bulk-fetch line is expected on either pass.
    CheckTypes(env.Postgres, "all_types", cases, false);
}

TEST(OdbcTypes, MariaDB) {
    const auto& env = test::OdbcTestEnv();
    if (!env.MariaDb.Available) GTEST_SKIP() << env.MariaDb.Missing;
    // Signed and unsigned integers at the ends of their ranges, up to 18446744073709551615 for
    // bigint unsigned. Unlike PostgreSQL, MariaDB returns char(10) without padding and a uuid in
    // lower case.
    const std::vector<TTypeCase> bounded = {
        {"i8", "tinyint", "-128", "-128"},
        {"u8", "tinyint unsigned", "255", "255"},
        {"i16", "smallint", "-32768", "-32768"},
        {"u16", "smallint unsigned", "65535", "65535"},
        {"i24", "mediumint", "-8388608", "-8388608"},
        {"i32", "int", "-2147483648", "-2147483648"},
        {"u32", "int unsigned", "4294967295", "4294967295"},
        {"i64", "bigint", "-9223372036854775808", "-9223372036854775808"},
        {"u64", "bigint unsigned", "18446744073709551615", "18446744073709551615"},
        {"d38", "decimal(38,10)", "1234567890123456789012345678.0123456789", "1234567890123456789012345678.0123456789"},
        {"dneg", "decimal(12,4)", "-10.5000", "-10.5"},
        {"dzero", "decimal(10,3)", "100.000", "100"},
        {"flt", "float", "1.5", "1.5"},
        {"dbl", "double", "0.1", "0.1"},
        {"ch", "char(10)", "'abc'", "abc"},
        {"vc", "varchar(20)", "'hello'", "hello"},
        {"nat", "varchar(20)",
         "'Gr\xc3\xbc\xc3\x9f"
         "e, \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80'",
         "Gr\xc3\xbc\xc3\x9f"
         "e, \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80"},
        {"empty", "varchar(10)", "''", ""},
        {"bt", "bit(1)", "b'1'", "1"},
        {"bool", "boolean", "true", "1"},
        {"dt", "date", "'2012-09-01'", "2012-09-01 00:00:00.000"},
        {"tm", "time", "'13:45:59'", "13:45:59"},
        {"ts", "datetime(3)", "'2020-02-29 23:59:58.123'", "2020-02-29 23:59:58.123"},
        {"uid", "uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
    };
    // true: these bounded columns are expected to be bulk-fetched on the bulk pass.
    CheckTypes(env.MariaDb, "all_types_bounded", bounded, true);
    // Text and blob make this table unbounded; varbinary and an int unsigned above the signed
    // 32-bit range (3000000000) are checked on the same non-bulk path.
    const std::vector<TTypeCase> unbounded = {
        {"txt", "text", "'text value'", "text value"},
        {"bin", "varbinary(8)", "x'00ff10ab'", "00ff10ab"},
        {"blb", "blob", "x'0001'", "0001"},
        {"u32", "int unsigned", "3000000000", "3000000000"},
    };
    // false: no bulk-fetch line is expected for this table.
    CheckTypes(env.MariaDb, "all_types_unbounded", unbounded, false);
}

// Dates, times and numbers taken as the driver's text: a text that is no such value
// (PostgreSQL's infinities, MariaDB's zero dates and durations beyond a day, any text
// in an SQLite column) is delivered as the driver gives it, with one warning per column
// however many such values it holds, and the rows around it arrive as usual.
struct TOddColumn {
    // Name of the column, used both in the create and to find its warning in the log.
    const char* Column;
    const char* Type;
    // The row count of the whole table is taken from the first column's list, so every column must
    // list the same number of literals.
    std::vector<const char*> Literals;  // one per row
    // The text expected for each row, in row order; "" for a NULL row.
    std::vector<const char*> Expected;
    // Whether exactly one warning is expected for this column; false means none at all.
    bool Warned;
};

// Builds one table with a column per entry and one row per literal, reads it on both fetch paths,
// and checks each column's texts and its warning count.
void CheckOddValues(const test::TTestDataSource& source, const std::string& table, const std::string& setup,
                    const std::vector<TOddColumn>& columns) {
    // GTEST_SKIP here returns from this helper and marks the calling test skipped.
    if (!source.Available) GTEST_SKIP() << source.Missing;
    std::vector<std::string> statements;
    // The setup statement goes first in the batch, ahead of the drop, create and inserts it must
    // affect.
    if (!setup.empty()) statements.push_back(setup);
    std::string create = "create table " + table + " (id integer";
    for (const TOddColumn& c : columns) create += std::string(", ") + c.Column + " " + c.Type;
    statements.push_back("drop table if exists " + table);
    statements.push_back(create + ")");
    // front() needs at least one column.
    const std::size_t rows = columns.front().Literals.size();
    for (std::size_t r = 0; r < rows; ++r) {
        // id is r + 1, so "order by id" gives the rows in literal order.
        std::string insert = "insert into " + table + " values (" + std::to_string(r + 1);
        for (const TOddColumn& c : columns) insert += std::string(", ") + c.Literals[r];
        statements.push_back(insert + ")");
    }
    test::ExecDirect(source, statements);
    for (bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "bulk fetch" : "single-row fetch");
        TReaderConnection connection = test::OdbcConnection(source, "");
        connection.IsTable = false;
        // select * puts id at field 0, so column i of the list is field i + 1 below.
        connection.SelectStatement = "select * from " + table + " order by id";
        connection.DisableBulkFetch = !bulk;
        const test::TReadResult r = test::ReadWith(connection);
        ASSERT_EQ(r.Rows.size(), rows) << r.LogText();
        EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            for (std::size_t row = 0; row < rows; ++row)
                EXPECT_EQ(r.Rows[row][i + 1], columns[i].Expected[row]) << columns[i].Column << " row " << row + 1;
            // Counts the warnings that belong to this column. The name must be followed by " of ",
            // so the warning for column d does not also count the one for dt.
            int warnings = 0;
            for (const auto& [status, message] : r.Log)
                warnings += status == "Warning" &&
                            message.rfind("Column " + std::string(columns[i].Column) + " of ", 0) == 0 &&
                            message.find("; such values are delivered as the driver gives them") != std::string::npos;
            // One warning per column however many odd values it holds: the PostgreSQL column d has
            // two infinities and still expects exactly one.
            EXPECT_EQ(warnings, columns[i].Warned ? 1 : 0) << columns[i].Column << "\n" << r.LogText();
        }
    }
}

// d, ts and tm each hold values the driver delivers as text and expect one warning each; ok holds
// the ends of the range (year 1 and 9999), which parse as usual, so it expects none. Well-formed
// rows are formatted as usual, e.g. '2020-01-02 03:04:05.5' becomes "2020-01-02 03:04:05.500".
TEST(OdbcTypes, PostgreSQLValuesNoDateStructureHolds) {
    const auto& env = test::OdbcTestEnv();
    // psqlODBC itself turns a date's infinity into 0000-00-00 and a time stamp's
    // -infinity into 9999-01-01 00:00:00 BC.
    CheckOddValues(env.Postgres, "odd_dates", "",
                   {
                       {"d",
                        "date",
                        {"'infinity'", "'2020-01-02'", "'-infinity'", "NULL"},
                        {"0000-00-00", "2020-01-02 00:00:00.000", "0000-00-00", ""},
                        true},
                       {"ts",
                        "timestamp",
                        {"'-infinity'", "'2020-01-02 03:04:05.5'", "'2020-01-02'", "NULL"},
                        {"9999-01-01 00:00:00 BC", "2020-01-02 03:04:05.500", "2020-01-02 00:00:00.000", ""},
                        true},
                       {"tm",
                        "time(3)",
                        {"'12:34:56.789'", "'24:00:00'", "'00:00:00'", "NULL"},
                        {"12:34:56.789", "24:00:00", "00:00:00", ""},
                        true},
                       {"ok",
                        "timestamp(6)",
                        {"'2020-02-29 23:59:58.123456'", "'0001-01-01'", "'9999-12-31 23:59:59'", "NULL"},
                        {"2020-02-29 23:59:58.123456", "0001-01-01 00:00:00.000", "9999-12-31 23:59:59.000", ""},
                        false},
                   });
}

// A date with a zero month ('2020-00-10') and times beyond a day ('-838:59:59', '25:00:00.5') come
// back as the driver's text with one decimal, while the in-day '12:00:00.5' is formatted as
// "12:00:00.500".
TEST(OdbcTypes, MariaDBValuesNoDateStructureHolds) {
    const auto& env = test::OdbcTestEnv();
    // Zero dates need a session without the strict date modes.
    CheckOddValues(env.MariaDb, "odd_dates", "set session sql_mode = ''",
                   {
                       {"d",
                        "date",
                        {"'0000-00-00'", "'2020-01-02'", "'2020-00-10'", "NULL"},
                        {"0000-00-00", "2020-01-02 00:00:00.000", "2020-00-10", ""},
                        true},
                       {"dt",
                        "datetime(3)",
                        {"'0000-00-00 00:00:00'", "'2020-01-02 03:04:05.5'", "'2020-01-02'", "NULL"},
                        {"0000-00-00 00:00:00.000", "2020-01-02 03:04:05.500", "2020-01-02 00:00:00.000", ""},
                        true},
                       {"t",
                        "time(1)",
                        {"'-838:59:59'", "'25:00:00.5'", "'12:00:00.5'", "NULL"},
                        {"-838:59:59.0", "25:00:00.5", "12:00:00.500", ""},
                        true},
                       {"ok",
                        "time",
                        {"'00:00:00'", "'23:59:59'", "'12:34:56'", "NULL"},
                        {"00:00:00", "23:59:59", "12:34:56", ""},
                        false},
                   });
}

TEST(OdbcTypes, SQLiteValuesNoDateStructureHolds) {
    const auto& env = test::OdbcTestEnv();
    // Any text stored in a date or double column ('soon', '2020-13-45', 'abc') comes back
    // unchanged. The ts column parses both a T separator and a time without seconds, e.g.
    // '2020-01-02 03:04' gives "2020-01-02 03:04:00.000", so it expects no warning.
    CheckOddValues(env.Sqlite, "odd_dates", "",
                   {
                       {"d",
                        "date",
                        {"'2020-01-02'", "'soon'", "'2020-13-45'", "NULL"},
                        {"2020-01-02 00:00:00.000", "soon", "2020-13-45", ""},
                        true},
                       {"dbl", "double", {"1.5", "'abc'", "-0.25", "NULL"}, {"1.5", "abc", "-0.25", ""}, true},
                       {"ts",
                        "timestamp",
                        {"'2020-01-02 03:04:05.123'", "'2020-01-02T03:04:05'", "'2020-01-02 03:04'", "NULL"},
                        {"2020-01-02 03:04:05.123", "2020-01-02 03:04:05.000", "2020-01-02 03:04:00.000", ""},
                        false},
                   });
}

}  // namespace
}  // namespace quillon

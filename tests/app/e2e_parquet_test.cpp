// Parquet output read back by two independent readers (DuckDB and hyparquet, npm
// packages installed for the tests under the build folder): the schema's types, every
// value equal to the CSV export of the same table, NULLs as nulls; and the inputs a
// Parquet file must refuse or survive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <span>
#include <sstream>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

// The readers live under the build folder, so one npm install serves every test run of that build.
const std::filesystem::path kNodeDir = std::filesystem::path(QUILLON_BINARY_DIR) / "npm-parquet";

// The readers, installed once for every test process (they may run at once).
std::string NodePath() {
    // flock on "<dir>.lock" lets one test process at a time check for the two packages. When
    // either package.json is missing, it runs npm install with pinned versions; the others wait
    // and then find the packages. The result goes into NODE_PATH. The EXPECT lets the path return
    // even after a failed install, so the reader's own error follows.
    const std::string dir = kNodeDir.string();
    const TProcessResult r = RunProcess(
        {"/usr/bin/flock", dir + ".lock", "/bin/sh", "-c",
         "test -f '" + dir + "/node_modules/hyparquet/package.json' -a -f '" + dir +
             "/node_modules/@duckdb/node-api/package.json' || npm install --no-save --no-audit --no-fund --prefix '" +
             dir + "' @duckdb/node-api@1.5.6-r.1 hyparquet@1.33.0"});
    EXPECT_EQ(r.ExitCode, 0) << "npm could not install the Parquet readers: " << r.Err;
    return dir + "/node_modules";
}

// Each line of read_parquet.mjs goes to one of these lists by its first cell, which ReadBack
// removes. As StatisticsAndDictionaryPerRowGroup reads it, a Stats row holds column name, row
// group index, minimum, maximum, null count and encodings.
struct TReadBack {
    // name -> physical type, DuckDB's type; name -> hyparquet's physical and logical type
    std::vector<std::vector<std::string>> DuckSchema, HypSchema, Duck, Hyp, Stats;
};

// At the last cell, find returns npos, and substr(start, npos - start) takes the rest of the line.
// So "a\t\tb" gives {"a", "", "b"} and an empty line gives {""}; there is always at least one
// cell.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return cells;
        start = tab + 1;
    }
}

// Runs the reader script with "both" or "duckdb" and sorts its output lines by tag; a line with
// any other tag is dropped. The EXPECT lets a failed read still return what it got, so the size
// checks in ExpectSameTable report it.
TReadBack ReadBack(const std::filesystem::path& file, bool hyparquet = true) {
    const TProcessResult r =
        RunProcess({"/usr/bin/node", std::string(QUILLON_SOURCE_DIR) + "/tests/app/read_parquet.mjs", file.string(),
                    hyparquet ? "both" : "duckdb"},
                   {{"NODE_PATH", NodePath()}});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    TReadBack back;
    std::istringstream lines(r.Out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells = SplitTabs(line);
        // SplitTabs gives at least one cell, so front() exists even for an empty line.
        const std::string what = cells.front();
        cells.erase(cells.begin());
        if (what == "duckdb-schema")
            back.DuckSchema.push_back(cells);
        else if (what == "hyparquet-schema")
            back.HypSchema.push_back(cells);
        else if (what == "duckdb")
            back.Duck.push_back(cells);
        else if (what == "hyparquet")
            back.Hyp.push_back(cells);
        else if (what == "duckdb-stats")
            back.Stats.push_back(cells);
    }
    return back;
}

// One column of the every-type table: its declaration, the types the readers report.
struct TColumn {
    const char* name;
    const char* declared;
    const char* physical;
    const char* duckType;
};

// The order here is the table's, the CSV's and the DuckDB schema's, and ExpectSameTable compares
// them by index. "tag" must stay last, because SetUp closes CREATE TABLE after it.
const TColumn kColumns[] = {
    {"id", "INTEGER", "INT32", "INTEGER"},
    {"i", "BIGINT", "INT64", "BIGINT"},
    {"d", "DOUBLE", "DOUBLE", "DOUBLE"},
    {"dt", "DATE", "INT32", "DATE"},
    {"tm", "TIME", "INT64", "TIME"},
    {"ts", "TIMESTAMP", "INT64", "TIMESTAMP"},
    {"b", "BOOLEAN", "BOOLEAN", "BOOLEAN"},
    {"s", "TEXT", "BYTE_ARRAY", "VARCHAR"},
    {"bin", "BLOB", "BYTE_ARRAY", "BLOB"},
    {"bad", "DATE", "BYTE_ARRAY", "VARCHAR"},
    // The SQLite driver describes NUMERIC(12,2) as 12 digits without a scale: the values'
    // own digits make it DECIMAL(14,2).
    {"amt", "NUMERIC(12,2)", "INT64", "DECIMAL(14,2)"},
    {"tag", "TEXT", "BYTE_ARRAY", "VARCHAR"},
};

// Microseconds of "HH:MM:SS[.fraction]".
long long TimeMicros(const std::string& t) {
    // Expects two-digit hours, minutes and seconds at fixed places, with any fraction after index
    // 8. "12:34:56.789" gives (12 × 3600 + 34 × 60 + 56) × 1,000,000 = 45,296,000,000. The
    // fraction "789", padded to "789000", adds 789,000, for 45,296,789,000.
    long long micros =
        (std::stoll(t.substr(0, 2)) * 3600 + std::stoll(t.substr(3, 2)) * 60 + std::stoll(t.substr(6, 2))) * 1000000;
    if (t.size() > 9) micros += std::stoll((t.substr(9) + "000000").substr(0, 6));
    return micros;
}

// A time stamp's text in one form: "T" as a space, no zone letter, no trailing zeros.
std::string PlainTimestamp(std::string t) {
    // Index 10 is the character after "YYYY-MM-DD". Zeros are stripped only after a '.', so
    // "12:00:00" keeps its own. "2024-01-31T12:34:56.500Z" becomes "2024-01-31 12:34:56.5".
    if (t.size() > 10 && t[10] == 'T') t[10] = ' ';
    if (!t.empty() && t.back() == 'Z') t.pop_back();
    if (t.find('.') != std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    return t;
}

// A decimal's text without trailing fraction zeros ("1234.50" and "1234.5" alike).
std::string PlainDecimal(std::string t) {
    // "1234.50" becomes "1234.5" and "5.00" becomes "5". A value without '.', such as "100", keeps
    // its zeros.
    if (t.find('.') != std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    return t;
}

// The CSV export's text and a reader's text of one value mean the same value of the
// column's Parquet type. hyparquet's times are microseconds, its dates JavaScript
// Dates, its decimals JavaScript numbers (compared as such: the digits are DuckDB's check).
void ExpectSameValue(const TColumn& c, const std::string& csv, const std::string& read, const std::string& where,
                     bool hyparquet = false) {
    SCOPED_TRACE(where + " column " + c.name + ": csv \"" + csv + "\", read \"" + read + "\"");
    // Both sides write \N for NULL (the CSV through NULLTEXT=\N), so a NULL must be on both sides
    // or on neither.
    if (csv == "\\N" || read == "\\N") {
        EXPECT_EQ(csv, read);
        return;
    }
    // The comparison is chosen by DuckDB's type name, for hyparquet's text as well.
    const std::string type = c.duckType;
    if (type == "DOUBLE") {
        EXPECT_EQ(std::stod(csv), std::stod(read));
    } else if (type == "FLOAT") {
        // Both are rounded to float, because the CSV's text and a reader's text may differ in
        // digits past single precision.
        EXPECT_EQ(static_cast<float>(std::stod(csv)), static_cast<float>(std::stod(read)));
    } else if (type.rfind("DECIMAL", 0) == 0) {
        if (hyparquet) {
            // hyparquet's decimals are JavaScript numbers, so they compare through stod. DuckDB's
            // text is compared digit for digit, without trailing zeros.
            EXPECT_EQ(std::stod(csv), std::stod(read));
        } else {
            EXPECT_EQ(PlainDecimal(csv), PlainDecimal(read));
        }
    } else if (type == "DATE") {
        // Only "YYYY-MM-DD" is compared, so a reader that adds a time of day still matches.
        EXPECT_EQ(csv.substr(0, 10), read.substr(0, 10));
    } else if (type == "TIME") {
        // A reader's text without ':' is a count of microseconds, as hyparquet gives. DuckDB's
        // "HH:MM:SS" goes through TimeMicros like the CSV.
        EXPECT_EQ(TimeMicros(csv), read.find(':') == std::string::npos ? std::stoll(read) : TimeMicros(read));
    } else if (type == "TIMESTAMP") {
        // hyparquet's Dates hold milliseconds.
        EXPECT_EQ(PlainTimestamp(hyparquet ? csv.substr(0, 23) : csv), PlainTimestamp(read));
    } else if (type == "TIMESTAMP WITH TIME ZONE") {
        // DuckDB shows UTC with "+00"; the CSV has the UTC time without an offset.
        std::string r = read;
        if (r.size() > 3 && r.compare(r.size() - 3, 3, "+00") == 0) r.resize(r.size() - 3);
        EXPECT_EQ(PlainTimestamp(hyparquet ? csv.substr(0, 23) : csv), PlainTimestamp(r));
    } else if (type == "BOOLEAN") {
        // The CSV writes booleans as 1 and 0, the readers as true and false.
        EXPECT_EQ(csv == "1" ? "true" : "false", read);
    } else if (type == "BLOB") {
        // A leading 'x' of the reader's text is dropped before comparing with the CSV's text. For
        // an empty read, read[0] is the string's terminating '\0', so the read is compared
        // unchanged.
        EXPECT_EQ(csv, read[0] == 'x' ? read.substr(1) : read);
    } else if (type == "UUID") {
        // 16 bytes in the file: the readers give them back in lower case.
        std::string lower = csv;
        // The cast to unsigned char keeps tolower defined for bytes above 0x7f.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(lower, read);
    } else {
        EXPECT_EQ(csv, read);
    }
}

// Every value of the readers against the CSV export, the schema against columns.
void ExpectSameTable(std::span<const TColumn> columns, const std::vector<std::vector<std::string>>& csv,
                     const TReadBack& back, bool hyparquet) {
    // Checks the schema first, then the row counts, then every value with each reader. HasFailure
    // counts every failure of the running test, earlier ones too. So after any failure the
    // comparison stops at the end of the current row, and a broken file does not print thousands
    // of lines.
    ASSERT_EQ(back.DuckSchema.size(), columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(back.DuckSchema[i],
                  (std::vector<std::string>{columns[i].name, columns[i].physical, columns[i].duckType}));
    }
    // An ASSERT here returns only from this function, so callers check HasFailure themselves.
    ASSERT_EQ(back.Duck.size(), csv.size());
    if (hyparquet) {
        // Hyp holds rows only when hyparquet read the file, so its count is checked only then.
        ASSERT_EQ(back.Hyp.size(), csv.size());
    }
    for (std::size_t row = 0; row < csv.size(); ++row) {
        // Each CSV row must have one cell per column before cells are indexed by column.
        ASSERT_EQ(csv[row].size(), columns.size());
        for (std::size_t col = 0; col < columns.size(); ++col) {
            const std::string where = "row " + std::to_string(row + 1);
            ExpectSameValue(columns[col], csv[row][col], back.Duck[row][col], "DuckDB " + where);
            if (hyparquet) {
                ExpectSameValue(columns[col], csv[row][col], back.Hyp[row][col], "hyparquet " + where, true);
            }
        }
        if (testing::Test::HasFailure()) return;
    }
}

class ParquetOutput : public testing::Test {
protected:
    // Row 1 holds 9007199254740993, which is 2^53 + 1 and held exactly by no double, and the zero
    // date in "bad". Row 2 holds the other extremes and an empty text and blob; row 3 is NULL in
    // every column. The generated rows (k = 3 to 2000, 1,998 of them) leave "bad" NULL, so one
    // zero date alone decides that column's type. "tag" runs red, green, NULL by k % 3.
    void SetUp() override {
        ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
        db_ = dir_ / "src.db";
        std::string sql = "CREATE TABLE t (";
        for (const TColumn& c : kColumns)
            sql += std::string(c.name) + " " + c.declared + (c.name == std::string("tag") ? ");" : ", ");
        sql +=
            "INSERT INTO t VALUES (1, 9007199254740993, 0.1, '2024-02-29', '12:34:56.789', "
            "'2024-01-31 12:34:56.789', 1, 'Zoë 東京 \"q\",x', X'00ff10', '0000-00-00', 16229756.79, 'red');"
            "INSERT INTO t VALUES (2, -5, -1e300, '1969-12-31', '00:00:00', '1900-01-01 00:00:00', 0, '', X'', "
            "'2024-01-01', -5, 'green');"
            "INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);";
        // Enough rows for several row groups and pages, and a repeating text column for
        // the dictionary.
        sql +=
            "WITH RECURSIVE n(k) AS (SELECT 3 UNION ALL SELECT k + 1 FROM n WHERE k < 2000) "
            "INSERT INTO t SELECT k, k * 1000003, k / 7.0, date('2000-01-01', '+' || k || ' days'), "
            "time(k * 37, 'unixepoch'), datetime(k * 86401, 'unixepoch'), k % 2, 'text ' || k, "
            "randomblob(k % 5), NULL, k * 0.25 - 100, CASE k % 3 WHEN 0 THEN 'red' WHEN 1 THEN 'green' ELSE NULL END "
            "FROM n;";
        SqliteExec(db_, sql);
        odbc_.AddDataSource("src", "SQLite3", {{"Database", db_.string()}, {"StepAPI", "1"}});
    }

    // Every run reads through the ODBC data source "src".
    TProcessResult Run(const std::string& items) { return RunQuillon("DSN=src;" + items, odbc_.Env()); }

    // The reference for every Parquet read. NULL is written as \N, which ExpectSameValue looks
    // for, with minimal quoting, and the file is parsed into rows of cells.
    std::vector<std::vector<std::string>> CsvExport() {
        const auto file = dir_ / "t.csv";
        const TProcessResult r = Run("TABLE=t;ENCODING=UTF8;NULLTEXT=\\N;QUOTING=minimal;FILE=" + file.string());
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return ParseCsv(ReadFile(file));
    }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::filesystem::path db_;
};

TEST_F(ParquetOutput, EveryTypeReadBackByDuckDbAndHyparquetEqualsTheCsvExport) {
    const auto csv = CsvExport();
    // 3 written rows plus the 1,998 generated ones.
    ASSERT_EQ(csv.size(), 2001u);
    const struct {
        const char* items;
        bool hyparquet;  // hyparquet reads no zstd without an add-on
    } cases[] = {
        {"", false},
        {"COMPRESSION=snappy;ROWGROUP=300", true},
        {"COMPRESSION=none;ROWGROUP=1MB", true},
    };
    // The first case keeps the default compression and is read by DuckDB only. ROWGROUP=300 splits
    // the 2,001 rows into 7 row groups.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        const auto file = dir_ / "t.parquet";
        const TProcessResult r = Run(std::string("TABLE=t;FILE=") + file.string() + ";" + c.items);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        // The records are counted once the footer makes them part of the file.
        EXPECT_NE(r.Out.find("Completed: 2001 records, "), std::string::npos) << r.Out;
        // The column that held a zero date became text, said once.
        EXPECT_NE(r.Err.find("Column \"bad\" is written to Parquet as text (STRING) instead of DATE"),
                  std::string::npos)
            << r.Err;
        const TReadBack back = ReadBack(file, c.hyparquet);
        ExpectSameTable(kColumns, csv, back, c.hyparquet);
        // Stops at the first failing case, so one fault is reported once.
        if (HasFailure()) return;
        // HypSchema[3] and [5] are dt and ts, by kColumns' order.
        if (c.hyparquet) {
            // hyparquet's own reading of the logical types.
            EXPECT_EQ(back.HypSchema[3], (std::vector<std::string>{"dt", "INT32", "{\"type\":\"DATE\"}"}));
            EXPECT_EQ(back.HypSchema[5], (std::vector<std::string>{"ts", "INT64",
                                                                   "{\"type\":\"TIMESTAMP\",\"isAdjustedToUTC\":false,"
                                                                   "\"unit\":\"MICROS\"}"}));
        }
    }
}

// ROWGROUP=1000 makes rows 1 to 1000 the first group: ids 1, 2, NULL, then 3 to 999. So id's
// minimum is 1, its maximum 999, with one null, and d's maximum is 999 / 7.0. tag's 333 nulls are
// row 3 plus the 332 values of k from 5 to 998 with k % 3 == 2.
TEST_F(ParquetOutput, StatisticsAndDictionaryPerRowGroup) {
    const auto file = dir_ / "t.parquet";
    const TProcessResult r = Run("TABLE=t;ROWGROUP=1000;FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::map<std::string, std::vector<std::string>> first;  // column -> stats of row group 0
    for (const auto& s : ReadBack(file, false).Stats)
        if (s[1] == "0") first[s[0]] = {s[2], s[3], s[4], s[5]};
    EXPECT_EQ(first["id"], (std::vector<std::string>{"1", "999", "1", "PLAIN, RLE"}));
    EXPECT_EQ(first["d"], (std::vector<std::string>{"-1e+300", "142.714285714286", "1", "PLAIN, RLE"}));
    EXPECT_EQ(first["ts"][0], "1900-01-01 00:00:00");
    // Strings compare as bytes; the repeating column is dictionary-encoded.
    EXPECT_EQ(first["tag"], (std::vector<std::string>{"green", "red", "333", "PLAIN, RLE, RLE_DICTIONARY"}));
    // Row 2's "" is the smallest s. In byte order "text 999" ranks above "text 1000", and also
    // above "Zoë...", since 'Z' sorts before 't'.
    EXPECT_EQ(first["s"][0], "");
    EXPECT_EQ(first["s"][1], "text 999");
}

// A table with no rows must still give a file that both readers open, with its schema and no rows.
TEST_F(ParquetOutput, ZeroRowsGiveAValidEmptyFile) {
    SqliteExec(db_, "CREATE TABLE empty (a INTEGER, b TEXT, c DOUBLE);");
    const auto file = dir_ / "empty.parquet";
    const TProcessResult r = Run("TABLE=empty;FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const TReadBack back = ReadBack(file);
    EXPECT_EQ(back.DuckSchema,
              (std::vector<std::vector<std::string>>{
                  {"a", "INT32", "INTEGER"}, {"b", "BYTE_ARRAY", "VARCHAR"}, {"c", "DOUBLE", "DOUBLE"}}));
    EXPECT_TRUE(back.Duck.empty());
    EXPECT_TRUE(back.Hyp.empty());
}

// Each case must fail with its one-line message and leave no x.parquet behind.
TEST_F(ParquetOutput, RefusedSettingsSayWhyInOneLine) {
    const std::string file = (dir_ / "x.parquet").string();
    const struct {
        std::string items;
        const char* message;
    } cases[] = {
        {"FORMAT=parquet;FILE=-", "Error: FORMAT=parquet cannot go to standard output (FILE=-)"},
        {"FILE=" + file + ";ROWGROUP=0", "Error: Invalid value \"0\" for ROWGROUP"},
        {"FILE=" + file + ";ROWGROUP=100000MB", "Error: Invalid value \"100000MB\" for ROWGROUP"},
        {"FILE=" + file + ";ROWGROUP=lots", "Error: Invalid value \"lots\" for ROWGROUP"},
        {"FILE=" + file + ";COMPRESSION=gzip", "Error: COMPRESSION=gzip does not apply to FORMAT=parquet"},
        {"FILE=" + file + ";COMPRESSION=snappy;COMPRESSIONLEVEL=3", "Error: COMPRESSIONLEVEL applies to"},
        {"FILE=" + file + ";QUOTING=minimal", "Error: QUOTING does not apply to FORMAT=parquet"},
        {"FILE=" + (dir_ / "x.csv").string() + ";COMPRESSION=snappy", "Error: COMPRESSION=snappy applies to"},
        {"FILE=" + (dir_ / "x.csv").string() + ";ROWGROUP=10", "Error: ROWGROUP does not apply to FORMAT=csv"},
    };
    for (const auto& c : cases) {
        const TProcessResult r = Run("TABLE=t;" + c.items);
        EXPECT_NE(r.ExitCode, 0) << c.items;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.items << "\n" << r.Err;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.items;
    }
}

TEST_F(ParquetOutput, AValueThatNoLongerFitsFailsWithoutAFileThatLooksComplete) {
    // The first row groups fix column d as DATE; a later one holds a zero date.
    SqliteExec(db_,
               "CREATE TABLE late (k INTEGER, d DATE);"
               "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 20) "
               "INSERT INTO late SELECT k, CASE k WHEN 17 THEN '0000-00-00' ELSE date('2000-01-01', '+' || k || ' "
               "days') END FROM n;");
    const auto file = dir_ / "late.parquet";
    // ROWGROUP=5 puts record 17 in the fourth group (records 16 to 20), after three groups were
    // written with d as DATE.
    const TProcessResult r = Run("TABLE=late;ROWGROUP=5;FILE=" + file.string());
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.Err.find("The value \"0000-00-00\" of column \"d\" (record 17) does not fit its Parquet type DATE"),
              std::string::npos)
        << r.Err;
    // Only the final name is checked here; the partial file is looked at below.
    EXPECT_FALSE(std::filesystem::exists(file));
    // Without a footer no record counts as written.
    EXPECT_NE(r.Err.find("0 complete record(s) are in"), std::string::npos) << r.Err;
    // What was written is kept apart, and no reader takes it for a Parquet file.
    ASSERT_TRUE(std::filesystem::exists(PartialOf(file))) << r.Err;
    // The partial file has no footer, so DuckDB's read of it must fail.
    const TProcessResult read =
        RunProcess({"/usr/bin/node", std::string(QUILLON_SOURCE_DIR) + "/tests/app/read_parquet.mjs",
                    PartialOf(file).string(), "duckdb"},
                   {{"NODE_PATH", NodePath()}});
    EXPECT_NE(read.ExitCode, 0) << read.Out;
    // With one row group the column becomes text instead, nothing lost.
    const TProcessResult whole = Run("TABLE=late;COMPRESSION=snappy;FILE=" + file.string());
    ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
    const TReadBack back = ReadBack(file);
    ASSERT_EQ(back.Duck.size(), 20u);
    // Duck[16] is record 17, kept as its text.
    EXPECT_EQ(back.Duck[16], (std::vector<std::string>{"17", "0000-00-00"}));
    // The text is the CSV export's.
    EXPECT_EQ(back.Hyp[0], (std::vector<std::string>{"1", "2000-01-02 00:00:00.000"}));

    // SQLite's REAL holds doubles: a first row group of values that happen to be floats
    // does not fix the column as FLOAT for a later 0.123456789.
    SqliteExec(db_,
               "CREATE TABLE reals (k INTEGER, r REAL);"
               "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 20) "
               "INSERT INTO reals SELECT k, CASE k WHEN 17 THEN 0.123456789 ELSE k / 2.0 END FROM n;");
    // Through ODBC and through the native client, which describe the column apart.
    for (const std::string& source : {std::string("DSN=src"), "KIND=SqLite;DataBase=" + db_.string()}) {
        // With ROWGROUP=5, k / 2.0 gives halves that a float holds exactly. 0.123456789 at record
        // 17 does not fit a float, so the schema must be DOUBLE from the start.
        SCOPED_TRACE(source);
        const TProcessResult reals = RunQuillon(source + ";TABLE=reals;ROWGROUP=5;FILE=" + file.string(), odbc_.Env());
        ASSERT_EQ(reals.ExitCode, 0) << reals.Err;
        const TReadBack realsBack = ReadBack(file, false);
        EXPECT_EQ(realsBack.DuckSchema[1], (std::vector<std::string>{"r", "DOUBLE", "DOUBLE"}));
        ASSERT_EQ(realsBack.Duck.size(), 20u);
        EXPECT_EQ(realsBack.Duck[16], (std::vector<std::string>{"17", "0.123456789"}));
    }
}

// "ok" holds only hyphenated UUIDs and NULL, so it stays UUID and no warning names it. "u"'s
// second value lacks hyphens, so "u" becomes text and the warning names record 2.
TEST_F(ParquetOutput, AUuidColumnWithAnInvalidValueBecomesText) {
    SqliteExec(db_,
               "CREATE TABLE ids (k INTEGER, ok UUID, u UUID);"
               "INSERT INTO ids VALUES (1, '00000000-0000-0000-0000-000000000000', "
               "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11');"
               "INSERT INTO ids VALUES (2, 'ffffffff-ffff-ffff-ffff-ffffffffffff', 'a0eebc999c0b4ef8bb6d6bb9bd380a11');"
               "INSERT INTO ids VALUES (3, NULL, NULL);");
    static const TColumn kIdColumns[] = {
        {"k", "", "INT32", "INTEGER"}, {"ok", "", "FIXED_LEN_BYTE_ARRAY", "UUID"}, {"u", "", "BYTE_ARRAY", "VARCHAR"}};
    const auto csvFile = dir_ / "ids.csv";
    TProcessResult r = Run("TABLE=ids;ENCODING=UTF8;NULLTEXT=\\N;QUOTING=minimal;FILE=" + csvFile.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto file = dir_ / "ids.parquet";
    r = Run("TABLE=ids;COMPRESSION=snappy;FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("Warning: Column \"u\" is written to Parquet as text (STRING) instead of UUID: its value "
                         "\"a0eebc999c0b4ef8bb6d6bb9bd380a11\" of record 2"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find("\"ok\""), std::string::npos) << r.Err;
    const TReadBack back = ReadBack(file);
    ExpectSameTable(kIdColumns, ParseCsv(ReadFile(csvFile)), back, true);
    // The bytes compare unsigned: ff... is the largest.
    for (const auto& s : back.Stats) {
        // s[3] is a Stats row's maximum. Bytes compare unsigned, so ff... comes out on top and
        // 00... at the bottom.
        if (s[0] == "ok") {
            EXPECT_EQ(s[3], "ffffffff-ffff-ffff-ffff-ffffffffffff") << s[2];
        }
    }
}

TEST(ParquetFromQvx, TypedFieldsKeepTheirTypes) {
    // A QVX file as other producers write it: 8-byte integers and reals, counted text.
    const TTempDir dir;
    // The header is XML closed by one NUL byte. Each row then holds an 8-byte integer, an 8-byte
    // double, and a 4-byte length followed by the text's bytes.
    const auto qvx = dir / "t.qvx";
    auto field = [](const char* name, const char* type, const char* extent, int width) {
        return std::string("<QvxFieldHeader><FieldName>") + name + "</FieldName><Type>" + type + "</Type><Extent>" +
               extent + "</Extent><ByteWidth>" + std::to_string(width) +
               "</ByteWidth><FieldFormat><Type>UNKNOWN</Type></FieldFormat></QvxFieldHeader>";
    };
    std::string bytes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QvxTableHeader><TableName>t</TableName>"
        "<UsesSeparatorByte>0</UsesSeparatorByte><Fields>" +
        field("i", "QVX_SIGNED_INTEGER", "QVX_FIX", 8) + field("r", "QVX_IEEE_REAL", "QVX_FIX", 8) +
        field("s", "QVX_TEXT", "QVX_COUNTED", 4) + "</Fields></QvxTableHeader>" + std::string(1, '\0');
    // Appends the value's bytes in the host's own byte order.
    auto put = [&bytes](auto v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    // -9007199254740993 and INT64_MAX have no exact double, so only an INT64 column keeps them; ""
    // is a zero-length text.
    const std::tuple<std::int64_t, double, std::string> rows[] = {
        {1, 0.1, "a"}, {-9007199254740993, -1e300, "Zoë"}, {INT64_MAX, 2.5, ""}};
    for (const auto& [i, r, text] : rows) {
        put(i);
        put(r);
        put(static_cast<std::uint32_t>(text.size()));
        bytes += text;
    }
    WriteFile(qvx, bytes);
    static const TColumn kQvxColumns[] = {
        {"i", "", "INT64", "BIGINT"}, {"r", "", "DOUBLE", "DOUBLE"}, {"s", "", "BYTE_ARRAY", "VARCHAR"}};
    const std::string source = "KIND=qvx;SourceFile=" + qvx.string() + ";";
    const auto csvFile = dir / "t.csv";
    TProcessResult r = RunQuillon(source + "ENCODING=UTF8;NULLTEXT=\\N;QUOTING=minimal;FILE=" + csvFile.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto file = dir / "t.parquet";
    r = RunQuillon(source + "COMPRESSION=snappy;FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // No warning: every field keeps its type.
    EXPECT_EQ(r.Err.find("Warning"), std::string::npos) << r.Err;
    ExpectSameTable(kQvxColumns, ParseCsv(ReadFile(csvFile)), ReadBack(file), true);
}

TEST_F(ParquetOutput, AThousandColumnsAreReadBackEqual) {
    // Three types in turn, so the schema, the chunks and the footer each hold 1,000 entries.
    static const char* const kKinds[][3] = {
        {"INTEGER", "INT32", "INTEGER"}, {"TEXT", "BYTE_ARRAY", "VARCHAR"}, {"DOUBLE", "DOUBLE", "DOUBLE"}};
    std::vector<std::string> names;
    std::vector<TColumn> columns;
    std::string create = "CREATE TABLE wide (", row1, row2, row3;
    // All names are made before any TColumn takes their c_str(). A push_back into names afterwards
    // could move the strings and leave those pointers pointing at freed memory.
    for (int i = 0; i < 1000; ++i) names.push_back("c" + std::to_string(i));
    for (int i = 0; i < 1000; ++i) {
        const auto& kind = kKinds[i % 3];
        columns.push_back({names[i].c_str(), kind[0], kind[1], kind[2]});
        // The last separator ");" closes both CREATE TABLE and each INSERT's value list.
        const std::string sep = i == 999 ? ");" : ", ";
        create += names[i] + " " + kind[0] + sep;
        const std::string n = std::to_string(i);
        // Row 1 by kind: integers i, texts 'v' followed by i, and doubles i.5.
        row1 += (i % 3 == 0 ? n : i % 3 == 1 ? "'v" + n + "'" : n + ".5") + sep;
        // Row 2 has NULL in every seventh column. The rest hold negative integers, empty texts, or
        // -1e(i % 300), at most -1e299 in size.
        row2 += (i % 7 == 0   ? "NULL"
                 : i % 3 == 0 ? "-" + n
                 : i % 3 == 1 ? "''"
                              : "-1e" + std::to_string(i % 300)) +
                sep;
        // Row 3 is NULL in all 1,000 columns.
        row3 += "NULL" + sep;
    }
    SqliteExec(db_, create + "INSERT INTO wide VALUES (" + row1 + "INSERT INTO wide VALUES (" + row2 +
                        "INSERT INTO wide VALUES (" + row3);
    const auto csvFile = dir_ / "wide.csv";
    TProcessResult r = Run("TABLE=wide;ENCODING=UTF8;NULLTEXT=\\N;QUOTING=minimal;FILE=" + csvFile.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto file = dir_ / "wide.parquet";
    r = Run("TABLE=wide;COMPRESSION=snappy;FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    ExpectSameTable(columns, ParseCsv(ReadFile(csvFile)), ReadBack(file), true);
}

TEST_F(ParquetOutput, AHundredMegabyteTextValueIsReadBackEqual) {
    // About 100 MB of "1,2,3,...": no two stretches alike, so a lost, doubled or moved
    // piece of the value changes it. DuckDB builds the same text to compare.
    const std::string last = "12400000";
    // The length check: the numbers 1 to 12,400,000 have 9 + 180 + 2,700 + 36,000 + 450,000 +
    // 5,400,000 + 63,000,000 + 2,400,001 × 8 = 88,088,897 digits. With 12,399,999 commas that
    // makes 100,488,896.
    SqliteExec(db_,
               "CREATE TABLE big (k INTEGER, v TEXT);"
               "INSERT INTO big VALUES (1, 'small');"
               "INSERT INTO big SELECT 2, group_concat(k, ',') FROM (WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL "
               "SELECT k + 1 FROM n WHERE k < " +
                   last +
                   ") SELECT k FROM n);"
                   "INSERT INTO big VALUES (3, NULL);");
    const auto file = dir_ / "big.parquet";
    const TProcessResult r = Run("TABLE=big;FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The "query" mode runs the given SQL on the file as table p, and each output line is tagged
    // "query". v must equal DuckDB's own string_agg of 1 to 12,400,000, or be 'small'. For the
    // NULL row, both length and the comparison are NULL, shown as \N.
    const TProcessResult read = RunProcess(
        {"/usr/bin/node", std::string(QUILLON_SOURCE_DIR) + "/tests/app/read_parquet.mjs", file.string(), "query",
         "SELECT k, length(v), v = (SELECT string_agg(x::VARCHAR, ',' ORDER BY x) FROM range(1, " + last +
             " + 1) r(x)) OR v = 'small' FROM p ORDER BY k"},
        {{"NODE_PATH", NodePath()}});
    ASSERT_EQ(read.ExitCode, 0) << read.Err;
    EXPECT_EQ(read.Out, "query\t1\t5\ttrue\nquery\t2\t100488896\ttrue\nquery\t3\t\\N\t\\N\n");
}

}  // namespace
}  // namespace quillon::e2e

namespace quillon::e2e {
namespace {

// PostgreSQL's types through its native client: exact decimals of every size, a time
// stamp with a zone, a UUID, an interval as text, infinity dates as text.
TEST(ParquetFromPostgres, EveryTypeReadBackEqualsTheCsvExport) {
    if (Env("QUILLON_PG_PORT").empty()) {
        if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers";
        GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT); run scripts/test";
    }
    const std::string table = "parquet_" + std::to_string(::getpid());
    const TEnvChanges env = PsqlEnv();
    // The lambda's ASSERT returns only from the lambda; the test goes on with the failure
    // recorded.
    auto psql = [&](const std::string& sql) {
        auto args = PsqlArgs();
        args.insert(args.end(), {"-c", sql});
        const TProcessResult r = RunProcess(args, env);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    };
    // numeric(4,1) fits INT32, numeric(12,2) INT64, and numeric(30,5) needs fixed-length bytes.
    // numeric without a precision and interval are expected as text.
    static const TColumn kPgColumns[] = {
        {"id", "int", "INT32", "INTEGER"},
        {"sm", "smallint", "INT32", "INTEGER"},
        {"big", "bigint", "INT64", "BIGINT"},
        {"n", "numeric(12,2)", "INT64", "DECIMAL(12,2)"},
        {"n4", "numeric(4,1)", "INT32", "DECIMAL(4,1)"},
        {"nbig", "numeric(30,5)", "FIXED_LEN_BYTE_ARRAY", "DECIMAL(30,5)"},
        {"nfree", "numeric", "BYTE_ARRAY", "VARCHAR"},
        {"r", "real", "FLOAT", "FLOAT"},
        {"d", "double precision", "DOUBLE", "DOUBLE"},
        {"b", "boolean", "BOOLEAN", "BOOLEAN"},
        {"dt", "date", "INT32", "DATE"},
        {"tm", "time", "INT64", "TIME"},
        {"ts", "timestamp(6)", "INT64", "TIMESTAMP"},
        {"tz", "timestamptz", "INT64", "TIMESTAMP WITH TIME ZONE"},
        {"u", "uuid", "FIXED_LEN_BYTE_ARRAY", "UUID"},
        {"by", "bytea", "BYTE_ARRAY", "BLOB"},
        {"s", "text", "BYTE_ARRAY", "VARCHAR"},
        {"iv", "interval", "BYTE_ARRAY", "VARCHAR"},
        {"inf", "date", "BYTE_ARRAY", "VARCHAR"},
    };
    std::string create = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (";
    for (const TColumn& c : kPgColumns) create += std::string(c.name) + " " + c.declared + ",";
    // Replaces the loop's last comma with ')'.
    create.back() = ')';
    // Row 1 holds the upper extremes and 'infinity' in inf, which turns that column to text. Row 2
    // is NULL in all columns but id and inf. Row 3 holds the lower extremes, the all-zero UUID, an
    // empty bytea and text, and '-infinity'.
    psql(create + "; INSERT INTO " + table +
         " VALUES (1, -3, 9223372036854775807, 1234.50, -999.9, -1234567890123456789012345.12345, "
         "3.14159265358979323846264338327950288, 0.1, 1e-7, true, '2024-02-29', '23:59:59.999999', "
         "'2024-01-31 12:34:56.123456', '2024-01-31 12:34:56.5+02', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', "
         "'\\x00ff', 'Zoë', '1 day 2 hours', 'infinity'), "
         "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
         "NULL, '2020-01-01'), "
         "(3, 32767, -9223372036854775808, -0.01, 0, 99999999999999999999999.99999, 0, -3.4e38, "
         "-1.5e308, false, '0001-01-01', '00:00:00', '1970-01-01 00:00:00', "
         "'1969-12-31 23:59:59.999+00', '00000000-0000-0000-0000-000000000000', '', '', '-1 mons', "
         "'-infinity')");
    TTempDir dir;
    const std::string source = "KIND=PostgreSQL;Server=" + Env("QUILLON_PG_HOST") + ";Port=" + Env("QUILLON_PG_PORT") +
                               ";DataBase=" + Env("QUILLON_PG_DATABASE") + ";USER=" + Env("QUILLON_PG_USER") +
                               ";TABLE=" + table + ";";
    const TEnvChanges password = {{"QUILLON_PASSWORD", Env("QUILLON_PG_PASSWORD")}};
    const auto csvFile = dir / "pg.csv";
    TProcessResult r =
        RunQuillon(source + "ENCODING=UTF8;NULLTEXT=\\N;QUOTING=minimal;FILE=" + csvFile.string(), password);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto file = dir / "pg.parquet";
    r = RunQuillon(source + "COMPRESSION=snappy;FILE=" + file.string(), password);
    // The table is dropped before the ASSERT, so a failed export still removes it.
    psql("DROP TABLE " + table);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The warning names the first value that made inf text: 'infinity' of record 1.
    EXPECT_NE(r.Err.find("Column \"inf\" is written to Parquet as text (STRING) instead of DATE: its value "
                         "\"infinity\" of record 1"),
              std::string::npos)
        << r.Err;
    ExpectSameTable(kPgColumns, ParseCsv(ReadFile(csvFile)), ReadBack(file), true);
}

}  // namespace
}  // namespace quillon::e2e

namespace quillon::e2e {
namespace {

// MariaDB through its native client: unsigned integers kept exact, a decimal whose
// precision the client does not give, a TIME past 24 hours and a zero date as text.
TEST(ParquetFromMariaDb, EveryTypeReadBackEqualsTheCsvExport) {
    if (Env("QUILLON_MARIADB_PORT").empty()) {
        if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_MARIADB_PORT is not set: start scripts/test-servers";
        GTEST_SKIP() << "no MariaDB test server (QUILLON_MARIADB_PORT); run scripts/test";
    }
    const std::string table = "parquet_" + std::to_string(::getpid());
    // An empty sql_mode keeps the server from refusing the zero date. Here the password goes on
    // the command line as -p.
    auto sql = [&](const std::string& text) {
        const TProcessResult r =
            RunProcess({"/usr/bin/mariadb", "-h", Env("QUILLON_MARIADB_HOST"), "-P", Env("QUILLON_MARIADB_PORT"), "-u",
                        Env("QUILLON_MARIADB_USER"), "-p" + Env("QUILLON_MARIADB_PASSWORD"),
                        Env("QUILLON_MARIADB_DATABASE"), "-e", "SET SESSION sql_mode=''; " + text});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    };
    // 18446744073709551615 is above INT64's range, so ub becomes DECIMAL(20,0). 4294967295 is
    // above INT32's range, so ui is INT64. '838:59:59' is past 24 hours and '0000-00-00' is no
    // calendar date, so tm and zd are expected as text.
    static const TColumn kMyColumns[] = {
        {"id", "int", "INT32", "INTEGER"},
        {"ti", "tinyint", "INT32", "INTEGER"},
        {"ub", "bigint unsigned", "FIXED_LEN_BYTE_ARRAY", "DECIMAL(20,0)"},
        {"ui", "int unsigned", "INT64", "BIGINT"},
        {"n", "decimal(12,2)", "FIXED_LEN_BYTE_ARRAY", "DECIMAL(38,2)"},
        {"d", "double", "DOUBLE", "DOUBLE"},
        {"dt", "date", "INT32", "DATE"},
        {"tm", "time(6)", "BYTE_ARRAY", "VARCHAR"},
        {"ts", "datetime(6)", "INT64", "TIMESTAMP"},
        {"zd", "date", "BYTE_ARRAY", "VARCHAR"},
        {"bt", "bit(1)", "BOOLEAN", "BOOLEAN"},
        {"bl", "blob", "BYTE_ARRAY", "BLOB"},
        {"s", "varchar(20)", "BYTE_ARRAY", "VARCHAR"},
    };
    std::string create = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (";
    for (const TColumn& c : kMyColumns) create += std::string(c.name) + " " + c.declared + ",";
    // Replaces the loop's last comma with ')'.
    create.back() = ')';
    sql(create + "; INSERT INTO " + table +
        " VALUES (1, -128, 18446744073709551615, 4294967295, 1234.50, 1e-7, '2024-02-29', '838:59:59', "
        "'2024-01-31 12:34:56.123456', '0000-00-00', b'1', X'00ff', 'Zoë'), "
        "(2, NULL, NULL, NULL, NULL, NULL, NULL, '12:00:00.5', NULL, '2020-01-01', b'0', NULL, NULL), "
        "(3, 127, 0, 0, -9999999999.99, -2.5e300, '1000-01-01', '-00:00:01', '1970-01-01 00:00:00', NULL, NULL, "
        "'', '')");
    TTempDir dir;
    const std::string source = "KIND=MySql;Server=" + Env("QUILLON_MARIADB_HOST") +
                               ";Port=" + Env("QUILLON_MARIADB_PORT") + ";DataBase=" + Env("QUILLON_MARIADB_DATABASE") +
                               ";USER=" + Env("QUILLON_MARIADB_USER") + ";TABLE=" + table + ";";
    const TEnvChanges password = {{"QUILLON_PASSWORD", Env("QUILLON_MARIADB_PASSWORD")}};
    const auto csvFile = dir / "my.csv";
    TProcessResult r =
        RunQuillon(source + "ENCODING=UTF8;NULLTEXT=\\N;QUOTING=minimal;FILE=" + csvFile.string(), password);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto file = dir / "my.parquet";
    r = RunQuillon(source + "COMPRESSION=snappy;FILE=" + file.string(), password);
    // The table is dropped before the ASSERT, so a failed export still removes it.
    sql("DROP TABLE " + table);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Each of the two columns that fell back to text must be named in a warning.
    for (const char* column : {"tm\" is written to Parquet as text (STRING) instead of TIME",
                               "zd\" is written to Parquet as text (STRING) instead of DATE"}) {
        EXPECT_NE(r.Err.find(column), std::string::npos) << r.Err;
    }
    ExpectSameTable(kMyColumns, ParseCsv(ReadFile(csvFile)), ReadBack(file), true);
}

}  // namespace
}  // namespace quillon::e2e

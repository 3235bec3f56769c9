// The output formats read back by the tools users load them with: PostgreSQL's COPY,
// MariaDB's LOAD DATA, Python's json; compressed files checked by gzip and zstd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

using TValue = std::optional<std::string>;

// The values every format must carry: NULL apart from the empty string, and each
// character a format has to escape or quote.
const std::vector<TValue> kValues = {
    std::nullopt,  "",    "a,b",  "say \"hi\"", "tab\there",        "two\r\nlines",    "lf\nonly",
    "back\\slash", "\\N", "NULL", "Zoë 東京",   " lead and trail ", "semi;colon|pipe", "12.50",
};

// Each byte becomes two lower-case hex digits, high half first. The cast to unsigned char keeps
// bytes of 0x80 and above, such as the UTF-8 of "ë", from shifting as negative numbers. Example:
// "a," is 0x61 0x2c and gives "612c". Lower case matches the text of PostgreSQL's encode,
// MariaDB's lower(hex()) and Python's hex(), so each reader's output compares with this text
// directly.
std::string Hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        out += kDigits[(static_cast<unsigned char>(c) >> 4) & 15];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// What a database gives back: id, whether NULL, the value's bytes in hex.
using TRows = std::vector<std::vector<std::string>>;
// Builds one row per kValues entry, in order. The id is the index plus one, as in SetUp's INSERTs.
// NULL gives "1" and an empty hex; any other value gives "0" and its hex. So kValues[0] (NULL)
// gives {"1", "1", ""} and kValues[1] (the empty string) gives {"2", "0", ""}: only the middle
// column tells them apart.
TRows Expected() {
    TRows rows;
    for (std::size_t i = 0; i < kValues.size(); ++i)
        rows.push_back({std::to_string(i + 1), kValues[i] ? "0" : "1", kValues[i] ? Hex(*kValues[i]) : ""});
    return rows;
}

class OutputFormats : public testing::Test {
protected:
    // The ASSERT ends SetUp, and so the test, when the SQLite ODBC driver is absent. Each v is
    // written as a hex literal cast to TEXT, so its exact bytes reach the table without SQL
    // quoting, carriage returns, backslashes and non-ASCII letters included. Column n is NULL on
    // every third row (i % 3 == 0) and i.25 otherwise; b alternates 0 and 1.
    void SetUp() override {
        ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
        db_ = dir_ / "src.db";
        std::string sql = "CREATE TABLE t (id INTEGER, v TEXT, n NUMERIC, b BOOLEAN);";
        for (std::size_t i = 0; i < kValues.size(); ++i) {
            sql += "INSERT INTO t VALUES (" + std::to_string(i + 1) + ", " +
                   (kValues[i] ? "CAST(X'" + Hex(*kValues[i]) + "' AS TEXT)" : std::string("NULL")) + ", " +
                   (i % 3 == 0 ? std::string("NULL") : std::to_string(i) + ".25") + ", " + std::to_string(i % 2) + ");";
        }
        SqliteExec(db_, sql);
        // Registers the data source that Export's "DSN=src" names; the environment from
        // odbc_.Env() is passed to every run of the program.
        odbc_.AddDataSource("src", "SQLite3", {{"Database", db_.string()}, {"StepAPI", "1"}});
    }

    // Exports table t and returns the file.
    std::filesystem::path Export(const std::string& name, const std::string& items) {
        const auto file = dir_ / name;
        // ENCODING=UTF8 is added only when the caller sets no ENCODING of its own. This lets the
        // JSON test ask for ASCII while every other export is UTF-8 for its reader.
        const std::string encoding = items.find("ENCODING=") == std::string::npos ? "ENCODING=UTF8;" : "";
        const TProcessResult r =
            RunQuillon("DSN=src;TABLE=t;" + encoding + "FILE=" + file.string() + ";" + items, odbc_.Env());
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value. The path comes back even after a failed run, and callers print the
        // file's contents with their own failures.
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return file;
    }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::filesystem::path db_;
};

TEST_F(OutputFormats, PostgresCopyReadsTheSameRows) {
    // Without a server the test is skipped, except under CI, where it fails so that a missing
    // server cannot pass unnoticed.
    if (Env("QUILLON_PG_PORT").empty()) {
        if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers";
        GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT); run scripts/test";
    }
    const std::vector<std::string> psql = PsqlArgs();
    const TEnvChanges env = PsqlEnv();
    // The process id in the table name keeps test processes that run at once from sharing one
    // table.
    const std::string table = "formats_" + std::to_string(::getpid());
    const struct {
        const char* name;
        std::string items;
        std::string copyOptions;
    } cases[] = {
        {"csv, minimal quoting, LF, plain header", "QUOTING=minimal;LINEEND=lf;HEADER=plain",
         "(FORMAT csv, HEADER true)"},
        {"csv with \\N for NULL", "QUOTING=minimal;HEADER=plain;NULLTEXT=\\N", "(FORMAT csv, HEADER true, NULL '\\N')"},
        {"csv, every value quoted, NULL unquoted", "NULLS=UNQUOTED", "(FORMAT csv)"},
        {"csv, nonnumeric quoting, semicolons", "QUOTING=nonnumeric;\"SEPARATOR=;\"", "(FORMAT csv, DELIMITER ';')"},
        {"tsv (text format)", "FORMAT=tsv", "(FORMAT text)"},
    };
    // For each case the table is exported, then one psql run with several -c commands does the
    // rest. It recreates the table, loads the file with \copy and the case's options, and prints
    // id, a NULL flag and the UTF-8 hex of v as CSV without a header (--csv, -t). Last it drops
    // the table. The coalesce makes a NULL's hex empty, so the output has Expected()'s three
    // columns.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = Export("pg.out", c.items);
        // Copies psql's base arguments so each case starts from the same list.
        auto args = psql;
        args.insert(
            args.end(),
            {"-c", "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id int, v text, n numeric, b int)",
             "-c", "\\copy " + table + " FROM '" + file.string() + "' WITH " + c.copyOptions, "--csv", "-t", "-c",
             "SELECT id, (v IS NULL)::int, coalesce(encode(convert_to(v, 'UTF8'), 'hex'), '') FROM " + table +
                 " ORDER BY id",
             "-c", "DROP TABLE " + table});
        const TProcessResult r = RunProcess(args, env);
        // The exported file is printed with any failure, to show what COPY was given.
        ASSERT_EQ(r.ExitCode, 0) << r.Err << ReadFile(file);
        EXPECT_EQ(ParseCsv(r.Out), Expected()) << ReadFile(file);
        // HEADER=plain: the source's own column names.
        if (c.items.find("HEADER=plain") != std::string::npos) {
            // Only cases with HEADER=plain check the first line; the COPY options of the other
            // cases skip no header line.
            EXPECT_TRUE(ReadFile(file).starts_with("id,v,n,b"));
        }
    }
}

TEST_F(OutputFormats, MariaDbLoadDataReadsTheSameRows) {
    if (Env("QUILLON_MARIADB_PORT").empty()) {
        if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_MARIADB_PORT is not set: start scripts/test-servers";
        GTEST_SKIP() << "no MariaDB test server (QUILLON_MARIADB_PORT); run scripts/test";
    }
    // -B and -N give tab-separated rows without column names, which the loop below splits.
    // --local-infile=1 lets the client send the file for LOAD DATA LOCAL.
    const std::vector<std::string> client = {"/usr/bin/mariadb",
                                             "--protocol=TCP",
                                             "--local-infile=1",
                                             "-h",
                                             Env("QUILLON_MARIADB_HOST"),
                                             "-P",
                                             Env("QUILLON_MARIADB_PORT"),
                                             "-u",
                                             Env("QUILLON_MARIADB_USER"),
                                             "--default-character-set=utf8mb4",
                                             "-B",
                                             "-N",
                                             Env("QUILLON_MARIADB_DATABASE")};
    // The password goes in through MYSQL_PWD, which the mariadb client reads from its environment.
    const TEnvChanges env = {{"MYSQL_PWD", Env("QUILLON_MARIADB_PASSWORD")}};
    const std::string table = "formats_" + std::to_string(::getpid());
    const struct {
        const char* name;
        std::string items;
        std::string loadOptions;
    } cases[] = {
        {"tsv", "FORMAT=tsv", ""},
        {"csv with NULL for NULL", "QUOTING=minimal;LINEEND=lf;NULLTEXT=NULL;HEADER=plain",
         "FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' ESCAPED BY '' LINES TERMINATED BY '\\n' IGNORE 1 "
         "LINES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = Export("maria.out", c.items);
        // n and b are created as TEXT here, and only id, the NULL flag and v's hex are selected.
        // coalesce gives a NULL an empty hex, as in Expected().
        const std::string sql = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                                " (id INT, v TEXT, n TEXT, b TEXT) CHARACTER SET utf8mb4;"
                                "LOAD DATA LOCAL INFILE '" +
                                file.string() + "' INTO TABLE " + table + " CHARACTER SET utf8mb4 " + c.loadOptions +
                                ";SELECT id, v IS NULL, coalesce(lower(hex(v)), '') FROM " + table +
                                " ORDER BY id; DROP TABLE " + table + ";";
        const TProcessResult r = RunProcess(client, env, sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err << ReadFile(file);
        TRows rows;
        std::istringstream in(r.Out);
        // Each output line is split at every tab, and the text after the last tab is kept even
        // when empty. So "1\t1\t" becomes {"1", "1", ""}, the NULL row whose hex coalesce made
        // empty.
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> row;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                row.push_back(line.substr(start, tab - start));
            row.push_back(line.substr(start));
            rows.push_back(std::move(row));
        }
        EXPECT_EQ(rows, Expected()) << ReadFile(file);
    }
}

TEST_F(OutputFormats, JsonLinesAreReadByPythonWithTypesKept) {
    // With ENCODING=ASCII the script opens the file as ASCII, which fails on any byte above 0x7f.
    // The hex must still match Expected(), so "Zoë 東京" has to reach Python through JSON's own
    // escapes.
    for (const char* encoding : {"UTF8", "ASCII"}) {
        SCOPED_TRACE(encoding);
        const auto file = Export("t.jsonl", std::string("FORMAT=jsonl;ENCODING=") + encoding);
        // Every line one object; values as the types say: numbers as numbers, the
        // boolean column as true/false, NULL as null, text as strings.
        const std::string script =
            "import json, sys\n"
            "rows = [json.loads(line) for line in open(sys.argv[1], encoding='ascii' if sys.argv[2] == 'ASCII' else "
            "'utf-8')]\n"
            "for r in rows:\n"
            "    assert list(r) == ['id', 'v', 'n', 'b'], r\n"
            "    assert isinstance(r['id'], int) and isinstance(r['b'], bool), r\n"
            "    assert r['n'] is None or isinstance(r['n'], (int, float)), r\n"
            "for r in rows:\n"
            "    v = r['v']\n"
            "    sys.stdout.buffer.write(b'%d|%d|%s\\n' % (r['id'], v is None, (v or '').encode().hex().encode()))\n";
        // The script asserts each object's key order and types, then prints id|NULL flag|hex of
        // the UTF-8 bytes. For a null v, True prints as 1 through %d, and (v or '') makes the hex
        // empty.
        const TProcessResult r = RunProcess({"/usr/bin/python3", "-c", script, file.string(), encoding});
        ASSERT_EQ(r.ExitCode, 0) << r.Err << ReadFile(file);
        TRows rows;
        std::istringstream in(r.Out);
        for (std::string line; std::getline(in, line);) {
            // No id, 0/1 flag or hex digit holds '|', so the first two bars split every line into
            // exactly three fields.
            const std::size_t a = line.find('|');
            const std::size_t b = line.find('|', a + 1);
            rows.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
        }
        EXPECT_EQ(rows, Expected());
    }
}

TEST_F(OutputFormats, CompressedFilesDecompressToThePlainOutput) {
    // The uncompressed export with the same settings is the reference that each decompressed file
    // must equal byte for byte.
    const std::string plain = ReadFile(Export("plain.csv", "FIELDS=1"));
    const struct {
        const char* name;
        std::string file;
        std::string items;
        std::vector<std::string> check;
        std::vector<std::string> decompress;
    } cases[] = {
        {"gzip by name", "t.csv.gz", "FIELDS=1", {"/usr/bin/gzip", "-t"}, {"/usr/bin/gzip", "-dc"}},
        {"zstd by name", "t.csv.zst", "FIELDS=1", {"/usr/bin/zstd", "-q", "-t"}, {"/usr/bin/zstd", "-q", "-dc"}},
        {"gzip by setting, level 9",
         "t.out",
         "FIELDS=1;COMPRESSION=gzip;COMPRESSIONLEVEL=9",
         {"/usr/bin/gzip", "-t"},
         {"/usr/bin/gzip", "-dc"}},
        {"zstd by setting, level 19",
         "t.out",
         "FIELDS=1;COMPRESSION=zstd;COMPRESSIONLEVEL=19",
         {"/usr/bin/zstd", "-q", "-t"},
         {"/usr/bin/zstd", "-q", "-dc"}},
    };
    // The first two cases choose the compression by the file's extension, the last two by
    // COMPRESSION with a plain ".out" name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = Export(c.file, c.items);
        // The tool's integrity test and its decompression to standard output both run with the
        // file appended to the case's arguments.
        auto check = c.check;
        check.push_back(file.string());
        const TProcessResult t = RunProcess(check);
        EXPECT_EQ(t.ExitCode, 0) << t.Err;
        auto decompress = c.decompress;
        decompress.push_back(file.string());
        EXPECT_EQ(RunProcess(decompress).Out, plain);
    }
    // Standard output compressed the same way.
    const TProcessResult piped = RunProcess({"/bin/sh", "-c", "\"$0\" \"$1\" | gzip -dc", QuillonBinary().string(),
                                             "DSN=src;TABLE=t;ENCODING=UTF8;FIELDS=1;FILE=-;COMPRESSION=gzip"},
                                            odbc_.Env());
    // The piped run passes the program and its argument to sh -c as $0 and $1, writes to standard
    // output with FILE=- and decompresses through gzip -dc. Its output must equal the plain file
    // too.
    EXPECT_EQ(piped.Out, plain) << piped.Err;
}

// A table bigger than the file size limit below, of lines with quotes and line breaks.
void FillBigTable(const std::filesystem::path& db) {
    // Makes 60,000 rows. Each note is 80 hex digits from 40 random bytes, then CRLF and quoted
    // text with a comma. Hex of random bytes carries four bits a character, so compression can
    // hardly shrink it below half, and the output stays far above the limit.
    SqliteExec(db,
               "CREATE TABLE big (id INTEGER, note TEXT);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
               " INSERT INTO big SELECT i, hex(randomblob(40)) || char(13, 10) || 'line \"two\", ' || i FROM n;");
}

// Each name chooses gzip or zstd by its extension.
TEST_F(OutputFormats, AFullFileEndsTheCompressedStreamAfterItsLastCompleteRecord) {
    FillBigTable(db_);
    for (const char* name : {"big.csv.gz", "big.csv.zst"}) {
        SCOPED_TRACE(name);
        const auto file = dir_ / name;
        // A limit of 1000 KiB: reached part-way through a compressed batch.
        const TProcessResult r = RunProcess({"/bin/bash", "-c", "ulimit -f 1000 && exec \"$0\" \"$1\"",
                                             QuillonBinary().string(), "DSN=src;TABLE=big;FILE=" + file.string()},
                                            odbc_.Env());
        // exec replaces the shell, so the exit code and the error text are the program's own.
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_NE(r.Err.find("Error: Cannot write to file \"" + file.string() +
                             "\". File too large. The compressed stream was ended after its last complete record."),
                  std::string::npos)
            << r.Err;
        // The full name stays absent; what was written is kept under PartialOf(file).
        EXPECT_FALSE(std::filesystem::exists(file));
        const auto partial = PartialOf(file);
        const bool gzip = std::string_view(name).ends_with(".gz");
        // The partial file must pass the tool's integrity test, which a stream cut off without its
        // end would fail.
        const TProcessResult t =
            RunProcess(gzip ? std::vector<std::string>{"/usr/bin/gzip", "-t", partial.string()}
                            : std::vector<std::string>{"/usr/bin/zstd", "-q", "-t", partial.string()});
        EXPECT_EQ(t.ExitCode, 0) << t.Err;
        const TProcessResult text =
            RunProcess(gzip ? std::vector<std::string>{"/usr/bin/gzip", "-dc", partial.string()}
                            : std::vector<std::string>{"/usr/bin/zstd", "-q", "-dc", partial.string()});
        const TRows rows = ParseCsv(text.Out);
        ASSERT_GT(rows.size(), 0u);
        // Each note ends in quoted text, so every record ends with a closing quote and then CRLF.
        // This ending shows the last record is whole.
        EXPECT_TRUE(text.Out.ends_with("\"\r\n"));
        // The records must be the table's first rows in id order, none missing or changed.
        EXPECT_EQ(rows, SqliteQuery(db_, "SELECT id, note FROM big ORDER BY id LIMIT " + std::to_string(rows.size())));
        // The error text must report exactly as many complete records as the partial file holds.
        EXPECT_NE(r.Err.find(" " + std::to_string(rows.size()) + " complete record(s) are in \"" + partial.string()),
                  std::string::npos)
            << r.Err;
    }
}

}  // namespace
}  // namespace quillon::e2e

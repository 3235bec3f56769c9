// A table read in parts side by side: the file holds the lines of the one-part export,
// a failing part fails the export and names itself. SQLite files through the native
// kind; the PostgreSQL test server through the native kind and psqlODBC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

// getline splits at '\n' only, so the lines of a CRLF file keep their '\r'. A final newline adds
// no empty line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of the file after its header, sorted: parts may come in another order than
// one read gives.
std::vector<std::string> SortedRecords(const std::string& text) {
    // Drops the first line as the header, if there is one; empty text gives an empty list.
    std::vector<std::string> lines = Lines(text);
    if (!lines.empty()) lines.erase(lines.begin());
    std::sort(lines.begin(), lines.end());
    return lines;
}

class SqliteParts : public testing::Test {
protected:
    // 3001 is prime and 7919 is not a multiple of it. So (i * 7919) % 3001 for i from 1 to 3000
    // gives each key of "mixed" from 1 to 3000 once, scattered; i = 1 gives 1917. The names carry
    // a comma and quotes, so the CSV has to quote them. "one" has a single row and "empty" none.
    void SetUp() override {
        // Keys in random order, NULL keys and a gap of 10^12; "ordered" is read in its
        // key order, so ranges of its key give the very bytes of one read.
        std::string sql =
            "CREATE TABLE mixed(k integer, name text, v real);"
            "CREATE TABLE ordered(id integer primary key, name text);"
            "CREATE TABLE empty(k integer, name text);"
            "CREATE TABLE one(k integer, name text); INSERT INTO one VALUES (7, 'only');"
            "INSERT INTO mixed VALUES (NULL, 'null key', 1.5), (1000000000005, 'far', -2), (NULL, 'again', NULL);"
            "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 3000) "
            "INSERT INTO mixed SELECT (i * 7919) % 3001, 'n' || i || ',\"q\"', i / 3.0 FROM g;"
            "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 3000) "
            "INSERT INTO ordered SELECT i, 'name ' || i FROM g;";
        SqliteExec(db_, sql);
    }
    // Every export reads the SQLite file through KIND=SqLite; any extra items follow a ';'.
    TProcessResult Export(const std::string& table, const std::string& file, const std::string& more = {}) {
        return RunQuillon("KIND=SqLite;DataBase=" + db_.string() + ";TABLE=" + table +
                          ";FIELDS=1;FILE=" + (dir_ / file).string() + (more.empty() ? "" : ";" + more));
    }
    std::string Read(const std::string& file) { return ReadFile(dir_ / file); }

    TTempDir dir_;
    // dir_ is declared first, so it is constructed before this initializer uses it. Swapping the
    // two members would read dir_ before its construction.
    std::filesystem::path db_ = dir_ / "parts.db";
};

TEST_F(SqliteParts, PartsHoldTheLinesOfOneRead) {
    const struct {
        const char* table;
        const char* partitions;
        // The parts follow the order one read takes: the very same bytes.
        bool sameBytes;
    } cases[] = {
        {"ordered", "\"PARTITIONS=id < 1000|id >= 1000 and id < 1001|id >= 1001 and id < 2500|id >= 2500\"", true},
        {"ordered", "\"PARTITIONS=id < 0|id >= 0\"", true},
        {"mixed", "\"PARTITIONS=k is null or k < 100|k >= 100 and k < 2000|k >= 2000 and k < 10|k >= 2000\"", false},
        {"mixed", "\"PARTITIONS=k < 1000000000000 or k is null|k >= 1000000000000\"", false},
        // Fewer rows than parts: the parts without rows are empty.
        {"one", "\"PARTITIONS=k < 5|k >= 5 and k < 6|k >= 6|k > 100\"", true},
        {"empty", "\"PARTITIONS=k < 5|k >= 5\"", true},
    };
    // Each case exports the table twice, in one read and split by the case's PARTITIONS, and
    // compares the files. In the third "mixed" case "k >= 2000 and k < 10" matches no row, and the
    // far key 1000000000005 falls in "k >= 2000". NULL keys match only "k is null" predicates,
    // since a comparison with NULL is never true.
    for (const auto& c : cases) {
        const std::string table = c.table;
        const TProcessResult single = Export(table, table + ".csv");
        ASSERT_EQ(single.ExitCode, 0) << single.Err;
        const TProcessResult parts = Export(table, table + "-parts.csv", c.partitions);
        ASSERT_EQ(parts.ExitCode, 0) << c.partitions << "\n" << parts.Err;
        EXPECT_NE(parts.Out.find("Completed"), std::string::npos);
        const std::string one = Read(table + ".csv");
        const std::string split = Read(table + "-parts.csv");
        // sameBytes cases must match byte for byte. The others may write their parts in another
        // order, so they compare as sorted records without headers. An empty one-read file must
        // come with no header in the split file either.
        if (c.sameBytes)
            EXPECT_EQ(split, one) << c.partitions;
        else
            EXPECT_EQ(SortedRecords(split), SortedRecords(one)) << c.partitions;
        // One header, at the top.
        EXPECT_EQ(CountOf(split, "[NAME]"), one.empty() ? 0U : 1U) << c.partitions;
    }
}

// "ordered" holds ids 1 to 3000, so the part "id >= 5000" has no rows. {part} names each file by
// its place in PARTITIONS, so that part is part_2.csv. Reading part_1 (ids below 1000) and then
// part_3 (1000 to 4999) gives the rows in id order.
TEST_F(SqliteParts, AFilePerPart) {
    ASSERT_EQ(Export("ordered", "one.csv").ExitCode, 0);
    const TProcessResult r =
        Export("ordered", "part_{part}.csv", "\"PARTITIONS=id < 1000|id >= 5000|id >= 1000 and id < 5000\"");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("Completed: 3000 records"), std::string::npos) << r.Out;
    // Each file has its header; the files in range order are the one read's lines. The
    // part without rows is an empty file.
    std::string joined;
    for (const char* name : {"part_1.csv", "part_3.csv"}) {
        const std::vector<std::string> lines = Lines(Read(name));
        ASSERT_FALSE(lines.empty()) << name;
        EXPECT_EQ(lines.front(), Lines(Read("one.csv")).front()) << name;
        // The first file keeps its header line and the next one's is skipped, so joined has one
        // header, like one.csv.
        for (std::size_t i = joined.empty() ? 0 : 1; i < lines.size(); ++i) joined += lines[i] + "\n";
    }
    // A part without rows still makes its file, with no header.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "part_2.csv"));
    EXPECT_EQ(Read("part_2.csv"), "");
    std::string one;
    // one.csv is rebuilt from its lines, so both sides end each line with "\n" the same way.
    for (const std::string& line : Lines(Read("one.csv"))) one += line + "\n";
    EXPECT_EQ(joined, one);
}

// There is no table "x"; the rows come from the SELECT item. PARTS=3 only draws a warning and
// gives the very bytes of the one-part export. PARTITIONS does split it, so that file compares as
// sorted records.
TEST_F(SqliteParts, ASelectIsSplitOnlyByPartitions) {
    const std::string select = "\"SELECT=select k, name from mixed where k > 10\"";
    ASSERT_EQ(Export("x", "s.csv", select).ExitCode, 0);
    const TProcessResult unsplit = Export("x", "s-unsplit.csv", select + ";PARTS=3");
    ASSERT_EQ(unsplit.ExitCode, 0) << unsplit.Err;
    EXPECT_NE(unsplit.Err.find("Warning: PARTS=3: a SELECT statement is read in one part"), std::string::npos)
        << unsplit.Err;
    EXPECT_EQ(Read("s-unsplit.csv"), Read("s.csv"));
    const TProcessResult split = Export("x", "s-split.csv", select + ";\"PARTITIONS=k < 500|k >= 500\"");
    ASSERT_EQ(split.ExitCode, 0) << split.Err;
    EXPECT_EQ(SortedRecords(Read("s-split.csv")), SortedRecords(Read("s.csv")));
}

// kept.csv first holds an earlier export, to show that a failed export leaves it unchanged.
TEST_F(SqliteParts, AFailingPartFailsTheExportAndNamesItself) {
    WriteFile(dir_ / "kept.csv", "earlier export\r\n");
    const TProcessResult r = Export("ordered", "kept.csv", "\"PARTITIONS=id < 100|no_such_column > 1|id >= 200\"");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    // The message starts with the part's number, the count of parts and the part's predicate,
    // followed by SQLite's own error.
    EXPECT_NE(r.Err.find("Error: part 2 of 3 (no_such_column > 1): "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("no such column: no_such_column"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("Export failed"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Completed"), std::string::npos) << r.Out;
    EXPECT_EQ(Read("kept.csv"), "earlier export\r\n");
    // What was written is whole lines of the first part only.
    const std::string partial = ReadFile(PartialOf(dir_ / "kept.csv"));
    // Lines keeps the '\r' of each CRLF, so every line ending in '\r' means no record was cut
    // short. No quoted "name 100" may appear, since the first part stops at id 99.
    for (const std::string& line : Lines(partial)) EXPECT_EQ(line.back(), '\r') << line;
    EXPECT_EQ(partial.find("\"name 100\""), std::string::npos);
}

// Each bad argument is a usage error: exit code 2, and no output file. PARTS is refused for
// KIND=Text with the same exit code.
TEST_F(SqliteParts, BadRequestsAreUsageErrors) {
    const struct {
        const char* argument;
        const char* message;
    } cases[] = {
        {"PARTS=0", "Error: Invalid value \"0\" for PARTS"},
        {"PARTS=x", "Error: Invalid value \"x\" for PARTS"},
        {"PARTITIONS=k<1|", "Error: PARTITIONS has an empty predicate"},
    };
    for (const auto& c : cases) {
        const TProcessResult r = Export("mixed", "bad.csv", c.argument);
        EXPECT_EQ(r.ExitCode, 2) << c.argument;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.csv"));
    }
    WriteFile(dir_ / "a.csv", "1,2\n");
    const TProcessResult text = RunQuillon("KIND=Text;SourceFile=" + (dir_ / "a.csv").string() +
                                           ";PARTS=2;FILE=" + (dir_ / "bad.csv").string());
    EXPECT_EQ(text.ExitCode, 2);
    EXPECT_NE(text.Err.find("PARTS does not apply to KIND Text"), std::string::npos) << text.Err;
}

// The PostgreSQL test server, through the native kind and through psqlODBC.
class PostgresParts : public testing::TestWithParam<bool> {
protected:
    // Of the 20,000 generated rows, each g divisible by 97 has a NULL id (206 of them), and the
    // others have ids below 20011. The extra row's id 1000000000000 lies far above them, for
    // 20,001 rows in all. Like the other server tests, SetUp skips or fails before table_ is set.
    void SetUp() override {
        if (Env("QUILLON_PG_PORT").empty()) {
            if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers";
            GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT); run scripts/test";
        }
        table_ = "parts_e2e_" + std::to_string(::getpid());
        odbc_.AddDataSource("pg", "PostgreSQL Unicode",
                            {{"Servername", Env("QUILLON_PG_HOST")},
                             {"Port", Env("QUILLON_PG_PORT")},
                             {"Database", Env("QUILLON_PG_DATABASE")},
                             // Rows as they come, so that a stop finds every part reading.
                             {"UseDeclareFetch", "1"},
                             {"Fetch", "100"}});
        Psql("DROP TABLE IF EXISTS " + table_ + "; CREATE TABLE " + table_ +
             " (id bigint, name text, price numeric(12,2)); INSERT INTO " + table_ +
             " SELECT CASE WHEN g % 97 = 0 THEN NULL ELSE (g * 7919) % 20011 END, 'n ' || g, g / 4.0 "
             "FROM generate_series(1, 20000) g; INSERT INTO " +
             table_ + " VALUES (1000000000000, 'far', 1);");
    }
    // table_ stays empty when SetUp stopped before the table was made, and a skipped test made
    // none, so only a created table is dropped.
    void TearDown() override {
        if (!table_.empty() && !IsSkipped()) Psql("DROP TABLE IF EXISTS " + table_ + ";");
    }
    // A failing ASSERT here returns only from this helper. The test is marked failed, but the
    // caller goes on.
    void Psql(const std::string& sql) {
        const TProcessResult r = RunProcess(PsqlArgs(), PsqlEnv(), sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    // With the parameter true the native PostgreSQL kind gets the server's address; with false the
    // ODBC data source "pg" is used. Either way the password goes through QUILLON_PASSWORD in the
    // sandbox's environment.
    TProcessResult Export(const std::string& file, const std::string& more = {}) {
        const std::string source = GetParam() ? "KIND=PostgreSQL;Server=" + Env("QUILLON_PG_HOST") +
                                                    ";Port=" + Env("QUILLON_PG_PORT") +
                                                    ";DataBase=" + Env("QUILLON_PG_DATABASE")
                                              : std::string("DSN=pg");
        TEnvChanges env = odbc_.Env();
        env["QUILLON_PASSWORD"] = Env("QUILLON_PG_PASSWORD");
        return RunQuillon(source + ";USER=" + Env("QUILLON_PG_USER") + ";TABLE=" + table_ +
                              ";FIELDS=1;ENCODING=UTF8;FILE=" + (dir_ / file).string() +
                              (more.empty() ? "" : ";" + more),
                          env);
    }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::string table_;
};

TEST_P(PostgresParts, PartsHoldTheLinesOfOneRead) {
    const TProcessResult single = Export("one.csv");
    ASSERT_EQ(single.ExitCode, 0) << single.Err;
    const TProcessResult parts =
        Export("parts.csv", "\"PARTITIONS=id is null or id < 5000|id >= 5000 and id < 15000|id >= 15000\"");
    ASSERT_EQ(parts.ExitCode, 0) << parts.Err;
    // 20,001 is the 20,000 generated rows plus the far row.
    EXPECT_NE(parts.Out.find("Completed: 20001 records"), std::string::npos) << parts.Out;
    const std::string one = ReadFile(dir_ / "one.csv");
    const std::string split = ReadFile(dir_ / "parts.csv");
    // Parts may come in any order, so records compare sorted, and the header is compared on its
    // own on the next line.
    EXPECT_EQ(SortedRecords(split), SortedRecords(one));
    EXPECT_EQ(Lines(split).front(), Lines(one).front());
}

// A data source that leaves streaming unset streams in every part too: without it each
// part's driver would hold its whole result.
TEST_P(PostgresParts, EveryPartStreamsWhereTheDataSourceLeavesItUnset) {
    // Only the ODBC path has a data source, so the native run is skipped. "pgplain" sets no
    // UseDeclareFetch, and each of the three parts must log that it reads with UseDeclareFetch=1;
    // hence the count of 3.
    if (GetParam()) GTEST_SKIP() << "a data source's setting";
    odbc_.AddDataSource("pgplain", "PostgreSQL Unicode",
                        {{"Servername", Env("QUILLON_PG_HOST")},
                         {"Port", Env("QUILLON_PG_PORT")},
                         {"Database", Env("QUILLON_PG_DATABASE")}});
    TEnvChanges env = odbc_.Env();
    env["QUILLON_PASSWORD"] = Env("QUILLON_PG_PASSWORD");
    const TProcessResult r = RunQuillon("DSN=pgplain;FASTPATH=0;PARTS=3;LOG=1;USER=" + Env("QUILLON_PG_USER") +
                                            ";TABLE=" + table_ + ";FILE=" + (dir_ / "plain.csv").string(),
                                        env);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(CountOf(r.Err, "Data source pgplain leaves streaming unset: reading with UseDeclareFetch=1"), 3u)
        << r.Err;
}

TEST_P(PostgresParts, APartThatFailsOnTheServerEndsTheExport) {
    // The second part fails part-way, when it reaches id 12000.
    const TProcessResult r =
        Export("failed.csv", "\"PARTITIONS=id is null or id < 5000|id >= 5000 and 1 / (id - 12000) <> 7|id >= 15000\"");
    // Exit code 1, the failing part named with its predicate, then the server's error; no final
    // file is left.
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("Error: part 2 of 3 (id >= 5000 and 1 / (id - 12000) <> 7): "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("division by zero"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Completed"), std::string::npos) << r.Out;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "failed.csv"));
    // The other parts stopped, and what reached the file is whole lines.
    const std::string partial = ReadFile(PartialOf(dir_ / "failed.csv"));
    // The partial file may be empty when no part reached the file before the stop; otherwise it
    // must end with a whole line's CRLF.
    if (!partial.empty()) {
        EXPECT_EQ(partial.substr(partial.size() - 2), "\r\n");
    }
}

TEST_P(PostgresParts, CtrlCStopsEveryPart) {
    // Every part reads slowly (a millisecond a row): the stop comes while all of them run.
    const std::string slow = " and pg_sleep(0.001) is not null";
    const std::string partitions = "\"PARTITIONS=id < 7000" + slow + "|id >= 7000 and id < 14000" + slow +
                                   "|id >= 14000 or id is null" + slow + "\"";
    const std::string source = GetParam()
                                   ? "KIND=PostgreSQL;Server=" + Env("QUILLON_PG_HOST") +
                                         ";Port=" + Env("QUILLON_PG_PORT") + ";DataBase=" + Env("QUILLON_PG_DATABASE")
                                   : std::string("DSN=pg");
    TEnvChanges env = odbc_.Env();
    env["QUILLON_PASSWORD"] = Env("QUILLON_PG_PASSWORD");
    const auto file = dir_ / "cancelled.csv";
    // The child runs while the test polls at most 300 × 20 ms, 6 seconds, for its first bytes,
    // then sends SIGINT as Ctrl-C would.
    TChildProcess child({QuillonBinary().string(), source + ";USER=" + Env("QUILLON_PG_USER") + ";TABLE=" + table_ +
                                                       ";FILE=" + file.string() + ";" + partitions},
                        env);
    // Once the first records are in the file.
    for (int i = 0; i < 300 && BytesWrittenSoFar(file) == 0; ++i) ::usleep(20000);
    ::kill(child.Pid(), SIGINT);
    const TProcessResult r = child.Wait(60);
    // 130 is 128 plus SIGINT's number 2, the usual exit status after a stop by that signal.
    EXPECT_EQ(r.ExitCode, 130) << r.Err;
    EXPECT_NE(r.Err.find("Cancelled"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find("Completed"), std::string::npos);
    // The partial file must hold something, end on a whole line, and have fewer lines than the
    // table's 20,001 rows, so the stop came before every part finished.
    const std::string partial = ReadFile(PartialOf(file));
    ASSERT_FALSE(partial.empty()) << r.Err;
    EXPECT_EQ(partial.substr(partial.size() - 2), "\r\n");
    EXPECT_LT(CountOf(partial, "\r\n"), 20001U);
}

// Runs each test twice, named Native for true and Odbc for false.
INSTANTIATE_TEST_SUITE_P(Paths, PostgresParts, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Native" : "Odbc"; });

}  // namespace
}  // namespace quillon::e2e

// A plan of parts run by separate processes: the joined parts equal one export, a part
// with a matching receipt is skipped, a killed part is redone, receipts and plans
// changed by hand are found. SQLite files through the native kind; the PostgreSQL test
// server through the native kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

// Splits on newlines and sorts, so exports whose rows come in a different order still compare
// equal. Each line keeps its trailing \r, which is the same on both sides.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Six conditions that cover ids 1 to 3000 with no gap or overlap: part 1 holds 499 rows (1–499),
// parts 2 to 5 hold 500 each, and part 6 holds 501 (2500–3000). The whole item is quoted so that
// it stays one item within the ;-joined argument.
constexpr const char* kSixParts =
    "\"PARTITIONS=id < 500|id >= 500 and id < 1000|id >= 1000 and id < 1500|id >= 1500 and id < 2000|"
    "id >= 2000 and id < 2500|id >= 2500\"";

// Each test gets a fresh temporary folder holding a 3000-row SQLite table, the plan file and the
// part outputs.
class SqlitePlan : public testing::Test {
protected:
    void SetUp() override {
        // Each name has a comma and double quotes, so every field must be quoted and escaped.
        // Parts that quoted differently from the single export would fail the comparison.
        SqliteExec(db_,
                   "CREATE TABLE t(id integer primary key, name text);"
                   "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 3000) "
                   "INSERT INTO t SELECT i, 'name ' || i || ',\"q\"' FROM g;");
    }
    std::string Source() const { return "KIND=SqLite;DataBase=" + db_.string() + ";TABLE=t"; }
    // {part} in FILE becomes the part number, giving out_1.csv to out_6.csv, which Joined reads
    // back.
    TProcessResult WritePlan(const std::string& more = kSixParts) {
        return RunQuillon(Source() + ";FILE=" + (dir_ / "out_{part}.csv").string() + ";PLAN=" + plan_.string() + ";" +
                          more);
    }
    // Runs against a plan that is already written: no source items, only PLAN and the part or
    // verify item.
    TProcessResult Plan(const std::string& items) { return RunQuillon("PLAN=" + plan_.string() + ";" + items); }
    std::string Joined(std::size_t parts) {
        std::string all;
        for (std::size_t k = 1; k <= parts; ++k) all += ReadFile(dir_ / ("out_" + std::to_string(k) + ".csv"));
        return all;
    }
    // The reference: the same table exported in one run without a plan.
    std::string Single() {
        const TProcessResult r = RunQuillon(Source() + ";FILE=" + (dir_ / "one.csv").string());
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return ReadFile(dir_ / "one.csv");
    }

    // dir_ is declared first, so it is built before db_ and plan_, whose initializers use it.
    // Moving it below them would build those paths from an object not yet constructed.
    TTempDir dir_;
    std::filesystem::path db_ = dir_ / "plan.db";
    std::filesystem::path plan_ = dir_ / "plan.json";
};

TEST_F(SqlitePlan, PartsRunOneByOneJoinToOneExportAndResume) {
    const TProcessResult written = WritePlan();
    ASSERT_EQ(written.ExitCode, 0) << written.Err;
    EXPECT_NE(written.Out.find("Plan written: 6 part(s)"), std::string::npos) << written.Out;
    // The plan reads nothing: no part's file exists yet.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out_1.csv"));
    for (int k = 1; k <= 6; ++k) {
        // Each part runs as a separate process, with only the plan to tell it what to read.
        const TProcessResult r = Plan("PART=" + std::to_string(k));
        ASSERT_EQ(r.ExitCode, 0) << k << r.Err;
        EXPECT_TRUE(std::filesystem::exists(dir_ / ("out_" + std::to_string(k) + ".csv.receipt.json")));
    }
    EXPECT_EQ(SortedLines(Joined(6)), SortedLines(Single()));
    const TProcessResult verified = Plan("VERIFY=1");
    EXPECT_EQ(verified.ExitCode, 0) << verified.Out;
    // 501 rows is part 6: ids 2500 to 3000.
    EXPECT_NE(verified.Out.find("part 6 (\"" + (dir_ / "out_6.csv").string() + "\"): OK, 501 rows"), std::string::npos)
        << verified.Out;
    // Run again: every part is skipped by its receipt, nothing is read.
    const TProcessResult again = Plan("PART=all");
    EXPECT_EQ(again.ExitCode, 0) << again.Err;
    EXPECT_EQ(CountOf(again.Err, "is complete by its receipt; skipped"), 6U) << again.Err;
    // No part read anything, so no "Completed" line is printed.
    EXPECT_EQ(again.Out.find("Completed"), std::string::npos) << again.Out;
    // A part whose file was lost is the only one redone.
    std::filesystem::remove(dir_ / "out_4.csv");
    const TProcessResult resumed = Plan("PART=all");
    EXPECT_EQ(resumed.ExitCode, 0) << resumed.Err;
    EXPECT_EQ(CountOf(resumed.Err, "skipped"), 5U) << resumed.Err;
    EXPECT_NE(resumed.Err.find("I: part 4 of 6: redone"), std::string::npos) << resumed.Err;
    EXPECT_EQ(CountOf(resumed.Out, "Completed"), 1U) << resumed.Out;
    EXPECT_EQ(SortedLines(Joined(6)), SortedLines(Single()));
}

TEST_F(SqlitePlan, VerifyFindsEveryDifference) {
    ASSERT_EQ(WritePlan().ExitCode, 0);
    ASSERT_EQ(Plan("PART=all").ExitCode, 0);
    const auto receipt = [&](int k) { return dir_ / ("out_" + std::to_string(k) + ".csv.receipt.json"); };
    const auto file = [&](int k) { return dir_ / ("out_" + std::to_string(k) + ".csv"); };
    // The receipt edited by hand: a row count changed.
    std::string text = ReadFile(receipt(2));
    // 11 is the length of "rows": 500. Part 2 (ids 500–999) has exactly 500 rows, so its receipt
    // holds that text.
    text.replace(text.find("\"rows\": 500"), 11, "\"rows\": 400");
    WriteFile(receipt(2), text);
    // The file changed with its size kept, and a file lost.
    std::string data = ReadFile(file(3));
    // Swaps one byte between x and y, keeping the file's length, so only the content hash can
    // catch the change.
    data[10] = data[10] == 'x' ? 'y' : 'x';
    WriteFile(file(3), data);
    // The data file stays while its receipt is removed; the part is reported as missing.
    std::filesystem::remove(receipt(4));
    const TProcessResult r = Plan("VERIFY=1");
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    EXPECT_NE(r.Out.find("out_2.csv\"): differs: "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("was changed after it was written"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("out_3.csv\"): differs: the file's SHA-256 differs"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("out_4.csv\"): missing (no receipt)"), std::string::npos) << r.Out;
    // Parts 1, 5 and 6 remain OK.
    EXPECT_EQ(CountOf(r.Out, ": OK, "), 3U) << r.Out;
    // The run redoes exactly those three, and the plan verifies again.
    const TProcessResult redo = Plan("PART=all");
    EXPECT_EQ(redo.ExitCode, 0) << redo.Err;
    EXPECT_EQ(CountOf(redo.Out, "Completed"), 3U) << redo.Out;
    EXPECT_EQ(Plan("VERIFY=1").ExitCode, 0);
    EXPECT_EQ(SortedLines(Joined(6)), SortedLines(Single()));
}

TEST_F(SqlitePlan, BadInputIsRefusedWithOneLine) {
    ASSERT_EQ(WritePlan().ExitCode, 0);
    const std::string plan = ReadFile(plan_);
    const auto writeAs = [&](const std::string& name, std::string text) {
        WriteFile(dir_ / name, text);
        return (dir_ / name).string();
    };
    std::string edited = plan;
    // 8 is the length of "id < 500". The plan stays valid JSON, so only its checksum can catch the
    // edit. The same holds for the 11 characters of "format": 1 below.
    edited.replace(edited.find("id < 500"), 8, "id < 600");
    std::string otherFormat = plan;
    otherFormat.replace(otherFormat.find("\"format\": 1"), 11, "\"format\": 2");
    const struct {
        std::string argument;
        int exitCode;
        const char* message;
    } cases[] = {
        {"PLAN=" + writeAs("text.json", "not json") + ";PART=1", 2, "is not a plan: it is not a JSON object"},
        {"PLAN=" + writeAs("edited.json", edited) + ";PART=1", 2, "its checksum does not match its content"},
        {"PLAN=" + writeAs("v2.json", otherFormat) + ";PART=1", 2,
         "is a plan of format 2; this quillon reads format 1"},
        {"PLAN=" + (dir_ / "none.json").string() + ";VERIFY=1", 2, "Cannot read the plan"},
        {"PLAN=" + plan_.string() + ";PART=7", 2, "PART=7 is not a part of"},
        {"PLAN=" + plan_.string() + ";PART=0", 2, "PART=0 is not a part of"},
        {"PLAN=" + plan_.string() + ";PART=-1", 2, "expected 1 to 6 or all"},
        {"PLAN=" + plan_.string() + ";PART=1;TABLE=other", 2, "TABLE cannot be given with PART or VERIFY"},
        {"PART=1", 2, "PART needs PLAN=plan.json"},
        {Source() + ";FILE=" + (dir_ / "x.csv").string() + ";PARTS=2;PLAN=" + (dir_ / "p2.json").string(), 2,
         "PLAN needs a FILE with {part}"},
        {Source() + ";FILE=" + (dir_ / "x{part}.csv").string() + ";PLAN=" + (dir_ / "p2.json").string(), 2,
         "PLAN needs PARTS=N"},
    };
    for (const auto& c : cases) {
        const TProcessResult r = RunQuillon(c.argument);
        EXPECT_EQ(r.ExitCode, c.exitCode) << c.argument << "\n" << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.argument << "\n" << r.Err;
        // Every refusal is exactly one line on stderr.
        EXPECT_EQ(CountOf(r.Err, "\n"), 1U) << r.Err;
    }
    // The two refused plan writes leave no p2.json, and none of the runs wrote part 1's file.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "p2.json"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out_1.csv"));
}

// Writing the plan succeeds even though its folder does not exist, since writing a plan reads and
// writes no data. The part then fails with exit code 1, and the folder is not created for it.
TEST_F(SqlitePlan, APartThatCannotWriteLeavesNoReceipt) {
    const auto missing = dir_ / "missing" / "out_{part}.csv";
    ASSERT_EQ(RunQuillon(Source() + ";FILE=" + missing.string() + ";PLAN=" + plan_.string() + ";" + kSixParts).ExitCode,
              0);
    const TProcessResult r = Plan("PART=1");
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("missing"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
    EXPECT_EQ(Plan("VERIFY=1").ExitCode, 1);
}

// The PostgreSQL test server: the plan holds no password, the parts take it from
// QUILLON_PASSWORD; a part killed mid-way is the only one redone.
class PostgresPlan : public testing::Test {
protected:
    // A missing server skips the test, or fails it when CI is set.
    void SetUp() override {
        if (Env("QUILLON_PG_PORT").empty()) {
            if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers";
            GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT); run scripts/test";
        }
        // The process id in the table name keeps test runs that share one server apart.
        table_ = "plan_e2e_" + std::to_string(::getpid());
        Psql("DROP TABLE IF EXISTS " + table_ + "; CREATE TABLE " + table_ + " (id bigint, name text); INSERT INTO " +
             table_ + " SELECT g, 'n ' || g FROM generate_series(1, 6000) g;");
        // Every part run gets env_, so the parts take the password from QUILLON_PASSWORD and never
        // from the plan.
        env_["QUILLON_PASSWORD"] = Env("QUILLON_PG_PASSWORD");
    }
    void TearDown() override {
        // Nothing is dropped when SetUp skipped the test or stopped before naming the table.
        if (!table_.empty() && !IsSkipped()) Psql("DROP TABLE IF EXISTS " + table_ + ";");
    }
    void Psql(const std::string& sql) {
        const TProcessResult r = RunProcess(PsqlArgs(), PsqlEnv(), sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    // No password item here: runs take it from env_.
    std::string Source() const {
        return "KIND=PostgreSQL;Server=" + Env("QUILLON_PG_HOST") + ";Port=" + Env("QUILLON_PG_PORT") +
               ";DataBase=" + Env("QUILLON_PG_DATABASE") + ";USER=" + Env("QUILLON_PG_USER") + ";TABLE=" + table_;
    }
    std::string Joined() {
        std::string all;
        for (int k = 1; k <= 6; ++k) all += ReadFile(dir_ / ("out_" + std::to_string(k) + ".csv"));
        return all;
    }

    TTempDir dir_;
    std::string table_;
    TEnvChanges env_;
    std::filesystem::path plan_ = dir_ / "plan.json";
};

TEST_F(PostgresPlan, AKilledPartIsTheOnlyOneRedone) {
    // Part 3 reads slowly (5 ms a row), so it can be killed while it runs.
    const std::string slow = " and pg_sleep(0.005) is not null";
    // pg_sleep makes the added condition hold for every row, so part 3 keeps its 1000 rows
    // (2001–3000) but takes about 5 s.
    const std::string partitions = "\"PARTITIONS=id <= 1000|id > 1000 and id <= 2000|id > 2000 and id <= 3000" + slow +
                                   "|id > 3000 and id <= 4000|id > 4000 and id <= 5000|id > 5000\"";
    // The password given as an item does not go into the plan.
    const TProcessResult written =
        RunQuillon(Source() + ";PASSWORD=" + Env("QUILLON_PG_PASSWORD") +
                       ";FILE=" + (dir_ / "out_{part}.csv").string() + ";PLAN=" + plan_.string() + ";" + partitions,
                   env_);
    ASSERT_EQ(written.ExitCode, 0) << written.Err;
    // The password given as an item must not appear anywhere in the plan's text.
    EXPECT_EQ(ReadFile(plan_).find(Env("QUILLON_PG_PASSWORD")), std::string::npos);
    // The other five parts finish first, so part 3 is the only part without a receipt.
    for (int k : {1, 2, 4, 5, 6})
        ASSERT_EQ(RunQuillon("PLAN=" + plan_.string() + ";PART=" + std::to_string(k), env_).ExitCode, 0);
    const auto slowFile = dir_ / "out_3.csv";
    {
        // The block bounds the child's lifetime: it is killed and waited for before the checks
        // below.
        TChildProcess child({QuillonBinary().string(), "PLAN=" + plan_.string() + ";PART=3"}, env_);
        // Once its export has begun: its temporary file stands beside its name.
        const auto started = [&] {
            for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
                if (entry.path().filename().string().rfind("out_3.csv.", 0) == 0) return true;
            return false;
        };
        // Checks every 20 ms, up to 1000 times (about 20 s), for a file named out_3.csv. followed
        // by more text. It then waits 300 ms more, so the kill lands while rows are still being
        // read.
        for (int i = 0; i < 1000 && !started(); ++i) ::usleep(20000);
        ::usleep(300000);
        ::kill(child.Pid(), SIGKILL);
        // The child must have ended by this SIGKILL, not by finishing its part first.
        EXPECT_EQ(child.Wait(60).Signal, SIGKILL);
    }
    // The export's file may stand there (taken, still empty); without a receipt it is
    // not a finished part.
    EXPECT_FALSE(std::filesystem::exists(slowFile.string() + ".receipt.json"));
    // VERIFY fails because part 3 has no receipt.
    EXPECT_EQ(RunQuillon("PLAN=" + plan_.string() + ";VERIFY=1").ExitCode, 1);
    const TProcessResult resumed = RunQuillon("PLAN=" + plan_.string() + ";PART=all", env_);
    EXPECT_EQ(resumed.ExitCode, 0) << resumed.Err;
    EXPECT_EQ(CountOf(resumed.Err, "skipped"), 5U) << resumed.Err;
    // 1000 records is part 3 alone. The other five are skipped by their receipts.
    EXPECT_NE(resumed.Out.find("Completed: 1000 records"), std::string::npos) << resumed.Out;
    EXPECT_EQ(CountOf(resumed.Out, "Completed"), 1U) << resumed.Out;
    ASSERT_EQ(RunQuillon(Source() + ";FILE=" + (dir_ / "one.csv").string(), env_).ExitCode, 0);
    EXPECT_EQ(SortedLines(Joined()), SortedLines(ReadFile(dir_ / "one.csv")));
    EXPECT_EQ(RunQuillon("PLAN=" + plan_.string() + ";VERIFY=1").ExitCode, 0);
}

}  // namespace
}  // namespace quillon::e2e

// PARTS on PostgreSQL, natively and through psqlODBC, cut by the program itself: by the
// table's pages or by a key (SPLITBY), the output holds the lines of one read; rows
// changed while the export runs (held up by a slow reader of its output) do not appear;
// a SPLITBY that names no usable column is a usage error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

// The lines after the header, sorted: the parts' lines are the one read's, in another order.
std::vector<std::string> SortedRecords(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!lines.empty()) lines.erase(lines.begin());
    std::sort(lines.begin(), lines.end());
    return lines;
}

class PostgresSplit : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (Env("QUILLON_PG_PORT").empty()) {
            if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_PG_PORT is not set: start scripts/test-servers";
            GTEST_SKIP() << "no PostgreSQL test server (QUILLON_PG_PORT); run scripts/test";
        }
        table_ = "split_e2e_" + std::to_string(::getpid());
        odbc_.AddDataSource("pg", "PostgreSQL Unicode",
                            {{"Servername", Env("QUILLON_PG_HOST")},
                             {"Port", Env("QUILLON_PG_PORT")},
                             {"Database", Env("QUILLON_PG_DATABASE")}});
        // Keys in scattered order, NULL keys, and two runs a trillion apart.
        Psql("DROP TABLE IF EXISTS " + table_ + "; CREATE TABLE " + table_ + " (id bigint, name text); INSERT INTO " +
             table_ +
             " SELECT CASE WHEN g % 101 = 0 THEN NULL WHEN g % 2 = 0 THEN (g::bigint * 7919) % 400009 "
             "ELSE 1000000000000 + g END, 'name ' || g FROM generate_series(1, 300000) g;");
    }
    void TearDown() override {
        if (!table_.empty() && !IsSkipped()) Psql("DROP TABLE IF EXISTS " + table_ + ";");
    }
    void Psql(const std::string& sql) {
        const TProcessResult r = RunProcess(PsqlArgs(), PsqlEnv(), sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    std::string Argument(const std::string& file, const std::string& more) const {
        const std::string source = GetParam() ? "KIND=PostgreSQL;Server=" + Env("QUILLON_PG_HOST") +
                                                    ";Port=" + Env("QUILLON_PG_PORT") +
                                                    ";DataBase=" + Env("QUILLON_PG_DATABASE")
                                              : std::string("DSN=pg");
        return source + ";USER=" + Env("QUILLON_PG_USER") + ";TABLE=" + table_ +
               ";FIELDS=1;ENCODING=UTF8;FILE=" + file + (more.empty() ? "" : ";" + more);
    }
    TEnvChanges Environment() const {
        TEnvChanges env = odbc_.Env();
        env["QUILLON_PASSWORD"] = Env("QUILLON_PG_PASSWORD");
        return env;
    }
    TProcessResult Export(const std::string& file, const std::string& more = {}) {
        return RunQuillon(Argument((dir_ / file).string(), more), Environment());
    }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::string table_;
};

TEST_P(PostgresSplit, PagesAndKeyRangesGiveTheLinesOfOneRead) {
    const TProcessResult single = Export("one.csv");
    ASSERT_EQ(single.ExitCode, 0) << single.Err;
    const std::vector<std::string> one = SortedRecords(ReadFile(dir_ / "one.csv"));
    ASSERT_EQ(one.size(), 300000u);
    for (const char* more : {"PARTS=4", "PARTS=3;SPLITBY=id", "PARTS=8;SPLITBY=ID"}) {
        SCOPED_TRACE(more);
        const TProcessResult parts = Export("parts.csv", more);
        ASSERT_EQ(parts.ExitCode, 0) << parts.Err;
        EXPECT_EQ(SortedRecords(ReadFile(dir_ / "parts.csv")), one);
    }
}

TEST_P(PostgresSplit, ASplitByNoColumnCanTakeIsAUsageError) {
    for (const char* column : {"nope", "name", "id;drop table x"}) {
        SCOPED_TRACE(column);
        const TProcessResult r = Export("bad.csv", std::string("PARTS=2;\"SPLITBY=") + column + "\"");
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        EXPECT_NE(r.Err.find("SPLITBY"), std::string::npos) << r.Err;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.csv"));
    }
}

// The export writes into a pipe whose reader takes a few bytes and waits; meanwhile rows
// are inserted and deleted. The parts read the snapshot of the plan: none of it shows.
TEST_P(PostgresSplit, RowsChangedWhileTheExportRunsDoNotAppear) {
    const TProcessResult single = Export("one.csv");
    ASSERT_EQ(single.ExitCode, 0) << single.Err;
    const std::filesystem::path fifo = dir_ / "out.fifo";
    TEnvChanges env = Environment();
    env["Q_BIN"] = QuillonBinary().string();
    env["Q_ARG"] = Argument(fifo.string(), "PARTS=4");
    env["Q_DIR"] = dir_.Path().string();
    const std::string script =
        "mkfifo \"$Q_DIR/out.fifo\"\n"
        "\"$Q_BIN\" \"$Q_ARG\" >\"$Q_DIR/stdout\" 2>\"$Q_DIR/stderr\" & pid=$!\n"
        "exec 3<\"$Q_DIR/out.fifo\"\n"
        "dd bs=100 count=1 <&3 >\"$Q_DIR/data\" 2>/dev/null\n"
        "touch \"$Q_DIR/paused\"\n"
        "while [ ! -e \"$Q_DIR/go\" ]; do sleep 0.05; done\n"
        "cat <&3 >>\"$Q_DIR/data\"\n"
        "wait $pid\n";
    TProcessResult run;
    std::thread exporter([&] { run = RunProcess({"/bin/bash", "-c", script}, env); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(dir_ / "paused") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Psql("INSERT INTO " + table_ + " SELECT g, 'new ' || g FROM generate_series(1, 1000) g; DELETE FROM " + table_ +
         " WHERE id < 100000;");
    std::ofstream(dir_ / "go").put('\n');
    exporter.join();
    ASSERT_EQ(run.ExitCode, 0) << run.Err << ReadFile(dir_ / "stderr");
    EXPECT_EQ(SortedRecords(ReadFile(dir_ / "data")), SortedRecords(ReadFile(dir_ / "one.csv")))
        << ReadFile(dir_ / "stderr");
}

INSTANTIATE_TEST_SUITE_P(Paths, PostgresSplit, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Native" : "Odbc"; });

}  // namespace
}  // namespace quillon::e2e

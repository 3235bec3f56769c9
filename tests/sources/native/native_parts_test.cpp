// Tables read in parts through the native clients: the plan a source makes, each part
// read by a reader of its own with its predicate and the snapshot to join; together the
// parts hold every row once, and on PostgreSQL they read the table as it was when the
// plan was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "model/source_kind_ids.h"
#include "tests/sources/native/native_test_support.h"

namespace quillon {
namespace {

struct TKindCase {
    const char* Name;
    TDataSourceType Kind;
};

class NativeParts : public testing::TestWithParam<TKindCase> {
protected:
    void SetUp() override {
        const test::TTestDataSource& source = Source();
        if (!source.Available) GTEST_SKIP() << source.Missing;
    }
    static const test::TTestDataSource& Source() {
        switch (GetParam().Kind) {
            case dsPostgreSQL:
                return test::OdbcTestEnv().Postgres;
            case dsMySql:
                return test::OdbcTestEnv().MariaDb;
            default:
                return test::OdbcTestEnv().Sqlite;
        }
    }
    static TReaderConnection Connection(const std::string& table) {
        switch (GetParam().Kind) {
            case dsPostgreSQL:
                return test::ServerConnection(dsPostgreSQL, "QUILLON_PG", table);
            case dsMySql:
                return test::ServerConnection(dsMySql, "QUILLON_MARIADB", table);
            default: {
                TReaderConnection c;
                c.ConnectionType = dsSqLite;
                c.DataBase = test::OdbcTestEnv().SqliteDatabase;
                c.IsTable = true;
                c.Tables = table;
                c.ReadAllData = true;
                c.ReadAllTables = true;
                return c;
            }
        }
    }
    static void Exec(const std::vector<std::string>& statements) { test::ExecDirect(Source(), statements); }

    // The plan of the source, with the lines it logged.
    static std::optional<TPartPlan> Plan(const TPartRequest& request, std::string* log = nullptr) {
        test::RegisterNativeSources();
        std::unique_ptr<TSource> source = RegisteredSource(GetParam().Kind)();
        TDataReader reader;
        TReaderConnection c = Connection(request.Table);
        c.Table = request.Table;
        reader.setConnection(c);
        reader.setOnWriteToLog([log](const std::string& status, const std::string& message) {
            if (log != nullptr) *log += status + ": " + message + "\n";
        });
        TSourceContext context(reader);
        std::optional<TPartPlan> plan = source->PlanParts(context, request);
        source->Close();
        return plan;
    }

    // The first column of every row of each part, read by a reader of its own.
    static std::vector<std::vector<std::string>> ReadParts(const std::string& table, const TPartPlan& plan) {
        std::vector<std::vector<std::string>> parts;
        for (const std::string& predicate : plan.Predicates) {
            TReaderConnection c = Connection(table);
            c.Part.Predicate = predicate;
            c.Part.Snapshot = plan.Snapshot;
            const test::TReadResult r = test::ReadNative(c);
            EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
            std::vector<std::string>& ids = parts.emplace_back();
            for (const auto& row : r.Rows) ids.push_back(row[0]);
        }
        return parts;
    }

    static std::vector<int> Sorted(const std::vector<std::vector<std::string>>& parts) {
        std::vector<int> ids;
        for (const auto& part : parts)
            for (const std::string& id : part) ids.push_back(std::stoi(id));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static void MakeTable(const std::string& name, int rows) {
        std::vector<int> ids(static_cast<std::size_t>(rows));
        std::iota(ids.begin(), ids.end(), 0);
        std::shuffle(ids.begin(), ids.end(), std::mt19937(3));
        std::string insert = "insert into " + name + " values ";
        for (std::size_t i = 0; i < ids.size(); ++i)
            insert += std::string(i > 0 ? "," : "") + "(" + std::to_string(ids[i]) + ", " +
                      std::to_string(static_cast<long long>(ids[i]) * 1'000'000'000'000LL) + ")";
        Exec({"drop table if exists " + name, "create table " + name + " (id integer, k bigint primary key)", insert});
    }
};

TEST_P(NativeParts, PartsHoldEveryRowOnce) {
    MakeTable("parts_rows", 1000);
    TPartRequest request;
    request.Parts = 4;
    request.Table = "parts_rows";
    std::string log;
    const std::optional<TPartPlan> plan = Plan(request, &log);
    ASSERT_TRUE(plan) << log;
    EXPECT_EQ(plan->Predicates.size(), 4u) << plan->SplitLine;
    EXPECT_FALSE(plan->SplitLine.empty());
    EXPECT_TRUE(plan->Warnings.empty());
    EXPECT_FALSE(plan->Snapshot.empty());
    const auto parts = ReadParts("parts_rows", *plan);
    std::vector<int> expected(1000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(Sorted(parts), expected);
    for (const auto& part : parts) EXPECT_GE(part.size(), 125u) << plan->SplitLine;

    // The user's own predicates are the parts as given, in the snapshot as well.
    request.Partitions = {"id < 10", "id >= 10"};
    const std::optional<TPartPlan> given = Plan(request);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->Predicates, request.Partitions);
    EXPECT_EQ(Sorted(ReadParts("parts_rows", *given)), expected);
}

TEST_P(NativeParts, ABadSplitByIsARequestError) {
    MakeTable("parts_bad", 3);
    TPartRequest request;
    request.Table = "parts_bad";
    for (const char* column : {"nope", "id)--"}) {
        request.SplitColumn = column;
        EXPECT_THROW(Plan(request), TPartRequestError) << column;
    }
    // A table without a key of its own: no plan, and the log says why (PostgreSQL cuts
    // by pages and needs none).
    Exec({"drop table if exists parts_nokey", "create table parts_nokey (v varchar(5))"});
    request.Table = "parts_nokey";
    request.SplitColumn.clear();
    std::string log;
    const std::optional<TPartPlan> plan = Plan(request, &log);
    EXPECT_EQ(plan.has_value(), GetParam().Kind == dsPostgreSQL) << log;
    if (!plan) {
        EXPECT_NE(log.find("no primary key"), std::string::npos) << log;
    }
}

// PostgreSQL: rows inserted and deleted after the plan are not seen by any part, by
// pages or by key.
TEST_P(NativeParts, PartsReadThePlansSnapshot) {
    if (GetParam().Kind != dsPostgreSQL) GTEST_SKIP() << "the writes would wait for the parts";
    for (const char* splitBy : {"", "k"}) {
        SCOPED_TRACE(splitBy);
        MakeTable("parts_snap", 200);
        TPartRequest request;
        request.Parts = 3;
        request.Table = "parts_snap";
        request.SplitColumn = splitBy;
        const std::optional<TPartPlan> plan = Plan(request);
        ASSERT_TRUE(plan);
        Exec({"insert into parts_snap values (500, 5)", "delete from parts_snap where id < 50"});
        std::vector<int> expected(200);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(Sorted(ReadParts("parts_snap", *plan)), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NativeParts,
                         testing::Values(TKindCase{"PostgreSQL", dsPostgreSQL}, TKindCase{"MariaDB", dsMySql},
                                         TKindCase{"SQLite", dsSqLite}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quillon

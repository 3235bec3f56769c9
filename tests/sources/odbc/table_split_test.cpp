// The split of a table into parts, planned on PostgreSQL, MariaDB and SQLite through
// their ODBC drivers: the parts' predicates together select every row once, also for
// keys inserted out of order, NULL keys, keys with huge gaps, an empty table, one row
// and fewer rows than parts; a sparse key still gives balanced parts; a bad SPLITBY is
// refused with the setting named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>

#include "model/source_kind_ids.h"
#include "odbc/odbc_library.h"
#include "reader/source_context.h"
#include "sources/odbc/odbc_part_plan.h"
#include "sources/odbc/odbc_split_queries.h"
#include "tests/odbc/odbc_test_env.h"
#include "tests/sources/odbc/odbc_read_helper.h"

namespace quillon {
namespace {

// One database the split tests run on; KeyType is the key column type used in the tables made
// here.
struct TDatabase {
    const char* Name;
    TDataSourceType Kind;
    // A function rather than a reference, so the environment is looked up when a test runs and not
    // when the parameter list is built.
    const test::TTestDataSource& (*Source)();
    const char* KeyType;  // of the tables made here
};

const test::TTestDataSource& Postgres() {
    return test::OdbcTestEnv().Postgres;
}
const test::TTestDataSource& MariaDb() {
    return test::OdbcTestEnv().MariaDb;
}
const test::TTestDataSource& Sqlite() {
    return test::OdbcTestEnv().Sqlite;
}

class TableSplit : public testing::TestWithParam<TDatabase> {
protected:
    // Unavailable databases are skipped; FConnection is used both to plan the splits and to run
    // each part's query.
    void SetUp() override {
        const test::TTestDataSource& source = GetParam().Source();
        if (!source.Available) GTEST_SKIP() << source.Missing;
        std::string error;
        ASSERT_TRUE(EnsureOdbcLoaded(error)) << error;
        FConnection.Open(source.Dsn, source.UserName, source.Password);
    }
    void Exec(const std::vector<std::string>& statements) { test::ExecDirect(GetParam().Source(), statements); }

    // A table of `keys` (nullopt: a NULL key) in the order given, each row's id beside.
    void MakeTable(const std::string& name, const std::vector<std::optional<std::int64_t>>& keys) {
        // A primary key by default, replaced by a plain key column when any key is NULL, since a
        // primary key column cannot hold NULL.
        std::vector<std::string> statements = {
            "drop table if exists " + name,
            "create table " + name + " (k " + GetParam().KeyType + " primary key, id integer, v varchar(20))"};
        if (std::count(keys.begin(), keys.end(), std::nullopt) > 0)
            statements[1] = "create table " + name + " (k " + GetParam().KeyType + ", id integer, v varchar(20))";
        // At most 500 rows per insert statement, so 2000 keys take four inserts; the id of each
        // row is its position j in keys, so the ids run 0..n-1.
        for (std::size_t i = 0; i < keys.size(); i += 500) {
            std::string insert = "insert into " + name + " values ";
            for (std::size_t j = i; j < std::min(keys.size(), i + 500); ++j)
                insert += std::string(j > i ? "," : "") + "(" + (keys[j] ? std::to_string(*keys[j]) : "null") + "," +
                          std::to_string(j) + ",'x')";
            statements.push_back(insert);
        }
        Exec(statements);
    }

    // The ids each predicate selects.
    std::vector<std::vector<std::string>> PartIds(const std::string& table, const TTableSplit& split) {
        // An empty predicate selects the whole table, with no where clause.
        TOdbcSplitQueries queries(FConnection);
        std::vector<std::vector<std::string>> parts;
        for (const std::string& predicate : split.Predicates) {
            std::vector<std::string>& ids = parts.emplace_back();
            for (const auto& row :
                 queries.Query("select id from " + table + (predicate.empty() ? "" : " where " + predicate)))
                ids.push_back(*row[0]);
        }
        return parts;
    }

    // Every id 0..rows-1 in exactly one part.
    static void ExpectEveryRowOnce(const std::vector<std::vector<std::string>>& parts, std::size_t rows) {
        std::vector<int> seen;
        for (const auto& part : parts)
            for (const std::string& id : part) seen.push_back(std::stoi(id));
        std::sort(seen.begin(), seen.end());
        std::vector<int> expected(rows);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(seen, expected);
    }

    TTableSplit Split(const std::string& table, const std::string& splitBy, int parts) {
        TOdbcSplitQueries queries(FConnection);
        return SplitTable(GetParam().Kind, table, splitBy, parts, queries);
    }

    TOdbcConnection FConnection;
};

TEST_P(TableSplit, PartsHoldEveryRowOnce) {
    // A fixed seed, so the shuffles and the tables are the same on every run.
    std::mt19937 random(7);
    std::vector<std::optional<std::int64_t>> shuffled(2000);
    // Keys -100, -97, ..., 5897, each used once.
    for (std::size_t i = 0; i < shuffled.size(); ++i) shuffled[i] = static_cast<std::int64_t>(i) * 3 - 100;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::vector<std::optional<std::int64_t>> withNulls = shuffled;
    // Indices 0, 7, ..., 1995 are set to NULL: 286 of the 2000 keys.
    for (std::size_t i = 0; i < withNulls.size(); i += 7) withNulls[i] = std::nullopt;
    // Two dense runs a trillion apart: equal widths would put every row in the first
    // and last part.
    std::vector<std::optional<std::int64_t>> sparse;
    // i % 3 sends the keys to three runs of 500 each, near 0, 10^12 and 2 * 10^12.
    for (std::int64_t i = 0; i < 1500; ++i) sparse.push_back(i % 3 * 1'000'000'000'000 + i);
    std::shuffle(sparse.begin(), sparse.end(), random);
    const struct {
        const char* What;
        std::vector<std::optional<std::int64_t>> Keys;
        int Parts;
        bool Balanced;
    } cases[] = {
        {"keys in random order", shuffled, 4, true},
        {"NULL keys", withNulls, 3, false},
        {"gaps of 10^12", sparse, 5, true},
        {"empty table", {}, 4, false},
        {"one row", {{42}}, 4, false},
        {"fewer rows than parts", {{5}, {1}, {3}}, 8, false},
    };
    // Each case rebuilds split_rows before planning its split.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        MakeTable("split_rows", c.Keys);
        const TTableSplit split = Split("split_rows", "k", c.Parts);
        // Every case, even the empty table, must give at least one predicate.
        ASSERT_FALSE(split.Predicates.empty()) << split.Reason;
        EXPECT_LE(split.Predicates.size(), static_cast<std::size_t>(c.Parts));
        const auto parts = PartIds("split_rows", split);
        ExpectEveryRowOnce(parts, c.Keys.size());
        if (!c.Balanced) continue;
        EXPECT_EQ(split.Predicates.size(), static_cast<std::size_t>(c.Parts)) << split.Description;
        // A balanced part must hold between half and twice the even share: 2000 rows in 4 parts
        // gives 250 to 1000, and 1500 rows in 5 parts gives 150 to 600.
        const std::size_t even = c.Keys.size() / static_cast<std::size_t>(c.Parts);
        for (const auto& part : parts) {
            EXPECT_GE(part.size(), even / 2) << split.Description;
            EXPECT_LE(part.size(), even * 2) << split.Description;
        }
    }
}

// The primary key is the key when SPLITBY names none; PostgreSQL cuts by pages first.
TEST_P(TableSplit, ChoosesByItselfAndSaysHow) {
    std::vector<std::optional<std::int64_t>> keys;
    // Keys 0, 7, ..., 20993: 3000 rows.
    for (std::int64_t i = 0; i < 3000; ++i) keys.push_back(i * 7);
    MakeTable("split_auto", keys);
    // ANALYZE gives PostgreSQL the statistics its page cut and its key histogram use.
    if (GetParam().Kind == dsPostgreSQL) Exec({"analyze split_auto"});
    const TTableSplit split = Split("split_auto", "", 4);
    ASSERT_EQ(split.Predicates.size(), 4u) << split.Reason;
    EXPECT_NE(split.Description.find(GetParam().Kind == dsPostgreSQL ? "pages" : "ranges of k"), std::string::npos)
        << split.Description;
    const auto parts = PartIds("split_auto", split);
    ExpectEveryRowOnce(parts, keys.size());
    // Each of the 4 parts must hold at least 375 rows, half the even share of 750.
    for (const auto& part : parts) EXPECT_GE(part.size(), 3000u / 8) << split.Description;

    if (GetParam().Kind == dsPostgreSQL) {
        // The histogram after ANALYZE gives the bounds of a key split.
        const TTableSplit byKey = Split("split_auto", "K", 4);
        EXPECT_NE(byKey.Description.find("statistics"), std::string::npos) << byKey.Description;
        ExpectEveryRowOnce(PartIds("split_auto", byKey), keys.size());
    }

    // A table without a primary key: the other databases must refuse to split and give the reason,
    // while PostgreSQL, which cuts by pages, is not checked here.
    Exec({"drop table if exists split_nokey", "create table split_nokey (v varchar(10))"});
    const TTableSplit none = Split("split_nokey", "", 4);
    if (GetParam().Kind != dsPostgreSQL) {
        EXPECT_TRUE(none.Predicates.empty());
        EXPECT_NE(none.Reason.find("no primary key"), std::string::npos) << none.Reason;
    }
}

// Bounds of a date/time key keep their fractions of a second, so rows a microsecond
// apart land in the parts they belong to.
TEST_P(TableSplit, DateTimeKeysSplitAtTheirOwnValues) {
    const char* type = GetParam().Kind == dsPostgreSQL ? "timestamp(6)"
                       : GetParam().Kind == dsMySql    ? "datetime(6)"
                                                       : "timestamp";
    std::vector<std::string> statements = {"drop table if exists split_times",
                                           std::string("create table split_times (t ") + type + ", id integer)"};
    std::string insert = "insert into split_times values ";
    for (int i = 0; i < 400; ++i) {
        char stamp[40];
        // Years 2010 to 2029 in turn, with i as the microseconds: i = 25 gives '2015-03-01
        // 10:00:00.000025'.
        std::snprintf(stamp, sizeof stamp, "'20%02d-03-01 10:00:00.%06d'", 10 + i % 20, i);
        insert += std::string(i > 0 ? "," : "") + "(" + stamp + "," + std::to_string(i) + ")";
    }
    // One NULL key with id 400, so the parts must cover 401 rows.
    statements.push_back(insert + ",(null,400)");
    Exec(statements);
    const TTableSplit split = Split("split_times", "t", 4);
    ASSERT_EQ(split.Predicates.size(), 4u) << split.Reason;
    ExpectEveryRowOnce(PartIds("split_times", split), 401);
}

TEST_P(TableSplit, RefusesASplitByNoColumnCanTake) {
    MakeTable("split_bad", {{1}, {2}});
    // A column that does not exist, the text column v, and a name carrying a second statement;
    // each must throw TSplitSettingError with a message that starts with "SPLITBY: ".
    for (const char* column : {"missing", "v", "k; drop table split_bad"}) {
        SCOPED_TRACE(column);
        try {
            Split("split_bad", column, 2);
            ADD_FAILURE() << "no error";
        } catch (const TSplitSettingError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("SPLITBY: ", 0), 0u) << e.what();
        }
    }
    // Both rows are still there after the three refusals; a split with one empty predicate reads
    // the whole table.
    EXPECT_EQ(PartIds("split_bad", TTableSplit{{""}, "", "", false})[0].size(), 2u);
}

// Each instance is named after its database, e.g. TableSplit.PartsHoldEveryRowOnce/SQLite.
INSTANTIATE_TEST_SUITE_P(Databases, TableSplit,
                         testing::Values(TDatabase{"PostgreSQL", dsPostgreSQL, Postgres, "bigint"},
                                         TDatabase{"MariaDB", dsMySql, MariaDb, "bigint"},
                                         TDatabase{"SQLite", dsSqLite, Sqlite, "integer"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A part that joined the planning connection's snapshot reads the table as it was
// then: rows inserted and deleted afterwards are not seen.
TEST(TableSnapshot, PartsThroughOdbcReadThePlanningSnapshot) {
    for (const test::TTestDataSource* source : {&test::OdbcTestEnv().Postgres, &test::OdbcTestEnv().MariaDb}) {
        if (!source->Available) continue;
        SCOPED_TRACE(source->Dsn);
        std::string error;
        ASSERT_TRUE(EnsureOdbcLoaded(error)) << error;
        test::ExecDirect(*source, {"drop table if exists split_snap", "create table split_snap (k integer)",
                                   "insert into split_snap values (1), (2), (3)"});
        TOdbcConnection planning;
        TOdbcConnection part;
        planning.Open(source->Dsn, source->UserName, source->Password);
        part.Open(source->Dsn, source->UserName, source->Password);
        TPartRequest request;
        request.Table = "split_snap";
        request.SplitColumn = "k";
        // Three rows split by k are expected to give two predicates and no warnings.
        TOdbcPartPlan plan = PlanOdbcParts(planning, request);
        EXPECT_EQ(plan.Split.Predicates.size(), 2u) << plan.Split.Reason;
        EXPECT_TRUE(plan.Warnings.empty());
        // The part joins the snapshot while the plan still holds it; Release comes only
        // afterwards.
        JoinOdbcSnapshot(part, plan.Snapshot);
        plan.Release();
        TOdbcSplitQueries partQueries(part);
        // These changes are made after the snapshot is taken, so the part must still see 1, 2 and
        // 3.
        test::ExecDirect(*source, {"insert into split_snap values (4)", "delete from split_snap where k = 1"});
        const auto rows = partQueries.Query("select k from split_snap order by k");
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(*rows[0][0], "1");
        EXPECT_EQ(*rows[2][0], "3");
    }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The ODBC source's plan, each part read by a reader of its own: every row once, and on
// PostgreSQL the rows inserted and deleted after the plan are seen by no part.
TEST(OdbcParts, PartsOfTheSourceReadThePlansSnapshot) {
    for (const test::TTestDataSource* source :
         {&test::OdbcTestEnv().Postgres, &test::OdbcTestEnv().MariaDb, &test::OdbcTestEnv().Sqlite}) {
        if (!source->Available) continue;
        SCOPED_TRACE(source->Dsn);
        const bool postgres = source == &test::OdbcTestEnv().Postgres;
        std::string insert = "insert into parts_odbc values ";
        // 7 and 300 share no factor, so i * 7 % 300 gives each id 0..299 exactly once, in
        // scrambled order.
        for (int i = 0; i < 300; ++i) insert += std::string(i > 0 ? "," : "") + "(" + std::to_string(i * 7 % 300) + ")";
        test::ExecDirect(
            *source, {"drop table if exists parts_odbc", "create table parts_odbc (id integer primary key)", insert});
        test::RegisterOdbcSource();
        std::unique_ptr<TSource> odbc = RegisteredSource(dsODBC)();
        TDataReader reader;
        reader.setConnection(test::OdbcConnection(*source, "parts_odbc"));
        // The context wraps this reader, whose connection names the table the plan is made for.
        TSourceContext context(reader);
        TPartRequest request;
        request.Parts = 3;
        request.Table = "parts_odbc";
        std::optional<TPartPlan> plan = odbc->PlanParts(context, request);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->Predicates.size(), 3u) << plan->SplitLine;
        // Only on PostgreSQL: the inserted 1000 and the deleted ids 0..29 must stay invisible to
        // every part, so the ids read are still 0..299.
        if (postgres)
            test::ExecDirect(*source, {"insert into parts_odbc values (1000)", "delete from parts_odbc where id < 30"});
        std::vector<int> ids;
        for (const std::string& predicate : plan->Predicates) {
            TReaderConnection c = test::OdbcConnection(*source, "parts_odbc");
            c.Part.Predicate = predicate;
            // Every part carries the plan's snapshot, so the parts read the table as it was when
            // planned.
            c.Part.Snapshot = plan->Snapshot;
            const test::TReadResult r = test::ReadWith(c);
            EXPECT_FALSE(r.Logged("Error", "")) << r.LogText();
            for (const auto& row : r.Rows) ids.push_back(std::stoi(row[0]));
        }
        // The plan is released only after every part has been read.
        plan.reset();
        std::sort(ids.begin(), ids.end());
        std::vector<int> expected(300);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(ids, expected);
    }
}

}  // namespace
}  // namespace quillon

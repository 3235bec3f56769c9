// Several ODBC table clients, each on a connection of its own, reading parts of one
// table through the read plan with a predicate: what the parallel export builds on.
#include "sources/odbc/odbc_table_client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/odbc/odbc_source.h"
#include "tests/odbc/odbc_test_env.h"

namespace quillon {
namespace {

// Two clients, each with its own TOdbcConnection, split the 1000 ids into 300 and 700 with a
// predicate, and together they must deliver every id exactly once.
TEST(OdbcTableClient, PartsOfATableOnTheirOwnConnectionsAreCountedAndReadWhole) {
    const auto& env = test::OdbcTestEnv();
    for (const test::TTestDataSource* source : {&env.Sqlite, &env.Postgres}) {
        // Only SQLite and PostgreSQL are tried, and each is skipped when not available on the
        // machine.
        if (!source->Available) continue;
        test::ExecDirect(*source, {"drop table if exists parts", "create table parts (id integer)",
                                   "insert into parts select x from (with recursive c(x) as (select 1 union all "
                                   "select x + 1 from c where x < 1000) select x from c) n"});
        TReaderConnection c;
        c.ConnectionType = dsODBC;
        c.Server = source->Dsn;
        c.UserName = source->UserName;
        c.Password = source->Password;
        c.IsTable = true;
        c.Table = "parts";
        c.ReadAllData = true;
        TDataReader reader;
        reader.setConnection(c);
        reader.CountNumberOfRecords = true;
        std::vector<int> ids;
        std::vector<std::string> log;
        reader.setOnSetData([&ids](const TTrValues& values) { ids.push_back(std::stoi(values.at(0).StrValue)); });
        reader.setOnWriteToLog([&log](const std::string& s, const std::string& m) { log.push_back(s + ": " + m); });
        // The context ties the reader to the table reads, so records and log lines from both
        // clients land in the reader's callbacks.
        TSourceContext context(reader);

        const TOdbcTarget target{c.Server, c.UserName, c.Password, false};
        TOdbcConnection first, second;
        // Each client asks the lambda for its target when it connects; both share the same one.
        TOdbcTableClient low(first, [&target] { return target; });
        TOdbcTableClient high(second, [&target] { return target; });
        ReadTable(context, low, "id <= 300");
        ReadTable(context, high, "id > 300");
        // ReadTable leaves the connections open, since the caller owns them.
        EXPECT_TRUE(first.IsOpen() && second.IsOpen());

        std::sort(ids.begin(), ids.end());
        ASSERT_EQ(ids.size(), 1000u) << source->Dsn;
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(ids[static_cast<std::size_t>(i)], i + 1);
        // Counting uses the predicate, so each part reports its own count, 300 and 700, rather
        // than the table's 1000.
        for (const char* line :
             {"Information: Data Source has: 300 Record(s)", "Information: Data Source has: 700 Record(s)"})
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
        for (const std::string& line : log) EXPECT_NE(line.rfind("Error", 0), 0u) << line;
    }
}

// A failure keeps the driver manager's SQLSTATE beside the text that shows it.
TEST(OdbcTableClient, FailuresCarryTheirSqlState) {
    // The shared test environment is called for its setup only; none of its sources is used.
    test::OdbcTestEnv();
    TDataReader reader;
    TReaderConnection c;
    c.ConnectionType = dsODBC;
    c.Server = "no_such_dsn_anywhere";
    reader.setConnection(c);
    TSourceContext context(reader);
    try {
        // Connecting to a missing DSN must throw TTableError, and reaching the next line counts as
        // a failure.
        MakeOdbcSource()->TestConnection(context);
        ADD_FAILURE() << "connected to a missing data source";
    } catch (const TTableError& e) {
        // The SQLSTATE is kept as a separate field and also shown in the message text.
        EXPECT_EQ(e.SqlState(), "IM002");
        EXPECT_NE(std::string(e.what()).find("IM002"), std::string::npos) << e.what();
    }
}

// A statement the database refuses reaches the plan with the driver's SQLSTATE and
// native code beside the line, for each driver.
TEST(OdbcTableClient, ARefusedStatementReachesThePlanWithItsSqlState) {
    const auto& env = test::OdbcTestEnv();
    struct TCase {
        const test::TTestDataSource* Source;
        const char* SqlState;  // empty: any state the driver chooses, but one
        long NativeCode;       // 0: any
    };
    // PostgreSQL and MariaDB get the standard codes each one uses for a missing table; SQLite only
    // has to give some five-character state.
    for (const TCase& c :
         {TCase{&env.Sqlite, "", 0}, TCase{&env.Postgres, "42P01", 0}, TCase{&env.MariaDb, "42S02", 1146}}) {
        if (!c.Source->Available) continue;
        SCOPED_TRACE(c.Source->Dsn);
        TDataReader reader;
        TReaderConnection connection;
        connection.ConnectionType = dsODBC;
        connection.Server = c.Source->Dsn;
        reader.setConnection(connection);
        TSourceContext context(reader);
        TOdbcConnection odbc;
        const TOdbcTarget target{c.Source->Dsn, c.Source->UserName, c.Source->Password, false};
        TOdbcTableClient client(odbc, [&target] { return target; });
        // Connect must come before Open, and Close ends the read once the catch block is done,
        // whether or not Open threw.
        TTableRead read(context, client);
        client.Connect(read);
        std::vector<TTableColumn> columns;
        const std::string statement = "select * from quillon_no_such_table";
        try {
            client.Open(statement, columns, read);
            ADD_FAILURE() << "a missing table was read";
        } catch (const TTableError& e) {
            const std::string line = e.what();
            EXPECT_EQ(line.rfind("SQLExecDirect(FHSMT,PChar ('" + statement + "'), SQL_NTS) Failed: ", 0), 0u) << line;
            EXPECT_EQ(e.SqlState().size(), 5u) << line;
            if (*c.SqlState != '\0') {
                EXPECT_EQ(e.SqlState(), c.SqlState) << line;
            }
            if (c.NativeCode != 0) {
                EXPECT_EQ(e.NativeCode(), c.NativeCode) << line;
            }
            // The state is printed between spaces inside the line, so a reader of the log finds
            // the same code that SqlState returns.
            EXPECT_NE(line.find(" " + e.SqlState() + " "), std::string::npos) << line;
        }
        client.Close(read);
    }
}

}  // namespace
}  // namespace quillon

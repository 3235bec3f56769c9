// Split questions and snapshot statements on an ODBC connection.
#include "sources/odbc/odbc_split_queries.h"

#include "odbc/odbc_statement.h"
#include "sources/odbc/odbc_table_client.h"

namespace quillon {

// Runs the statement and returns every row as text, with a database null as an empty optional;
// after an ODBC failure the statement is closed and the failure is rethrown as a table line error.
std::vector<TSplitQueries::TRow> TOdbcSplitQueries::Query(const std::string& statement) {
    std::vector<TRow> rows;
    TOdbcStatement st;
    TODBCFieldDescs descs;
    try {
        OpenOdbcStatement(st, FConnection, statement, descs, false);
        // One record buffer, sized to the result's columns, is reused by every fetch, and each row
        // copies its values out of it.
        TTrValues record(descs.size());
        TOdbcError warning;
        for (;;) {
            const TOdbcFetch result = FetchNextRow(st, descs, &record, warning);
            if (result == TOdbcFetch::End) break;
            // A value cut short would answer the split's question wrongly, so the query fails
            // instead of returning it; the message quotes the statement.
            if (result == TOdbcFetch::Truncated) throw TTableLineError("A value of \"" + statement + "\" is cut short");
            TRow& row = rows.emplace_back();
            for (const TTrValue& value : record)
                row.push_back(value.ValueIsNull ? std::nullopt : std::optional<std::string>(value.StrValue));
        }
    } catch (const TOdbcFailure& failure) {
        CloseOdbcStatement(st);
        throw OdbcFailure(failure);
    }
    CloseOdbcStatement(st);
    return rows;
}

// Statements run in the given order, and the first failure stops the rest, carrying its
// diagnostics.
void ExecuteOdbcStatements(TOdbcConnection& connection, const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
        try {
            ExecuteOdbcCommand(connection, statement);
        } catch (const TOdbcFailure& failure) {
            throw OdbcFailure(failure);
        }
    }
}

}  // namespace quillon

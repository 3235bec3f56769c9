// The one read plan of the database clients.
#include "reader/source_context.h"
#include "reader/table_client.h"

namespace quillon {

TTableRead::TTableRead(TSourceContext& context, TTableClient& client) : FContext(context), FClient(client) {
    const TReaderConnection& c = context.Connection();
    FSource = c.IsTable ? c.Table : c.SelectStatement;
}

void TTableRead::Log(TLogLevel level, const std::string& text) {
    FContext.Log(level, text);
}

std::int64_t TTableRead::RecordNo() const {
    return FContext.RecordNo();
}

void TTableRead::SettleCount() {
    if (!FCountPending) return;
    FCountPending = false;
    const std::optional<std::int64_t> count = FClient.TakeCount(*this);
    FContext.SetTotal(count ? *count : 0, true);
    if (count) FContext.LogRecordCount(*count);
}

bool TTableRead::Begin(std::vector<TTableColumn>& columns, const std::string& predicate) {
    try {
        FClient.Connect(*this);
    } catch (const TTableLineError& e) {
        Log(TLogLevel::Error, e.what());
        return false;
    } catch (const std::exception& e) {
        Log(TLogLevel::Error, std::string("Could not connect: ") + e.what());
        return false;
    }
    FContext.SetTotal(0, true);
    // The count runs beside the select where the client can, and is applied before the
    // last record goes out, so that record is still flagged last.
    if (FContext.CountRecords()) {
        FCountPending = true;
        // One part of a table read in parts may count the whole table for all of them.
        const bool wholeTable = predicate.empty() || FContext.Connection().Part.CountsWholeTable;
        FCountsWholeTable = wholeTable && FContext.Connection().IsTable;
        const TReaderConnection& c = FContext.Connection();
        // A table's part is counted on the table itself: its predicate may name what only
        // the table has (PostgreSQL's ctid).
        const std::string count =
            wholeTable  ? FContext.CountStatement()
            : c.IsTable ? "select count(*) from " + c.Table + " where " + predicate
                        : "select count(*) from (" + FContext.SelectStatement() + ") quillon_part where " + predicate;
        FClient.StartCount(count, *this);
    }
    try {
        const std::string select = FContext.SelectStatement();
        FClient.Open(FContext.Connection().IsTable && !predicate.empty() ? select + " where " + predicate
                                                                         : WithPredicate(select, predicate),
                     columns, *this);
    } catch (const std::exception& e) {
        SettleCount();
        Log(TLogLevel::Error, e.what());
        FClient.Close(*this);
        return false;
    }
    return true;
}

bool TTableRead::NextRow(TTrValues& record, const std::vector<TTableColumn>& columns) {
    try {
        return FClient.Next(record, *this);
    } catch (const TTableLineError& e) {
        SettleCount();
        Log(TLogLevel::Error, e.what());
    } catch (const TTableValueError& e) {
        SettleCount();
        const std::size_t column = e.Column();
        const std::string name = column < columns.size() ? columns[column].Name : std::to_string(column + 1);
        Log(TLogLevel::Error, "Reading " + FSource + " failed at record " + std::to_string(RecordNo() + 1) +
                                  ", column " + name + ": " + e.what());
    } catch (const std::exception& e) {
        SettleCount();
        Log(TLogLevel::Error,
            "Reading " + FSource + " failed after " + std::to_string(RecordNo()) + " record(s): " + e.what());
    }
    return false;
}

void TTableRead::Loop(const std::vector<TTableColumn>& columns) {
    TTrValues& record = FContext.Record();
    // Only the client's failures become lines here: a failed write of the output leaves
    // through Deliver and ends the whole read.
    while (!FContext.Cancelled() && NextRow(record, columns)) {
        if (FCountPending && !FClient.RowsAhead()) SettleCount();
        FContext.SetPosition(FContext.RecordNo());
        // The count is logged before the limit that ends the table.
        if (FContext.NextReachesLimit()) SettleCount();
        // The record limit ends this table only; the next table is read as well.
        if (!FContext.Deliver()) break;
    }
    // A read cancelled does not wait for its count.
    if (!FContext.Cancelled()) SettleCount();
}

void ReadTable(TSourceContext& context, TTableClient& client, const std::string& predicate) {
    TTableRead read(context, client);
    std::vector<TTableColumn> columns;
    if (!read.Begin(columns, predicate)) {
        context.ResetFields();
        return;
    }
    // Bracketed upper-case unique names, or the names as the statement gives them; the
    // column descriptions keep the database's own names.
    TFieldNaming naming = BracketedUnlessKept(context.KeepFieldNames(), client.FirstFieldId());
    naming.UpperCase = !context.KeepFieldNames();
    naming.DescribeGivenNames = true;
    context.DefineFields(columns, naming);
    client.Prepare(read);
    context.SetFirstRecordInFile();
    read.Loop(columns);
    client.Close(read);
    context.ReportProgress();
}

std::string WithPredicate(const std::string& statement, const std::string& predicate) {
    if (predicate.empty()) return statement;
    return "select * from (" + statement + ") quillon_part where " + predicate;
}

}  // namespace quillon

// The reader as a source sees it: thin forwards to the reader, and the loop tail every
// source shares.
#include "reader/source_context.h"

#include "reader/data_reader.h"

namespace quillon {

bool TSourceContext::CountRecords() const {
    return R.CountNumberOfRecords;
}
bool TSourceContext::EstimateRecordCount() const {
    return R.EstimateRecordCount;
}
bool TSourceContext::KeepFieldNames() const {
    return R.FKeepFieldNames;
}
bool TSourceContext::ReadFiles() const {
    return R.ReadFiles;
}

void TSourceContext::DefineFields(std::span<const TFieldDeclaration> declarations, const TFieldNaming& naming) {
    R.DefineFields(declarations, naming);
}
void TSourceContext::ResetFields() {
    R.ResetArrays();
}
const TFieldMaps& TSourceContext::SourceFields() const {
    return *R.FSourceFields;
}

std::string TSourceContext::SelectStatement() {
    std::string statement;
    R.BuildSelectStatement(statement);
    return statement;
}

std::string TSourceContext::CountStatement() {
    std::string statement;
    R.BuildCountStatement(statement);
    return statement;
}

// With countsRecords set, DeliverRecord flags as last the record whose per-table number equals
// this total.
void TSourceContext::SetTotal(std::int64_t total, bool countsRecords) {
    R.FStatusInfo.Max = total;
    R.FMaxIsRecordCount = countsRecords;
}
void TSourceContext::SetSourceName(const std::string& name) {
    R.FStatusInfo.Source = name;
}
void TSourceContext::ReportProgress() {
    R.ReportProgress();
}

// Only the per-table counter restarts; FRecords, the read's total, keeps counting.
void TSourceContext::ResetRecordNo() {
    R.FCurRecNo = 0;
}
void TSourceContext::SetFirstRecordInFile() {
    R.SetFirstRecordInFile();
}
void TSourceContext::SetLastRecord() {
    R.SetLastRecord();
}

// Logs the configured limit with the unit's word, for example "Read first 5 lines" after
// SetRecordUnit(Lines).
bool TSourceContext::StopAtLimit() {
    if (!R.RecordLimitReached()) return false;
    R.LogReadFirst(R.FConnection.NoOfRecordsToRead, FUnit == TRecordUnit::Lines ? "lines" : "records");
    return true;
}

// The same delivery Deliver makes, but neither the cancel flag nor the record limit is checked
// afterwards.
void TSourceContext::DeliverWithoutLimit() {
    R.DeliverRecord();
}

void TSourceContext::Log(TLogLevel level, const std::string& message) {
    R.Log(level, message);
}
void TSourceContext::LogCannotOpenSource(const std::string& text) {
    R.LogCannotOpenSource(text);
}
void TSourceContext::LogRecordCount(std::int64_t count) {
    R.LogRecordCount(count);
}
// Without a host replacement callback, the text comes back unchanged.
std::string TSourceContext::ReplaceVariables(const std::string& text) const {
    return R.FOnReplaceVariables ? R.FOnReplaceVariables(text) : text;
}
// Sets the same flag that Cancelled reads and that the progress event can set.
void TSourceContext::StopRead() {
    R.AbortExecution = true;
}

// A copy of the current connection is held by a local whose destructor restores it. The reader's
// connection is therefore back in place whether run returns or throws. Any change run makes to the
// reader's connection, such as record flags or file facts, is discarded.
void TSourceContext::WithConnection(const TReaderConnection& connection, const std::function<void()>& run) {
    struct TRestore {
        TDataReader& Reader;
        TReaderConnection Saved;
        ~TRestore() { Reader.FConnection = std::move(Saved); }
    } restore{R, R.FConnection};
    R.FConnection = connection;
    run();
}

}  // namespace quillon

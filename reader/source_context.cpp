// The reader as a source sees it: thin forwards to the reader, and the loop tail every
// source shares.
#include "reader/source_context.h"

#include "reader/data_reader.h"

namespace quillon {

const TReaderConnection& TSourceContext::Connection() const {
    return R.FConnection;
}
bool TSourceContext::CountRecords() const {
    return R.CountNumberOfRecords;
}
bool TSourceContext::KeepFieldNames() const {
    return R.FKeepFieldNames;
}
bool TSourceContext::ReadFiles() const {
    return R.ReadFiles;
}

void TSourceContext::ResetFields() {
    R.ResetArrays();
}
void TSourceContext::DefineField(int n, const std::string& name, const std::string& dataType) {
    R.DefineField(n, name, dataType);
}
void TSourceContext::DescribeTextFields() {
    R.DescribeTextFields();
}
TTrValues& TSourceContext::Record() {
    return R.FReadData;
}
TFieldMaps& TSourceContext::SourceFields() {
    return *R.FSourceFields;
}
TODBCFieldDescs& TSourceContext::FieldDescs() {
    return R.FieldDescs;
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

void TSourceContext::SetTotal(std::int64_t total, bool countsRecords) {
    R.FStatusInfo.Max = total;
    R.FMaxIsRecordCount = countsRecords;
}
void TSourceContext::SetPosition(std::int64_t position) {
    R.FImportFilePos = position;
}
void TSourceContext::SetSourceName(const std::string& name) {
    R.FStatusInfo.Source = name;
}
void TSourceContext::ReportProgress() {
    R.ReportProgress();
}

std::int64_t TSourceContext::RecordNo() const {
    return R.FCurRecNo;
}
void TSourceContext::ResetRecordNo() {
    R.FCurRecNo = 0;
}
void TSourceContext::SetFirstRecordInFile() {
    R.SetFirstRecordInFile();
}
void TSourceContext::SetLastRecord() {
    R.SetLastRecord();
}

bool TSourceContext::StopAtLimit() {
    if (!R.RecordLimitReached()) return false;
    R.LogReadFirst(R.FConnection.NoOfRecordsToRead, FUnit == TRecordUnit::Lines ? "lines" : "records");
    return true;
}

bool TSourceContext::Deliver() {
    R.DeliverRecord();
    if (R.AbortExecution) return false;
    return !StopAtLimit();
}

bool TSourceContext::NextReachesLimit() const {
    const TReaderConnection& c = R.FConnection;
    return !c.ReadAllData && R.FCurRecNo + 1 >= static_cast<std::int64_t>(c.NoOfRecordsToRead);
}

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
bool TSourceContext::Cancelled() const {
    return R.AbortExecution;
}
void TSourceContext::StopRead() {
    R.AbortExecution = true;
}

}  // namespace quillon

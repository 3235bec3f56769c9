// Stand-ins for the source routines of kinds that are not built into this program.
// Each kind's folder plugs its own routines in (QUILLON_WITH_<NAME>); a kind that is
// asked for but not built logs one "E" line naming it and reads nothing.
#include <stdexcept>

#include "reader/data_reader.h"

namespace quillon {

namespace {
std::string NotBuiltText(TDataSourceType kind) {
    return std::string("The ") + DataSourceTypeName(kind) + " source is not available in this build of quillon";
}
}  // namespace

// Adds the missing feature in parentheses only when `what` is non-null and non-empty, then logs
// one "E" line; e.g. ReadXml logs the kind's message followed by " (XML files)".
void TDataReader::LogNotBuilt(const char* what) {
    std::string text = NotBuiltText(FConnection.ConnectionType);
    if (what != nullptr && *what != '\0') text += std::string(" (") + what + ")";
    AddToLog("E", text);
}

#ifndef QUILLON_WITH_ODBC
void TDataReader::ReadOdbc() { LogNotBuilt("ODBC"); }
// Listing tables throws instead of logging, so a caller gets a failure rather than an empty list
// of tables.
void TDataReader::ListSourceTables(StringArray&) { throw std::runtime_error(NotBuiltText(FConnection.ConnectionType)); }
#endif

#ifndef QUILLON_WITH_TEXT
void TDataReader::ReadTextFile() { LogNotBuilt("text files"); }
#endif

#ifndef QUILLON_WITH_FILES
// Nothing to prepare; SearchSourceFiles is where the missing build gets reported.
void TDataReader::PrepareFileSearch(const std::string&, const std::string&) {}
// Sets lastIndex to -1 and returns false so the search yields no file; each call logs its own "E"
// line.
bool TDataReader::SearchSourceFiles(std::int64_t& lastIndex) {
    lastIndex = -1;
    LogNotBuilt("file search");
    return false;
}
// With no search built, no file is ever found: any index gives an empty name.
std::string TDataReader::FoundFile(std::int64_t) const { return {}; }
void TDataReader::DefineFileSystemFields() {}
void TDataReader::ReadFileSystemEntry(const std::string&) {}
#endif

#ifndef QUILLON_WITH_QLIK
void TDataReader::ReadQvx() { LogNotBuilt("QVX files"); }
void TDataReader::ReadQvd() { LogNotBuilt("QVD files"); }
#endif

#ifndef QUILLON_WITH_XML
void TDataReader::ReadXml() { LogNotBuilt("XML files"); }
#endif

#ifndef QUILLON_WITH_EXCEL
void TDataReader::ReadExcel() { LogNotBuilt("Excel workbooks"); }
#endif

#ifndef QUILLON_WITH_ORACLE
void TDataReader::ConnectOracle() { throw std::runtime_error(NotBuiltText(FConnection.ConnectionType)); }
void TDataReader::ReadOracle() { LogNotBuilt("Oracle"); }
#endif

#ifndef QUILLON_WITH_NATIVE_DB
void TDataReader::ConnectUniDac() { throw std::runtime_error(NotBuiltText(FConnection.ConnectionType)); }
void TDataReader::ReadUniDac() { LogNotBuilt("native database client"); }
#endif

#ifndef QUILLON_WITH_ADO
void TDataReader::ConnectAdo() { throw std::runtime_error(NotBuiltText(FConnection.ConnectionType)); }
void TDataReader::ReadAdo() { LogNotBuilt("ADO"); }
#endif

#ifndef QUILLON_WITH_MAIL
// Mail connects without error; the missing build is reported only when ReadEmails logs.
void TDataReader::ConnectPop3() {}
void TDataReader::ConnectImap() {}
void TDataReader::ReadEmails() { LogNotBuilt("mail"); }
#endif

#ifndef QUILLON_WITH_RSS
void TDataReader::ReadRss() { LogNotBuilt("RSS"); }
#endif

#ifndef QUILLON_WITH_EVENTLOG
void TDataReader::ReadEventLog() { LogNotBuilt("event log"); }
#endif

#ifndef QUILLON_WITH_SALESFORCE
void TDataReader::ReadSalesForce() { LogNotBuilt("SalesForce"); }
#endif

#ifndef QUILLON_WITH_BRIGHTPEARL
void TDataReader::ReadBrightPearl() { LogNotBuilt("BrightPearl"); }
#endif

#ifndef QUILLON_WITH_GOOGLE
void TDataReader::ReadGoogleSpreadsheet() { LogNotBuilt("Google spreadsheets"); }
#endif

#ifndef QUILLON_WITH_JDBC
void TDataReader::ReadJdbc() { LogNotBuilt("JDBC"); }
#endif

#ifndef QUILLON_WITH_SOCKET
void TDataReader::ReadSocket() { LogNotBuilt("TCP socket"); }
#endif

}  // namespace quillon

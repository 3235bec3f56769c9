// The facts of every source kind, one row each, in ordinal order.
#include "reader/source_kinds.h"

#include <array>

#include "model/source_kind_ids.h"

namespace quillon {

namespace {

using S = TSourceShape;
using K = TSourceSetting;
using F = TFileSetting;
using N = TFileNaming;

// The files each kind reads besides those of its file loop.
constexpr TFileRead kOdbcFiles[] = {{F::Server, N::OdbcConnection}};
// SQLite opens its database file and SourceFile, both read as plain paths.
constexpr TFileRead kSqliteFiles[] = {{F::DataBase, N::Path}, {F::SourceFile, N::Path}};
// Firebird names both its database and SourceFile in its own file form.
constexpr TFileRead kFirebirdFiles[] = {{F::DataBase, N::FirebirdFile}, {F::SourceFile, N::FirebirdFile}};
constexpr TFileRead kCompactFiles[] = {{F::DataBase, N::Path}};
constexpr TFileRead kXmlFiles[] = {{F::XSLTFile, N::Path}};
constexpr TFileRead kJdbcFiles[] = {{F::Server, N::JdbcUrl}};
constexpr TFileRead kJournalFiles[] = {{F::Directory, N::JournalFolder}};
constexpr TFileRead kSocketFiles[] = {{F::ResponseFile, N::Path}};
// TLS clients: the CA bundle, and the client's certificate and key where it has them.
constexpr TFileRead kCaFile[] = {{F::SSLCACert, N::Path}};
// Only the CA bundle is required; the certificate and key are used by clients that have them.
constexpr TFileRead kTlsFiles[] = {{F::SSLCACert, N::Path}, {F::SSLCert, N::Path}, {F::SSLKey, N::Path}};

// Copies the row and attaches the file list, so the table can still be built at compile time.
constexpr TSourceKind Reading(TSourceKind row, std::span<const TFileRead> files) {
    row.FilesRead = files;
    return row;
}

// The kinds read by the ODBC source: database tables named by a data source.
constexpr TSourceKind OdbcTables(TDataSourceType kind, std::string_view name, K required, K shownAs) {
    // In every row, the fields after shownAs are, in order: the ODBC flag, whether SourceFile
    // names one file, the flag ClientTables sets, the report-no-data flag, the
    // progress-every-record flag, the word for a table, the feature, and the file list. These rows
    // need ODBC, use the word "Table", and read Server as an ODBC connection.
    return {kind, name, S::Tables, required, shownAs, true, false, false, false, false, "Table", "ODBC", kOdbcFiles};
}

// Kinds that connect through a client of their own before reading any table.
constexpr TSourceKind ClientTables(TDataSourceType kind, std::string_view name, K shownAs, bool needsOdbc,
                                   bool namesOneFile, std::string_view feature) {
    // Embedded databases are named by their file in DataBase, servers by Server.
    const K required = shownAs == K::DataBase ? K::DataBase : K::Server;
    // Oracle, shown as Server, requires Server; Interbase, shown as DataBase, requires DataBase.
    // The file list holds the ODBC connection only when ODBC is needed; Reading may then replace
    // it.
    return {kind,
            name,
            S::Tables,
            required,
            shownAs,
            needsOdbc,
            namesOneFile,
            true,
            false,
            false,
            "Table",
            feature,
            needsOdbc ? std::span<const TFileRead>(kOdbcFiles) : std::span<const TFileRead>()};
}

// SourceFile is both required and shown. No file list is given, so the row's list stays empty.
constexpr TSourceKind FileKind(TDataSourceType kind, std::string_view name, bool namesOneFile,
                               std::string_view feature) {
    return {kind,         name,  S::Files, K::SourceFile, K::SourceFile, false,
            namesOneFile, false, false,    false,         "Table",       feature};
}

// Stream kinds built here require no setting and show SourceFile.
constexpr TSourceKind StreamKind(TDataSourceType kind, std::string_view name, bool reportsNoData,
                                 bool progressEveryRecord, std::string_view feature) {
    return {kind,  name,          S::Stream,           K::None, K::SourceFile, false, false,
            false, reportsNoData, progressEveryRecord, "Table", feature};
}

// Stream kinds whose required setting is not the one shown as their source.
constexpr TSourceKind NetStream(TDataSourceType kind, std::string_view name, K required, K shownAs, bool reportsNoData,
                                bool progressEveryRecord, std::string_view feature) {
    // Email, for example, requires Host but is shown under Server.
    return {kind,  name,          S::Stream,           required, shownAs, false, false,
            false, reportsNoData, progressEveryRecord, "Table",  feature};
}

// Tables read without ODBC and without the client flag that ClientTables sets.
constexpr TSourceKind ServiceTables(TDataSourceType kind, std::string_view name, K required, K shownAs,
                                    std::string_view feature) {
    return {kind, name, S::Tables, required, shownAs, false, false, false, false, false, "Table", feature};
}

// Row i must describe the kind with ordinal i, which the check below enforces. Rows written out in
// full set what no helper combines: Access and Excel read tables from one file, Excel calls its
// tables "Sheet", and FileSystem reads a directory with progress after every record.
constexpr std::array<TSourceKind, kDataSourceTypeCount> kKinds{{
    OdbcTables(dsNone, "None", K::None, K::SourceFile),
    FileKind(dsText, "Text", true, "text files"),
    OdbcTables(dsODBC, "ODBC", K::Server, K::Server),
    OdbcTables(dsDbf, "Dbf", K::Server, K::Directory),
    {dsAccess, "Access", S::FileTables, K::SourceFile, K::SourceFile, true, true, false, false, false, "Table", "ODBC",
     kOdbcFiles},
    {dsExcel, "Excel", S::FileTables, K::SourceFile, K::SourceFile, false, true, false, false, false, "Sheet",
     "Excel workbooks"},
    OdbcTables(dsSqlServer, "SqlServer", K::Server, K::Server),
    ClientTables(dsOracle, "Oracle", K::Server, true, false, "Oracle"),
    OdbcTables(dsEntered, "Entered", K::None, K::SourceFile),
    Reading(ClientTables(dsMySql, "MySql", K::Server, false, false, "native database client"), kTlsFiles),
    Reading(ClientTables(dsPostgreSQL, "PostgreSQL", K::Server, false, false, "native database client"), kTlsFiles),
    Reading(ClientTables(dsInterbase, "Interbase", K::DataBase, false, true, "native database client"), kFirebirdFiles),
    ClientTables(dsOleDb, "OleDb", K::Server, true, false, "ADO"),
    {dssInsert, "sInsert", S::Tables, K::None, K::SourceFile, true, true, false, false, false, "Table", "ODBC",
     kOdbcFiles},
    {dsFileSystem, "FileSystem", S::Directory, K::Directory, K::SourceFile, false, false, false, false, true, "Table",
     "file search"},
    Reading(NetStream(dsEmail, "Email", K::Host, K::Server, false, true, "mail"), kCaFile),
    Reading(ClientTables(dsSqLite, "SqLite", K::DataBase, false, true, "native database client"), kSqliteFiles),
    Reading(FileKind(dsXML, "XML", true, "XML files"), kXmlFiles),
    Reading(ClientTables(dsSqlServerCE, "SqlServerCE", K::DataBase, false, true, "native database client"),
            kCompactFiles),
    Reading(NetStream(dsImap, "Imap", K::Host, K::Server, false, true, "mail"), kCaFile),
    Reading(NetStream(dsSocket, "Socket", K::Port, K::Server, false, false, "TCP socket"), kSocketFiles),
    OdbcTables(dsTwitter, "Twitter", K::None, K::SourceFile),
    Reading(NetStream(dsRSS, "RSS", K::SourceFile, K::SourceFile, true, false, "RSS"), kCaFile),
    Reading(StreamKind(dsGoogleSpreadsheet, "GoogleSpreadsheet", true, false, "Google spreadsheets"), kCaFile),
    OdbcTables(dsFTP, "FTP", K::None, K::SourceFile),
    OdbcTables(dsSMTP, "SMTP", K::None, K::SourceFile),
    OdbcTables(dsPOP3, "POP3", K::None, K::SourceFile),
    FileKind(dsQVX, "QVX", false, "QVX files"),
    Reading(StreamKind(dsEventLog, "EventLog", true, false, "event log"), kJournalFiles),
    Reading(ServiceTables(dsSalesForce, "SalesForce", K::None, K::SourceFile, "SalesForce"), kCaFile),
    Reading(ServiceTables(dsJDBC, "JDBC", K::Server, K::Server, "JDBC"), kJdbcFiles),
    OdbcTables(dsClarion, "Clarion", K::Server, K::SourceFile),
    Reading(StreamKind(dsBrightPearl, "BrightPearl", true, false, "BrightPearl"), kCaFile),
    OdbcTables(dsSugarCRM, "SugarCRM", K::None, K::SourceFile),
    FileKind(dsQVD, "QVD", false, "QVD files"),
}};

// Runs at compile time, so a row out of place stops the build rather than mislabelling a kind at
// run time.
constexpr bool RowsInOrdinalOrder() {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].Kind != i) return false;
    return true;
}
static_assert(RowsInOrdinalOrder(), "one row per kind, in ordinal order");

}  // namespace

// An invalid kind gets the None row rather than an exception, so callers such as
// TSource::ListTables always have a name to print.
const TSourceKind& SourceKind(TDataSourceType kind) {
    return IsValidDataSourceType(kind) ? kKinds[kind] : kKinds[dsNone];
}

// The whole table, indexable by ordinal.
std::span<const TSourceKind> SourceKinds() {
    return kKinds;
}

}  // namespace quillon

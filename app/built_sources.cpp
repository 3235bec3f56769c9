// The one list of source kinds built into the program: adding a kind is its folder
// under sources/ plus one line here. Kinds without a line read as "not available in
// this build". The kinds of loadable families are registered with a stand-in that loads
// their module on first use (app/source_modules.cpp).
#include "app/built_sources.h"

#include <algorithm>
#include <string_view>

#include "app/source_modules.h"
#include "reader/source.h"
#include "reader/source_kinds.h"
#include "sources/excel/excel_source.h"
#include "sources/files/file_system_source.h"
#ifdef QUILLON_WITH_SOURCE_JDBC
#include "sources/jdbc/jdbc_source.h"
#endif
#ifdef QUILLON_WITH_SOURCE_NATIVE
#include "sources/native/native_sources.h"
#endif
#include "sources/odbc/odbc_source.h"
#include "sources/qlik/qlik_sources.h"
#include "sources/text/text_source.h"
#include "sources/xml/xml_source.h"
#ifdef QUILLON_WITH_SOURCE_JOURNAL
#include "sources/journal/event_log_source.h"
#endif
#ifdef QUILLON_WITH_SOURCE_WEB
#include "sources/web/web_sources.h"
#endif
#ifdef QUILLON_WITH_SOURCE_SOCKET
#include "sources/socket/socket_source.h"
#endif
#ifdef QUILLON_WITH_SOURCE_RSS
#include "sources/rss/rss_source.h"
#endif
#ifdef QUILLON_WITH_SOURCE_MAIL
#include "model/source_kind_ids.h"
#include "sources/mail/mail_source.h"
#endif

namespace quillon {

namespace {

struct TBuiltSource {
    TDataSourceType Kind;
    std::unique_ptr<TSource> (*Make)();
    // The module of a loadable family (quillon-source-<Module>.so), when Make is null.
    const char* Module = nullptr;
};

// A kind of a loadable family: the module that registers it, or its maker when the
// program links the family.
#ifdef QUILLON_LINKED_SOURCES
#define QUILLON_LOADABLE(kind, module, make) \
    { kind, make, nullptr }
#else
#define QUILLON_LOADABLE(kind, module, make) \
    { kind, nullptr, module }
#endif

constexpr TBuiltSource kBuiltSources[] = {
    // Database tables through the ODBC driver manager (kinds that name a data source,
    // or a driver the connection string names).
    {dsNone, MakeOdbcSource},
    {dsODBC, MakeOdbcSource},
    {dsDbf, MakeOdbcSource},
    {dsAccess, MakeOdbcSource},
    {dsSqlServer, MakeOdbcSource},
    {dsEntered, MakeOdbcSource},
    {dssInsert, MakeOdbcSource},
    {dsTwitter, MakeOdbcSource},
    {dsFTP, MakeOdbcSource},
    {dsSMTP, MakeOdbcSource},
    {dsPOP3, MakeOdbcSource},
    {dsClarion, MakeOdbcSource},
    {dsSugarCRM, MakeOdbcSource},
    // Oracle through an Oracle ODBC driver, ADO strings turned into ODBC ones.
    {dsOracle, MakeOdbcSource},
    {dsOleDb, MakeOdbcSource},
#ifdef QUILLON_WITH_SOURCE_JDBC
    // Database tables through a JDBC driver in the embedded Java VM.
    {dsJDBC, MakeJdbcSource},
#endif
#ifdef QUILLON_WITH_SOURCE_NATIVE
    // Database tables through the databases' own client libraries.
    QUILLON_LOADABLE(dsPostgreSQL, "postgres", MakePostgresSource),
    QUILLON_LOADABLE(dsMySql, "mysql", MakeMySqlSource),
    QUILLON_LOADABLE(dsSqLite, "sqlite", MakeSqliteSource),
    QUILLON_LOADABLE(dsInterbase, "firebird", MakeFirebirdSource),
    QUILLON_LOADABLE(dsSqlServerCE, "sqlserverce", MakeSqlServerCeSource),
#endif
    // Files.
    {dsText, MakeTextSource},
    {dsQVX, MakeQvxSource},
    {dsQVD, MakeQvdSource},
    {dsFileSystem, MakeFileSystemSource},
    QUILLON_LOADABLE(dsExcel, "excel", MakeExcelSource),
    QUILLON_LOADABLE(dsXML, "xml", MakeXmlSource),
#ifdef QUILLON_WITH_SOURCE_JOURNAL
    // The event log: the systemd journal.
    QUILLON_LOADABLE(dsEventLog, "journal", MakeEventLogSource),
#endif
#ifdef QUILLON_WITH_SOURCE_WEB
    // Web services over HTTPS.
    QUILLON_LOADABLE(dsSalesForce, "web", MakeSalesForceSource),
    QUILLON_LOADABLE(dsBrightPearl, "web", MakeBrightPearlSource),
    QUILLON_LOADABLE(dsGoogleSpreadsheet, "web", MakeGoogleSpreadsheetSource),
#endif
#ifdef QUILLON_WITH_SOURCE_SOCKET
    // A TCP line server.
    {dsSocket, MakeSocketSource},
#endif
#ifdef QUILLON_WITH_SOURCE_RSS
    // An RSS 2.0 feed over HTTP(S).
    QUILLON_LOADABLE(dsRSS, "rss", MakeRssSource),
#endif
#ifdef QUILLON_WITH_SOURCE_MAIL
    // Mailboxes over POP3 and IMAP.
    QUILLON_LOADABLE(dsEmail, "mail", MakePop3Source),
    QUILLON_LOADABLE(dsImap, "mail", MakeImapSource),
#endif
};

}  // namespace

void RegisterBuiltSources() {
    for (const TBuiltSource& source : kBuiltSources) {
        if (source.Make != nullptr)
            RegisterSource(source.Kind, source.Make);
        else
            RegisterSource(source.Kind, ModuleSourceFactory(source.Kind, source.Module));
    }
}

std::vector<std::string> LoadableFamilyReport() {
    std::vector<std::string> lines;
    std::vector<std::string> modules;
    for (const TBuiltSource& source : kBuiltSources) {
        if (source.Module == nullptr) continue;
        if (std::find(modules.begin(), modules.end(), source.Module) != modules.end()) continue;
        modules.emplace_back(source.Module);
        std::string kinds;
        for (const TBuiltSource& other : kBuiltSources) {
            if (other.Module == nullptr || std::string_view(other.Module) != source.Module) continue;
            if (!kinds.empty()) kinds += ", ";
            kinds += SourceKind(other.Kind).Name;
        }
        const std::string error = ModuleLoadError(source.Module);
        lines.push_back(std::string(source.Module) + " (" + kinds + "): " + (error.empty() ? "found" : error));
    }
    return lines;
}

bool IsBuiltKind(TDataSourceType kind) {
    if (kind == dsNone) return false;
    for (const TBuiltSource& source : kBuiltSources)
        if (source.Kind == kind) return true;
    return false;
}

}  // namespace quillon

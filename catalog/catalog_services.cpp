// The catalog services: each question goes to the source registered for the
// connection's kind, on a reader of its own that carries the connection and the log.
#include "catalog/catalog_services.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "catalog/tns_names.h"
#include "model/source_kind_ids.h"
#include "odbc/odbc_catalog.h"
#include "odbc/odbc_error.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/source_kinds.h"
#include "reader/unbuilt_source.h"

namespace quillon {

namespace {

constexpr TDataSourceType kTablesKinds[] = {
    dsODBC,  dsDbf,    dsAccess,      dsSqlServer,         dsExcel, dsOracle,     dsMySql, dsPostgreSQL, dsInterbase,
    dsOleDb, dsSqLite, dsSqlServerCE, dsGoogleSpreadsheet, dsQVX,   dsSalesForce, dsJDBC,
};
constexpr TDataSourceType kDatabasesKinds[] = {dsMySql, dsPostgreSQL, dsSqlServer, dsBrightPearl, dsImap};

bool IsExistingFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The connection names nothing to look in: the list stays as it was.
bool NothingToList(const TReaderConnection& c) {
    switch (c.ConnectionType) {
        case dsAccess:
        case dsQVX:
            return c.SourceFile.empty();
        case dsExcel:
            return !IsExistingFile(c.SourceFile);
        case dsInterbase:
        case dsSqLite:
        case dsSqlServerCE:
            return c.DataBase.empty();
        default:
            return false;
    }
}

std::unique_ptr<TSource> MakeSource(TDataSourceType kind) {
    if (const TSourceFactory factory = RegisteredSource(kind)) return factory();
    // The one kind that cannot exist here says so, rather than "not in this build".
    if (kind == dsSqlServerCE)
        throw std::runtime_error("SQL Server Compact databases are not available on Linux (no client exists for it)");
    return MakeUnbuiltSource(SourceKind(kind));
}

// Runs one question on a new source of the kind and closes it however it ends.
template <class TAsk>
void AskSource(TDataReader& reader, TAsk&& ask) {
    const std::unique_ptr<TSource> source = MakeSource(reader.Connection().ConnectionType);
    TSourceContext context(reader);
    try {
        ask(*source, context);
    } catch (...) {
        source->Close();
        throw;
    }
    source->Close();
}

}  // namespace

TimpDM::TimpDM() = default;
TimpDM::~TimpDM() = default;

void TimpDM::setOnWriteToLog(TWriteToLog callback) {
    FLog = std::move(callback);
    if (FReader) FReader->setOnWriteToLog(FLog);
}

TDataReader& TimpDM::Reader(const TReaderConnection& connection) {
    if (!FReader) {
        FReader = std::make_unique<TDataReader>();
        FReader->setOnWriteToLog(FLog);
    }
    // setConnection expands the common-documents placeholder in Server and DataBase.
    FReader->setConnection(connection);
    FReader->ShowViews = true;
    return *FReader;
}

void TimpDM::GetTablesListR(TReaderConnection C, StringArray& TablesList, bool ShowSystemTables, bool ShowViews) {
    C.ShowSystemTables = ShowSystemTables;
    TDataReader& reader = Reader(C);
    if (!HasTablesList(C.ConnectionType) || NothingToList(reader.Connection())) return;
    reader.ShowViews = ShowViews;
    StringArray listed;
    AskSource(reader, [&listed](TSource& source, TSourceContext& context) {
        // A source that connects before its tables is connected as for a read.
        source.Connect(context);
        source.ListTables(context, listed);
    });
    TablesList = std::move(listed);
}

void TimpDM::TestRConnection(TReaderConnection C) {
    TDataReader& reader = Reader(C);
    AskSource(reader, [](TSource& source, TSourceContext& context) { source.TestConnection(context); });
}

void TimpDM::GetServersList(const std::string& TargetType, StringArray& ServersList) {
    ServersList.clear();
    // A list that cannot be made is empty here: the catalog's server list reports no
    // failures.
    if (TargetType == kServersOdbc) {
        try {
            ListOdbcDataSources(ServersList);
        } catch (const TOdbcFailure&) {
            ServersList.clear();
        }
    } else if (TargetType == kServersOracle) {
        std::string_view text;
        const std::string aliases = ListOracleAliases();
        text = aliases;
        for (std::size_t eq = text.find('='); eq != std::string_view::npos; eq = text.find('=')) {
            ServersList.emplace_back(text.substr(0, eq));
            text.remove_prefix(eq + 1);
        }
    } else if (TargetType == kServersSqlServer) {
        try {
            ListSqlServers(ServersList);
        } catch (const TOdbcFailure&) {
            ServersList.clear();
        }
    }
}

bool TimpDM::GetListOfDataBasesR(TReaderConnection C, StringArray& aList, std::string& Error) {
    if (!HasDatabasesList(C.ConnectionType)) return true;
    TDataReader& reader = Reader(C);
    StringArray listed;
    try {
        AskSource(reader,
                  [&listed](TSource& source, TSourceContext& context) { source.ListDatabases(context, listed); });
    } catch (const std::exception& e) {
        // The SQL Server list reports its failure in Error; the others raise.
        if (C.ConnectionType != dsSqlServer) throw;
        Error = e.what();
        return false;
    }
    aList = std::move(listed);
    return true;
}

TimpDM& ImpDM() {
    static TimpDM services;
    return services;
}

bool HasTablesList(TDataSourceType kind) {
    return std::find(std::begin(kTablesKinds), std::end(kTablesKinds), kind) != std::end(kTablesKinds);
}

bool HasDatabasesList(TDataSourceType kind) {
    return std::find(std::begin(kDatabasesKinds), std::end(kDatabasesKinds), kind) != std::end(kDatabasesKinds);
}

std::string KindsWith(bool (*has)(TDataSourceType)) {
    std::string names;
    for (const TSourceKind& kind : SourceKinds()) {
        if (!has(kind.Kind)) continue;
        if (!names.empty()) names += ", ";
        names += kind.Name;
    }
    return names;
}

}  // namespace quillon

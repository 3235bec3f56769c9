// Loads unixODBC with dlopen into the typed entry-point table, and builds diagnostic
// texts and failure messages for every ODBC call of the program.
#include "odbc/odbc_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

#include "odbc/odbc_api_internal.h"
#include "odbc/odbc_handles_internal.h"

namespace quillon {

namespace {

// This is the process-wide loader state. Library is null whenever no driver manager is open.
// LibraryName records which file opened, and Api holds the resolved entry points.
struct TBinding {
    void* Library = nullptr;
    std::string LibraryName;
    std::uint64_t LoadCount = 0;
    odbc_internal::TOdbcApi Api;
};

// The function-local static is built on first use, whatever the order of static initialisation.
TBinding& Binding() {
    static TBinding binding;
    return binding;
}

std::string DlErrorText() {
    const char* text = dlerror();
    // dlerror gives null when no loader error is pending, for instance after it was just cleared.
    return text != nullptr ? text : "unknown error";
}

// The libraries tried, in order.
std::string LibraryCandidates() {
    // The override, when set, is the only file OpenLibrary tries, so only its name is worth
    // reporting in messages.
    const char* custom = std::getenv("QUILLON_ODBC_LIBRARY");
    if (custom != nullptr && *custom != '\0') return custom;
    return "libodbc.so.2";
}

void* OpenLibrary(std::string& openedName) {
    const char* custom = std::getenv("QUILLON_ODBC_LIBRARY");
    if (custom != nullptr && *custom != '\0') {
        // With an override set, its failure throws at once; the default names are not tried.
        void* handle = dlopen(custom, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error(DlErrorText());
        openedName = custom;
        return handle;
    }
    void* handle = dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        openedName = "libodbc.so.2";
        return handle;
    }
    // The first error names the library users should install; the unversioned name is
    // only a fallback for development installs.
    const std::string firstError = DlErrorText();
    handle = dlopen("libodbc.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(firstError);
    openedName = "libodbc.so";
    return handle;
}

std::string Trimmed(const char* text) {
    std::string_view view(text);
    // Every byte at or below the space counts as blank, control characters included.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!view.empty() && isBlank(view.front())) view.remove_prefix(1);
    while (!view.empty() && isBlank(view.back())) view.remove_suffix(1);
    return std::string(view);
}

}  // namespace

void* GetOdbcEntryPoint(const std::string& name) {
    TBinding& b = Binding();
    // This clears any earlier loader error, so the reported text belongs to this lookup. With no
    // library loaded, no lookup is made and the text is "unknown error".
    dlerror();
    void* address = b.Library != nullptr ? dlsym(b.Library, name.c_str()) : nullptr;
    // The entry name and the loader's reason are split by "\r"; EnsureOdbcLoaded turns that into a
    // blank for its one-line message.
    if (address == nullptr) throw std::runtime_error("Error Getting adress for " + name + "\r" + DlErrorText());
    return address;
}

void LoadOdbcLibrary() {
    TBinding& b = Binding();
    // Once loaded, later calls return at once until UnloadOdbcLibrary closes the library.
    if (b.Library != nullptr) return;
    b.Library = OpenLibrary(b.LibraryName);
    // The count rises on every successful open, a reopen after an unload included. It is not
    // lowered when resolving entry points fails afterwards.
    ++b.LoadCount;
    try {
// Each required entry goes through GetOdbcEntryPoint, so a missing one throws and aborts the whole
// load.
#define QUILLON_ODBC_RESOLVE(name) b.Api.name = reinterpret_cast<decltype(b.Api.name)>(GetOdbcEntryPoint(#name));
        QUILLON_ODBC_ENTRY_POINTS(QUILLON_ODBC_RESOLVE)
#undef QUILLON_ODBC_RESOLVE
#define QUILLON_ODBC_RESOLVE_OPTIONAL(name) \
    b.Api.name = reinterpret_cast<decltype(b.Api.name)>(dlsym(b.Library, #name));
        QUILLON_ODBC_OPTIONAL_ENTRY_POINTS(QUILLON_ODBC_RESOLVE_OPTIONAL)
#undef QUILLON_ODBC_RESOLVE_OPTIONAL
    } catch (...) {
        // No later call may go through an entry that was not resolved.
        dlclose(b.Library);
        // Resetting to null makes the next call attempt a full load again.
        b.Library = nullptr;
        throw;
    }
}

void UnloadOdbcLibrary() {
    TBinding& b = Binding();
    if (b.Library == nullptr) return;
    // While any handle is alive, unloading does nothing and reports nothing, so those handles'
    // Free calls still reach the driver manager.
    if (odbc_internal::LiveHandleCount() > 0) return;
    // When dlclose fails, the library stays recorded as loaded.
    if (dlclose(b.Library) != 0) throw std::runtime_error(DlErrorText());
    b.Library = nullptr;
}

bool IsOdbcLibraryLoaded() {
    return Binding().Library != nullptr;
}

std::uint64_t OdbcLibraryLoadCount() {
    return Binding().LoadCount;
}

// This gives true when the library is already loaded. On failure, the exception becomes a one-line
// message in `error` instead of propagating.
bool EnsureOdbcLoaded(std::string& error) {
    try {
        LoadOdbcLibrary();
        return true;
    } catch (const std::exception& e) {
        std::string reason = e.what();
        for (char& c : reason)
            if (c == '\r') c = ' ';
        error = "Cannot load the ODBC driver manager " + LibraryCandidates() + ": " + reason +
                ". It is provided by the unixodbc package (apt-get install unixodbc).";
        return false;
    }
}

void OdbcDiagnostics(TOdbcRawHandle handle, std::int16_t handleType, TOdbcError& error) {
    // With no handle or no loaded library, nothing is appended and the library is not loaded.
    if (handle == nullptr || !IsOdbcLibraryLoaded()) return;
    const auto& api = Binding().Api;
    SQLCHAR state[256];
    SQLCHAR message[256];
    // Records are numbered from 1; reading stops at the first call that does not succeed, such as
    // after the last record.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLINTEGER nativeError = 0;
        SQLSMALLINT messageLength = 0;
        state[0] = 0;
        // Both buffers are reset so that text the driver leaves unwritten reads as empty, not as
        // the previous record's.
        message[0] = 0;
        const SQLRETURN rc =
            api.SQLGetDiagRec(handleType, handle, record, state, &nativeError, message, 255, &messageLength);
        if (!odbc_internal::Succeeded(rc)) break;
        error.Diagnostics.push_back({Trimmed(reinterpret_cast<const char*>(state)), nativeError,
                                     Trimmed(reinterpret_cast<const char*>(message))});
    }
}

namespace odbc_internal {

// Any use of an entry point loads the library first, so callers need no separate load step; a load
// failure throws from here.
const TOdbcApi& Api() {
    LoadOdbcLibrary();
    return Binding().Api;
}

// Only ExecDirect and ExecQuery use detail: one quotes it inside the SQL call, the other uses it
// as the whole prefix. Fetch gives empty text, so a fetch failure's Text() is just its records,
// each led by a blank.
std::string StepText(TOdbcStep step, std::string_view detail) {
    switch (step) {
        case TOdbcStep::AllocEnv:
            return "SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, FHENV) Failed:";
        case TOdbcStep::SetEnvVersion:
            return "SQLSetEnvAttr(FHENV,SQL_ATTR_ODBC_VERSION, Pointer( SQL_OV_ODBC3),0) Failed:";
        case TOdbcStep::SetEnvVersionNoBlank:
            return "SQLSetEnvAttr(FHENV,SQL_ATTR_ODBC_VERSION, Pointer(SQL_OV_ODBC3),0) Failed:";
        case TOdbcStep::SetEnvVersionSqlServer:
            return "SQLSetEnvAttr(FHENV,SQL_ATTR_ODBC_VERSION, POINTER( SQL_OV_ODBC3) Failed:";
        case TOdbcStep::SetEnvPooling:
            return "SQLSetEnvAttr(FHENV,SQL_ATTR_CONNECTION_POOLING, Pointer(SQL_CP_OFF) Failed:";
        case TOdbcStep::AllocDbc:
            return "SQLAllocHandle(SQL_HANDLE_DBC, FHENV, fhdbc) Failed:";
        case TOdbcStep::SetConnectBcp:
            return "SQLSetConnectAttr(Fhdbc, SQL_COPT_SS_BCP, Pointer(true),SQL_IS_UINTEGER) Failed:";
        case TOdbcStep::SetAutoCommit:
            return "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT) Failed:";
        case TOdbcStep::DriverConnect:
            return "SQLDriverConnect Failed:";
        case TOdbcStep::Connect:
            return "SQLConnect Failed:";
        case TOdbcStep::DataSources:
            return "SQLDataSources Failed:";
        case TOdbcStep::BrowseConnect:
            return "SQLBrowseConnect Failed:";
        case TOdbcStep::AllocStmt:
            return "SQLAllocHandle(SQL_HANDLE_STMT, FHDBC, FHSMT) Failed:";
        case TOdbcStep::ExecListDatabases:
            return "SQLExecDirect(FHSMT,PChar ('select name from MASTER.dbo.sysdatabases order by name'), SQL_NTS) "
                   "Failed:";
        case TOdbcStep::Tables:
            return "SQLTables Failed:";
        case TOdbcStep::SetStmtAttr:
            return "SQLSetStmtAttr Failed:";
        case TOdbcStep::ExecDirect:
            return "SQLExecDirect(FHSMT,PChar ('" + std::string(detail) + "'), SQL_NTS) Failed:";
        case TOdbcStep::ExecQuery:
            return std::string(detail) + " Failed:";
        case TOdbcStep::ColAttribute:
            return "SQLColAttribute Failed:";
        case TOdbcStep::DescribeCol:
            return "SQLDescribeCol Failed:";
        case TOdbcStep::GetData:
            return "SQLGetData Failed:";
        case TOdbcStep::BindCol:
            return "SQLBindCol Failed:";
        case TOdbcStep::Fetch:
            return "";
        case TOdbcStep::ConnectionFailed:
            return "Connection Failed:";
    }
    // This is reached only for a value outside the listed enumerators.
    return "";
}

TOdbcError StepFailure(TOdbcStep step, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view detail) {
    TOdbcError error = TOdbcError::Of(StepText(step, detail));
    OdbcDiagnostics(handle, handleType, error);
    return error;
}

void Check(SQLRETURN rc, TAccept accept, SQLSMALLINT handleType, SQLHANDLE handle, TOdbcStep step,
           std::string_view detail) {
    // Success accepts only SQL_SUCCESS, every other level also accepts SQL_SUCCESS_WITH_INFO, and
    // WithInfoOrNeedData adds SQL_NEED_DATA. For example, SQL_NEED_DATA under the middle level
    // throws, with the handle's records attached.
    bool ok = rc == SQL_SUCCESS;
    if (accept != TAccept::Success) ok = ok || rc == SQL_SUCCESS_WITH_INFO;
    if (accept == TAccept::WithInfoOrNeedData) ok = ok || rc == SQL_NEED_DATA;
    if (!ok) throw TOdbcFailure(StepFailure(step, handleType, handle, detail));
}

// This is true only when at least one record exists and every record's state is "01004"; no
// records at all gives false. It reads Binding().Api directly, so it never loads the library.
bool OnlyTruncationDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    const auto& api = Binding().Api;
    SQLCHAR state[8];
    SQLCHAR message[8];
    bool any = false;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLINTEGER nativeError = 0;
        SQLSMALLINT messageLength = 0;
        const SQLRETURN rc =
            api.SQLGetDiagRec(handleType, handle, record, state, &nativeError, message, sizeof message, &messageLength);
        if (!Succeeded(rc)) break;
        // The comparison covers the first five bytes, the length of an SQLSTATE. The 8-byte
        // message buffer is enough because messages are never compared.
        if (std::string_view(reinterpret_cast<const char*>(state), 5) != "01004") return false;
        any = true;
    }
    return any;
}

}  // namespace odbc_internal

}  // namespace quillon

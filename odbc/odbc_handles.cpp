// Freeing ODBC handles through the loaded driver manager.
#include "odbc/odbc_handles.h"

#include <atomic>

#include "odbc/odbc_api_internal.h"
#include "odbc/odbc_handles_internal.h"

namespace quillon {

namespace {
// Atomic: the parts of a parallel export make and free handles on threads of their own.
std::atomic<int> gLiveHandles{0};
}  // namespace

int odbc_internal::LiveHandleCount() {
    return gLiveHandles;
}

void TOdbcHandle::adopt(TOdbcRawHandle handle) {
    Free();
    FHandle = handle;
    if (FHandle != nullptr) ++gLiveHandles;
}

void TOdbcHandle::Free() {
    if (FHandle == nullptr) return;
    const auto& api = odbc_internal::Api();
    if (FKind == TOdbcHandleKind::Connection && FConnected) api.SQLDisconnect(FHandle);
    if (FKind == TOdbcHandleKind::Statement) api.SQLFreeStmt(FHandle, SQL_CLOSE);
    api.SQLFreeHandle(static_cast<SQLSMALLINT>(FKind), FHandle);
    FHandle = nullptr;
    FConnected = false;
    --gLiveHandles;
}

}  // namespace quillon

// Freeing ODBC handles through the loaded driver manager.
#include "odbc/odbc_handles.h"

#include "odbc/odbc_api_internal.h"
#include "odbc/odbc_handles_internal.h"

namespace quillon {

namespace {
int gLiveHandles = 0;
}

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

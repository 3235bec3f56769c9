// Count of ODBC handles alive in the process, so the library is never unloaded under them.
#pragma once

namespace quillon::odbc_internal {

int LiveHandleCount();

}  // namespace quillon::odbc_internal

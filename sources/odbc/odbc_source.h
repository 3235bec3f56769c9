// The ODBC source: database tables read through the ODBC driver manager, one
// connection for every table of a read.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakeOdbcSource();

}  // namespace quillon

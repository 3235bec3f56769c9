// PostgreSQL's built-in types by OID: the name a column's DataType shows and how the
// type's text becomes a value.
#pragma once

#include "sources/native/native_value_text.h"

namespace quillon {

// The type's name in capitals ("INT4", "NUMERIC"), or null for a type not built in.
const char* PgTypeName(unsigned oid);
// The conversion of the type's text; KeepText for types written as the server writes them.
TValueConverter PgValueConverter(unsigned oid);

}  // namespace quillon

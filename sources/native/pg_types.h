// PostgreSQL's built-in types by OID: the name a column's DataType shows and how the
// type's text becomes a value.
#pragma once

#include "sources/native/native_value_text.h"
#include "sources/native/pg_binary_values.h"

namespace quillon {

// The type's name in capitals ("INT4", "NUMERIC"), or null for a type not built in.
const char* PgTypeName(unsigned oid);
// The conversion of the type's text; KeepText for types written as the server writes them.
TValueConverter PgValueConverter(unsigned oid);
// The conversion of the type's binary form, the same text as PgValueConverter gives of
// its text form; null for a type whose text only the server gives. `utcSession`: the
// session's time zone is UTC (a timestamptz is converted here only then).
TBinaryConverter PgBinaryConverter(unsigned oid, bool utcSession);

}  // namespace quillon

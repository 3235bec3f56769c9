// How a JDBC value's plain text from the bridge becomes the same text the ODBC source
// gives for that value. The way is chosen once per column from its java.sql.Types code.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// Writes the final text of `text` into `out`; may take `text`'s buffer. A date or time
// that is no calendar value ("infinity", a year beyond 9999) stays as the database wrote it.
using TJdbcTextFormat = void (*)(std::string& text, std::string& out);

// The format for a column; binary: its values arrive as bytes.
TJdbcTextFormat JdbcTextFormat(int typeCode, std::string_view typeName, bool& binary);

}  // namespace quillon

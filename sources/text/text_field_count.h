// The number of values per line of a delimited text file, for hosts that name the
// fields before reading.
#pragma once

namespace quillon {

class TSourceContext;

// Counts the fields of the connection's SourceFile: 4 for an empty name or a file that
// is not delimited; 0, logged, when the file cannot be opened or has no line; otherwise
// the position of the last non-empty value over the first 100 lines (at least 4 when
// the first lines hold no value).
int CountTextFields(TSourceContext& context);

}  // namespace quillon

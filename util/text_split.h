// Splitting texts at a delimiter, plain or with quoted values.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/string_array.h"

namespace quillon {

// The pieces of Text between occurrences of Delimiter. Every position is tested, also
// inside a delimiter just found, so overlapping delimiters ("|||" by "||") each split.
// An empty Text gives no pieces; an empty Delimiter gives Text alone; a delimiter at the
// end gives a trailing empty piece.
StringArray SplitString(std::string_view Text, std::string_view Delimiter);

// Exactly Count values of one delimited line. A value that begins with Quote ends at
// Quote followed by Delimiter (the quotes are dropped, doubled quotes are kept as they
// are); values beyond Count are dropped. Blanks and control characters around Quote are
// ignored; an empty Delimiter gives Count empty values. With Count 0 the result is the
// whole line as one value, except for an unquoted line holding a delimiter (no values).
StringArray SplitQuotedLine(std::string_view Line, std::string_view Delimiter, std::string_view Quote,
                            std::int32_t Count);

}  // namespace quillon

// Reducing an Oracle names file (tnsnames.ora) to its list of aliases.
#include "util/tns_names.h"

namespace quillon {

std::string CompactTnsNames(std::string_view Text) {
    std::string result;
    result.reserve(Text.size());
    std::size_t opening = 0, closing = 0, groupStart = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        switch (c) {
            case '\n':
            case '\r':
            case ' ':
                break;
            case '#': {
                // A comment runs to the end of its line, whatever the line end is (names
                // files written on Linux end lines with LF alone).
                const std::size_t end = Text.find_first_of("\r\n", i);
                if (end == std::string_view::npos) return result;
                i = end - 1;
                break;
            }
            case '(':
                if (++opening == 1) groupStart = result.size();
                result += c;
                break;
            case ')':
                result += c;
                if (++closing == opening) {
                    result.resize(groupStart);
                    opening = closing = groupStart = 0;
                }
                break;
            default:
                result += c;
                break;
        }
    }
    return result;
}

}  // namespace quillon

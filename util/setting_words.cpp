// The words by which users write delimiters and line terminators in settings.
#include "util/setting_words.h"

namespace quillon {

std::string DecodeDelimiterName(const std::string& Name) {
    std::string_view name = Name;
    // Only blanks are trimmed: a tab or other control character given literally is a
    // delimiter in its own right.
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty() || name == "SPACE") return " ";
    if (name == "TAB") return "\t";
    if (name == "CR+LF") return "\r\n";
    if (name == "CR") return "\r";
    if (name == "LF") return "\n";
    return std::string(name);
}

TReaderEOLType DecodeLineTerminator(std::string_view Text) {
    if (Text == "{CR}+{LF}") return eolCRLF;
    if (Text == "{LF}") return eolLF;
    if (Text == "{CR}") return eolCR;
    if (Text == "{EOF}") return eolEOF;
    if (Text == "{LF}+{CR}") return eolLFCR;
    if (Text.size() == 1 && Text[0] == '\0') return eolZERO;
    return eolCRLF;
}

}  // namespace quillon

// Field and identifier names: unique field names, brackets, quoting, table masks.
#include "util/name_tools.h"

#include <algorithm>
#include <charconv>

#include "util/startup_values.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// Upper-case letters of the scripts that identifiers commonly use: Latin (with Latin-1
// and Latin Extended-A), Greek and Cyrillic. Anything else counts as caseless.
bool IsUpperCaseLetter(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    // Latin-1 capitals from 0xC0 to 0xDE, except 0xD7, the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE) return c != 0xD7;
    // In Latin Extended-A, capitals and small letters alternate in pairs, capital first; the lone
    // 0x138 and 0x149 shift which parity is the capital in the ranges that follow.
    if (c >= 0x100 && c <= 0x137) return c % 2 == 0;
    if (c >= 0x139 && c <= 0x148) return c % 2 == 1;
    if (c >= 0x14A && c <= 0x177) return c % 2 == 0;
    // 0x178 stands alone, outside the alternating runs.
    if (c == 0x178) return true;
    if (c >= 0x179 && c <= 0x17E) return c % 2 == 1;
    // Greek capitals; 0x3A2 is an unassigned code point.
    if (c >= 0x391 && c <= 0x3AB) return c != 0x3A2;
    // Cyrillic 0x400 to 0x42F are all capitals.
    if (c >= 0x400 && c <= 0x42F) return true;
    if (c >= 0x460 && c <= 0x481) return c % 2 == 0;
    if (c >= 0x48A && c <= 0x4BF) return c % 2 == 0;
    return false;
}

}  // namespace

std::string NumberedFieldName(const std::string& Name, int Index) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(Index) + 1);
    const std::string_view number(digits, static_cast<std::size_t>(end - digits));
    std::string result;
    // Name must not be empty. e.g. "[Amount]" at Index 2 gives "[Amount_3]", and "Amount" gives
    // "Amount_3".
    if (Name.back() == ']') {
        result.assign(Name, 0, Name.size() - 1);
        result += '_';
        result += number;
        result += ']';
    } else {
        result = Name;
        result += '_';
        result += number;
    }
    return result;
}

std::string TUniqueFieldNames::Unique(int Index, const std::string& Name) const {
    // The first field (Index 0) and empty names are never numbered.
    if (Name.empty() || Index <= 0) return Name;
    const auto found = FFirstIndex.find(Name);
    // A name held only at Index or later does not count as an earlier field.
    if (found == FFirstIndex.end() || found->second >= Index) return Name;
    return NumberedFieldName(Name, Index);
}

void TUniqueFieldNames::Take(int Index, const std::string& Name) {
    const auto [at, added] = FFirstIndex.try_emplace(Name, Index);
    // Keeps the lowest index, so later Unique calls still see the name as held by an earlier
    // field.
    if (!added && Index < at->second) at->second = Index;
}

std::string TUniqueFieldNames::Next(const std::string& Name) {
    const int index = FNext++;
    // e.g. Next("A") twice: index 0 keeps "A"; index 1 finds "A" held at 0, so it gets
    // NumberedFieldName("A", 1) = "A_2", and "A_2" is taken too.
    std::string unique = Unique(index, Name);
    Take(index, unique);
    return unique;
}

void TUniqueFieldNames::Clear() {
    FFirstIndex.clear();
    // The next Next call starts again at index 0.
    FNext = 0;
}

std::string BracketName(const std::string& Name) {
    std::string result;
    result.reserve(Name.size() + 2);
    // e.g. "x" gives "[x]", "[x" gives "[x]", and "[x]" is returned unchanged.
    if (!Name.starts_with('[')) result += '[';
    result += Name;
    if (!Name.ends_with(']')) result += ']';
    return result;
}

std::string QuoteName(std::string_view Name, char Open, char Close) {
    std::string quoted;
    quoted.reserve(Name.size() + 2);
    quoted += Open;
    for (const char c : Name) {
        quoted += c;
        if (c == Close) quoted += c;
    }
    quoted += Close;
    return quoted;
}

std::string ListedName(std::string_view name, char quote) {
    // Quoting is needed for a blank, "$", "-", a double quote, the quote character itself, or a
    // reserved word; quote and close are the same character, so each quote inside is doubled.
    if (name.find_first_of(" $-\"") != std::string_view::npos || name.find(quote) != std::string_view::npos ||
        IsSqlReservedWord(name))
        return QuoteName(name, quote, quote);
    return std::string(name);
}

std::string QuoteIdentifierIfNeeded(const std::string& Name) {
    bool needed = false;
    for (std::size_t pos = 0; pos < Name.size() && !needed;) {
        // DecodeUtf8 moves pos past one whole code point, so a multi-byte letter is tested as one
        // character.
        const char32_t c = DecodeUtf8(Name, pos);
        needed = c == ' ' || c == '"' || IsUpperCaseLetter(c);
    }
    return needed ? QuoteName(Name, '"', '"') : Name;
}

bool MatchesMask(std::string_view Name, std::string_view Mask) {
    // Greedy matching that remembers only the last "*": on a mismatch the star takes
    // one more character and matching resumes. Linear in practice, never exponential.
    std::size_t n = 0, m = 0;
    // starMask is npos until a "*" is seen; after that a mismatch falls back to the last star.
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == '*') {
            // Records where the mask resumes after the star and where the name stood; the star
            // first matches nothing.
            starMask = ++m;
            starName = n;
        } else if (m < Mask.size() && Mask[m] == '?') {
            // "?" consumes one whole code point of Name, not one byte.
            DecodeUtf8(Name, n);
            ++m;
        } else if (m < Mask.size() && Mask[m] == Name[n]) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            // The star swallows one whole code point, so "?" after it stays aligned.
            DecodeUtf8(Name, starName);
            n = starName;
            m = starMask;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == '*') ++m;
    // Any stars left at the end of the mask match the empty rest; any other leftover mask
    // character means no match.
    return m == Mask.size();
}

}  // namespace quillon

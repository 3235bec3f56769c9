// Fuzzes the record splitters of the text source: delimited lines whose quoted values
// continue over further lines, and fixed-width fields by characters. Input: one byte
// (field count, quote on or off), then NUL-separated delimiter, quote and text; the
// text's lines are the first line and its continuation lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "textfiles/text_line_split.h"
#include "util/utf8_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t fieldCount = data[0] % 12;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view parts[2];
    for (auto& part : parts) {
        const std::size_t nul = rest.find('\0');
        part = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    const std::string_view delimiter = parts[0].substr(0, 8);
    const std::string_view quote = data[0] & 0x80 ? parts[1].substr(0, 4) : std::string_view();

    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t nl = rest.find('\n', start);
        lines.push_back(rest.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }

    quillon::TTrValues values(fieldCount);
    std::string line(lines[0]);
    std::size_t next = 1, joined = lines[0].size();
    auto nextLine = [&](std::string& text) {
        if (next >= lines.size()) return quillon::TNextLine::EndOfData;
        text.append("\n");
        text.append(lines[next]);
        joined += 1 + lines[next++].size();
        return quillon::TNextLine::Appended;
    };
    quillon::SplitDelimitedLine(line, delimiter, quote, values, nextLine);
    if (values.size() != fieldCount) std::abort();
    if (line.size() != joined) std::abort();
    // An empty delimiter assigns nothing; otherwise every field gets a value or null,
    // and a null has no text (a quoted empty value is the empty string, not null).
    std::size_t total = 0;
    for (const auto& v : values) {
        if (!delimiter.empty() && v.ValueIsNull && !v.StrValue.empty()) std::abort();
        if (!delimiter.empty() && quote.empty() && v.ValueIsNull != v.StrValue.empty()) std::abort();
        total += v.StrValue.size();
    }
    if (total > line.size()) std::abort();

    // Fixed-width fields never split a character of well-formed text.
    std::string text(lines[0]);
    std::string scratch;
    quillon::RepairUtf8(text, 0, scratch);
    quillon::TFieldMaps fields;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        const int a = static_cast<int>(i < size ? data[i] % 40 : 1) - 3;
        fields.push_back({"f", a, a + static_cast<int>(i * 3), "", true});
    }
    std::vector<std::size_t> offsets;
    quillon::TTrValues fixed(fieldCount);
    quillon::SplitFixedWidthLine(text, fields, fixed, offsets);
    for (const auto& v : fixed)
        if (!quillon::IsValidUtf8(v.StrValue) || v.ValueIsNull != v.StrValue.empty()) std::abort();
    return 0;
}

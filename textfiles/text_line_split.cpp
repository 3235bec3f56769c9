// Fixed-width cutting by characters; ASCII lines need no character table.
#include "textfiles/text_line_split.h"

#include "util/utf8_tools.h"

namespace quillon {

void SplitFixedWidthLine(std::string_view line, const TFieldMaps& fields, TTrValues& values,
                         std::vector<std::size_t>& offsets) {
    // An ASCII line has one byte per character, so character positions are byte offsets and no
    // offset table is built.
    const bool ascii = IsAscii(line);
    if (!ascii) CodePointOffsets(line, offsets);
    const std::size_t chars = ascii ? line.size() : offsets.size() - 1;
    const std::size_t count = std::min(fields.size(), values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t first = std::max<std::int64_t>(fields[i].StartPos, 1);
        // For a 5-character line, StartPos 4 and EndPos 10 give characters 4 to 5; StartPos 7
        // gives last < first and a null value.
        const std::int64_t last = std::min<std::int64_t>(fields[i].EndPos, static_cast<std::int64_t>(chars));
        TTrValue& value = values[i];
        if (last < first) {
            value.StrValue.clear();
            value.ValueIsNull = true;
            continue;
        }
        const auto a = static_cast<std::size_t>(first - 1), b = static_cast<std::size_t>(last);
        // offsets[a] is where character first begins and offsets[b] where the one after last
        // begins, the final entry being the line's size.
        const std::size_t from = ascii ? a : offsets[a], to = ascii ? b : offsets[b];
        value.StrValue.assign(line.data() + from, to - from);
        value.ValueIsNull = false;
    }
}

}  // namespace quillon

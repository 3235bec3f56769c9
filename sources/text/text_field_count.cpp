// Counting the fields of a delimited text file from its first lines: one pass finds the
// most delimiters in a line, a second splits each line into that many values plus one,
// by the same quoting rules as the read, and takes the last value that is not empty.
#include "sources/text/text_field_count.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/text/text_settings.h"
#include "textfiles/line_reader.h"
#include "textfiles/text_line_split.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

constexpr int kLinesLooked = 100;
constexpr std::int32_t kCountBufferSize = 512;

std::unique_ptr<ThpxFileReader> OpenForCount(const TTextSettings& s) {
    auto file = std::make_unique<ThpxFileReader>(s.SourceFile, kCountBufferSize);
    file->setHeaderLines(s.HeaderLines);
    file->setFooterLines(s.FooterLines);
    file->Encoding = s.Encoding;
    file->CodePage = s.CodePage;
    file->SetLineTerminator(s.LineTerminator);
    file->StartReading();
    return file;
}

std::size_t CountOccurrences(std::string_view line, std::string_view what) {
    if (what.empty()) return 0;
    std::size_t count = 0;
    for (std::size_t at = line.find(what); at != std::string_view::npos; at = line.find(what, at + what.size()))
        ++count;
    return count;
}

}  // namespace

int CountTextFields(TSourceContext& context) {
    const TTextSettings s = TextSettingsOf(context.Connection());
    if (s.SourceFile.empty() || !s.Delimited) return kDefaultFieldCount;
    try {
        // The first character of the delimiter, whole (it may take several bytes).
        const std::size_t firstLength =
            s.Delimiter.empty() ? 0 : std::max<std::size_t>(1, Utf8SequenceLength(s.Delimiter));
        const std::string_view firstOfDelimiter(s.Delimiter.data(), firstLength);
        std::string line, continuation;
        std::size_t most = 0;
        {
            const auto file = OpenForCount(s);
            for (int n = 0; n < kLinesLooked && !file->EndOfText(); ++n) {
                file->ReadWideLn(line);
                most = std::max(most, CountOccurrences(line, firstOfDelimiter));
            }
        }
        const auto file = OpenForCount(s);
        const auto count = std::min<std::size_t>(most + 1, INT32_MAX);
        TTrValues values(count);
        int result = 0;
        int n = 0;
        // A quoted value that runs over lines is joined as the read joins it; the joined
        // lines count towards the lines looked at.
        auto nextLine = [&](std::string& text) {
            if (n >= kLinesLooked || file->EndOfText()) return TNextLine::EndOfData;
            ++n;
            file->ReadWideLn(continuation);
            text += '\n';
            text += continuation;
            return TNextLine::Appended;
        };
        while (n < kLinesLooked && !file->EndOfText()) {
            ++n;
            file->ReadWideLn(line);
            SplitDelimitedLine(line, s.Delimiter, s.Quote, values, nextLine);
            // Joined lines may hold more values than any one line has delimiters.
            const std::size_t joined = CountOccurrences(line, s.Delimiter) + 1;
            if (joined > values.size() && joined <= INT32_MAX) {
                values.resize(joined);
                SplitDelimitedLine(line, s.Delimiter, s.Quote, values,
                                   [](std::string&) { return TNextLine::EndOfData; });
            }
            int last = 0;
            for (std::size_t i = values.size(); i > 0; --i)
                if (!values[i - 1].StrValue.empty()) {
                    last = static_cast<int>(i);
                    break;
                }
            result = std::max(result, last);
            if (result == 0) result = kDefaultFieldCount;
        }
        return result;
    } catch (const std::exception& e) {
        context.LogCannotOpenSource(e.what());
        return 0;
    }
}

}  // namespace quillon

// Fuzzes feed bytes to records: a document that parses gives exactly ItemCount items,
// each field UTF-8; one that does not is an error, never a crash or a partial read. The
// first byte chooses the HTTP charset hint.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sources/rss/rss_feed.h"
#include "util/utf8_tools.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kHints[] = {"", "UTF-8", "ISO-8859-1", "windows-1252", "UTF-16", "no-such-charset"};
    const std::string hint = kHints[data[0] % (sizeof kHints / sizeof kHints[0])];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    quillon::TRssFeed feed;
    try {
        feed.Parse(bytes, "feed", hint);
    } catch (const quillon::TXmlError&) {
        return 0;
    }
    std::array<std::string, quillon::kRssFieldCount> fields;
    std::size_t items = 0;
    while (feed.NextItem(fields)) {
        ++items;
        for (const std::string& field : fields) Check(quillon::IsValidUtf8(field));
    }
    Check(items == feed.ItemCount());
    return 0;
}

// Fuzzes the reading of a double that a driver sent as text, against the plain way: the
// text read as a double and that double formatted. Both must agree on every input,
// whether the text is taken whole, rounded from its digits or read as a double.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string fromText;
    const bool taken = quillon::DoubleText(text, fromText);

    double value = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool readable = !text.empty() && read.ec == std::errc() && read.ptr == text.data() + text.size();
    if (taken != readable) std::abort();
    if (readable) {
        std::string fromValue;
        quillon::FormatOdbcDouble(value, fromValue);
        if (fromText != fromValue) std::abort();
    }
    return 0;
}

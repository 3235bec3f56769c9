// Fuzzes number formats: the input is a format code, a line feed, then the bytes of the
// values shown through it (8 bytes each, as doubles) in both date systems, and the rest
// as a text value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "workbook/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view code = input.substr(0, newline);
    std::string_view values = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const quillon::TNumberFormat format(code);
    std::string out;
    const double fixed[] = {0, 1, -1, 0.5, 45000.75, 1e300, -1e-300, 2958465.999999};
    for (double v : fixed) {
        format.FormatNumber(v, quillon::TDateSystem::Excel1900, out);
        format.FormatNumber(v, quillon::TDateSystem::Excel1904, out);
    }
    while (values.size() >= sizeof(double)) {
        double v = 0;
        std::memcpy(&v, values.data(), sizeof v);
        format.FormatNumber(v, quillon::TDateSystem::Excel1900, out);
        values.remove_prefix(sizeof v);
        out.clear();
    }
    format.FormatText(values, out);
    return 0;
}

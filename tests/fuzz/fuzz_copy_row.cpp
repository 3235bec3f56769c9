// The COPY row decoder and the value conversions after it on arbitrary bytes: the
// first byte picks the column types, the rest is one row.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sources/native/copy_row_values.h"
#include "sources/native/native_client.h"
#include "sources/native/pg_types.h"

namespace {

constexpr unsigned kOids[] = {16, 17, 20, 23, 25, 700, 701, 1042, 1082, 1083, 1114, 1184, 1186, 1700, 2950};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = 1 + data[0] % 8;
    std::vector<quillon::TValueConverter> converters;
    for (std::size_t i = 0; i < count; ++i)
        converters.push_back(quillon::PgValueConverter(kOids[(data[0] / 8 + i * 7) % std::size(kOids)]));
    quillon::TCopyRowDecoder decoder;
    decoder.setFieldCount(count);
    quillon::TTrValues record(count);
    const std::string_view row(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        quillon::CopyRowToRecord(decoder, converters, row, record);
        // A row that decodes never yields a field reaching outside it or its buffers.
        for (std::size_t i = 0; i < count; ++i)
            if (record[i].ValueIsNull && !record[i].StrValue.empty()) __builtin_trap();
    } catch (const quillon::ENativeValueError& e) {
        if (static_cast<std::size_t>(e.Column()) >= count) __builtin_trap();
    }
    return 0;
}

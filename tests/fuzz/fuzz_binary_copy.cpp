// The binary COPY splitter and the binary value conversions after it on arbitrary bytes:
// the first byte picks the column types, the second where the stream is cut into two
// messages, the rest is the stream. AddressSanitizer sees any field that reaches outside
// the bytes taken.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sources/native/copy_row_values.h"
#include "sources/native/native_client.h"
#include "sources/native/pg_types.h"

namespace {

constexpr unsigned kOids[] = {16,   17,   19,   20,   21,   23,   25,   26,   114,  700, 701,
                              1042, 1082, 1083, 1114, 1184, 1186, 1266, 1700, 2950, 3802};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t count = 1 + data[0] % 8;
    std::vector<quillon::TBinaryConverter> converters;
    for (std::size_t i = 0; i < count; ++i)
        converters.push_back(quillon::PgBinaryConverter(kOids[(data[0] / 8 + i * 7) % std::size(kOids)], true));
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t cut = std::min<std::size_t>(data[1], stream.size());
    quillon::TPgBinaryCopyDecoder decoder;
    decoder.Start(count);
    quillon::TTrValues record(count);
    for (const std::string_view message : {stream.substr(0, cut), stream.substr(cut)}) {
        decoder.Take(message);
        for (;;) {
            const auto step = decoder.Next();
            if (step == quillon::TPgBinaryCopyDecoder::TStep::Error) {
                if (decoder.ErrorField() >= count) __builtin_trap();
                return 0;
            }
            if (step != quillon::TPgBinaryCopyDecoder::TStep::Row) break;
            try {
                quillon::BinaryRowToRecord(decoder, converters, record);
            } catch (const quillon::ENativeValueError& e) {
                if (static_cast<std::size_t>(e.Column()) >= count) __builtin_trap();
            }
        }
    }
    return 0;
}

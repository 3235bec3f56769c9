// Runs of eight or more equal values are worth an RLE run; shorter ones go bit-packed.
#include "parquet/rle_hybrid.h"

#include <algorithm>

#include "parquet/thrift_compact.h"

namespace quillon {

namespace {

// The run length at which AppendRleHybrid writes an RLE run; a shorter run of equal values stays
// inside bit-packed groups.
constexpr std::size_t kMinRun = 8;

// Counts the values equal to values[at] from at onward, so the result is at least 1; at must be
// below values.size().
std::size_t RunAt(std::span<const std::uint32_t> values, std::size_t at) {
    std::size_t end = at + 1;
    while (end < values.size() && values[end] == values[at]) ++end;
    return end - at;
}

}  // namespace

// Smallest width, at least 1 and at most 32, for which maxValue shifted right by it is zero: 5
// gives 3 because 5 >> 3 is 0, and 0 gives 1.
int BitWidthFor(std::uint32_t maxValue) {
    int width = 1;
    while (width < 32 && (maxValue >> width) != 0) ++width;
    return width;
}

void AppendRleHybrid(std::span<const std::uint32_t> values, int bitWidth, std::string& out) {
    // An RLE run stores its value little-endian in the bit width rounded up to whole bytes: a
    // width of 9 gives 2 bytes.
    const std::size_t valueBytes = static_cast<std::size_t>((bitWidth + 7) / 8);
    std::size_t i = 0;
    while (i < values.size()) {
        const std::size_t run = RunAt(values, i);
        if (run >= kMinRun) {
            // The run header is the count shifted left once, with a low bit of 0 marking RLE: a
            // run of 10 gives header 20.
            TCompactWriter::AppendVarint(out, static_cast<std::uint64_t>(run) << 1);
            for (std::size_t b = 0; b < valueBytes; ++b) out += static_cast<char>((values[i] >> (8 * b)) & 0xFF);
            i += run;
            continue;
        }
        // Groups of eight until a long run starts; the last group is padded with zeros.
        const std::size_t start = i;
        std::size_t groups = 0;
        // The first group is always taken, and a long run is only noticed where a group starts, so
        // runs that begin mid-group end up packed.
        while (i < values.size() && (groups == 0 || RunAt(values, i) < kMinRun)) {
            i = std::min(i + 8, values.size());
            ++groups;
        }
        // The low bit 1 marks bit-packing and the rest is the group count: 3 groups give header 7.
        TCompactWriter::AppendVarint(out, (static_cast<std::uint64_t>(groups) << 1) | 1);
        std::uint64_t acc = 0;
        int bits = 0;
        // Values are packed lowest bit first; positions past the end are zeros, and 8 values times
        // any width is whole bytes, so acc ends empty.
        for (std::size_t k = start; k < start + groups * 8; ++k) {
            const std::uint64_t v = k < values.size() ? values[k] : 0;
            acc |= v << bits;
            bits += bitWidth;
            while (bits >= 8) {
                out += static_cast<char>(acc & 0xFF);
                acc >>= 8;
                bits -= 8;
            }
        }
    }
}

}  // namespace quillon

// Parquet's RLE / bit-packed hybrid encoding of small integers (definition levels and
// dictionary indices): runs of one value as a count and the value, everything else in
// bit-packed groups of eight.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillon {

// Appends `values` (each below 2^bitWidth, bitWidth 1 to 32) to out.
void AppendRleHybrid(std::span<const std::uint32_t> values, int bitWidth, std::string& out);

// The bits needed for values up to maxValue (at least 1).
int BitWidthFor(std::uint32_t maxValue);

}  // namespace quillon

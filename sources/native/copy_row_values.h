// One COPY row into the record: split, checked for UTF-8, each field converted by its
// column's conversion.
#pragma once

#include <string_view>
#include <vector>

#include "model/record.h"
#include "sources/native/copy_row_decoder.h"
#include "sources/native/native_value_text.h"
#include "sources/native/pg_binary_copy.h"
#include "sources/native/pg_binary_values.h"

namespace quillon {

// Fills the first converters.size() values of the record (the decoder's field count
// must be the same). Throws ENativeValueError naming the column of a malformed row or
// of bytes that are no UTF-8; the record is then incomplete and must not be delivered.
// With `unconverted`, the columns whose text is not of their type's form are added to it.
void CopyRowToRecord(TCopyRowDecoder& decoder, const std::vector<TValueConverter>& converters, std::string_view row,
                     TTrValues& record, std::vector<std::size_t>* unconverted = nullptr);

// Fills the first converters.size() values of the record from the row the binary
// decoder returned last (its field count must be the same). Throws ENativeValueError
// naming the column of a value that is none of its type; the record is then incomplete.
void BinaryRowToRecord(const TPgBinaryCopyDecoder& decoder, const std::vector<TBinaryConverter>& converters,
                       TTrValues& record);

}  // namespace quillon

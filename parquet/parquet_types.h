// The column types the Parquet output writes, how a source column's description maps
// to one, and how a value's text becomes that type's plain bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/field_desc.h"

namespace quillon {

enum class TParquetType : std::uint8_t {
    Boolean,
    Int32,
    Int64,
    UInt64,
    Decimal,  // exact digits: INT32, INT64 or FIXED_LEN_BYTE_ARRAY by precision
    Float,
    Double,
    Date,          // days since 1970-01-01
    Time,          // microseconds of the day, local
    Timestamp,     // microseconds since 1970, local (no zone)
    TimestampUtc,  // microseconds since 1970 UTC, from a value with a zone offset
    Binary,        // bytes, from the hexadecimal text
    Uuid,          // 16 bytes, from the 8-4-4-4-12 hexadecimal text
    String,        // UTF-8
};

struct TParquetColumn {
    std::string Name;
    TParquetType Type = TParquetType::String;
    int Precision = 0;
    int Scale = 0;
};

// The type a source column is written as, from its type name (when the source gives
// one) or its ODBC type code, and its precision and scale.
TParquetColumn ParquetColumnFor(const TODBCFieldDesc& desc);

// The name readers show for a type ("INT64", "DECIMAL(12,2)", "TIMESTAMP"...), for messages.
std::string ParquetTypeName(const TParquetColumn& column);

// The wider type tried when a value does not fit (INT32 to INT64 to DECIMAL(20,0), FLOAT
// to DOUBLE), or String when there is none.
void Widen(TParquetColumn& column);

// The digits a plain decimal text ("-0012.340") needs: before the point (leading zeros
// left out) and after it (trailing zeros left out). False for any other text (an
// exponent, a blank, no digit).
bool DecimalDigitsOf(std::string_view text, int& wholeDigits, int& fractionDigits);

// Bytes of one value of a FIXED_LEN_BYTE_ARRAY decimal of this precision (0 for the
// other physical types).
int DecimalBytes(int precision);

// Bytes of one value of a FIXED_LEN_BYTE_ARRAY column (a wide decimal, a UUID).
int FixedBytes(const TParquetColumn& column);

// Appends the PLAIN encoding of `text` as a value of column to out; false (out
// unchanged) when the text is not a value of the type (a text in an integer column, a
// zero date, a time past midnight, more fraction digits than the scale...). String
// and Binary take their length prefix too.
bool AppendPlainValue(const TParquetColumn& column, std::string_view text, std::string& out);

}  // namespace quillon

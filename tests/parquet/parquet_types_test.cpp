// Which Parquet type a source column gets, and which value texts fit it (the exact
// plain bytes when they do).
#include "parquet/parquet_types.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Unlike the helper in the encoding test, this one puts no spaces between byte pairs, so an
// expected value reads as one run such as "feffffff".
std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[(static_cast<unsigned char>(c) >> 4) & 15];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// A non-empty DataType decides first, even against its ODBC code: "REAL" with code 1 and a 54-bit
// precision becomes DOUBLE, and unsigned integer names widen, INT UNSIGNED to INT64 and bigint
// unsigned to UINT64. Only an empty name falls back to ODBCDataType with Precision and Scale. A
// precision written in the name overrides the zero fields, a missing precision becomes 38 when a
// scale is given, and a decimal beyond 38 digits, such as (65,30), is stored as STRING.
TEST(ParquetColumnFor, TypeNamesFirstThenOdbcCodes) {
    const struct {
        const char* typeName;
        int code;
        int precision, scale;
        const char* expected;
    } cases[] = {
        {"integer", 4, 10, 0, "INT32"},
        {"INT UNSIGNED", 4, 10, 0, "INT64"},
        {"bigint unsigned", -5, 20, 0, "UINT64"},
        {"int8", -5, 19, 0, "INT64"},
        {"numeric", 2, 12, 2, "DECIMAL(12,2)"},
        {"numeric", 2, 0, 0, "STRING"},               // PostgreSQL's NUMERIC without a precision
        {"DECIMAL(12,2)", 3, 0, 0, "DECIMAL(12,2)"},  // a client that names the precision only
        {"DECIMAL(7)", 3, 0, 0, "DECIMAL(7,0)"},
        {"DECIMAL", 3, 0, 2, "DECIMAL(38,2)"},  // the scale alone
        {"decimal(65,30)", 3, 65, 30, "STRING"},
        {"real", 7, 24, 0, "FLOAT"},
        {"REAL", 1, 54, 0, "DOUBLE"},  // SQLite's driver: a REAL of 54 bits' size is a double
        {"float8", 8, 53, 0, "DOUBLE"},
        {"timestamp(6) with time zone", 93, 0, 0, "TIMESTAMP (UTC)"},
        {"timestamptz", 93, 0, 0, "TIMESTAMP (UTC)"},
        {"datetime", 93, 0, 0, "TIMESTAMP"},
        {"time", 92, 0, 0, "TIME"},
        {"bit", -7, 1, 0, "BOOLEAN"},
        {"bit", -7, 8, 0, "STRING"},  // a bit string
        {"bytea", -3, 0, 0, "BINARY"},
        {"uuid", -11, 0, 0, "UUID"},
        {"interval", 12, 0, 0, "STRING"},
        {"QVX_SIGNED_INTEGER", 0, 0, 0, "INT64"},  // QVX field types
        {"QVX_UNSIGNED_INTEGER", 0, 0, 0, "UINT64"},
        {"QVX_IEEE_REAL", 0, 0, 0, "DOUBLE"},
        {"QVX_QV_DUAL", 0, 0, 0, "STRING"},
        {"", 93, 0, 0, "TIMESTAMP"},  // no name: the ODBC code
        {"", 3, 5, 1, "DECIMAL(5,1)"},
        {"", -7, 0, 0, "BOOLEAN"},
        {"", 12, 0, 0, "STRING"},
    };
    // Each row builds a one-field description and compares the printed type name, so a change in
    // ParquetTypeName's spelling shows up in every row.
    for (const auto& c : cases) {
        TODBCFieldDesc desc;
        desc.FieldName = "c";
        desc.DataType = c.typeName;
        desc.ODBCDataType = c.code;
        desc.Precision = c.precision;
        desc.Scale = c.scale;
        EXPECT_EQ(ParquetTypeName(ParquetColumnFor(desc)), c.expected) << c.typeName << " / " << c.code;
    }
}

// Leading zeros of the whole part and trailing zeros of the fraction are not counted: "-0012.340"
// gives 2 and 2, and "0" gives 0 and 0. A sign and a point at either end are accepted. An
// exponent, a second point, a blank or a text with no digit make it no plain decimal.
TEST(DecimalDigitsOf, WholeAndFractionDigitsOfPlainDecimalsOnly) {
    const struct {
        const char* text;
        int whole, fraction;  // -1: no plain decimal
    } cases[] = {
        {"16229756.79", 8, 2}, {"-0012.340", 2, 2}, {"+5", 1, 0},   {"0.001", 0, 3}, {".5", 0, 1},
        {"7.", 1, 0},          {"0", 0, 0},         {"1e3", -1, 0}, {"", -1, 0},     {"-", -1, 0},
        {".", -1, 0},          {"1.2.3", -1, 0},    {" 1", -1, 0},
    };
    for (const auto& c : cases) {
        int whole = 0, fraction = 0;
        const bool plain = DecimalDigitsOf(c.text, whole, fraction);
        EXPECT_EQ(plain, c.whole >= 0) << c.text;
        // The digit counts are compared only for texts that are plain; for the others their values
        // are left unchecked.
        if (plain) {
            EXPECT_EQ(whole, c.whole) << c.text;
            EXPECT_EQ(fraction, c.fraction) << c.text;
        }
    }
}

// Integers are little-endian and range-checked, so 2147483648 overflows an INT32 and "-1" is
// refused for UINT64. A decimal is scaled to the column's scale without rounding: "-12.5" at scale
// 2 is -1250, "0.001" would need a third fraction digit, and "1234" becomes 123400, six digits for
// a precision of 5. The precision picks the byte length: 4 bytes for 5 digits, 8 for 12, 16 for 38
// and 9 for 20.
TEST(AppendPlainValue, ExactBytesOrRefused) {
    // Precision and scale default to 0; only the Decimal cases set them.
    auto col = [](TParquetType t, int p = 0, int s = 0) {
        TParquetColumn c;
        c.Type = t;
        c.Precision = p;
        c.Scale = s;
        return c;
    };
    // The Float cases accept "0.1" and its 15-digit expansion "0.100000001490116", both giving the
    // same bytes, but refuse "0.123456789012345", whose digits the float does not keep. A
    // Timestamp refuses a zone offset, while TimestampUtc subtracts it, so "01:00:01+01" is one
    // second, 1,000,000 microseconds.
    const struct {
        TParquetColumn column;
        const char* text;
        const char* hex;  // nullptr: does not fit
    } cases[] = {
        {col(TParquetType::Int32), "-2", "feffffff"},
        {col(TParquetType::Int32), "2147483648", nullptr},
        {col(TParquetType::Int32), "1.0", nullptr},
        {col(TParquetType::Int32), "abc", nullptr},
        {col(TParquetType::UInt64), "18446744073709551615", "ffffffffffffffff"},
        {col(TParquetType::UInt64), "-1", nullptr},
        {col(TParquetType::Boolean), "t", "01"},
        {col(TParquetType::Boolean), "FALSE", "00"},
        {col(TParquetType::Boolean), "2", nullptr},
        // Decimals: the digits scaled to the column's scale, nothing rounded.
        {col(TParquetType::Decimal, 5, 2), "-12.5", "1efbffff"},
        {col(TParquetType::Decimal, 5, 2), "0.001", nullptr},
        {col(TParquetType::Decimal, 5, 2), "1234", nullptr},
        {col(TParquetType::Decimal, 5, 2), "1.50", "96000000"},
        {col(TParquetType::Decimal, 12, 0), "1", "0100000000000000"},
        {col(TParquetType::Decimal, 38, 0), "-1", "ffffffffffffffffffffffffffffffff"},
        {col(TParquetType::Decimal, 20, 0), "256", "000000000000000100"},
        {col(TParquetType::Decimal, 5, 2), "1e3", nullptr},
        // Floats only when the text is the float's own.
        {col(TParquetType::Float), "0.5", "0000003f"},
        {col(TParquetType::Float), "0.1", "cdcccc3d"},
        {col(TParquetType::Float), "0.100000001490116", "cdcccc3d"},
        {col(TParquetType::Float), "0.123456789012345", nullptr},
        {col(TParquetType::Float), "-3.4E+38", "9ec97fff"},
        {col(TParquetType::Float), "1e39", nullptr},
        {col(TParquetType::Double), "-0.5", "000000000000e0bf"},
        // Dates and times: days since 1970, microseconds.
        {col(TParquetType::Date), "1970-01-02", "01000000"},
        {col(TParquetType::Date), "1969-12-31", "ffffffff"},
        {col(TParquetType::Date), "2024-02-29 00:00:00.000", "464d0000"},
        {col(TParquetType::Date), "2023-02-29", nullptr},
        {col(TParquetType::Date), "0000-00-00", nullptr},
        {col(TParquetType::Date), "infinity", nullptr},
        {col(TParquetType::Date), "2024-01-01 10:00:00", nullptr},
        {col(TParquetType::Time), "00:00:01.5", "60e3160000000000"},
        {col(TParquetType::Time), "25:00:00", nullptr},
        {col(TParquetType::Time), "-838:59:59", nullptr},
        {col(TParquetType::Time), "00:00:00.0000001", nullptr},
        {col(TParquetType::Timestamp), "1970-01-01 00:00:00.000001", "0100000000000000"},
        {col(TParquetType::Timestamp), "1970-01-01 00:00:01+01", nullptr},
        {col(TParquetType::TimestampUtc), "1970-01-01 01:00:01+01", "40420f0000000000"},
        {col(TParquetType::TimestampUtc), "1970-01-01 00:00:01-00:30", "4014596b00000000"},
        {col(TParquetType::Binary), "00ff", "0200000000ff"},
        {col(TParquetType::Binary), "0g", nullptr},
        {col(TParquetType::String), "ab", "020000006162"},
        // UUIDs: the 16 bytes in text order, only from the hyphenated form.
        {col(TParquetType::Uuid), "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "a0eebc999c0b4ef8bb6d6bb9bd380a11"},
        {col(TParquetType::Uuid), "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380AFF", "a0eebc999c0b4ef8bb6d6bb9bd380aff"},
        {col(TParquetType::Uuid), "a0eebc999c0b4ef8bb6d6bb9bd380a11", nullptr},
        {col(TParquetType::Uuid), "{a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1}", nullptr},
        {col(TParquetType::Uuid), "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1g", nullptr},
        {col(TParquetType::Uuid), "a0eebc99-9c0b-4ef8-bb6d6-bb9bd380a11", nullptr},
        {col(TParquetType::Uuid), "not a uuid", nullptr},
    };
    // out starts with one "x" byte, so the written bytes are taken from position 1, and a refused
    // value must leave existing content exactly as it was, not only an empty string.
    for (const auto& c : cases) {
        std::string out = "x";
        const bool fits = AppendPlainValue(c.column, c.text, out);
        EXPECT_EQ(fits, c.hex != nullptr) << ParquetTypeName(c.column) << " " << c.text;
        // The null check keeps a value that fit against an expected refusal from being formatted;
        // that mismatch is already reported above.
        if (fits && c.hex) {
            EXPECT_EQ(Hex(out.substr(1)), c.hex) << ParquetTypeName(c.column) << " " << c.text;
        }
        if (!fits) {
            EXPECT_EQ(out, "x") << "a refused value leaves nothing behind: " << c.text;
        }
    }
}

}  // namespace
}  // namespace quillon

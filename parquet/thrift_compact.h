// Thrift's compact protocol, the encoding of Parquet's footer and page headers: fields
// carry their id as a delta from the previous one in the same struct, integers are
// zigzag varints, structs end with a zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The element types of the compact protocol, as they appear in field headers and lists.
enum class TThriftType : std::uint8_t {
    BoolTrue = 1,
    BoolFalse = 2,
    Byte = 3,
    I16 = 4,
    I32 = 5,
    I64 = 6,
    Double = 7,
    Binary = 8,
    List = 9,
    Set = 10,
    Map = 11,
    Struct = 12,
};

// Writes one Thrift message into a byte string. Structs nest through BeginStruct /
// EndStruct; the caller writes fields in increasing id order, as Thrift's own
// generated code does (any order decodes, but deltas stay one byte).
class TCompactWriter {
public:
    void I32Field(std::int16_t id, std::int32_t value);
    void I64Field(std::int16_t id, std::int64_t value);
    void BoolField(std::int16_t id, bool value);
    void ByteField(std::int16_t id, std::int8_t value);
    void I16Field(std::int16_t id, std::int16_t value);
    void BinaryField(std::int16_t id, std::string_view value);
    // A nested struct: its fields follow, then EndStruct.
    void BeginStructField(std::int16_t id);
    void EndStruct();
    // A list of `size` elements of one type; the elements follow (structs through
    // BeginListStruct / EndStruct, numbers and strings through the element calls).
    void ListField(std::int16_t id, TThriftType elementType, std::size_t size);
    void BeginListStruct();
    void I32Element(std::int32_t value);
    void BinaryElement(std::string_view value);
    // Ends the outermost struct (its stop byte).
    void EndMessage();

    const std::string& Bytes() const { return FBytes; }
    std::string Take() { return std::move(FBytes); }

    static void AppendVarint(std::string& out, std::uint64_t value);
    static std::uint64_t ZigZag(std::int64_t value) {
        return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
    }

private:
    void FieldHeader(std::int16_t id, TThriftType type);

    std::string FBytes;
    std::int16_t FLastId = 0;
    // The last field id of each enclosing struct.
    std::vector<std::int16_t> FOuterIds;
};

}  // namespace quillon

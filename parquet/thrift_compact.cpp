// The compact protocol's encoding rules, for the few element kinds Parquet's metadata uses.
#include "parquet/thrift_compact.h"

namespace quillon {

// Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 becomes
// 0xAC 0x02.
void TCompactWriter::AppendVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

void TCompactWriter::FieldHeader(std::int16_t id, TThriftType type) {
    const int delta = id - FLastId;
    // The short form needs the id to rise by 1 to 15 from the previous field: last id 1, id 3, I32
    // gives the single byte 0x25. A falling, repeated or far id takes the long form.
    if (delta > 0 && delta <= 15) {
        FBytes += static_cast<char>((delta << 4) | static_cast<int>(type));
    } else {
        // The long form: the type alone, then the id as a zigzag varint.
        FBytes += static_cast<char>(type);
        // Id 20 is written as the zigzag varint 40.
        AppendVarint(FBytes, ZigZag(id));
    }
    // Updated in both forms so the next delta counts from this field.
    FLastId = id;
}

void TCompactWriter::I32Field(std::int16_t id, std::int32_t value) {
    FieldHeader(id, TThriftType::I32);
    AppendVarint(FBytes, ZigZag(value));
}

void TCompactWriter::I64Field(std::int16_t id, std::int64_t value) {
    FieldHeader(id, TThriftType::I64);
    AppendVarint(FBytes, ZigZag(value));
}

void TCompactWriter::BoolField(std::int16_t id, bool value) {
    // A boolean field's value is its header's type.
    FieldHeader(id, value ? TThriftType::BoolTrue : TThriftType::BoolFalse);
}

// Unlike the other integers, a byte value is written raw, not as a varint.
void TCompactWriter::ByteField(std::int16_t id, std::int8_t value) {
    FieldHeader(id, TThriftType::Byte);
    FBytes += static_cast<char>(value);
}

void TCompactWriter::I16Field(std::int16_t id, std::int16_t value) {
    FieldHeader(id, TThriftType::I16);
    AppendVarint(FBytes, ZigZag(value));
}

void TCompactWriter::BinaryField(std::int16_t id, std::string_view value) {
    FieldHeader(id, TThriftType::Binary);
    BinaryElement(value);
}

void TCompactWriter::BeginStructField(std::int16_t id) {
    FieldHeader(id, TThriftType::Struct);
    // The enclosing struct's last id is saved and the nested struct's deltas start again from 0.
    FOuterIds.push_back(FLastId);
    FLastId = 0;
}

// List elements carry no field header, so only the id context is saved before the struct's fields.
void TCompactWriter::BeginListStruct() {
    FOuterIds.push_back(FLastId);
    FLastId = 0;
}

// Writes the stop byte and restores the enclosing struct's last id, or 0 when no struct is open.
void TCompactWriter::EndStruct() {
    FBytes += '\0';
    FLastId = FOuterIds.empty() ? 0 : FOuterIds.back();
    if (!FOuterIds.empty()) FOuterIds.pop_back();
}

void TCompactWriter::ListField(std::int16_t id, TThriftType elementType, std::size_t size) {
    FieldHeader(id, TThriftType::List);
    // Below 15 elements the size shares a byte with the element type (3 I32s give 0x35); otherwise
    // the nibble 0xF is followed by the size as a varint (20 structs give 0xFC then 20).
    if (size < 15) {
        FBytes += static_cast<char>((size << 4) | static_cast<std::size_t>(elementType));
    } else {
        FBytes += static_cast<char>(0xF0 | static_cast<int>(elementType));
        AppendVarint(FBytes, size);
    }
}

// List elements have no header: only the zigzag varint.
void TCompactWriter::I32Element(std::int32_t value) {
    AppendVarint(FBytes, ZigZag(value));
}

// A length varint, then the raw bytes.
void TCompactWriter::BinaryElement(std::string_view value) {
    AppendVarint(FBytes, value.size());
    FBytes.append(value);
}

// Only the stop byte; FLastId and FOuterIds are left as they are.
void TCompactWriter::EndMessage() {
    FBytes += '\0';
}

}  // namespace quillon

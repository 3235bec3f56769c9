// The record layer of the binary spreadsheet format (BIFF2 to BIFF8): records read one
// after the other from a stream held in memory, each bounds-checked against the stream,
// and a cursor over a record and the CONTINUE records that carry its overflow, with the
// format's strings (8-bit in a code page, or UTF-16 stored compressed when every high
// byte is zero) decoded to UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/code_page.h"

namespace quillon {

// Damage found in the records; the message says which record and what is wrong.
class TBiffError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace biff {

inline constexpr std::uint16_t kContinue = 0x003C;

// Little-endian fields at d[at]; the caller has checked that they lie inside d.
inline std::uint16_t Le16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8);
}
inline std::uint32_t Le32(std::string_view d, std::size_t at) {
    return Le16(d, at) | static_cast<std::uint32_t>(Le16(d, at + 2)) << 16;
}

struct TRecord {
    std::uint16_t Id = 0;
    std::string_view Data;
    std::size_t Offset = 0;  // of the record's header in the stream
};

// "record 0x00FC at offset 1234"
std::string RecordName(const TRecord& record);

class TRecordReader {
public:
    TRecordReader(std::string_view stream, std::size_t at) : FStream(stream), FAt(at) {}
    // The next record; false at the end of the stream. A header or body cut by the end
    // of the stream throws.
    bool Next(TRecord& record);
    // The CONTINUE records right after the last one read, consumed.
    void Continues(std::vector<std::string_view>& segments);
    std::size_t Position() const { return FAt; }

private:
    std::string_view FStream;
    std::size_t FAt;
};

// How 8-bit text of the file is decoded: BIFF8 keeps compressed UTF-16 (Latin-1 bytes),
// older versions a code page.
class TTextDecoder {
public:
    // 1252 unless the workbook says otherwise.
    void SetCodePage(int codePage);
    void AppendBytes(std::string_view bytes, std::string& out);
    void AppendUtf16(std::string_view bytes, std::string& out);

private:
    int FCodePage = 1252;
    bool FOpened = false;
    bool FUsable = false;
    TCodePageDecoder FDecoder;
};

// Reads the fields of a record and of the CONTINUE records after it as one byte
// sequence, except inside a string's characters, where each CONTINUE begins with a new
// flags byte. Every read past the end throws, naming the record.
class TCursor {
public:
    // continues, when given, must outlive the cursor.
    explicit TCursor(const TRecord& record, const std::vector<std::string_view>* continues = nullptr)
        : FRecord(record), FContinues(continues) {}
    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    double F64();
    void Skip(std::size_t n);
    std::size_t Left() const;
    // n raw bytes, which must lie in the current segment.
    std::string_view Bytes(std::size_t n);

    // A BIFF8 string: a 16-bit (or 8-bit) character count, flags, optional rich-text
    // runs and extended data (skipped), then the characters.
    void UnicodeString(bool longCount, TTextDecoder& text, std::string& out);
    // The characters of a BIFF8 string whose count and flags were read.
    void UnicodeChars(std::size_t count, std::uint8_t flags, TTextDecoder& text, std::string& out);
    // An 8-bit string of the older versions: a 16-bit (or 8-bit) byte count, the bytes.
    void ByteString(bool longCount, TTextDecoder& text, std::string& out);

    [[noreturn]] void Fail(const std::string& what) const;

private:
    void NextSegment();
    std::uint8_t Byte();
    std::size_t SegmentCount() const { return 1 + (FContinues != nullptr ? FContinues->size() : 0); }
    std::string_view Segment(std::size_t i) const { return i == 0 ? FRecord.Data : (*FContinues)[i - 1]; }

    TRecord FRecord;
    const std::vector<std::string_view>* FContinues;
    std::size_t FSegment = 0;
    std::size_t FAt = 0;
};

}  // namespace biff
}  // namespace quillon

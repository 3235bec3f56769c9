// QVX files, the data exchange format of the Qlik products: an XML table header, a zero
// byte, then the records, each field in the byte layout its header declares.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "model/reader_callbacks.h"
#include "model/values.h"

namespace quillon {

class TCodePageDecoder;
class TQlikInput;
class TQlikOutput;

enum TqvFieldType : std::uint8_t {
    qvQVX_SIGNED_INTEGER,
    qvQVX_UNSIGNED_INTEGER,
    qvQVX_IEEE_REAL,
    qvQVX_PACKED_BCD,
    qvQVX_BLOB,
    qvQVX_TEXT,
    qvQVX_QV_DUAL,
};

enum TqvFieldExtent : std::uint8_t { qvQVX_FIX, qvQVX_COUNTED, qvQVX_ZERO_TERMINATED, qvQVX_QV_SPECIAL };

enum TqvFieldNullRepresentation : std::uint8_t {
    qvQVX_NULL_NEVER,
    qvQVX_NULL_ZERO_LENGTH,
    qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA,
    qvQVX_NULL_FLAG_SUPPRESS_DATA,
};

enum TqvFieldAttrType : std::uint8_t {
    qvFAT_UNKNOWN,
    qvFAT_ASCII,
    qvFAT_INTEGER,
    qvFAT_REAL,
    qvFAT_FIX,
    qvFAT_MONEY,
    qvFAT_DATE,
    qvFAT_TIME,
    qvFAT_TIMESTAMP,
    qvFAT_INTERVAL,
};

// Names of the enumerations as the header writes them ("QVX_TEXT", "DATE", ...).
std::string_view QvxFieldTypeName(TqvFieldType value);
std::string_view QvxExtentName(TqvFieldExtent value);
std::string_view QvxNullRepresentationName(TqvFieldNullRepresentation value);
std::string_view QvxAttrTypeName(TqvFieldAttrType value);

// A packed decimal: precision, sign (bit 7) and decimal places (low 6 bits), and 64
// digits two to a byte, high half first.
struct TQvxPackedBcd {
    std::uint8_t Precision = 0;
    std::uint8_t SignSpecialPlaces = 0;
    std::array<std::uint8_t, 32> Fraction{};
};

// Decimal text of a packed decimal; false when it holds a digit above 9 or more digits
// than it has room for.
bool PackedBcdToText(const TQvxPackedBcd& value, std::string& out);

struct TQwField {
    std::string FieldName;
    TqvFieldType FieldType = qvQVX_TEXT;
    TqvFieldExtent Extent = qvQVX_COUNTED;
    TqvFieldNullRepresentation NullRepresentation = qvQVX_NULL_NEVER;
    bool LittleEndian = false;
    std::int32_t CodePage = 65001;
    std::int32_t ByteWidth = 2;
    std::int32_t FixPointDecimals = 0;
    TqvFieldAttrType FType = qvFAT_UNKNOWN;
    std::string FTypeName;
    std::int32_t nDec = 0;
    std::int32_t UseThou = 0;
    std::string Fmt;
    std::string Dec;
    std::string Thou;
    bool BigEndian = false;
    // Typed slots of the value being written; ValuePointer names the one in use.
    std::int8_t QVX_SIGNED_INTEGER1 = 0;
    std::int16_t QVX_SIGNED_INTEGER2 = 0;
    std::int32_t QVX_SIGNED_INTEGER4 = 0;
    std::int64_t QVX_SIGNED_INTEGER8 = 0;
    std::uint8_t QVX_UNSIGNED_INTEGER1 = 0;
    std::uint16_t QVX_UNSIGNED_INTEGER2 = 0;
    std::uint32_t QVX_UNSIGNED_INTEGER4 = 0;
    std::uint64_t QVX_UNSIGNED_INTEGER8 = 0;
    float QVX_IEEE_REAL4 = 0;
    double QVX_IEEE_REAL8 = 0;
    TQvxPackedBcd QVX_PACKED_BCD;
    std::string QVX_BLOB;
    std::string QVX_TEXTUTF8;
    std::string QVX_TEXTUTF16;
    void* ValuePointer = nullptr;
    std::uint8_t Length1 = 0;
    std::uint16_t Length2 = 0;
    std::uint32_t Length4 = 0;
    std::uint64_t Length8 = 0;
    bool DualType = false;
    std::uint8_t FNumericMarker = 6;
    std::uint8_t FTextMarker = 4;
    std::uint8_t FZeroTerminator = 0;
    // The current value. A value read from a file is always its text (empty for an
    // empty value); a value being written is whatever the caller assigned.
    TVariant FieldValue;
    // The value read last was flagged null (FieldValue is then the empty text).
    bool ValueIsNull = false;
    // The reader's own type of the value; decides the dual form when writing.
    THpxFieldType ValFieldType = dftUnknown;
    // Reading: values of this file whose text was not valid in the field's encoding (UTF-8
    // unless CodePage names another); each invalid byte sequence became U+FFFD.
    std::int64_t RepairedValues = 0;

    // The text slot of FieldValue, made a string when it holds anything else.
    std::string& ValueText();
};

class TQVXFile {
public:
    TQVXFile();
    ~TQVXFile();
    TQVXFile(const TQVXFile&) = delete;
    TQVXFile& operator=(const TQVXFile&) = delete;

    // Frees the header stream, the output and the input.
    void CloseStreams();

    int NumberOfFields() const { return static_cast<int>(Fields.size()); }
    // Resizes Fields and resets every field to the defaults.
    void setNumberOfFields(int value);
    bool DualType() const { return FDualType; }
    // True also switches every field to the dual layout.
    void setDualType(bool value);

    // The header text as it is written (lines end with CR LF; values XML-escaped).
    std::string XmlHeader() const;
    // Parses a header into the table and field settings. Elements come in any order,
    // unknown ones are skipped, and every setting whose element is missing or empty takes
    // its default (no record separators, little-endian numbers, UTF-8 text, the field
    // defaults of a new field). Raises EQlikFileError, naming the element and its byte
    // offset, for a header that is cut or not well formed, that has no Fields element, or
    // whose value does not convert or fit (a number, a Boolean, a layout name); and for
    // more than 100000 fields.
    void setXmlHeader(std::string_view text);

    // Opens FileName and reads the header; returns false (and does nothing) when the
    // file does not exist. Raises EQlikFileError when it cannot be opened or read, when
    // the file ends before the zero byte that ends the header, or when the header is
    // damaged (above).
    bool ReadHeader();
    // True when the input is open and no record follows: the end of the file, or with
    // separator bytes the end-of-data byte 28 (zero bytes that pad to a block boundary
    // are passed over). With separator bytes, a file that ends without the byte 28 is cut:
    // raises EQlikFileError.
    bool AtEndOfData();
    // Reads one record into the fields' FieldValue; returns whether the caller may read
    // on (false after the last record before the end byte 28). Layouts read: integers of
    // 1, 2, 4, 8 bytes and reals of 4, 8 (in the byte order BigEndian gives), packed
    // decimals of 34 bytes, text counted, zero-terminated or of fixed width, and duals
    // (flag 0 empty, 1 int32, 2 double, 4 text, 5 int32 + text, 6 double + text). A null
    // flag byte, where the header asks for one, comes in front of the value. Text is
    // decoded by the field's CodePage (UTF-8 when absent; 1200 and 1201 are UTF-16 in
    // little and big byte order, with 16-bit terminators; others through iconv) and comes
    // out as UTF-8, each invalid sequence as U+FFFD (counted in RepairedValues). Raises
    // EQlikFileError when the file ends inside a value, a record does not begin with the
    // separator byte 30 the header promises, or a field has a layout that cannot be read
    // (BLOB, other widths, a code page the system does not know).
    bool ReadRecord();
    // Names in the header (table, fields) that were not valid UTF-8 and were repaired.
    int RepairedHeaderNames() const { return FRepairedHeaderNames; }
    // Input position / input size * 10000, rounded.
    std::int64_t SourceFilePosition() const;
    bool InputOpen() const { return FReadImportFile != nullptr; }
    // Byte offset of the input (for messages).
    std::int64_t InputPosition() const;

    // Starts writing: the header goes to onWriteToStream or to a new FileName.
    void WriteHeader();
    // Stores a value for the next WriteRecord; returns true.
    bool AssignFieldValue(int FieldNo, const TVariant& Value);
    // Only the text form of the value.
    void AssignFieldValue2(int FieldNo, std::string_view Value);
    void WriteRecord();
    // Ends the data and closes.
    void FinishWriting();

    // Stream mode hands the bytes to this callback: the header, then a block every 2048
    // records, then the rest at FinishWriting. The stream handed over is a
    // std::stringstream; read it through rdbuf().
    void setOnWriteToStream(TSaveToStreamEvent callback) { FonWriteToStream = std::move(callback); }

    std::string MajorVersion = "1";
    std::string MinorVersion = "0";
    // Local time of creation, as a day number.
    double CreateUtcTime = 0;
    std::string TableName;
    bool UsesSeparatorByte = true;
    std::int64_t BlockSize = 0;
    std::string FileName;
    std::vector<TQwField> Fields;
    bool WriteStream = false;

private:
    using TValueReader = void (*)(TQVXFile&, TQwField&);
    // How a field's text is stored.
    enum class TTextForm : std::uint8_t { Utf8, Utf16LE, Utf16BE, CodePage };
    struct TFieldText {
        TTextForm Form = TTextForm::Utf8;
        std::unique_ptr<TCodePageDecoder> Decoder;
    };
    void PrepareValueReaders();
    void SkipBlockPadding();
    // Turns the raw text of a value in the field's encoding into UTF-8, in place.
    void FinishText(TQwField& field, std::string& text);
    // Reads zero-terminated text (a 16-bit terminator for UTF-16) into text.
    void ReadTerminatedText(TQwField& field, std::string& text);
    std::string RepairedName(std::string name);
    void WriteFieldValue(TQwField& field, std::ostream* stream);
    void HandOverStream();
    static void ReadSigned1(TQVXFile&, TQwField&);
    static void ReadSigned2(TQVXFile&, TQwField&);
    static void ReadSigned4(TQVXFile&, TQwField&);
    static void ReadSigned8(TQVXFile&, TQwField&);
    static void ReadUnsigned1(TQVXFile&, TQwField&);
    static void ReadUnsigned2(TQVXFile&, TQwField&);
    static void ReadUnsigned4(TQVXFile&, TQwField&);
    static void ReadUnsigned8(TQVXFile&, TQwField&);
    static void ReadReal4(TQVXFile&, TQwField&);
    static void ReadReal8(TQVXFile&, TQwField&);
    static void ReadBcd(TQVXFile&, TQwField&);
    static void ReadCountedText(TQVXFile&, TQwField&);
    static void ReadZeroTerminatedText(TQVXFile&, TQwField&);
    static void ReadFixedText(TQVXFile&, TQwField&);
    static void ReadDual(TQVXFile&, TQwField&);

    std::unique_ptr<std::stringstream> FWriteHeaderStream;
    std::unique_ptr<TQlikOutput> FWriteFileStream;
    std::uint8_t FStartOfRecord = 30;
    std::uint8_t FEndOfFile = 28;
    std::uint8_t FEndOfHeader = 0;
    std::unique_ptr<TQlikInput> FReadImportFile;
    std::int32_t FRecordsOut = 0;
    bool FDualType = false;
    TSaveToStreamEvent FonWriteToStream;
    std::vector<TValueReader> FValueReaders;
    std::vector<TFieldText> FFieldTexts;
    int FRepairedHeaderNames = 0;
    bool FLayoutReady = false;
    std::int64_t FRecordsRead = 0;
    std::string FScratch;
};

}  // namespace quillon

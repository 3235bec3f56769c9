// QVX files: header, records in every readable layout, and the dual-layout writer.
#include "qlik/qvx_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "qlik/date_parse.h"
#include "qlik/qlik_error.h"
#include "qlik/qlik_header_internal.h"
#include "qlik/qlik_input_internal.h"
#include "qlik/qlik_output_internal.h"
#include "qlik/qlik_values_internal.h"
#include "qlik/xml_document.h"
#include "util/code_page.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// A header larger than this is not a header: the zero byte that ends it never came.
constexpr std::size_t kMaxHeaderBytes = 64u << 20;
// Far more fields than any table has, and few enough that their settings stay small.
constexpr std::size_t kMaxFields = 100000;
// Number of records WriteRecord puts into the in-memory stream before handing it to the callback,
// so the stream never holds more than 2048 records between hand-overs.
constexpr int kStreamBlockRecords = 2048;

// Header texts of the field types; the position at which setXmlHeader's Choice finds a name is
// cast straight to TqvFieldType, and QvxFieldTypeName indexes by the enum value, so this order
// must match the enum.
constexpr std::string_view kFieldTypeNames[] = {
    "QVX_SIGNED_INTEGER", "QVX_UNSIGNED_INTEGER", "QVX_IEEE_REAL", "QVX_PACKED_BCD", "QVX_BLOB",
    "QVX_TEXT",           "QVX_QV_DUAL"};
// Extent names, kept in TqvFieldExtent order for the same index-to-enum casts.
constexpr std::string_view kExtentNames[] = {"QVX_FIX", "QVX_COUNTED", "QVX_ZERO_TERMINATED", "QVX_QV_SPECIAL"};
// Null representation names, kept in TqvFieldNullRepresentation order for the same index-to-enum
// casts.
constexpr std::string_view kNullNames[] = {"QVX_NULL_NEVER", "QVX_NULL_ZERO_LENGTH",
                                           "QVX_NULL_FLAG_WITH_UNDEFINED_DATA", "QVX_NULL_FLAG_SUPPRESS_DATA"};

// The spelling of booleans that XmlHeader writes.
const char* BoolText(bool value) {
    return value ? "true" : "false";
}

// Counts a name as existing unless stat fails with ENOENT, so a file that exists but cannot be
// examined still reaches the open in ReadHeader, where its error is raised.
bool FileExists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 || errno != ENOENT;
}

// The variant as text; numbers of a date field as their date-time text.
void VariantText(const TVariant& value, THpxFieldType type, std::string& out) {
    // Cleared first: a variant holding none of the three alternatives gives empty text.
    out.clear();
    if (const auto* s = std::get_if<std::string>(&value)) {
        out = *s;
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        // For a date field the number becomes date-time text; if that conversion fails, or the
        // field is no date, the plain number is written instead.
        if (type != dftDate || !AppendDayNumberAsDateTime(out, static_cast<double>(*i))) AppendNumber(out, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        if (type != dftDate || !AppendDayNumberAsDateTime(out, *d)) AppendNumber(out, *d);
    }
}

// Doubles and 64-bit integers are taken as they are; a string must parse as a number or, for a
// date field only, as date-time text. Any other alternative gives false and leaves out untouched.
bool VariantNumber(const TVariant& value, bool isDate, double& out) {
    if (const auto* d = std::get_if<double>(&value)) {
        out = *d;
        return true;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        out = static_cast<double>(*i);
        return true;
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        if (ParseNumber(*s, out)) return true;
        return isDate && ParseDateTimeText(*s, out);
    }
    return false;
}

}  // namespace

// The value indexes the name table directly, so it must be a member of the enum.
std::string_view QvxFieldTypeName(TqvFieldType value) {
    return kFieldTypeNames[value];
}
std::string_view QvxExtentName(TqvFieldExtent value) {
    return kExtentNames[value];
}
std::string_view QvxNullRepresentationName(TqvFieldNullRepresentation value) {
    return kNullNames[value];
}
std::string_view QvxAttrTypeName(TqvFieldAttrType value) {
    return kQlikAttrNames[value];
}

// Precision is the number of digits, the low 6 bits of SignSpecialPlaces are the scale and bit 7
// is the sign; digits sit two per byte, high nibble first. Example: precision 5, scale 2, bytes 01
// 23 40 give digits 01234, which become 12.34. With precision 5 and scale 7 the result is
// 0.0001234.
bool PackedBcdToText(const TQvxPackedBcd& value, std::string& out) {
    const int precision = value.Precision;
    const int scale = value.SignSpecialPlaces & 0x3F;
    if (precision > 64) return false;
    // Fraction holds 32 bytes, so 64 digits; the precision check above keeps k/2 inside it.
    char digits[64];
    for (int k = 0; k < precision; ++k) {
        const std::uint8_t b = value.Fraction[static_cast<std::size_t>(k / 2)];
        const int d = (k % 2 == 0) ? (b >> 4) : (b & 0x0F);
        if (d > 9) return false;
        digits[k] = static_cast<char>('0' + d);
    }
    // Digits before the point (leading zeros dropped), then the decimals without
    // trailing zeros; a scale above the precision means zeros right after the point.
    const int intDigits = precision > scale ? precision - scale : 0;
    std::string text;
    for (int k = 0; k < intDigits; ++k) {
        // Leading zeros of the integer part are dropped; if all of them are zero, the part becomes
        // "0" just below.
        if (text.empty() && digits[k] == '0') continue;
        text.push_back(digits[k]);
    }
    if (text.empty()) text = "0";
    std::string decimals(static_cast<std::size_t>(scale > precision ? scale - precision : 0), '0');
    decimals.append(digits + intDigits, digits + precision);
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    if (!decimals.empty()) text += "." + decimals;
    // The sign is dropped when the value shows as 0, so a negative zero never prints as "-0".
    const bool negative = (value.SignSpecialPlaces & 0x80) != 0 && text != "0";
    out.clear();
    if (negative) out.push_back('-');
    out += text;
    return true;
}

// Returns the string alternative of FieldValue. If the variant holds anything else, it is replaced
// by an empty string, so a number assigned earlier is lost.
std::string& TQwField::ValueText() {
    if (auto* s = std::get_if<std::string>(&FieldValue)) return *s;
    return FieldValue.emplace<std::string>();
}

// A new file is stamped with the current time as a day number; setXmlHeader overwrites this stamp
// when reading.
TQVXFile::TQVXFile() : CreateUtcTime(NowAsDayNumber()) {}

// Destructors must not throw, so a failing close is dropped here.
TQVXFile::~TQVXFile() {
    try {
        CloseStreams();
    } catch (...) {
        // A failed close while destroying cannot be reported any more.
    }
}

// The write stream is moved out before Close, so FWriteFileStream is already empty if Close
// throws, and a later CloseStreams (from the destructor, say) does not close it a second time.
void TQVXFile::CloseStreams() {
    FWriteHeaderStream.reset();
    FReadImportFile.reset();
    if (FWriteFileStream) {
        auto out = std::move(FWriteFileStream);
        out->Close();
    }
}

// A negative count gives no fields. The readers are built per field, so clearing FLayoutReady
// makes the next ReadRecord run PrepareValueReaders again.
void TQVXFile::setNumberOfFields(int value) {
    Fields.assign(static_cast<std::size_t>(value < 0 ? 0 : value), TQwField{});
    FLayoutReady = false;
}

// Acts only on the fields that exist now; fields created later by setNumberOfFields start from
// TQwField's defaults. True turns each field into a big-endian UTF-8 (65001) QV_DUAL value with
// QV_SPECIAL extent, no null flag and no format. False clears only the DualType flags.
void TQVXFile::setDualType(bool value) {
    FDualType = value;
    for (TQwField& f : Fields) {
        f.DualType = value;
        if (!value) continue;
        f.FieldType = qvQVX_QV_DUAL;
        f.Extent = qvQVX_QV_SPECIAL;
        f.NullRepresentation = qvQVX_NULL_NEVER;
        f.LittleEndian = false;
        f.CodePage = 65001;
        f.ByteWidth = 0;
        f.FixPointDecimals = 0;
        f.FType = qvFAT_UNKNOWN;
        f.nDec = 0;
        f.UseThou = 0;
        f.Fmt.clear();
        f.Dec.clear();
        f.Thou.clear();
        f.BigEndian = true;
    }
}

// Elements are written in a fixed order with CRLF line ends, each field with its FieldFormat
// nested inside. The terminating zero byte is not part of the text; WriteHeader appends
// FEndOfHeader.
std::string TQVXFile::XmlHeader() const {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvxTableHeader>\r\n";
    AddElement(x, "MajorVersion", MajorVersion);
    AddElement(x, "MinorVersion", MinorVersion);
    AddElement(x, "CreateUtcTime", DayNumberToStampText(CreateUtcTime));
    AddElement(x, "TableName", TableName);
    AddElement(x, "UsesSeparatorByte", BoolText(UsesSeparatorByte));
    AddElement(x, "BlockSize", std::to_string(BlockSize));
    x += "<Fields>\r\n";
    for (const TQwField& f : Fields) {
        x += "<QvxFieldHeader>\r\n";
        AddElement(x, "FieldName", f.FieldName);
        AddElement(x, "Type", QvxFieldTypeName(f.FieldType));
        AddElement(x, "Extent", QvxExtentName(f.Extent));
        AddElement(x, "NullRepresentation", QvxNullRepresentationName(f.NullRepresentation));
        AddElement(x, "LittleEndian", BoolText(f.LittleEndian));
        AddElement(x, "CodePage", std::to_string(f.CodePage));
        AddElement(x, "ByteWidth", std::to_string(f.ByteWidth));
        AddElement(x, "FixPointDecimals", std::to_string(f.FixPointDecimals));
        x += "<FieldFormat>\r\n";
        AddElement(x, "Type", QvxAttrTypeName(f.FType));
        AddElement(x, "nDec", std::to_string(f.nDec));
        AddElement(x, "UseThou", std::to_string(f.UseThou));
        AddElement(x, "Fmt", f.Fmt);
        AddElement(x, "Dec", f.Dec);
        AddElement(x, "Thou", f.Thou);
        x += "</FieldFormat>\r\n";
        AddElement(x, "BigEndian", BoolText(f.BigEndian));
        x += "</QvxFieldHeader>\r\n";
    }
    x += "</Fields>\r\n</QvxTableHeader>\r\n";
    return x;
}

// Every table setting is reset before parsing, and setNumberOfFields(0) drops the old fields, so
// nothing carries over from an earlier header.
void TQVXFile::setXmlHeader(std::string_view text) {
    const TQlikHeaderReader header(text, "QvxTableHeader");
    const auto* root = header.Root();
    // What the header leaves out takes the format's default, never a previous file's value.
    MajorVersion = "1";
    MinorVersion = "0";
    CreateUtcTime = 0;
    TableName.clear();
    // Record separators are an option a file declares; without the element there are none.
    UsesSeparatorByte = false;
    BlockSize = 0;
    setNumberOfFields(0);
    FRepairedHeaderNames = 0;
    const std::string_view table = "the table";
    header.Text(root, "MajorVersion", MajorVersion);
    header.Text(root, "MinorVersion", MinorVersion);
    header.Stamp(root, "CreateUtcTime", CreateUtcTime);
    header.Text(root, "TableName", TableName);
    // RepairedName counts each table or field name that was not valid UTF-8 in
    // FRepairedHeaderNames.
    TableName = RepairedName(std::move(TableName));
    header.Boolean(root, "UsesSeparatorByte", table, UsesSeparatorByte);
    // BlockSize is accepted anywhere from 0 up to INT64_MAX.
    header.Integer(root, "BlockSize", table, 0, INT64_MAX, BlockSize);

    // The Fields element must be there. Its QvxFieldHeader children become Fields in document
    // order.
    const auto headers = header.Children(header.Required(root, "Fields", table), "QvxFieldHeader");
    // The count is checked before any field is allocated, so a huge header fails without building
    // 100000+ fields.
    if (headers.size() > kMaxFields)
        throw EQlikFileError("the table header declares " + std::to_string(headers.size()) + " fields; at most " +
                             std::to_string(kMaxFields) + " are read");
    setNumberOfFields(static_cast<int>(headers.size()));
    for (std::size_t i = 0; i < headers.size(); ++i) {
        TQwField& f = Fields[i];
        const auto* h = headers[i];
        header.Text(h, "FieldName", f.FieldName);
        f.FieldName = RepairedName(std::move(f.FieldName));
        // Names the field in error messages, 1-based, for example: field 3 ("Amount").
        const std::string owner = "field " + std::to_string(i + 1) + " (\"" + f.FieldName + "\")";
        int k = 0;
        // Choice yields the matching position only when the element is present and names a known
        // value; otherwise the field keeps TQwField's default type.
        if (header.Choice(h, "Type", owner, kFieldTypeNames, k)) f.FieldType = static_cast<TqvFieldType>(k);
        // Set even when Type is missing, from the type the field ends up with.
        f.FTypeName = std::string(QvxFieldTypeName(f.FieldType));
        if (header.Choice(h, "Extent", owner, kExtentNames, k)) f.Extent = static_cast<TqvFieldExtent>(k);
        if (header.Choice(h, "NullRepresentation", owner, kNullNames, k))
            f.NullRepresentation = static_cast<TqvFieldNullRepresentation>(k);
        header.Boolean(h, "LittleEndian", owner, f.LittleEndian);
        header.Boolean(h, "BigEndian", owner, f.BigEndian);
        header.Int32(h, "CodePage", owner, f.CodePage, 0);
        header.Int32(h, "ByteWidth", owner, f.ByteWidth, 0);
        header.Int32(h, "FixPointDecimals", owner, f.FixPointDecimals);
        // The field format only says how the values are meant; a type this reader does not
        // know keeps UNKNOWN.
        const auto* format = header.Child(h, "FieldFormat");
        std::string attrType;
        if (header.Text(format, "Type", attrType)) {
            // An unknown attribute name makes FindHeaderName return a negative number, and FType
            // stays as it is.
            if (const int a = FindHeaderName(kQlikAttrNames, attrType); a >= 0)
                f.FType = static_cast<TqvFieldAttrType>(a);
        }
        header.Int32(format, "nDec", owner, f.nDec);
        header.Int32(format, "UseThou", owner, f.UseThou);
        header.Text(format, "Fmt", f.Fmt);
        header.Text(format, "Dec", f.Dec);
        header.Text(format, "Thou", f.Thou);
    }
}

// A missing file returns false and leaves every stream and setting untouched. Otherwise the
// earlier streams are closed, and the reader state is reset before the header bytes up to the zero
// byte are read.
bool TQVXFile::ReadHeader() {
    if (!FileExists(FileName)) return false;
    CloseStreams();
    FLayoutReady = false;
    FRecordsRead = 0;
    FReadImportFile = std::make_unique<TQlikInput>(FileName);
    std::string header;
    // Tells the two failures apart: the zero byte did not come within 64 MiB while the file went
    // on, or the file ended before it came.
    if (!FReadImportFile->ReadUntilZero(header, kMaxHeaderBytes)) {
        if (!FReadImportFile->AtEnd())
            throw EQlikFileError("the table header does not end within " + std::to_string(kMaxHeaderBytes >> 20) +
                                 " MiB");
        throw EQlikFileError("the table header is damaged: the file ends at byte " +
                             std::to_string(FReadImportFile->Size()) + " before the zero byte that ends the header");
    }
    // The input stays where the header reading stopped, and ReadRecord reads the records from
    // there.
    setXmlHeader(header);
    return true;
}

std::int64_t TQVXFile::InputPosition() const {
    return FReadImportFile ? FReadImportFile->Position() : 0;
}

// Progress in hundredths of a percent, 0 to 10000: position 2500 of 10000 bytes gives 2500,
// meaning 25.00%. An empty or unopened input gives 0, which also keeps the size out of the
// divisor.
std::int64_t TQVXFile::SourceFilePosition() const {
    if (!FReadImportFile || FReadImportFile->Size() <= 0) return 0;
    return std::llround(static_cast<double>(FReadImportFile->Position()) * 10000.0 /
                        static_cast<double>(FReadImportFile->Size()));
}

std::string TQVXFile::RepairedName(std::string name) {
    // RepairUtf8 returns false when it had to replace invalid sequences; only such names are
    // counted.
    if (!RepairUtf8(name, 0, FScratch)) ++FRepairedHeaderNames;
    return name;
}

// Zero bytes may pad the space between records; this consumes them up to the first non-zero byte
// or the end of the file.
void TQVXFile::SkipBlockPadding() {
    TQlikInput& in = *FReadImportFile;
    while (!in.AtEnd() && in.PeekByte() == 0) in.ReadByte();
}

// Without separator bytes the data ends with the file. With separators it ends at the FEndOfFile
// byte after any padding, and a file that runs out before that byte is cut short.
bool TQVXFile::AtEndOfData() {
    if (!FReadImportFile) return true;
    if (!UsesSeparatorByte) return FReadImportFile->AtEnd();
    SkipBlockPadding();
    if (FReadImportFile->AtEnd())
        throw EQlikFileError("the file ends at byte " + std::to_string(FReadImportFile->Size()) +
                             " without the end-of-data byte 28: it is cut short");
    // Only peeks, so the end byte stays unread.
    return FReadImportFile->PeekByte() == FEndOfFile;
}

// ---- reading values ---------------------------------------------------------------

namespace {
// Reads in host byte order; only ReadDual uses it, for the number of a dual value.
template <class T>
T ReadScalar(TQlikInput& in) {
    T v;
    in.Read(&v, sizeof v);
    return v;
}

// Integers, reals and length prefixes in the byte order the field's header declares.
template <class T>
T ReadOrdered(TQlikInput& in, const TQwField& field) {
    // Only the BigEndian flag decides; LittleEndian is not consulted. Single bytes are never
    // reversed.
    T v;
    in.Read(&v, sizeof v);
    if (field.BigEndian && sizeof v > 1) {
        auto* b = reinterpret_cast<unsigned char*>(&v);
        std::reverse(b, b + sizeof v);
    }
    return v;
}
}  // namespace

// Each integer reader takes exactly its width in the field's byte order and writes the value as
// decimal text into FieldValue. The other signed and unsigned widths below work the same way.
void TQVXFile::ReadSigned1(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    AppendNumber(t, static_cast<std::int64_t>(ReadOrdered<std::int8_t>(*f.FReadImportFile, field)));
}
void TQVXFile::ReadSigned2(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    AppendNumber(t, static_cast<std::int64_t>(ReadOrdered<std::int16_t>(*f.FReadImportFile, field)));
}
void TQVXFile::ReadSigned4(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    AppendNumber(t, static_cast<std::int64_t>(ReadOrdered<std::int32_t>(*f.FReadImportFile, field)));
}
void TQVXFile::ReadSigned8(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    AppendNumber(t, ReadOrdered<std::int64_t>(*f.FReadImportFile, field));
}
void TQVXFile::ReadUnsigned1(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    AppendNumber(t, static_cast<std::uint64_t>(ReadOrdered<std::uint8_t>(*f.FReadImportFile, field)));
}
void TQVXFile::ReadUnsigned2(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    AppendNumber(t, static_cast<std::uint64_t>(ReadOrdered<std::uint16_t>(*f.FReadImportFile, field)));
}
void TQVXFile::ReadUnsigned4(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    AppendNumber(t, static_cast<std::uint64_t>(ReadOrdered<std::uint32_t>(*f.FReadImportFile, field)));
}
void TQVXFile::ReadUnsigned8(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    AppendNumber(t, ReadOrdered<std::uint64_t>(*f.FReadImportFile, field));
}
void TQVXFile::ReadReal4(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    // Single-precision reals are written with the float's own shortest text: 0.1f gives "0.1", not
    // the widened double's longer digits. Infinities and NaN go through AppendShownNumber.
    const float v = ReadOrdered<float>(*f.FReadImportFile, field);
    if (std::isfinite(v)) {
        // The shortest text of the float itself, not of its widened double.
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        t.append(buf, end);
    } else {
        AppendShownNumber(t, static_cast<double>(v));
    }
}
void TQVXFile::ReadReal8(TQVXFile& f, TQwField& field) {
    std::string& t = field.ValueText();
    t.clear();
    AppendShownNumber(t, ReadOrdered<double>(*f.FReadImportFile, field));
}
// A packed decimal is 34 bytes: the precision, the sign-and-scale byte, then 32 bytes of digit
// nibbles.
void TQVXFile::ReadBcd(TQVXFile& f, TQwField& field) {
    TQvxPackedBcd& bcd = field.QVX_PACKED_BCD;
    std::uint8_t raw[34];
    f.FReadImportFile->Read(raw, sizeof raw);
    bcd.Precision = raw[0];
    bcd.SignSpecialPlaces = raw[1];
    std::memcpy(bcd.Fraction.data(), raw + 2, 32);
    // A digit nibble above 9 or a precision above 64 fails the whole record.
    if (!PackedBcdToText(bcd, field.ValueText())) throw EQlikFileError("invalid packed decimal");
}

// Turns the raw bytes of a text value into UTF-8 according to the form PrepareValueReaders chose
// for the field. Valid UTF-8 is left untouched; invalid UTF-8 is repaired in place. UTF-16 and
// code-page text is converted into FScratch and swapped back, and each value that was not whole is
// counted in RepairedValues.
void TQVXFile::FinishText(TQwField& field, std::string& text) {
    // The field's form is found by its position, so field must be an element of Fields.
    const TFieldText& form = FFieldTexts[static_cast<std::size_t>(&field - Fields.data())];
    bool whole = true;
    switch (form.Form) {
        case TTextForm::Utf8:
            whole = IsValidUtf8(text) || RepairUtf8(text, 0, FScratch);
            break;
        case TTextForm::Utf16LE:
        case TTextForm::Utf16BE:
            FScratch.clear();
            whole = AppendUtf16BytesAsUtf8(FScratch, text, form.Form == TTextForm::Utf16BE);
            text.swap(FScratch);
            break;
        case TTextForm::CodePage:
            FScratch.clear();
            whole = form.Decoder->Append(FScratch, text);
            text.swap(FScratch);
            break;
    }
    if (!whole) ++field.RepairedValues;
}

// Reads up to the terminator, which is consumed and not kept. UTF-16 text goes two bytes at a
// time, so the zero byte inside a unit such as 41 00 ("A") does not end it.
void TQVXFile::ReadTerminatedText(TQwField& field, std::string& text) {
    TQlikInput& in = *FReadImportFile;
    const TTextForm form = FFieldTexts[static_cast<std::size_t>(&field - Fields.data())].Form;
    if (form != TTextForm::Utf16LE && form != TTextForm::Utf16BE) {
        in.ReadZeroTerminated(text);
    } else {
        // UTF-16 ends at a 16-bit zero.
        text.clear();
        for (;;) {
            char unit[2];
            in.Read(unit, 2);
            if (unit[0] == 0 && unit[1] == 0) break;
            text.append(unit, 2);
        }
    }
    FinishText(field, text);
}

// The length prefix is 1, 2 or 4 bytes wide, and 8 for any other width; PrepareValueReaders
// chooses this reader only for those four widths. The prefix is read in the field's byte order and
// also kept in the matching Length member.
void TQVXFile::ReadCountedText(TQVXFile& f, TQwField& field) {
    TQlikInput& in = *f.FReadImportFile;
    std::uint64_t length = 0;
    switch (field.ByteWidth) {
        case 1:
            length = field.Length1 = ReadOrdered<std::uint8_t>(in, field);
            break;
        case 2:
            length = field.Length2 = ReadOrdered<std::uint16_t>(in, field);
            break;
        case 4:
            length = field.Length4 = ReadOrdered<std::uint32_t>(in, field);
            break;
        default:
            length = field.Length8 = ReadOrdered<std::uint64_t>(in, field);
            break;
    }
    std::string& t = field.ValueText();
    // Checked against what the file still holds before anything is allocated.
    if (length > static_cast<std::uint64_t>(in.Remaining())) in.ReadError();
    t.resize(static_cast<std::size_t>(length));
    in.Read(t.data(), t.size());
    f.FinishText(field, t);
}

void TQVXFile::ReadZeroTerminatedText(TQVXFile& f, TQwField& field) {
    f.ReadTerminatedText(field, field.ValueText());
}

// Reads exactly ByteWidth bytes and cuts the text at the padding. Example: UTF-16LE "AB" in width
// 6 is 41 00 42 00 00 00; the pair at offset 4 is zero, so 4 bytes remain.
void TQVXFile::ReadFixedText(TQVXFile& f, TQwField& field) {
    TQlikInput& in = *f.FReadImportFile;
    std::string& t = field.ValueText();
    if (static_cast<std::int64_t>(field.ByteWidth) > in.Remaining()) in.ReadError();
    t.resize(static_cast<std::size_t>(field.ByteWidth));
    in.Read(t.data(), t.size());
    // Fixed-width text is padded with zero bytes (16-bit zeros for UTF-16).
    const TTextForm form = f.FFieldTexts[static_cast<std::size_t>(&field - f.Fields.data())].Form;
    if (form == TTextForm::Utf16LE || form == TTextForm::Utf16BE) {
        // Only pairs at even offsets are tested, so a zero byte that is half of a character does
        // not cut the text.
        for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
            if (t[i] == 0 && t[i + 1] == 0) {
                t.resize(i);
                break;
            }
        }
    } else if (const std::size_t zero = t.find('\0'); zero != std::string::npos) {
        t.resize(zero);
    }
    f.FinishText(field, t);
}

// The first byte picks the layout. 0 gives empty text that is not null. 1 gives a 32-bit integer
// and 2 a double, both in host order. Types 5 and 6 skip a 4- or 8-byte number and read the text
// that follows it. Any other byte means the text comes at once.
void TQVXFile::ReadDual(TQVXFile& f, TQwField& field) {
    TQlikInput& in = *f.FReadImportFile;
    std::string& t = field.ValueText();
    t.clear();
    switch (in.ReadByte()) {
        case 0:
            return;
        case 1:
            AppendNumber(t, static_cast<std::int64_t>(ReadScalar<std::int32_t>(in)));
            return;
        case 2: {
            const double v = ReadScalar<double>(in);
            // A double of a date, time or timestamp field is shown as date-time text, and one of
            // an interval field as an interval in its Fmt. When that conversion fails, the plain
            // number is shown.
            const bool isDate =
                field.FType == qvFAT_DATE || field.FType == qvFAT_TIME || field.FType == qvFAT_TIMESTAMP;
            if (isDate && AppendDayNumberAsDateTime(t, v)) return;
            if (field.FType == qvFAT_INTERVAL && AppendDaysAsInterval(t, v, field.Fmt)) return;
            AppendShownNumber(t, v);
            return;
        }
        case 5:
            in.Skip(4);
            break;
        case 6:
            in.Skip(8);
            break;
        default:
            break;
    }
    f.ReadTerminatedText(field, t);
}

// Builds, once per layout, each field's text form and the reader function that ReadRecord calls
// for it. Any field it cannot read fails here, before the first value is read. A table with no
// fields is allowed only with separator bytes.
void TQVXFile::PrepareValueReaders() {
    if (Fields.empty() && !UsesSeparatorByte) throw EQlikFileError("the table header declares no fields");
    FValueReaders.clear();
    FFieldTexts.clear();
    FFieldTexts.resize(Fields.size());
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        const TQwField& f = Fields[i];
        TFieldText& text = FFieldTexts[i];
        // 0 and 65001 are UTF-8; dual strings are UTF-8 unless the page is UTF-16.
        if (f.CodePage == 1200) {
            text.Form = TTextForm::Utf16LE;
        } else if (f.CodePage == 1201) {
            text.Form = TTextForm::Utf16BE;
        } else if (f.CodePage != 0 && f.CodePage != 65001 && f.FieldType == qvQVX_TEXT) {
            text.Form = TTextForm::CodePage;
            text.Decoder = std::make_unique<TCodePageDecoder>();
            if (!text.Decoder->Open(f.CodePage))
                throw EQlikFileError("field \"" + f.FieldName + "\": its text is in code page " +
                                     std::to_string(f.CodePage) + " (" + CodePageName(f.CodePage) +
                                     "), which this system cannot convert");
        }
        // The reader stays null for widths or extents the type does not allow, and for every BLOB
        // field, so the check below rejects them.
        TValueReader reader = nullptr;
        const int w = f.ByteWidth;
        switch (f.FieldType) {
            case qvQVX_SIGNED_INTEGER:
                reader = w == 1   ? ReadSigned1
                         : w == 2 ? ReadSigned2
                         : w == 4 ? ReadSigned4
                         : w == 8 ? ReadSigned8
                                  : nullptr;
                break;
            case qvQVX_UNSIGNED_INTEGER:
                reader = w == 1   ? ReadUnsigned1
                         : w == 2 ? ReadUnsigned2
                         : w == 4 ? ReadUnsigned4
                         : w == 8 ? ReadUnsigned8
                                  : nullptr;
                break;
            case qvQVX_IEEE_REAL:
                reader = w == 4 ? ReadReal4 : w == 8 ? ReadReal8 : nullptr;
                break;
            case qvQVX_PACKED_BCD:
                reader = ReadBcd;
                break;
            case qvQVX_TEXT:
                if (f.Extent == qvQVX_COUNTED && (w == 1 || w == 2 || w == 4 || w == 8))
                    reader = ReadCountedText;
                else if (f.Extent == qvQVX_ZERO_TERMINATED)
                    reader = ReadZeroTerminatedText;
                else if (f.Extent == qvQVX_FIX && w > 0)
                    reader = ReadFixedText;
                break;
            case qvQVX_QV_DUAL:
                reader = ReadDual;
                break;
            case qvQVX_BLOB:
                break;
        }
        if (reader == nullptr) {
            throw EQlikFileError("field \"" + f.FieldName + "\": values of type " +
                                 std::string(QvxFieldTypeName(f.FieldType)) + " with extent " +
                                 std::string(QvxExtentName(f.Extent)) + " and byte width " + std::to_string(w) +
                                 " cannot be read");
        }
        FValueReaders.push_back(reader);
    }
    // The next ReadRecord skips this setup until the fields are changed again.
    FLayoutReady = true;
}

// Returns false with no open input or at the end of the file; otherwise it reads one record. With
// separator bytes it skips padding and demands the start byte. After the record it reports whether
// more may follow, which is false once the end byte is next.
bool TQVXFile::ReadRecord() {
    if (!FReadImportFile || FReadImportFile->AtEnd()) return false;
    if (!FLayoutReady) PrepareValueReaders();
    TQlikInput& in = *FReadImportFile;
    if (UsesSeparatorByte) {
        SkipBlockPadding();
        const std::int64_t at = in.Position();
        if (const std::uint8_t b = in.ReadByte(); b != FStartOfRecord)
            throw EQlikFileError("byte " + std::to_string(at) + " is " + std::to_string(b) + " where record " +
                                 std::to_string(FRecordsRead + 1) + " should begin with the separator byte 30");
    }
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        TQwField& field = Fields[i];
        try {
            // The two flag kinds put one byte in front of the value, 1 meaning null: with
            // SUPPRESS_DATA no value follows it, with UNDEFINED_DATA one follows and is ignored.
            const TqvFieldNullRepresentation nulls = field.NullRepresentation;
            if (nulls == qvQVX_NULL_FLAG_SUPPRESS_DATA || nulls == qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA) {
                if (in.ReadByte() == 1) {
                    if (nulls == qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA) {
                        // The bytes are there but mean nothing; their text is not judged.
                        const std::int64_t repaired = field.RepairedValues;
                        FValueReaders[i](*this, field);
                        field.RepairedValues = repaired;
                    }
                    // A null value reads as empty text with ValueIsNull set, whatever bytes the
                    // flag kind left behind.
                    field.ValueText().clear();
                    field.ValueIsNull = true;
                    continue;
                }
            }
            field.ValueIsNull = false;
            FValueReaders[i](*this, field);
        } catch (const EQlikFileError& e) {
            throw EQlikFileError(std::string(e.what()) + " (record " + std::to_string(FRecordsRead + 1) + ", field \"" +
                                 Fields[i].FieldName + "\")");
        }
    }
    ++FRecordsRead;
    if (!UsesSeparatorByte) return true;
    // A file cut after this record reads on, and the next look for data says it is cut.
    SkipBlockPadding();
    return in.AtEnd() || in.PeekByte() != FEndOfFile;
}

// ---- writing ----------------------------------------------------------------------

void TQVXFile::HandOverStream() {
    // Gives the buffered bytes to the callback, if one is set, and then empties the buffer;
    // without a callback the bytes are dropped. clear() resets the stream's error flags so later
    // writes are not ignored.
    if (FonWriteToStream) FonWriteToStream(*FWriteHeaderStream);
    FWriteHeaderStream->str(std::string());
    FWriteHeaderStream->clear();
}

// Header and end-of-header byte go first into a memory stream. In stream mode that stream is
// handed over at once and then carries the records. In file mode the file is replaced, and the
// memory stream is dropped after the header is written again directly.
void TQVXFile::WriteHeader() {
    CloseStreams();
    FWriteHeaderStream = std::make_unique<std::stringstream>();
    const std::string header = XmlHeader();
    FWriteHeaderStream->write(header.data(), static_cast<std::streamsize>(header.size()));
    FWriteHeaderStream->put(static_cast<char>(FEndOfHeader));
    if (WriteStream) {
        HandOverStream();
        FRecordsOut = 0;
        return;
    }
    // A file that is already gone is fine; any other failure to remove it stops writing with the
    // system's reason.
    if (::unlink(FileName.c_str()) != 0 && errno != ENOENT)
        throw EQlikFileError("Cannot replace file " + FileName + ": " + std::strerror(errno));
    FWriteFileStream = std::make_unique<TQlikOutput>(FileName);
    FWriteFileStream->Write(header);
    FWriteFileStream->WriteByte(FEndOfHeader);
    FWriteHeaderStream.reset();
}

// Keeps the variant and, for the field's type and width, a typed copy that ValuePointer then
// points to. Numbers come from VariantNumber without date parsing, and a value that is no number
// leaves 0. It always returns true.
bool TQVXFile::AssignFieldValue(int FieldNo, const TVariant& Value) {
    TQwField& f = Fields.at(static_cast<std::size_t>(FieldNo));
    f.FieldValue = Value;
    double number = 0;
    // The three numeric types are the first three members of the enum, in the order of
    // kFieldTypeNames.
    if (f.FieldType <= qvQVX_IEEE_REAL) VariantNumber(Value, false, number);
    switch (f.FieldType) {
        case qvQVX_SIGNED_INTEGER:
            switch (f.ByteWidth) {
                case 1:
                    f.QVX_SIGNED_INTEGER1 = static_cast<std::int8_t>(number);
                    f.ValuePointer = &f.QVX_SIGNED_INTEGER1;
                    break;
                case 2:
                    f.QVX_SIGNED_INTEGER2 = static_cast<std::int16_t>(number);
                    f.ValuePointer = &f.QVX_SIGNED_INTEGER2;
                    break;
                case 4:
                    f.QVX_SIGNED_INTEGER4 = static_cast<std::int32_t>(number);
                    f.ValuePointer = &f.QVX_SIGNED_INTEGER4;
                    break;
                // Any width other than 1, 2 or 4 is stored as 8 bytes.
                default:
                    f.QVX_SIGNED_INTEGER8 = static_cast<std::int64_t>(number);
                    f.ValuePointer = &f.QVX_SIGNED_INTEGER8;
                    break;
            }
            break;
        case qvQVX_UNSIGNED_INTEGER:
            switch (f.ByteWidth) {
                case 1:
                    f.QVX_UNSIGNED_INTEGER1 = static_cast<std::uint8_t>(number);
                    f.ValuePointer = &f.QVX_UNSIGNED_INTEGER1;
                    break;
                case 2:
                    f.QVX_UNSIGNED_INTEGER2 = static_cast<std::uint16_t>(number);
                    f.ValuePointer = &f.QVX_UNSIGNED_INTEGER2;
                    break;
                case 4:
                    f.QVX_UNSIGNED_INTEGER4 = static_cast<std::uint32_t>(number);
                    f.ValuePointer = &f.QVX_UNSIGNED_INTEGER4;
                    break;
                default:
                    f.QVX_UNSIGNED_INTEGER8 = static_cast<std::uint64_t>(number);
                    f.ValuePointer = &f.QVX_UNSIGNED_INTEGER8;
                    break;
            }
            break;
        case qvQVX_IEEE_REAL:
            f.QVX_IEEE_REAL4 = static_cast<float>(number);
            f.QVX_IEEE_REAL8 = number;
            // Both widths are filled; the pointer takes the 4-byte float only for width 4,
            // otherwise the double.
            f.ValuePointer =
                f.ByteWidth == 4 ? static_cast<void*>(&f.QVX_IEEE_REAL4) : static_cast<void*>(&f.QVX_IEEE_REAL8);
            break;
        case qvQVX_TEXT:
        case qvQVX_QV_DUAL:
            // A date field's number becomes date-time text, so the text part of a dual value reads
            // as a date.
            VariantText(Value, f.ValFieldType, f.QVX_TEXTUTF8);
            f.ValuePointer = &f.QVX_TEXTUTF8;
            break;
        default:
            VariantText(Value, f.ValFieldType, f.QVX_BLOB);
            f.ValuePointer = &f.QVX_BLOB;
            break;
    }
    return true;
}

// Replaces only the text that will be written; FieldValue, and with it the number of a dual value,
// keeps what AssignFieldValue set.
void TQVXFile::AssignFieldValue2(int FieldNo, std::string_view Value) {
    Fields.at(static_cast<std::size_t>(FieldNo)).QVX_TEXTUTF8.assign(Value);
}

// Writes every field in the dual layout, whatever its FieldType: a marker byte, for numbers an
// 8-byte double in host order, the text from QVX_TEXTUTF8 and the terminator byte. The output goes
// to the given stream, or to the file when stream is null.
void TQVXFile::WriteFieldValue(TQwField& f, std::ostream* stream) {
    auto put = [&](const void* data, std::size_t n) {
        if (stream != nullptr)
            stream->write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
        else
            FWriteFileStream->Write(data, n);
    };
    const std::string& text = f.QVX_TEXTUTF8;
    // A zero byte would end the text early and shift every later value of the file.
    if (text.find('\0') != std::string::npos)
        throw EQlikFileError("field \"" + f.FieldName + "\": a value holds a zero byte, which QVX text cannot carry");
    double number = 0;
    bool withNumber = false;
    // Float fields carry a number when FieldValue converts. Date fields also accept date-time
    // texts, but only finite values.
    if (f.ValFieldType == dftFloat) {
        withNumber = VariantNumber(f.FieldValue, false, number);
    } else if (f.ValFieldType == dftDate && VariantNumber(f.FieldValue, true, number) && std::isfinite(number)) {
        // Whole seconds, cut toward 1 January 1970.
        const double seconds = std::trunc((number - 25569.0) * 86400.0);
        number = 25569.0 + seconds / 86400.0;
        withNumber = true;
    }
    const std::uint8_t marker = withNumber ? f.FNumericMarker : f.FTextMarker;
    put(&marker, 1);
    if (withNumber) put(&number, sizeof number);
    put(text.data(), text.size());
    put(&f.FZeroTerminator, 1);
}

// Writes the start byte when separators are used, then each field. In stream mode the buffer is
// handed over after every 2048th record, and both modes need WriteHeader first.
void TQVXFile::WriteRecord() {
    if (WriteStream) {
        if (!FWriteHeaderStream) throw EQlikFileError("WriteRecord before WriteHeader");
        // The header says whether records carry separator bytes; the stream honours it too.
        if (UsesSeparatorByte) FWriteHeaderStream->put(static_cast<char>(FStartOfRecord));
        for (TQwField& f : Fields) WriteFieldValue(f, FWriteHeaderStream.get());
        if (++FRecordsOut % kStreamBlockRecords == 0) HandOverStream();
        return;
    }
    if (!FWriteFileStream) throw EQlikFileError("WriteRecord before WriteHeader on " + FileName);
    if (UsesSeparatorByte) FWriteFileStream->WriteByte(FStartOfRecord);
    for (TQwField& f : Fields) WriteFieldValue(f, nullptr);
}

// Adds the end byte only when separators are used and hands the last partial block to the
// callback. In stream mode without WriteHeader, nothing is written. CloseStreams then closes the
// file.
void TQVXFile::FinishWriting() {
    if (WriteStream) {
        if (FWriteHeaderStream) {
            if (UsesSeparatorByte) FWriteHeaderStream->put(static_cast<char>(FEndOfFile));
            HandOverStream();
        }
    } else if (FWriteFileStream && UsesSeparatorByte) {
        FWriteFileStream->WriteByte(FEndOfFile);
    }
    CloseStreams();
}

}  // namespace quillon

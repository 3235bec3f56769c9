// QVD files: header, symbol tables, bit-packed records; reading and writing.
#include "qlik/qvd_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qlik/date_parse.h"
#include "qlik/qlik_error.h"
#include "qlik/qlik_header_internal.h"
#include "qlik/qlik_input_internal.h"
#include "qlik/qlik_output_internal.h"
#include "qlik/qlik_values_internal.h"
#include "qlik/xml_document.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// ReadHeader stops looking for the zero byte that ends the header after this many bytes (64 MiB)
// and reports the header as too long.
constexpr std::size_t kMaxHeaderBytes = 64u << 20;
// Far more fields than any table has, and few enough that their settings stay small.
constexpr std::size_t kMaxFields = 100000;
// Records are decoded from blocks of about this many bytes.
constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;
// Word loads of a record may reach this far past its last byte.
constexpr std::size_t kLoadPadding = 8;

// A zero day number stands for a time stamp that is not set, so it is written as an empty element
// rather than as a date.
std::string StampText(double days) {
    return days == 0 ? std::string() : DayNumberToStampText(days);
}

// Replaces the extension of the last path component, or adds one when it has none: "out/t.qvd"
// gives "out/t.qvdv", while in "out.d/t" the only dot lies before the last slash, so the result is
// "out.d/t.qvdv". Both temporary files are named this way, next to the target.
std::string WithExtension(const std::string& path, const char* extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot) + extension;
    return path + extension;
}

// A path whose stat fails for any reason other than ENOENT, such as a denied directory, counts as
// present, so ReadHeader goes on to open it rather than returning false.
bool FileExists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 || errno != ENOENT;
}

// Spreads every bit of a key's hash over the slot index (the list's hash is weak in its
// low bits for keys that differ only at the front).
std::size_t SlotOf(std::uint32_t h, std::size_t mask) {
    // Two xor-shift and multiply rounds let every input bit reach the low bits that the mask
    // keeps. The mask is the slot count minus one, so that count must be a power of two.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h & mask;
}

// Gives the fewest bits whose range covers symbol numbers 0 to symbols - 1: 5 symbols need 3 bits
// and 4 need 2. For 0 or 1 symbol the result is 0, so such a field takes no room in a record.
int BitsFor(std::int64_t symbols) {
    int bits = 0;
    while (bits < 63 && (std::int64_t{1} << bits) < symbols) ++bits;
    return bits;
}

}  // namespace

// How one field's symbol number is taken from a record: one unaligned 64-bit load at
// ByteIndex, a shift and a mask (BitOffset % 8 + BitWidth <= 7 + 32 bits fit the word).
struct TQvdFile::TDecoder {
    // For BitOffset 13 and BitWidth 5, the decoder loads from byte 1, shifts right by 5 and masks
    // with 31.
    std::size_t ByteIndex = 0;
    unsigned Shift = 0;
    std::uint64_t Mask = 0;
    // Added to the masked bits. A result below zero, or not below the symbol count, reads as null.
    std::int64_t Bias = 0;
    // Points into the field's own Symbols, so replacing Fields must clear FDecoders, or they would
    // point at destroyed fields.
    const TQvdSymbolTable* Symbols = nullptr;
};

// shrink_to_fit releases the storage as well as the contents, so a large table from one file is
// not kept after it is cleared.
void TQvdSymbolTable::Clear() {
    Text.clear();
    Text.shrink_to_fit();
    Starts.clear();
    Starts.shrink_to_fit();
    Unconvertible.clear();
}

// A new object's creation time is the moment of construction; setXmlHeader replaces it with the
// header's value, or 0.
TQvdFile::TQvdFile() : CreateUtcTime(NowAsDayNumber()) {}

TQvdFile::~TQvdFile() {
    try {
        // Closing an open output may throw. The catch keeps that exception inside the destructor,
        // and the temporary files are removed either way.
        CloseStreams();
    } catch (...) {
        // A failed close while destroying cannot be reported any more.
    }
    RemoveTemporaryFiles();
}

void TQvdFile::Log(const std::string& status, const std::string& message) {
    // Without a callback, status messages are dropped.
    if (FWriteToLog) FWriteToLog(status, message);
}

void TQvdFile::RemoveTemporaryFiles() {
    // Both names stay empty until writing begins, so only files this object named are deleted.
    // unlink errors are ignored.
    if (!FValuesFileName.empty()) ::unlink(FValuesFileName.c_str());
    if (!FValuesMapFileName.empty()) ::unlink(FValuesMapFileName.c_str());
}

void TQvdFile::setFileName(const std::string& value) {
    // Any open reader or writer is closed first, so neither goes on with a file other than
    // FFileName.
    CloseStreams();
    FFileName = value;
}

void TQvdFile::CloseStreams() {
    FReadImportFile.reset();
    FCurrentRecordNo = 0;
    FBlockRecords = FBlockPos = 0;
    if (FWriteFileStream) {
        // The stream is moved out before Close, so FWriteFileStream is already empty if Close
        // throws, and a later CloseStreams (the destructor's) does not close it again.
        auto out = std::move(FWriteFileStream);
        out->Close();
    }
}

void TQvdFile::setNumberOfFields(int value) {
    Fields.clear();
    // A negative count gives no fields. Every field gets a fresh, empty value list, so symbols
    // collected for earlier fields are lost.
    Fields.resize(static_cast<std::size_t>(value < 0 ? 0 : value));
    for (TQvdField& f : Fields) {
        f.Values = std::make_unique<TmwHashStrings>();
        // Values that differ only in case are different values: each keeps its symbol.
        f.Values->setCaseSensitive(true);
    }
    FDecoders.clear();
}

// ---- header -----------------------------------------------------------------------

std::string TQvdFile::XmlHeader() const {
    // The header is built with CR LF line ends throughout, and every single value goes through
    // AddElement, so it is escaped.
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvdTableHeader>\r\n";
    AddElement(x, "QvBuildNo", std::to_string(QvBuildNo));
    AddElement(x, "CreatorDoc", CreatorDoc);
    // Unlike the other stamps, the creation time is written even when it is zero.
    AddElement(x, "CreateUtcTime", DayNumberToStampText(CreateUtcTime));
    AddElement(x, "SourceCreateUtcTime", StampText(SourceCreateUtcTime));
    AddElement(x, "SourceFileUtcTime", StampText(SourceFileUtcTime));
    AddElement(x, "SourceFileSize", std::to_string(SourceFileSize));
    AddElement(x, "StaleUtcTime", StampText(StaleUtcTime));
    AddElement(x, "TableName", TableName);
    x += "<Fields>\r\n";
    for (const TQvdField& f : Fields) {
        x += "<QvdFieldHeader>\r\n";
        AddElement(x, "FieldName", f.FieldName);
        AddElement(x, "BitOffset", std::to_string(f.BitOffset));
        AddElement(x, "BitWidth", std::to_string(f.BitWidth));
        AddElement(x, "Bias", std::to_string(f.Bias));
        x += "<NumberFormat>\r\n";
        // FType indexes kQlikAttrNames directly, so it must lie between 0 and 9.
        AddElement(x, "Type", kQlikAttrNames[f.FType]);
        AddElement(x, "nDec", std::to_string(f.nDec));
        AddElement(x, "UseThou", std::to_string(f.UseThou));
        AddElement(x, "Fmt", f.Fmt);
        AddElement(x, "Dec", f.Dec);
        AddElement(x, "Thou", f.Thou);
        x += "</NumberFormat>\r\n";
        AddElement(x, "NoOfSymbols", std::to_string(f.NoOfSymbols));
        AddElement(x, "Offset", std::to_string(f.Offset));
        AddElement(x, "Length", std::to_string(f.FieldLength));
        AddElement(x, "Comment", f.Comment);
        x += "<Tags>\r\n";
        x += f.Tags;  // raw element content, already XML
        x += "</Tags>\r\n";
        x += "</QvdFieldHeader>\r\n";
    }
    x += "</Fields>\r\n";
    AddElement(x, "Compression", Compression);
    AddElement(x, "RecordByteSize", std::to_string(FRecordByteSize));
    AddElement(x, "NoOfRecords", std::to_string(NoOfRecords));
    AddElement(x, "Offset", std::to_string(Offset));
    // Length is recomputed as NoOfRecords * FRecordByteSize; the DataLength read from a header is
    // not used here.
    AddElement(x, "Length", std::to_string(NoOfRecords * FRecordByteSize));
    x += "<Lineage>\r\n<LineageInfo>\r\n";
    // The lineage names this file as the first source and an inline table as the second, each with
    // an empty statement.
    AddElement(x, "Discriminator", FFileName);
    AddElement(x, "Statement", "");
    x += "</LineageInfo>\r\n<LineageInfo>\r\n";
    AddElement(x, "Discriminator", "INLINE");
    AddElement(x, "Statement", "");
    x += "</LineageInfo>\r\n</Lineage>\r\n";
    AddElement(x, "Comment", "");
    x += "</QvdTableHeader>\r\n";
    return x;
}

void TQvdFile::setXmlHeader(std::string_view text) {
    const TQlikHeaderReader header(text, "QvdTableHeader");
    const auto* root = header.Root();
    // What the header leaves out takes its default, never a previous file's value.
    QvBuildNo = 0;
    CreatorDoc.clear();
    CreateUtcTime = SourceCreateUtcTime = SourceFileUtcTime = StaleUtcTime = 0;
    SourceFileSize = 0;
    TableName.clear();
    Compression.clear();
    NoOfRecords = Offset = DataLength = 0;
    FRecordByteSize = 0;
    FRepairedHeaderNames = 0;
    setNumberOfFields(0);
    const std::string_view table = "the table";
    // table is the name that error messages give to the root's own elements.
    header.Int32(root, "QvBuildNo", table, QvBuildNo);
    header.Text(root, "CreatorDoc", CreatorDoc);
    header.Stamp(root, "CreateUtcTime", CreateUtcTime);
    header.Stamp(root, "SourceCreateUtcTime", SourceCreateUtcTime);
    header.Stamp(root, "SourceFileUtcTime", SourceFileUtcTime);
    header.Integer(root, "SourceFileSize", table, INT64_MIN, INT64_MAX, SourceFileSize);
    header.Stamp(root, "StaleUtcTime", StaleUtcTime);
    header.Text(root, "TableName", TableName);
    // FRepairedHeaderNames counts the table and field names for which RepairUtf8 returns false.
    if (!RepairUtf8(TableName, 0, FScratch)) ++FRepairedHeaderNames;

    const auto headers = header.Children(header.Required(root, "Fields", table), "QvdFieldHeader");
    // Checked before setNumberOfFields, which allocates a value list for each field.
    if (headers.size() > kMaxFields)
        throw EQlikFileError("the table header declares " + std::to_string(headers.size()) + " fields; at most " +
                             std::to_string(kMaxFields) + " are read");
    setNumberOfFields(static_cast<int>(headers.size()));
    for (std::size_t i = 0; i < headers.size(); ++i) {
        TQvdField& f = Fields[i];
        const auto* h = headers[i];
        header.Text(h, "FieldName", f.FieldName);
        if (!RepairUtf8(f.FieldName, 0, FScratch)) ++FRepairedHeaderNames;
        // owner names the field in error messages by its 1-based position and its name.
        const std::string owner = "field " + std::to_string(i + 1) + " (\"" + f.FieldName + "\")";
        // Where a field's symbol number lies in a record, and how many symbols it has,
        // cannot be guessed: those elements must be there.
        header.Required(h, "BitOffset", owner);
        header.Required(h, "BitWidth", owner);
        header.Required(h, "NoOfSymbols", owner);
        header.Int32(h, "BitOffset", owner, f.BitOffset, 0);
        header.Int32(h, "BitWidth", owner, f.BitWidth, 0);
        header.Int32(h, "Bias", owner, f.Bias);
        const auto* tags = header.Child(h, "Tags");
        f.Tags = std::string(header.Raw(tags));
        // A field counts as a date when its tags mention $timestamp or its number format type is
        // DATE, TIME or TIMESTAMP. ReadSymbols then shows its numbers as date-times.
        f.IsDate = f.Tags.find("$timestamp") != std::string::npos;
        const auto* format = header.Child(h, "NumberFormat");
        header.Text(format, "Type", f.FTypeName);
        // An unknown type name leaves FType as the new field had it, while FTypeName keeps the
        // text as read.
        if (const int k = FindHeaderName(kQlikAttrNames, f.FTypeName); k >= 0) {
            f.FType = static_cast<TqvdFieldAttrType>(k);
            if (f.FType == qvdFAT_DATE || f.FType == qvdFAT_TIME || f.FType == qvdFAT_TIMESTAMP) f.IsDate = true;
        }
        header.Int32(format, "nDec", owner, f.nDec);
        header.Int32(format, "UseThou", owner, f.UseThou);
        header.Text(format, "Fmt", f.Fmt);
        header.Text(format, "Dec", f.Dec);
        header.Text(format, "Thou", f.Thou);
        // Symbol numbers are at most 32 bits wide, so a field has at most 2^32 symbols.
        header.Integer(h, "NoOfSymbols", owner, 0, UINT32_MAX, f.NoOfSymbols);
        // These are kept for the header; ReadValues reads the symbol tables one after another from
        // the start of the data and does not seek to these offsets.
        header.Integer(h, "Offset", owner, 0, INT64_MAX, f.Offset);
        header.Integer(h, "Length", owner, 0, INT64_MAX, f.FieldLength);
        header.Text(h, "Comment", f.Comment);
    }
    header.Text(root, "Compression", Compression);
    // Without the record size, the count and the start, records could neither be found nor
    // decoded, so these elements are required.
    header.Required(root, "RecordByteSize", table);
    header.Required(root, "NoOfRecords", table);
    header.Required(root, "Offset", table);
    header.Int32(root, "RecordByteSize", table, FRecordByteSize, 0);
    header.Integer(root, "NoOfRecords", table, 0, UINT32_MAX, NoOfRecords);
    header.Integer(root, "Offset", table, 0, INT64_MAX, Offset);
    // DataLength is kept as read; CheckLayout works from NoOfRecords and the record size instead.
    header.Integer(root, "Length", table, 0, INT64_MAX, DataLength);
}

// ---- reading ----------------------------------------------------------------------

bool TQvdFile::ReadHeader() {
    // Returns false only when the file is absent; a file that cannot be read as a QVD throws
    // instead.
    if (!FileExists(FFileName)) return false;
    CloseStreams();
    // The previous file's symbol tables and decoders are dropped before the new header replaces
    // the fields.
    for (TQvdField& f : Fields) f.Symbols.Clear();
    FDecoders.clear();
    FReadImportFile = std::make_unique<TQlikInput>(FFileName);
    std::string header;
    // The header is every byte up to the first zero byte. It fails in two ways: no zero byte
    // within the limit while more bytes remain, or the file ending first.
    if (!FReadImportFile->ReadUntilZero(header, kMaxHeaderBytes)) {
        if (!FReadImportFile->AtEnd())
            throw EQlikFileError("the table header does not end within " + std::to_string(kMaxHeaderBytes >> 20) +
                                 " MiB");
        throw EQlikFileError("the table header is damaged: the file ends at byte " +
                             std::to_string(FReadImportFile->Size()) + " before the zero byte that ends the header");
    }
    // FDataStart is the byte right after that zero byte; the symbol tables start here, and Offset
    // counts from here.
    FDataStart = FReadImportFile->Position();
    setXmlHeader(header);
    return true;
}

void TQvdFile::CheckLayout() const {
    const std::int64_t size = FReadImportFile->Size();
    // symbolArea is every byte after the header. Every size and position the reading code relies
    // on is compared against it before records or symbols are read.
    const std::int64_t symbolArea = size - FDataStart;
    auto fail = [](const std::string& what) { throw EQlikFileError("the table header " + what); };
    if (NoOfRecords < 0) fail("declares a negative number of records");
    if (FRecordByteSize < 0) fail("declares a negative record size");
    if (Offset < 0 || Offset > symbolArea)
        fail("puts the records at offset " + std::to_string(Offset) + ", outside the file");
    // Divides instead of multiplying, so the product cannot overflow: a 1000-byte area with Offset
    // 200 and 8-byte records allows at most 100 records.
    if (FRecordByteSize > 0 && NoOfRecords > (symbolArea - Offset) / FRecordByteSize)
        fail("declares " + std::to_string(NoOfRecords) + " records of " + std::to_string(FRecordByteSize) +
             " bytes, more than the file holds");
    const std::int64_t recordBits = std::int64_t{FRecordByteSize} * 8;
    for (const TQvdField& f : Fields) {
        const std::string name = "field \"" + f.FieldName + "\"";
        // Limited to 32 bits so that, with a shift of up to 7, a field fits the 64-bit word
        // ReadRecord loads.
        if (f.BitWidth < 0 || f.BitWidth > 32)
            fail("gives " + name + " " + std::to_string(f.BitWidth) + " bits; symbol numbers of 0 to 32 bits are read");
        if (f.BitOffset < 0 || f.BitOffset + std::int64_t{f.BitWidth} > recordBits)
            fail("puts " + name + " at bits " + std::to_string(f.BitOffset) + " to " +
                 std::to_string(std::int64_t{f.BitOffset} + f.BitWidth) + ", outside a record of " +
                 std::to_string(FRecordByteSize) + " bytes");
        // Every symbol takes at least two bytes.
        if (f.NoOfSymbols < 0 || f.NoOfSymbols > symbolArea / 2)
            fail("declares " + std::to_string(f.NoOfSymbols) + " symbols for " + name + ", more than the file holds");
    }
}

// Reads one field's symbols from the current position, so fields must be read in header order with
// none skipped. Each symbol's shown text is appended to Text and its end to Starts, so symbol i
// spans Text from Starts[i] to Starts[i+1].
void TQvdFile::ReadSymbols(TQvdField& field) {
    TQlikInput& in = *FReadImportFile;
    TQvdSymbolTable& table = field.Symbols;
    table.Clear();
    field.RepairedSymbols = 0;
    const auto count = static_cast<std::size_t>(field.NoOfSymbols);
    table.Starts.reserve(count + 1);
    // The leading 0 makes Starts one longer than the count, so every symbol has both a start and
    // an end.
    table.Starts.push_back(0);
    for (std::size_t i = 0; i < count; ++i) {
        // Symbol types: 1 is a 32-bit integer, 2 a double, 4 a zero-terminated text, and 5 or 6 an
        // integer or a double followed by a text.
        const std::uint8_t type = in.ReadByte();
        double number = 0;
        bool hasNumber = true;
        FScratch.clear();
        switch (type) {
            case 1: {
                std::int32_t v;
                in.Read(&v, sizeof v);
                number = v;
                // An integer's text is its decimal digits; for example, -42 gives "-42".
                AppendNumber(FScratch, static_cast<std::int64_t>(v));
                break;
            }
            case 2:
                in.Read(&number, sizeof number);
                // A number alone in an interval field is a duration; a dual keeps its text.
                if (field.FType != qvdFAT_INTERVAL || !AppendDaysAsInterval(FScratch, number, field.Fmt))
                    AppendShownNumber(FScratch, number);
                break;
            case 4:
                // A plain text has no number; hasNumber false makes the date branch below parse
                // the text itself.
                in.ReadZeroTerminated(FScratch);
                hasNumber = false;
                break;
            case 5: {
                std::int32_t v;
                in.Read(&v, sizeof v);
                number = v;
                // For duals (types 5 and 6), the stored text stays the symbol's text; the number
                // only matters in date fields.
                in.ReadZeroTerminated(FScratch);
                break;
            }
            case 6:
                in.Read(&number, sizeof number);
                in.ReadZeroTerminated(FScratch);
                break;
            default:
                throw EQlikFileError("unknown symbol type " + std::to_string(type) + " at byte " +
                                     std::to_string(in.Position() - 1) + " (field \"" + field.FieldName + "\")");
        }
        // Symbol text is UTF-8; what is not goes on with each invalid sequence as U+FFFD.
        if (!hasNumber || type >= 5) {
            if (!IsValidUtf8(FScratch) && !RepairUtf8(FScratch, 0, FRepairScratch)) ++field.RepairedSymbols;
        }
        if (field.IsDate) {
            // The number of a dual symbol is its date; a plain text must spell a number.
            if (!hasNumber && !ParseNumber(FScratch, number)) {
                // i only grows, so Unconvertible stays sorted, as the binary_search in ReadRecord
                // needs. The error waits until a record uses the symbol, so an unused bad symbol
                // does not stop reading.
                table.Unconvertible.push_back(static_cast<std::uint32_t>(i));
                table.Text += FScratch;
            } else if (!AppendDayNumberAsDateTime(table.Text, number)) {
                table.Text += FScratch;
            }
        } else {
            table.Text += FScratch;
        }
        // For example, symbols "ab" and "c" give Text "abc" and Starts {0, 2, 3}.
        table.Starts.push_back(table.Text.size());
    }
}

bool TQvdFile::ReadValues() {
    // ReadHeader must have opened the file first.
    if (!FReadImportFile) throw EQlikFileError("no file is open");
    CheckLayout();
    // Symbols are read from the start of the data area, wherever the header's field Offsets point.
    FReadImportFile->Seek(FDataStart);
    for (TQvdField& f : Fields) ReadSymbols(f);
    // Records start Offset bytes after the header.
    FReadImportFile->Seek(FDataStart + Offset);

    FDecoders.clear();
    for (const TQvdField& f : Fields) {
        TDecoder d;
        d.ByteIndex = static_cast<std::size_t>(f.BitOffset / 8);
        d.Shift = static_cast<unsigned>(f.BitOffset % 8);
        // A zero-width field gets mask 0, so it always decodes to its bias. For width 32, the
        // shift is done in 64 bits, giving 2^32 - 1.
        d.Mask = f.BitWidth == 0 ? 0 : (std::uint64_t{1} << f.BitWidth) - 1;
        d.Bias = f.Bias;
        d.Symbols = &f.Symbols;
        FDecoders.push_back(d);
    }
    const std::size_t recordSize = static_cast<std::size_t>(FRecordByteSize);
    // No larger than the records the file holds (the record size was checked against the
    // file only when there are records).
    std::size_t perBlock = recordSize == 0 ? 1 : std::max<std::size_t>(1, kBlockBytes / recordSize);
    perBlock = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(perBlock), NoOfRecords));
    // A record's last field starts at most at byte recordSize - 1, so its 8-byte load reaches at
    // most 7 bytes past the record; the padding keeps that inside the buffer.
    FRecordBuffer.assign(perBlock * recordSize + kLoadPadding, 0);
    // Equal position and count make the first ReadRecord load a block.
    FBlockRecords = FBlockPos = 0;
    FCurrentRecordNo = 0;
    return true;
}

// Fills the buffer with as many whole records as fit, or as remain: with 26214 per block and 30000
// records, the second load reads 3786.
void TQvdFile::LoadRecordBlock() {
    const std::size_t recordSize = static_cast<std::size_t>(FRecordByteSize);
    const std::int64_t left = NoOfRecords - FCurrentRecordNo;
    if (left <= 0) throw EQlikFileError("Read error: the table has no more records");
    // With zero-byte records, the capacity is set to 1, so each load counts one record and records
    // still advance without reading bytes.
    const std::size_t capacity = recordSize == 0 ? 1 : (FRecordBuffer.size() - kLoadPadding) / recordSize;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(capacity)));
    FReadImportFile->Read(FRecordBuffer.data(), count * recordSize);
    FBlockRecords = count;
    FBlockPos = 0;
}

bool TQvdFile::ReadRecord() {
    // Only ReadValues sets up one decoder for each field.
    if (FDecoders.size() != Fields.size()) throw EQlikFileError("ReadRecord before ReadValues");
    if (FBlockPos == FBlockRecords) LoadRecordBlock();
    const std::uint8_t* record = FRecordBuffer.data() + FBlockPos * static_cast<std::size_t>(FRecordByteSize);
    ++FBlockPos;
    ++FCurrentRecordNo;
    for (std::size_t i = 0; i < FDecoders.size(); ++i) {
        const TDecoder& d = FDecoders[i];
        std::uint64_t word;
        // memcpy allows the 8-byte load at any byte, aligned or not.
        std::memcpy(&word, record + d.ByteIndex, sizeof word);
        const std::int64_t symbol = static_cast<std::int64_t>((word >> d.Shift) & d.Mask) + d.Bias;
        // A symbol number outside the table, including a negative result after the bias, gives a
        // null, not an error.
        if (symbol < 0 || static_cast<std::uint64_t>(symbol) >= d.Symbols->Count()) {
            Fields[i].FieldValue = {};
            Fields[i].ValueIsNull = true;
            continue;
        }
        Fields[i].ValueIsNull = false;
        Fields[i].FieldValue = d.Symbols->At(static_cast<std::size_t>(symbol));
        if (!d.Symbols->Unconvertible.empty() &&
            std::binary_search(d.Symbols->Unconvertible.begin(), d.Symbols->Unconvertible.end(),
                               static_cast<std::uint32_t>(symbol)))
            throw EQlikFileError("'" + std::string(Fields[i].FieldValue) + "' is not a valid date value (record " +
                                 std::to_string(FCurrentRecordNo) + ", field \"" + Fields[i].FieldName + "\")");
    }
    // Returns false for the last record, which is still decoded: with 3 records, the calls return
    // true, true and false, and a fourth call throws.
    return FCurrentRecordNo < NoOfRecords;
}

// ---- writing ----------------------------------------------------------------------

void TQvdFile::StartWriting() {
    // Values go first to a map file beside the target ("x.qvdvm" for "x.qvd"), which gets one
    // 32-bit symbol number per assigned value, in call order.
    CloseStreams();
    FValuesMapFileName = WithExtension(FFileName, ".qvdvm");
    FWriteFileStream = std::make_unique<TQlikOutput>(FValuesMapFileName);
    FValuesAssigned = 0;
    for (TQvdField& f : Fields) {
        // Each field's value list starts empty, and its slot table starts with 16 empty slots, a
        // power of two, as SlotOf's mask needs.
        f.Values->Clear();
        f.SymbolSlots.assign(16, 0);
    }
}

std::uint32_t TQvdFile::LookUpSymbol(TQvdField& field, std::string_view text) {
    // Slots hold the key's hash in the high half and its position + 1 in the low half, so
    // a probe touches an item only when the hashes agree.
    TmwHashStrings& values = *field.Values;
    const std::uint32_t hash = values.HashOf(text);
    // Probes linearly from SlotOf's slot until a matching key or an empty slot is found. A used
    // slot is never 0, since its low half holds position + 1.
    std::size_t mask = field.SymbolSlots.size() - 1;
    std::size_t slot = SlotOf(hash, mask);
    // The table is kept at most half full, so the probe always reaches an empty slot and the loop
    // ends.
    for (;; slot = (slot + 1) & mask) {
        const std::uint64_t entry = field.SymbolSlots[slot];
        if (entry == 0) break;
        if (static_cast<std::uint32_t>(entry >> 32) != hash) continue;
        const TmwHashStringItem* item = values.GetItems(static_cast<int>(static_cast<std::uint32_t>(entry)) - 1);
        if (values.KeysEqual(item->Key, text)) return static_cast<std::uint32_t>(item->ValueIndex);
    }
    // A new symbol: its number is the count of symbols so far, and so is its position.
    const int position = values.Add(std::string(text));
    field.SymbolSlots[slot] = (std::uint64_t{hash} << 32) | static_cast<std::uint32_t>(position + 1);
    // Doubles once more than half the slots are used: with 16 slots, the ninth symbol grows the
    // table to 32. Entries are placed again by their stored hash, so no key is hashed twice.
    if (static_cast<std::size_t>(values.Count()) * 2 > field.SymbolSlots.size()) {
        std::vector<std::uint64_t> grown(field.SymbolSlots.size() * 2, 0);
        mask = grown.size() - 1;
        for (std::uint64_t entry : field.SymbolSlots) {
            if (entry == 0) continue;
            std::size_t s = SlotOf(static_cast<std::uint32_t>(entry >> 32), mask);
            while (grown[s] != 0) s = (s + 1) & mask;
            grown[s] = entry;
        }
        field.SymbolSlots = std::move(grown);
    }
    return static_cast<std::uint32_t>(position);
}

void TQvdFile::AssignFieldValue(int FieldNo, std::string_view Value) {
    // StartWriting must come first, since it opens the map file.
    if (!FWriteFileStream) throw EQlikFileError("AssignFieldValue before StartWriting on " + FFileName);
    TQvdField& f = Fields.at(static_cast<std::size_t>(FieldNo));
    // A field added after StartWriting gets its slot table here.
    if (f.SymbolSlots.empty()) f.SymbolSlots.assign(16, 0);
    f.CurrentValueIndex = LookUpSymbol(f, Value);
    // WriteIndexTable reads the map back as one number per field, in field order, record after
    // record, so values must be assigned in that order.
    FWriteFileStream->WriteLE<std::uint32_t>(f.CurrentValueIndex);
    ++FValuesAssigned;
}

void TQvdFile::AssignFieldValue(int FieldNo, const TVariant& Value) {
    // An int64 or a double becomes its AppendNumber text, so equal texts share one symbol. Any
    // other alternative assigns the empty text, because FScratch was just cleared.
    FScratch.clear();
    if (const auto* s = std::get_if<std::string>(&Value)) {
        AssignFieldValue(FieldNo, std::string_view(*s));
        return;
    }
    if (const auto* i = std::get_if<std::int64_t>(&Value))
        AppendNumber(FScratch, *i);
    else if (const auto* d = std::get_if<double>(&Value))
        AppendNumber(FScratch, *d);
    AssignFieldValue(FieldNo, std::string_view(FScratch));
}

void TQvdFile::ComputeLayout() {
    // Lays out fields one after another: 5 symbols (3 bits) then 1000 symbols (10 bits) give
    // offsets 0 and 3 and 13 bits in all, rounded up to 2-byte records.
    std::int32_t bitOffset = 0;
    for (TQvdField& f : Fields) {
        // NoOfSymbols comes from the value lists, so the layout must be computed after every value
        // is assigned.
        f.NoOfSymbols = f.Values->Count();
        f.BitOffset = bitOffset;
        f.BitWidth = BitsFor(f.NoOfSymbols);
        if (f.BitWidth > 32) throw EQlikFileError("field \"" + f.FieldName + "\" has more than 2^32 symbols");
        // With Bias 0, symbol numbers are stored as they are, and each one is below NoOfSymbols.
        f.Bias = 0;
        bitOffset += f.BitWidth;
        switch (f.ValFieldType) {
            case dftDate:
                f.FType = qvdFAT_TIMESTAMP;
                f.Tags =
                    "<String>$numeric</String>\r\n<String>$integer</String>\r\n"
                    "<String>$timestamp</String>\r\n<String>$date</String>\r\n";
                break;
            case dftFloat:
                f.FType = qvdFAT_MONEY;
                f.Tags = "<String>$numeric</String>\r\n<String>$integer</String>\r\n";
                break;
            default:
                f.FType = qvdFAT_UNKNOWN;
                f.Tags = "<String>$ascii</String>\r\n<String>$text</String>\r\n";
                break;
        }
        // FTypeName follows FType, so the header shows the type just chosen.
        f.FTypeName = std::string(kQlikAttrNames[f.FType]);
    }
    FRecordByteSize = (bitOffset + 7) / 8;
    QvBuildNo = 11271;
    SourceFileSize = -1;
}

void TQvdFile::WriteSymbolFile() {
    // Writes every field's symbol table to a second temporary file ("x.qvdv"), field after field,
    // noting each table's Offset and byte Length for the header.
    FValuesFileName = WithExtension(FFileName, ".qvdv");
    TQlikOutput out(FValuesFileName);
    for (TQvdField& f : Fields) {
        f.Offset = out.Written();
        TmwHashStrings& values = *f.Values;
        // Index maps symbol number to list position, so symbols are written in number order, and
        // the k-th symbol in the file is the one whose number records hold as k.
        f.Index.resize(static_cast<std::size_t>(values.Count()));
        for (int p = 0; p < values.Count(); ++p) f.Index[static_cast<std::size_t>(values.GetItems(p)->ValueIndex)] = p;
        const bool numeric = f.ValFieldType == dftFloat || f.ValFieldType == dftDate;
        for (std::int32_t position : f.Index) {
            const std::string& text = values.GetItems(position)->Key;
            if (numeric) {
                double number = 0;
                // In numeric fields every symbol is written as a double (type 2), and a date field
                // also accepts date-time text. A text that is neither is logged and written as 0.
                if (!ParseNumber(text, number) && !(f.ValFieldType == dftDate && ParseDateTimeText(text, number))) {
                    Log("E", "Failed to convert value: " + text + " to number for field: " + f.FieldName);
                    number = 0;
                }
                out.WriteByte(2);
                out.WriteLE(number);
            } else {
                // A zero byte would end the symbol early and shift every later one.
                if (text.find('\0') != std::string::npos)
                    throw EQlikFileError("field \"" + f.FieldName +
                                         "\": a value holds a zero byte, which a QVD symbol cannot carry");
                out.WriteByte(4);
                out.Write(text);
                out.WriteByte(0);
            }
        }
        f.FieldLength = out.Written() - f.Offset;
    }
    // Offset, where the records start relative to the data area, is the total size of all symbol
    // tables.
    Offset = out.Written();
    out.Close();
}

void TQvdFile::WriteIndexTable(TQlikOutput& out) {
    // Reads the map back 4096 records at a time, each record holding one 32-bit number per field.
    TQlikInput map(FValuesMapFileName);
    const std::size_t fields = Fields.size();
    std::vector<std::uint32_t> numbers(fields * 4096);
    // The 8 spare bytes let the 4-byte store after the last full word land inside the buffer; only
    // FRecordByteSize bytes are written out.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(FRecordByteSize) + 8);
    std::int64_t left = NoOfRecords;
    while (left > 0) {
        const auto batch = static_cast<std::size_t>(std::min<std::int64_t>(left, 4096));
        map.Read(numbers.data(), batch * fields * sizeof(std::uint32_t));
        for (std::size_t r = 0; r < batch; ++r) {
            // Symbol numbers go in from the least significant bit up, field after field.
            std::uint64_t acc = 0;
            unsigned bits = 0;
            std::size_t at = 0;
            for (std::size_t i = 0; i < fields; ++i) {
                // For widths 3 and 5 with numbers 5 and 2, acc = 5 | 2 << 3 = 21 with 8 bits. No
                // word is full, so the final store writes 21, and the 1-byte record is 21.
                acc |= static_cast<std::uint64_t>(numbers[r * fields + i]) << bits;
                bits += static_cast<unsigned>(Fields[i].BitWidth);
                // Before each field bits is below 32 and a width is at most 32, so acc never
                // exceeds 63 bits. The low word is stored and the rest carries over.
                if (bits >= 32) {
                    const auto word = static_cast<std::uint32_t>(acc);
                    std::memcpy(record.data() + at, &word, 4);
                    at += 4;
                    acc >>= 32;
                    bits -= 32;
                }
            }
            const auto word = static_cast<std::uint32_t>(acc);
            std::memcpy(record.data() + at, &word, 4);
            out.Write(record.data(), static_cast<std::size_t>(FRecordByteSize));
        }
        left -= static_cast<std::int64_t>(batch);
    }
}

void TQvdFile::FinishWriting() {
    CloseStreams();
    // NoOfRecords must be set before finishing. Extra values are accepted, but only the first
    // NoOfRecords times the field count are read.
    const std::int64_t needed = NoOfRecords * static_cast<std::int64_t>(Fields.size());
    if (NoOfRecords < 0 || FValuesAssigned < needed)
        throw EQlikFileError(
            "NoOfRecords is " + std::to_string(NoOfRecords) + " but values for only " +
            std::to_string(Fields.empty() ? 0 : FValuesAssigned / static_cast<std::int64_t>(Fields.size())) +
            " records were assigned");
    Log("I", "Writing list of values");
    // The symbol file must come before the header, since it sets the records' Offset and each
    // field's Offset and Length. ComputeLayout supplies the bit layout and record size that
    // XmlHeader writes.
    WriteSymbolFile();
    ComputeLayout();
    Log("I", "Generating headers");
    // Any existing file at FFileName is removed first; a missing file is not an error.
    if (::unlink(FFileName.c_str()) != 0 && errno != ENOENT)
        throw EQlikFileError("Cannot replace file " + FFileName + ": " + std::strerror(errno));
    TQlikOutput out(FFileName);
    out.Write(XmlHeader());
    out.WriteByte(FEndOfHeader);
    // The symbol tables go in whenever the header declares symbols, even with no records.
    CopyFileContents(FValuesFileName, out);
    if (NoOfRecords > 0) {
        Log("I", "Writing data");
        WriteIndexTable(out);
    }
    out.Close();
    // Temporary files are deleted here only on success; after a throw, the destructor removes
    // them.
    RemoveTemporaryFiles();
    Log("I", "Done writing data");
}

}  // namespace quillon

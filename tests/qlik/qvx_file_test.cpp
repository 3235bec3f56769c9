// QVX files: header, every readable field layout, the dual writer in both modes.
#include "qlik/qvx_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "qlik/qlik_error.h"
#include "qlik_test_files.h"

namespace quillon {
namespace {

using testing::Bytes;
using testing::ReadAll;
using testing::TTempDir;
using testing::WriteAll;

// Reads a whole file into rows of field text, one row per record. ReadRecord returns whether
// another record follows; the row is kept even when it returns false, so the last record is not
// lost. AtEndOfData also ends the loop when the data runs out first.
std::vector<std::vector<std::string>> ReadRecords(const std::string& path) {
    TQVXFile qvx;
    qvx.FileName = path;
    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's fatal assertions only work in functions
    // that return void. A failed header read is still recorded as a failure.
    EXPECT_TRUE(qvx.ReadHeader());
    std::vector<std::vector<std::string>> rows;
    while (!qvx.AtEndOfData()) {
        const bool more = qvx.ReadRecord();
        std::vector<std::string> row;
        for (TQwField& f : qvx.Fields) row.push_back(f.ValueText());
        rows.push_back(row);
        if (!more) break;
    }
    return rows;
}

// Writes a header whose names need XML escaping (a comma, non-ASCII letters, angle brackets and an
// ampersand), along with a block size and a creation time. It then parses the text back with
// setXmlHeader and compares every field setting one by one.
TEST(TQVXFile, HeaderFromTheWriterReadsBackTheSame) {
    TQVXFile out;
    out.TableName = "Sales <2012> & more";
    out.CreateUtcTime = 40909.5;  // 2012-01-01 12:00:00
    out.BlockSize = 17;
    out.setNumberOfFields(3);
    out.Fields[0].FieldName = "Name, with comma";
    out.Fields[1].FieldName = "Größe";
    out.Fields[2].FieldName = "a<b>&c";
    // setDualType switches every field to QVX_QV_DUAL with extent QVX_QV_SPECIAL, as the header
    // search below checks. It comes after setNumberOfFields and before the per-field format edits,
    // because setNumberOfFields resets every field.
    out.setDualType(true);
    out.Fields[1].FType = qvFAT_DATE;
    out.Fields[1].Fmt = "YYYY-MM-DD";
    out.Fields[2].nDec = 2;
    out.Fields[2].Dec = ".";
    const std::string header = out.XmlHeader();
    // The header opens with the XML declaration and CRLF line ends. That declaration plus its CRLF
    // is 57 bytes, the offset the stream test expects for "<QvxTableHeader>".
    EXPECT_TRUE(
        header.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvxTableHeader>\r\n"));
    // The serial day number 40909.5 is written as text to the whole second, and setXmlHeader must
    // turn that text back into the same double.
    EXPECT_NE(header.find("<CreateUtcTime>2012-01-01 12:00:00</CreateUtcTime>\r\n"), std::string::npos);
    EXPECT_NE(header.find("<Type>QVX_QV_DUAL</Type>\r\n<Extent>QVX_QV_SPECIAL</Extent>\r\n"), std::string::npos);

    TQVXFile in;
    in.setXmlHeader(header);
    EXPECT_EQ(in.TableName, out.TableName);
    EXPECT_EQ(in.BlockSize, 17);
    EXPECT_DOUBLE_EQ(in.CreateUtcTime, 40909.5);
    ASSERT_EQ(in.NumberOfFields(), 3);
    for (int i = 0; i < 3; ++i) {
        const TQwField& a = out.Fields[static_cast<std::size_t>(i)];
        const TQwField& b = in.Fields[static_cast<std::size_t>(i)];
        SCOPED_TRACE(a.FieldName);
        EXPECT_EQ(b.FieldName, a.FieldName);
        EXPECT_EQ(b.FieldType, a.FieldType);
        // FTypeName is compared with a fixed name rather than with out's, so the reader must
        // derive it from the parsed <Type> element itself.
        EXPECT_EQ(b.FTypeName, "QVX_QV_DUAL");
        EXPECT_EQ(b.Extent, a.Extent);
        EXPECT_EQ(b.NullRepresentation, a.NullRepresentation);
        EXPECT_EQ(b.LittleEndian, a.LittleEndian);
        EXPECT_EQ(b.BigEndian, a.BigEndian);
        EXPECT_EQ(b.CodePage, a.CodePage);
        EXPECT_EQ(b.ByteWidth, a.ByteWidth);
        EXPECT_EQ(b.FType, a.FType);
        EXPECT_EQ(b.nDec, a.nDec);
        EXPECT_EQ(b.Fmt, a.Fmt);
        EXPECT_EQ(b.Dec, a.Dec);
    }
}

// A header in the shape other producers write: elements left out (LittleEndian,
// FixPointDecimals, UseThou, Fmt, ...), "Codepage" spelled their way, blanks around values.
const std::string kProducerHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<QvxTableHeader>\n"
    " <MajorVersion>1</MajorVersion>\n <MinorVersion>0</MinorVersion>\n"
    " <CreateUtcTime>2010-03-25 10:12:52</CreateUtcTime>\n <TableName>SELECT id FROM t\n</TableName>\n"
    " <UsesSeparatorByte>0</UsesSeparatorByte>\n <BlockSize>0</BlockSize>\n <Fields>\n"
    "  <QvxFieldHeader>\n   <FieldName>ProductID</FieldName>\n   <Type>QVX_SIGNED_INTEGER</Type>\n"
    "   <Extent>QVX_FIX</Extent>\n   <NullRepresentation>QVX_NULL_NEVER</NullRepresentation>\n"
    "   <BigEndian>0</BigEndian>\n   <Codepage>1201</Codepage>\n   <ByteWidth>4</ByteWidth>\n"
    "   <FieldFormat>\n    <Type>INTEGER</Type>\n    <nDec>0</nDec>\n   </FieldFormat>\n  </QvxFieldHeader>\n"
    "  <QvxFieldHeader>\n   <FieldName>Name</FieldName>\n   <Type>QVX_TEXT</Type>\n"
    "   <Extent>QVX_COUNTED</Extent>\n   <NullRepresentation>QVX_NULL_NEVER</NullRepresentation>\n"
    "   <BigEndian>0</BigEndian>\n   <Codepage>65001</Codepage>\n   <ByteWidth>4</ByteWidth>\n"
    "   <FieldFormat>\n    <Type>UNKNOWN</Type>\n    <nDec>0</nDec>\n   </FieldFormat>\n  </QvxFieldHeader>\n"
    "  <QvxFieldHeader>\n   <FieldName>ListPrice</FieldName>\n   <Type>QVX_IEEE_REAL</Type>\n"
    "   <Extent>QVX_FIX</Extent>\n   <ByteWidth>8</ByteWidth>\n"
    "   <FieldFormat>\n    <Type>MONEY</Type>\n   </FieldFormat>\n  </QvxFieldHeader>\n"
    " </Fields>\n</QvxTableHeader>\n";

// Both kProducerHeader and a reshuffled copy of it must give the same settings and the same two
// records. A header that names only its fields must leave every other setting at a new field's
// default.
TEST(TQVXFile, HeadersThatLeaveOutElementsKeepTheirDefaults) {
    TTempDir dir;
    // The same header with its elements in another order and elements this reader does not
    // know; and the least header that still says what a field is.
    std::string fields = kProducerHeader.substr(kProducerHeader.find(" <Fields>"));
    // fields keeps everything from " <Fields>" up to, but not including, the closing top tag, so
    // it can be wrapped again in a new order.
    fields.resize(fields.find("</QvxTableHeader>"));
    const std::string real = "<Type>QVX_IEEE_REAL</Type>\n   <Extent>QVX_FIX</Extent>\n   <ByteWidth>8</ByteWidth>";
    // In the third field, Type, Extent and ByteWidth are swapped into another order, with an
    // unknown element placed among them.
    fields.replace(fields.find(real), real.size(),
                   "<ByteWidth>8</ByteWidth><Unknown>1</Unknown><Extent>QVX_FIX</Extent><Type>QVX_IEEE_REAL</Type>");
    // Vendor comes before Fields, and UsesSeparatorByte and an empty Comment come after it, so the
    // reader cannot depend on where an element sits.
    const std::string reordered = "<QvxTableHeader>\n <Vendor><Name>x</Name></Vendor>\n" + fields +
                                  " <UsesSeparatorByte>0</UsesSeparatorByte>\n <Comment/>\n</QvxTableHeader>\n";
    for (const std::string& header : {kProducerHeader, reordered}) {
        const std::string path = dir.File("producer.qvx");
        const std::string name = "Bike";
        // Two records follow the header's zero byte, with no separator bytes because the header
        // says 0. The first is int32 7, a 4-byte count of 4 then "Bike", then double 9.5. The
        // second is -1, a count of 0 for empty text, then 0.25.
        WriteAll(path, header + std::string(1, '\0') + Bytes<std::int32_t>(7) +
                           Bytes<std::uint32_t>(static_cast<std::uint32_t>(name.size())) + name + Bytes<double>(9.5) +
                           Bytes<std::int32_t>(-1) + Bytes<std::uint32_t>(0) + Bytes<double>(0.25));
        TQVXFile in;
        in.FileName = path;
        ASSERT_TRUE(in.ReadHeader());
        EXPECT_FALSE(in.UsesSeparatorByte);
        ASSERT_EQ(in.NumberOfFields(), 3);
        // "Codepage" spelled with a lower-case p is still taken as the CodePage setting, 1201.
        EXPECT_EQ(in.Fields[0].CodePage, 1201);
        EXPECT_FALSE(in.Fields[0].BigEndian);
        EXPECT_EQ(in.Fields[0].FixPointDecimals, 0);
        EXPECT_EQ(in.Fields[1].ByteWidth, 4);
        // The third field leaves out NullRepresentation, so it keeps QVX_NULL_NEVER; its
        // FieldFormat Type MONEY becomes qvFAT_MONEY.
        EXPECT_EQ(in.Fields[2].NullRepresentation, qvQVX_NULL_NEVER);
        EXPECT_EQ(in.Fields[2].FType, qvFAT_MONEY);
        // The newline inside TableName and the indentation around values must not disturb reading
        // the data that follows.
        EXPECT_EQ(ReadRecords(path), (std::vector<std::vector<std::string>>{{"7", "Bike", "9.5"}, {"-1", "", "0.25"}}));
    }

    // Only the fields and their names: every setting is the default of a new field, and
    // there are no record separators.
    TQVXFile least;
    least.setXmlHeader(
        "<QvxTableHeader><Fields><QvxFieldHeader><FieldName>A</FieldName></QvxFieldHeader>"
        "</Fields></QvxTableHeader>");
    EXPECT_FALSE(least.UsesSeparatorByte);
    EXPECT_EQ(least.BlockSize, 0);
    ASSERT_EQ(least.NumberOfFields(), 1);
    EXPECT_EQ(least.Fields[0].FieldName, "A");
    // A field given only a name reads as text, counted with a 2-byte length, in code page 65001.
    EXPECT_EQ(least.Fields[0].FieldType, qvQVX_TEXT);
    EXPECT_EQ(least.Fields[0].FTypeName, "QVX_TEXT");
    EXPECT_EQ(least.Fields[0].Extent, qvQVX_COUNTED);
    EXPECT_EQ(least.Fields[0].ByteWidth, 2);
    EXPECT_EQ(least.Fields[0].CodePage, 65001);
}

// Each damaged header must make setXmlHeader throw EQlikFileError. The message must name the
// element, the field by its 1-based number and name, and the offending text, and give the byte
// offset in the header where the problem lies.
TEST(TQVXFile, DamagedHeadersSayWhatIsWrongAndWhere) {
    const std::string head = "<QvxTableHeader><Fields><QvxFieldHeader><FieldName>A</FieldName>";
    const std::string tail = "</QvxFieldHeader></Fields></QvxTableHeader>";
    // Each case pairs a header with the text the reported offset should point at and a piece the
    // message must contain.
    const struct {
        const char* name;
        std::string header;
        std::string at;  // the text the reported byte offset points at
        const char* message;
    } cases[] = {
        {"a width that is no number", head + "<ByteWidth>abc</ByteWidth>" + tail, "abc",
         "<ByteWidth> of field 1 (\"A\") is \"abc\", not a whole number from 0 to 2147483647"},
        {"a width beyond 32 bits", head + "<ByteWidth>4294967300</ByteWidth>" + tail, "4294967300",
         "<ByteWidth> of field 1 (\"A\") is \"4294967300\""},
        {"an unknown type", head + "<Type>QVX_FOO</Type>" + tail, "QVX_FOO",
         "<Type> of field 1 (\"A\") is \"QVX_FOO\", not one of QVX_SIGNED_INTEGER"},
        {"an unknown extent", head + "<Extent>WIDE</Extent>" + tail, "WIDE", "<Extent> of field 1 (\"A\")"},
        {"a Boolean that is none", head + "<BigEndian>maybe</BigEndian>" + tail, "maybe",
         "<BigEndian> of field 1 (\"A\") is \"maybe\", not true, false or a number"},
        {"a negative block size", "<QvxTableHeader><BlockSize>-1</BlockSize><Fields/></QvxTableHeader>", "-1",
         "<BlockSize> of the table is \"-1\""},
        {"no Fields element", "<QvxTableHeader><TableName>T</TableName></QvxTableHeader>", "<TableName>",
         "the table has no <Fields> element"},
        {"another file's header", "<QvdTableHeader><Fields/></QvdTableHeader>", "<Fields/>",
         "the top element is <QvdTableHeader>, not <QvxTableHeader>"},
        {"cut inside an element", head + "<ByteWidth>4</Byte", "</Byte", "malformed end tag"},
        {"cut after an element", head + "<ByteWidth>4</ByteWidth>", "", "unexpected end of header"},
        {"a document type", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><QvxTableHeader/>", "<!DOCTYPE",
         "document type declarations are not accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQVXFile in;
        try {
            in.setXmlHeader(c.header);
            // Reaching this line means setXmlHeader accepted a header it should have refused.
            ADD_FAILURE() << "no error";
        } catch (const EQlikFileError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            // The top element's own content begins after its start tag.
            std::size_t at = c.at.empty() ? c.header.size() : c.header.find(c.at);
            // In the two whole-table cases the expected offset is the first byte after the top
            // start tag. Both "<QvxTableHeader>" and "<QvdTableHeader>" are 16 bytes long, so the
            // offset is 16.
            if (c.at == "<TableName>" || c.at == "<Fields/>") at = c.header.find('>') + 1;
            EXPECT_NE(message.find("the table header is damaged at byte " + std::to_string(at) + ": "),
                      std::string::npos)
                << message;
        }
    }
}

// Cutting a file anywhere inside its header, or anywhere in its data, is an error; only
// the whole file reads without one.
TEST(TQVXFile, FilesCutAnywhereAreErrors) {
    // Writes a two-field dual file of two records, then reads every prefix of it. Each prefix
    // shorter than the whole file must throw, and only the whole file may read cleanly.
    TTempDir dir;
    TQVXFile out;
    out.FileName = dir.File("whole.qvx");
    out.setNumberOfFields(2);
    out.Fields[0].FieldName = "id";
    out.Fields[1].FieldName = "name";
    out.setDualType(true);
    out.WriteHeader();
    for (const char* name : {"Ann", "Bob"}) {
        out.AssignFieldValue(0, std::string("1"));
        out.AssignFieldValue(1, std::string(name));
        out.WriteRecord();
    }
    out.FinishWriting();
    const std::string whole = ReadAll(out.FileName);
    // headerEnd is the index of the zero byte that ends the header; the XML text holds no zero
    // byte, so the first one found is that byte.
    const std::size_t headerEnd = whole.find('\0');
    const std::string path = dir.File("cut.qvx");
    int headerErrors = 0;
    int dataErrors = 0;
    // Every length from 0 up to and including the full size is tried, so the empty file and the
    // complete file are both covered.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        WriteAll(path, whole.substr(0, length));
        TQVXFile in;
        in.FileName = path;
        std::size_t records = 0;
        try {
            // For prefixes up to headerEnd, ReadHeader must throw rather than return false, since
            // every such length is counted as a header error below.
            ASSERT_TRUE(in.ReadHeader());
            while (!in.AtEndOfData()) {
                ++records;
                if (!in.ReadRecord()) break;
            }
            // These checks are reached only when reading ends without an error; that must happen
            // for the whole file alone, with both records read.
            EXPECT_EQ(length, whole.size()) << "a file cut to " << length << " bytes reads without an error";
            EXPECT_EQ(records, 2u);
        } catch (const EQlikFileError& e) {
            EXPECT_LT(length, whole.size()) << e.what();
            (length <= headerEnd ? headerErrors : dataErrors)++;
            if (length <= headerEnd) {
                EXPECT_NE(std::string(e.what()).find("the table header is damaged"), std::string::npos) << e.what();
            }
        }
    }
    // Lengths 0 to headerEnd give headerEnd + 1 header errors, and lengths headerEnd + 1 to size -
    // 1 give size - headerEnd - 1 data errors. So a file holding just the header and its zero byte
    // must fail too.
    EXPECT_EQ(headerErrors, static_cast<int>(headerEnd) + 1);
    EXPECT_EQ(dataErrors, static_cast<int>(whole.size() - headerEnd - 1));
}

// Calling setNumberOfFields again, even with the same count, throws away the dual types and names,
// putting each field back to a new field's defaults.
TEST(TQVXFile, SettingNumberOfFieldsResetsEveryField) {
    TQVXFile f;
    f.setNumberOfFields(3);
    f.setDualType(true);
    f.Fields[2].FieldName = "x";
    f.setNumberOfFields(3);
    for (const TQwField& field : f.Fields) {
        EXPECT_EQ(field.FieldType, qvQVX_TEXT);
        EXPECT_EQ(field.Extent, qvQVX_COUNTED);
        EXPECT_EQ(field.ByteWidth, 2);
        EXPECT_EQ(field.CodePage, 65001);
        EXPECT_TRUE(field.FieldName.empty());
    }
}

// One sample table: a value type for each column, the values written for each row, and the text
// each value must read back as.
struct TRecordSet {
    std::vector<THpxFieldType> types;
    std::vector<std::vector<TVariant>> rows;
    std::vector<std::vector<std::string>> expected;
};

TRecordSet SampleRecords() {
    TRecordSet s;
    s.types = {dftString, dftFloat, dftDate, dftInteger};
    // Row two puts text into the float and date columns; row three puts a monostate null into the
    // date column and text into the integer column. The dual writer must store values that do not
    // match their column type.
    s.rows = {
        {std::string("Zürich – 東京 😀"), 3.25, 40909.5, std::int64_t{42}},
        {std::string(""), std::string("not a number"), std::string("2012-02-29 23:59:58"), std::int64_t{-7}},
        {std::string("x"), 0.1, std::monostate{}, std::string("text")},
    };
    // The date 40909.5 reads back with milliseconds, the date given as text comes back unchanged,
    // and the null reads as empty text.
    s.expected = {
        {"Zürich – 東京 😀", "3.25", "2012-01-01 12:00:00.000", "42"},
        {"", "not a number", "2012-02-29 23:59:58", "-7"},
        {"x", "0.1", "", "text"},
    };
    return s;
}

// Names the fields F0, F1, and so on, with their value types, then writes the header and then
// copies times every row, and finishes. The calls must go in this order: setNumberOfFields, field
// settings, setDualType, WriteHeader, AssignFieldValue with WriteRecord for each record, then
// FinishWriting.
void WriteSample(TQVXFile& out, const TRecordSet& s, int copies) {
    out.TableName = "T";
    out.setNumberOfFields(static_cast<int>(s.types.size()));
    for (std::size_t i = 0; i < s.types.size(); ++i) {
        out.Fields[i].FieldName = "F" + std::to_string(i);
        out.Fields[i].ValFieldType = s.types[i];
    }
    out.setDualType(true);
    out.WriteHeader();
    for (int c = 0; c < copies; ++c) {
        for (const auto& row : s.rows) {
            for (std::size_t i = 0; i < row.size(); ++i) out.AssignFieldValue(static_cast<int>(i), row[i]);
            out.WriteRecord();
        }
    }
    out.FinishWriting();
}

TEST(TQVXFile, FileModeRoundTripKeepsEveryValue) {
    TTempDir dir;
    const TRecordSet s = SampleRecords();
    // With separator bytes and without them, the file must read back as the same expected text.
    for (bool separators : {true, false}) {
        SCOPED_TRACE(separators);
        TQVXFile out;
        out.FileName = dir.File("round.qvx");
        out.UsesSeparatorByte = separators;
        WriteSample(out, s, 1);
        const std::string bytes = ReadAll(out.FileName);
        // Only a file written with separators ends in the end-of-data byte 28.
        EXPECT_EQ(bytes.back() == 28, separators);
        EXPECT_EQ(ReadRecords(out.FileName), s.expected);
    }
}

// Two records are written with UsesSeparatorByte left at the writer's default. The first
// ReadRecord must report that another record follows, and the second that it was the last.
TEST(TQVXFile, SeparatorBytesTellTheLastRecord) {
    TTempDir dir;
    TQVXFile out;
    out.FileName = dir.File("two.qvx");
    TRecordSet s = SampleRecords();
    s.rows.resize(2);
    WriteSample(out, s, 1);
    TQVXFile in;
    in.FileName = out.FileName;
    ASSERT_TRUE(in.ReadHeader());
    EXPECT_TRUE(in.ReadRecord());
    EXPECT_FALSE(in.ReadRecord());
}

// A date with a fractional second is stored after dual marker 6 as a number cut to whole seconds,
// followed by text that keeps the milliseconds.
TEST(TQVXFile, DatesAreWrittenAsWholeSecondsAndText) {
    TQVXFile out;
    TTempDir dir;
    out.FileName = dir.File("date.qvx");
    out.UsesSeparatorByte = false;
    out.setNumberOfFields(1);
    out.Fields[0].ValFieldType = dftDate;
    out.setDualType(true);
    out.WriteHeader();
    out.AssignFieldValue(0, 25570.0 + 1.5 / 86400.0);  // 1970-01-02 00:00:01.5
    out.WriteRecord();
    out.FinishWriting();
    const std::string bytes = ReadAll(out.FileName);
    // data is the first byte after the header's zero byte; with separators off, that byte is the
    // value's marker.
    const std::size_t data = bytes.find('\0') + 1;
    ASSERT_EQ(static_cast<unsigned char>(bytes[data]), 6u);
    double number = 0;
    // The 8 bytes after the marker hold the double in the machine's byte order, read out with
    // memcpy.
    std::memcpy(&number, bytes.data() + data + 1, 8);
    // The 1.5 seconds becomes 1 second: 25570 plus 1/86400 of a day.
    EXPECT_DOUBLE_EQ(number, 25570.0 + 1.0 / 86400.0);
    // After the marker and the number (9 bytes in all) comes the text with its zero byte, last in
    // the file since there are no separators.
    EXPECT_EQ(bytes.substr(data + 9), std::string("1970-01-02 00:00:01.500") + '\0');
}

// In stream mode the writer passes each finished piece to the callback instead of writing a file.
// The header comes first, then the records in blocks of 2048, with the end byte in the last block.
TEST(TQVXFile, StreamModeHandsOverBlocksOf2048Records) {
    TTempDir dir;
    const TRecordSet s = SampleRecords();
    std::vector<std::string> pieces;
    TQVXFile out;
    out.WriteStream = true;
    // The callback copies the stream's whole buffer, so each call's content becomes one piece.
    out.setOnWriteToStream([&](std::ostream& stream) {
        std::ostringstream copy;
        copy << stream.rdbuf();
        pieces.push_back(copy.str());
    });
    // 5000 records: the three sample rows repeated, cut to 5000 below.
    TRecordSet big = s;
    big.rows.clear();
    // Row i is sample row i % 3, so the 5000 rows cycle through all three sample rows.
    for (int i = 0; i < 5000; ++i) big.rows.push_back(s.rows[static_cast<std::size_t>(i % 3)]);
    WriteSample(out, big, 1);
    // The header plus blocks of 2048 + 2048 + 904 = 5000 records gives four pieces.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].back(), '\0');
    // 57 is the length of the XML declaration and its CRLF, so the table element follows the
    // declaration directly.
    EXPECT_EQ(pieces[0].find("<QvxTableHeader>"), 57u);

    // The pieces joined are a complete file with the same records as file mode.
    std::string joined;
    for (const auto& p : pieces) joined += p;
    WriteAll(dir.File("stream.qvx"), joined);
    const auto rows = ReadRecords(dir.File("stream.qvx"));
    ASSERT_EQ(rows.size(), 5000u);
    // Record i must match expected row i % 3, exactly as in file mode.
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], s.expected[i % 3]) << i;
    // Blocks of 2048, 2048 and the remaining 904 records: with one text field of "v" a
    // record is 4 bytes (separator, marker, text, zero), and the end byte 28 comes last.
    TQVXFile small;
    small.WriteStream = true;
    std::vector<std::size_t> sizes;
    small.setOnWriteToStream([&](std::ostream& stream) {
        std::ostringstream copy;
        copy << stream.rdbuf();
        sizes.push_back(copy.str().size());
    });
    small.setNumberOfFields(1);
    small.Fields[0].ValFieldType = dftString;
    small.setDualType(true);
    small.WriteHeader();
    for (int i = 0; i < 5000; ++i) {
        small.AssignFieldValue(0, std::string("v"));
        small.WriteRecord();
    }
    small.FinishWriting();
    ASSERT_EQ(sizes.size(), 4u);
    // sizes[0] is the header piece and is not checked. A full block is 2048 records at 4 bytes
    // each, 8192 bytes.
    EXPECT_EQ(sizes[1], 2048u * 4);
    EXPECT_EQ(sizes[2], 2048u * 4);
    // The last block is 904 records at 4 bytes each, 3616 bytes, plus the single end byte.
    EXPECT_EQ(sizes[3], 904u * 4 + 1);
}

// A file with one field of the given layout and the given record bytes.
std::string FixtureFile(const TTempDir& dir, TqvFieldType type, TqvFieldExtent extent, int width,
                        TqvFieldNullRepresentation nulls, TqvFieldAttrType ftype, const std::string& records,
                        bool separators = false, bool bigEndian = false, const std::string& format = {}) {
    // Builds the header from a TQVXFile whose one field, named V, has the given layout. The raw
    // record bytes go straight after the zero byte; separators default to off here, so the bytes
    // are only values.
    TQVXFile f;
    f.UsesSeparatorByte = separators;
    f.setNumberOfFields(1);
    TQwField& field = f.Fields[0];
    field.FieldName = "V";
    field.FieldType = type;
    field.Extent = extent;
    field.ByteWidth = width;
    field.NullRepresentation = nulls;
    field.FType = ftype;
    field.BigEndian = bigEndian;
    field.Fmt = format;
    // Every call writes the same path, so each fixture replaces the one before it.
    std::string path = dir.File("fixture.qvx");
    WriteAll(path, f.XmlHeader() + std::string(1, '\0') + records);
    return path;
}

// Each case has one field of a given type, extent, width and null representation, plus the bytes
// of its records. ReadRecords must turn these into the listed texts, one per record.
TEST(TQVXFile, ReadsEveryFieldLayout) {
    TTempDir dir;
    // Each packed decimal fixture here takes 34 bytes; the two fixtures are read back to back as
    // two records.
    std::string bcd(34, '\0');
    bcd[0] = 7;                        // precision 7
    bcd[1] = static_cast<char>(0x83);  // negative, 3 decimals
    bcd[2] = 0x01;
    bcd[3] = 0x23;
    bcd[4] = 0x45;
    bcd[5] = 0x60;  // digits 0123456 -> -123.456
    std::string bcdSmall(34, '\0');
    bcdSmall[0] = 2;
    bcdSmall[1] = 4;  // 4 decimals, 2 digits: 0.0012
    bcdSmall[2] = 0x12;
    const std::string nul(1, '\0');
    const struct {
        const char* name;
        TqvFieldType type;
        TqvFieldExtent extent;
        int width;
        TqvFieldNullRepresentation nulls;
        TqvFieldAttrType ftype;
        std::string bytes;
        std::vector<std::string> values;
    } cases[] = {
        {"int8", qvQVX_SIGNED_INTEGER, qvQVX_FIX, 1, qvQVX_NULL_NEVER, qvFAT_UNKNOWN, Bytes<std::int8_t>(-5), {"-5"}},
        {"int16",
         qvQVX_SIGNED_INTEGER,
         qvQVX_FIX,
         2,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::int16_t>(-300),
         {"-300"}},
        {"int32",
         qvQVX_SIGNED_INTEGER,
         qvQVX_FIX,
         4,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::int32_t>(INT32_MIN),
         {"-2147483648"}},
        {"int64",
         qvQVX_SIGNED_INTEGER,
         qvQVX_FIX,
         8,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::int64_t>(INT64_MAX),
         {"9223372036854775807"}},
        {"uint8",
         qvQVX_UNSIGNED_INTEGER,
         qvQVX_FIX,
         1,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::uint8_t>(250),
         {"250"}},
        {"uint16",
         qvQVX_UNSIGNED_INTEGER,
         qvQVX_FIX,
         2,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::uint16_t>(65535),
         {"65535"}},
        {"uint32",
         qvQVX_UNSIGNED_INTEGER,
         qvQVX_FIX,
         4,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::uint32_t>(4000000000u),
         {"4000000000"}},
        {"uint64",
         qvQVX_UNSIGNED_INTEGER,
         qvQVX_FIX,
         8,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::uint64_t>(UINT64_MAX),
         {"18446744073709551615"}},
        {"real4", qvQVX_IEEE_REAL, qvQVX_FIX, 4, qvQVX_NULL_NEVER, qvFAT_UNKNOWN, Bytes<float>(0.1f), {"0.1"}},
        {"real8",
         qvQVX_IEEE_REAL,
         qvQVX_FIX,
         8,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<double>(-2.5e-300) + Bytes<double>(3.6666659999999998) + Bytes<double>(0.1 + 0.2),
         {"-2.5E-300", "3.666666", "0.3"}},
        {"bcd",
         qvQVX_PACKED_BCD,
         qvQVX_FIX,
         0,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         bcd + bcdSmall,
         {"-123.456", "0.0012"}},
        {"counted1",
         qvQVX_TEXT,
         qvQVX_COUNTED,
         1,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::uint8_t>(3) + "abc" + Bytes<std::uint8_t>(0),
         {"abc", ""}},
        {"counted2",
         qvQVX_TEXT,
         qvQVX_COUNTED,
         2,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::uint16_t>(5) + "h\xC3\xA9l!",
         {"h\xC3\xA9l!"}},
        {"counted4",
         qvQVX_TEXT,
         qvQVX_COUNTED,
         4,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::uint32_t>(2) + "ok",
         {"ok"}},
        {"counted8",
         qvQVX_TEXT,
         qvQVX_COUNTED,
         8,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         Bytes<std::uint64_t>(1) + "z",
         {"z"}},
        // Null flags come in front of the value: 1 is null.
        {"counted, suppressed nulls",
         qvQVX_TEXT,
         qvQVX_COUNTED,
         1,
         qvQVX_NULL_FLAG_SUPPRESS_DATA,
         qvFAT_UNKNOWN,
         Bytes<std::uint8_t>(1) + Bytes<std::uint8_t>(0) + Bytes<std::uint8_t>(2) + "hi",
         {"", "hi"}},
        {"int32, suppressed nulls",
         qvQVX_SIGNED_INTEGER,
         qvQVX_FIX,
         4,
         qvQVX_NULL_FLAG_SUPPRESS_DATA,
         qvFAT_UNKNOWN,
         Bytes<std::uint8_t>(1) + Bytes<std::uint8_t>(0) + Bytes<std::int32_t>(5),
         {"", "5"}},
        {"counted, undefined data",
         qvQVX_TEXT,
         qvQVX_COUNTED,
         2,
         qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA,
         qvFAT_UNKNOWN,
         Bytes<std::uint8_t>(1) + Bytes<std::uint16_t>(3) + "xyz" + Bytes<std::uint8_t>(0) + Bytes<std::uint16_t>(1) +
             "v",
         {"", "v"}},
        {"zero-terminated",
         qvQVX_TEXT,
         qvQVX_ZERO_TERMINATED,
         0,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         "first" + nul + nul + "third" + nul,
         {"first", "", "third"}},
        {"zero-terminated flag",
         qvQVX_TEXT,
         qvQVX_ZERO_TERMINATED,
         0,
         qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA,
         qvFAT_UNKNOWN,
         "\x01" + std::string("a") + nul + nul + "b" + nul,
         {"", "b"}},
        {"fixed text",
         qvQVX_TEXT,
         qvQVX_FIX,
         4,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         std::string("ab\0\0wxyz", 8),
         {"ab", "wxyz"}},
        {"dual",
         qvQVX_QV_DUAL,
         qvQVX_QV_SPECIAL,
         0,
         qvQVX_NULL_NEVER,
         qvFAT_UNKNOWN,
         nul + "\x01" + Bytes<std::int32_t>(-12) + "\x02" + Bytes<double>(1.5) + "\x04" + "txt" + nul + "\x05" +
             Bytes<std::int32_t>(7) + "seven" + nul + "\x06" + Bytes<double>(6.0) + "six" + nul,
         {"", "-12", "1.5", "txt", "seven", "six"}},
        {"dual date",
         qvQVX_QV_DUAL,
         qvQVX_QV_SPECIAL,
         0,
         qvQVX_NULL_NEVER,
         qvFAT_DATE,
         "\x02" + Bytes<double>(40909.5) + "\x06" + Bytes<double>(40909.5) + "1/1/2012" + nul,
         {"2012-01-01 12:00:00.000", "1/1/2012"}},
    };
    // Each case rewrites the fixture file and compares only its single column.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = FixtureFile(dir, c.type, c.extent, c.width, c.nulls, c.ftype, c.bytes);
        std::vector<std::string> values;
        for (const auto& row : ReadRecords(path)) values.push_back(row.at(0));
        EXPECT_EQ(values, c.values);
    }
}

// With qvFAT_INTERVAL, a dual number is shown as a duration laid out by the field's Fmt. An empty
// format or one that is not a duration format gives hours:minutes:seconds with no limit on hours.
// For example, 0.0625 days is 1.5 hours, shown as "1:30:00".
TEST(TQVXFile, IntervalsAreShownAsDurations) {
    TTempDir dir;
    const struct {
        const char* format;
        double days;
        const char* shown;
    } cases[] = {
        {"", 0.0625, "1:30:00"},
        {"", 1.5, "36:00:00"},
        {"", -0.0625, "-1:30:00"},
        {"", 1.0 / 86400 * 59.6, "0:01:00"},  // rounded to the second shown
        {"[h]:mm:ss", 2.0 + 1.0 / 86400, "48:00:01"},
        {"hh:mm", 1.5, "36:00"},
        {"D hh:mm:ss", 1.5 + 1.0 / 1440, "1 12:01:00"},
        {"mm:ss.fff", 0.0625 + 0.25 / 86400, "90:00.250"},
        {"##0.00", 0.5, "12:00:00"},  // not a duration format: the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.days));
        // Each record is marker 2 followed by the number of days as a double.
        const std::string path = FixtureFile(dir, qvQVX_QV_DUAL, qvQVX_QV_SPECIAL, 0, qvQVX_NULL_NEVER, qvFAT_INTERVAL,
                                             "\x02" + Bytes<double>(c.days), false, false, c.format);
        const auto rows = ReadRecords(path);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at(0), c.shown);
    }
}

// With BigEndian set, integers, doubles and the counts of counted text are read most significant
// byte first. For example, bytes 01 02 give 258.
TEST(TQVXFile, BigEndianFieldsAreReadInTheirByteOrder) {
    TTempDir dir;
    // Writes a fixture with BigEndian on and no null flags, and returns the first column of every
    // record.
    auto values = [&](TqvFieldType type, TqvFieldExtent extent, int width, const std::string& bytes) {
        const std::string path =
            FixtureFile(dir, type, extent, width, qvQVX_NULL_NEVER, qvFAT_UNKNOWN, bytes, false, true);
        std::vector<std::string> out;
        for (const auto& row : ReadRecords(path)) out.push_back(row.at(0));
        return out;
    };
    EXPECT_EQ(values(qvQVX_SIGNED_INTEGER, qvQVX_FIX, 2, std::string("\x01\x02", 2)), std::vector<std::string>{"258"});
    EXPECT_EQ(values(qvQVX_IEEE_REAL, qvQVX_FIX, 8, std::string("\x3F\xF8\0\0\0\0\0\0", 8)),
              std::vector<std::string>{"1.5"});
    EXPECT_EQ(values(qvQVX_TEXT, qvQVX_COUNTED, 2,
                     std::string("\0\x03"
                                 "abc",
                                 5)),
              std::vector<std::string>{"abc"});
}

// Each of these files has a header that reads cleanly, and ReadRecord must then throw
// EQlikFileError with a message containing the given piece.
TEST(TQVXFile, DamagedFilesGiveClearErrors) {
    TTempDir dir;
    const struct {
        const char* name;
        TqvFieldType type;
        TqvFieldExtent extent;
        int width;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"length beyond the file", qvQVX_TEXT, qvQVX_COUNTED, 8, Bytes<std::uint64_t>(UINT64_MAX) + "abc",
         "Read error"},
        {"truncated number", qvQVX_SIGNED_INTEGER, qvQVX_FIX, 8, "abc", "Read error"},
        {"unterminated text", qvQVX_TEXT, qvQVX_ZERO_TERMINATED, 0, "no end", "Read error"},
        {"unterminated dual", qvQVX_QV_DUAL, qvQVX_QV_SPECIAL, 0, "\x04no end", "Read error"},
        {"blob", qvQVX_BLOB, qvQVX_COUNTED, 2, "xx", "field \"V\": values of type QVX_BLOB"},
        {"odd width", qvQVX_SIGNED_INTEGER, qvQVX_FIX, 3, "xxx", "byte width 3 cannot be read"},
        {"bad bcd", qvQVX_PACKED_BCD, qvQVX_FIX, 0, std::string("\x02\x00\xAB", 3) + std::string(31, '\0'),
         "invalid packed decimal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = FixtureFile(dir, c.type, c.extent, c.width, qvQVX_NULL_NEVER, qvFAT_UNKNOWN, c.bytes);
        TQVXFile in;
        in.FileName = path;
        ASSERT_TRUE(in.ReadHeader());
        try {
            // Reading goes on until ReadRecord returns false; each case must throw before that
            // happens.
            while (in.ReadRecord()) {
            }
            ADD_FAILURE() << "no error";
        } catch (const EQlikFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(TQVXFile, MissingFilesAndEmptyDataSections) {
    TTempDir dir;
    TQVXFile in;
    in.FileName = dir.File("absent.qvx");
    // A file that does not exist makes ReadHeader return false instead of throwing.
    EXPECT_FALSE(in.ReadHeader());

    // Separator bytes and no records: byte 28 right after the header.
    const std::string path =
        FixtureFile(dir, qvQVX_TEXT, qvQVX_COUNTED, 2, qvQVX_NULL_NEVER, qvFAT_UNKNOWN, std::string(1, '\x1C'), true);
    EXPECT_TRUE(ReadRecords(path).empty());
    // A header without its zero byte is cut, however whole its XML looks.
    const std::string unended = "<QvxTableHeader><TableName>T</TableName><Fields/></QvxTableHeader>\r\n";
    WriteAll(path, unended);
    in.FileName = path;
    try {
        in.ReadHeader();
        ADD_FAILURE() << "no error";
    } catch (const EQlikFileError& e) {
        // The reported end is unended's size, one past its last byte, and ReadHeader throws rather
        // than returning false.
        EXPECT_NE(std::string(e.what()).find("the file ends at byte " + std::to_string(unended.size()) +
                                             " before the zero byte that ends the header"),
                  std::string::npos)
            << e.what();
    }
}

// In separator mode, byte 30 opens each record and byte 28 closes the data. A wrong byte where a
// record should start, or data that ends without byte 28, must be reported.
TEST(TQVXFile, SeparatorBytesAndBlockPadding) {
    TTempDir dir;
    // Counted text with 2-byte lengths: a count of 1 then "a", and a count of 2 then "bc".
    const std::string one = Bytes<std::uint16_t>(1) + "a";
    const std::string two = Bytes<std::uint16_t>(2) + "bc";
    const std::string padding(5, '\0');
    // Zero bytes pad to a block boundary before a record or the end byte.
    std::string path = FixtureFile(dir, qvQVX_TEXT, qvQVX_COUNTED, 2, qvQVX_NULL_NEVER, qvFAT_UNKNOWN,
                                   "\x1E" + one + padding + "\x1E" + two + padding + "\x1C", true);
    EXPECT_EQ(ReadRecords(path), (std::vector<std::vector<std::string>>{{"a"}, {"bc"}}));

    const struct {
        const char* name;
        std::string data;
        const char* message;
    } cases[] = {
        {"a record without its separator", "\x1E" + one + "\x07" + two + "\x1C",
         "is 7 where record 2 should begin with the separator byte 30"},
        {"no end byte", "\x1E" + one + "\x1E" + two, "without the end-of-data byte 28: it is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        path = FixtureFile(dir, qvQVX_TEXT, qvQVX_COUNTED, 2, qvQVX_NULL_NEVER, qvFAT_UNKNOWN, c.data, true);
        TQVXFile in;
        in.FileName = path;
        ASSERT_TRUE(in.ReadHeader());
        // records counts passes through the loop; in both cases the error comes only once the
        // second pass has begun, so the count is 2.
        int records = 0;
        try {
            while (!in.AtEndOfData()) {
                ++records;
                in.ReadRecord();
            }
            ADD_FAILURE() << "no error";
        } catch (const EQlikFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(records, 2);
    }
}

// Text is decoded by the field's CodePage. Page 65001, and page 0, are checked as UTF-8, and other
// pages are converted. Each bad sequence becomes U+FFFD.
TEST(TQVXFile, TextIsCheckedAsUtf8OrDecodedByItsCodePage) {
    TTempDir dir;
    const std::string nul(1, '\0');
    // Adds a 2-byte length in front of the bytes, matching the width of 2 used in the counted
    // cases.
    auto counted = [](const std::string& bytes) {
        return Bytes<std::uint16_t>(static_cast<std::uint16_t>(bytes.size())) + bytes;
    };
    const std::string utf16le("h\0\xE9\0\x3D\xD8\x00\xDE", 8);  // "hé😀"
    // The same three characters as utf16le, in big-endian byte order.
    const std::string utf16be("\0h\0\xE9\xD8\x3D\xDE\x00", 8);
    const struct {
        const char* name;
        TqvFieldType type;
        TqvFieldExtent extent;
        int width;
        int codePage;
        std::string bytes;
        std::vector<std::string> values;
        // The expected RepairedValues after every record is read. It counts values, not
        // characters: the non-UTF-8 case repairs four of its five values, though they hold eight
        // replacement characters.
        std::int64_t repaired;
    } cases[] = {
        {"UTF-8", qvQVX_TEXT, qvQVX_COUNTED, 2, 65001, counted("Zo\xC3\xAB"), {"Zoë"}, 0},
        {"bytes that are not UTF-8",
         qvQVX_TEXT,
         qvQVX_COUNTED,
         2,
         65001,
         counted("a\xFF\xFE") + counted("\xC3") + counted("\xED\xA0\x80") + counted("\xC0\xAF") + counted("ok"),
         {"a\uFFFD\uFFFD", "\uFFFD", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD", "ok"},
         4},
        {"no code page given", qvQVX_TEXT, qvQVX_ZERO_TERMINATED, 0, 0, "x\x80" + nul, {"x\uFFFD"}, 1},
        {"dual text", qvQVX_QV_DUAL, qvQVX_QV_SPECIAL, 0, 65001, "\x04\xE9t\xE9" + nul, {"\uFFFDt\uFFFD"}, 1},
        {"Windows-1252",
         qvQVX_TEXT,
         qvQVX_COUNTED,
         2,
         1252,
         counted("\x80 caf\xE9") + counted("\x81"),
         {"€ café", "\uFFFD"},
         1},
        {"Latin-1", qvQVX_TEXT, qvQVX_FIX, 4, 28591, std::string("\xC5r\xF8\0", 4), {"Årø"}, 0},
        {"UTF-16 little-endian", qvQVX_TEXT, qvQVX_COUNTED, 2, 1200, counted(utf16le), {"hé😀"}, 0},
        {"UTF-16 big-endian", qvQVX_TEXT, qvQVX_COUNTED, 2, 1201, counted(utf16be), {"hé😀"}, 0},
        {"UTF-16 zero-terminated",
         qvQVX_TEXT,
         qvQVX_ZERO_TERMINATED,
         0,
         1200,
         std::string("\0\x01x\0\0\0", 6) + std::string("\x00\xD8\0\0", 4),
         {"\u0100x", "\uFFFD"},
         1},
        {"UTF-16 fixed width", qvQVX_TEXT, qvQVX_FIX, 6, 1200, std::string("a\0b\0\0\0", 6), {"ab"}, 0},
        {"UTF-16 dual text", qvQVX_QV_DUAL, qvQVX_QV_SPECIAL, 0, 1200, std::string("\x04o\0k\0\0\0", 7), {"ok"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQVXFile f;
        f.UsesSeparatorByte = false;
        f.setNumberOfFields(1);
        f.Fields[0].FieldName = "V";
        f.Fields[0].FieldType = c.type;
        f.Fields[0].Extent = c.extent;
        f.Fields[0].ByteWidth = c.width;
        f.Fields[0].CodePage = c.codePage;
        const std::string path = dir.File("text.qvx");
        // The header, its zero byte, then the records with no separators.
        WriteAll(path, f.XmlHeader() + nul + c.bytes);
        TQVXFile in;
        in.FileName = path;
        ASSERT_TRUE(in.ReadHeader());
        std::vector<std::string> values;
        // ReadRecord's return value is not used here; AtEndOfData alone decides when to stop.
        while (!in.AtEndOfData()) {
            in.ReadRecord();
            values.push_back(in.Fields[0].ValueText());
        }
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(in.Fields[0].RepairedValues, c.repaired);
    }

    // A code page the system cannot convert is refused, naming it.
    TQVXFile f;
    f.UsesSeparatorByte = false;
    f.setNumberOfFields(1);
    f.Fields[0].FieldName = "V";
    f.Fields[0].CodePage = 99999;
    const std::string path = dir.File("page.qvx");
    WriteAll(path, f.XmlHeader() + nul + counted("x"));
    TQVXFile in;
    in.FileName = path;
    ASSERT_TRUE(in.ReadHeader());
    // ReadHeader succeeds, and the error comes from the first ReadRecord. The inner catch checks
    // that the message names the page and then rethrows, so that EXPECT_THROW sees the exception.
    EXPECT_THROW(
        {
            try {
                in.ReadRecord();
            } catch (const EQlikFileError& e) {
                EXPECT_NE(std::string(e.what()).find("code page 99999 (CP99999)"), std::string::npos) << e.what();
                throw;
            }
        },
        EQlikFileError);

    // Names in the header are UTF-8 too.
    TQVXFile names;
    // Bytes in the names that are not valid UTF-8 are replaced with U+FFFD, and
    // RepairedHeaderNames counts the two names that needed this.
    names.setXmlHeader(
        "<QvxTableHeader><TableName>T\xFF</TableName><Fields><QvxFieldHeader>"
        "<FieldName>N\xE9</FieldName></QvxFieldHeader></Fields></QvxTableHeader>");
    EXPECT_EQ(names.TableName, "T\uFFFD");
    EXPECT_EQ(names.Fields[0].FieldName, "N\uFFFD");
    EXPECT_EQ(names.RepairedHeaderNames(), 2);
}

// The digits are the nibbles of Fraction read from the left, Precision of them. The low bits of
// SignSpecialPlaces give the places after the point, and 0x80 marks a negative value. Precision 4
// over the bytes 00 42 gives the digits 0042, shown as "42".
TEST(PackedBcdToText, PlacesTheDecimalPoint) {
    TQvxPackedBcd v;
    v.Precision = 4;
    v.SignSpecialPlaces = 0;
    v.Fraction[0] = 0x00;
    v.Fraction[1] = 0x42;
    std::string text;
    ASSERT_TRUE(PackedBcdToText(v, text));
    EXPECT_EQ(text, "42");
    // 0x82 means negative with 2 places, so the digits 0042 become -0.42.
    v.SignSpecialPlaces = 0x82;
    ASSERT_TRUE(PackedBcdToText(v, text));
    EXPECT_EQ(text, "-0.42");
    v.Fraction[1] = 0x00;
    ASSERT_TRUE(PackedBcdToText(v, text));
    // When every digit is zero the text is "0" with no minus sign, even though the sign bit is
    // still set.
    EXPECT_EQ(text, "0");
    v.Precision = 65;
    // A precision of 65 is refused: the call returns false.
    EXPECT_FALSE(PackedBcdToText(v, text));
}

}  // namespace
}  // namespace quillon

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

std::vector<std::vector<std::string>> ReadRecords(const std::string& path) {
    TQVXFile qvx;
    qvx.FileName = path;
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

TEST(TQVXFile, HeaderFromTheWriterReadsBackTheSame) {
    TQVXFile out;
    out.TableName = "Sales <2012> & more";
    out.CreateUtcTime = 40909.5;  // 2012-01-01 12:00:00
    out.BlockSize = 17;
    out.setNumberOfFields(3);
    out.Fields[0].FieldName = "Name, with comma";
    out.Fields[1].FieldName = "Größe";
    out.Fields[2].FieldName = "a<b>&c";
    out.setDualType(true);
    out.Fields[1].FType = qvFAT_DATE;
    out.Fields[1].Fmt = "YYYY-MM-DD";
    out.Fields[2].nDec = 2;
    out.Fields[2].Dec = ".";
    const std::string header = out.XmlHeader();
    EXPECT_TRUE(
        header.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvxTableHeader>\r\n"));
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

TEST(TQVXFile, HeaderParseStopsSilentlyAtTheFirstFailedConversion) {
    // The first field lacks LittleEndian: its later settings and the second field stay at
    // their defaults.
    const std::string header =
        "<QvxTableHeader><TableName>T</TableName><UsesSeparatorByte>false</UsesSeparatorByte>"
        "<BlockSize>0</BlockSize><Fields>"
        "<QvxFieldHeader><FieldName>A</FieldName><Type>QVX_SIGNED_INTEGER</Type><Extent>QVX_FIX</Extent>"
        "<NullRepresentation>QVX_NULL_ZERO_LENGTH</NullRepresentation><ByteWidth>4</ByteWidth></QvxFieldHeader>"
        "<QvxFieldHeader><FieldName>B</FieldName><Type>QVX_IEEE_REAL</Type><LittleEndian>true</LittleEndian>"
        "<CodePage>1</CodePage><ByteWidth>8</ByteWidth><FixPointDecimals>0</FixPointDecimals>"
        "<BigEndian>false</BigEndian></QvxFieldHeader></Fields></QvxTableHeader>";
    TQVXFile in;
    in.setXmlHeader(header);
    EXPECT_FALSE(in.UsesSeparatorByte);
    ASSERT_EQ(in.NumberOfFields(), 2);
    EXPECT_EQ(in.Fields[0].FieldType, qvQVX_SIGNED_INTEGER);
    EXPECT_EQ(in.Fields[0].NullRepresentation, qvQVX_NULL_ZERO_LENGTH);
    EXPECT_EQ(in.Fields[0].ByteWidth, 2);  // default: the parse stopped before it
    EXPECT_EQ(in.Fields[1].FieldName, "");
    EXPECT_EQ(in.Fields[1].FieldType, qvQVX_TEXT);

    // A damaged date stops the parse before the table's later settings.
    TQVXFile broken;
    broken.setXmlHeader("<QvxTableHeader><CreateUtcTime>yesterday</CreateUtcTime><TableName>X</TableName>");
    EXPECT_EQ(broken.TableName, "");
    // Document type declarations are refused outright: nothing is read.
    TQVXFile dtd;
    dtd.setXmlHeader(
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><QvxTableHeader><TableName>&e;</TableName>");
    EXPECT_EQ(dtd.TableName, "");
}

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

struct TRecordSet {
    std::vector<THpxFieldType> types;
    std::vector<std::vector<TVariant>> rows;
    std::vector<std::vector<std::string>> expected;
};

TRecordSet SampleRecords() {
    TRecordSet s;
    s.types = {dftString, dftFloat, dftDate, dftInteger};
    s.rows = {
        {std::string("Zürich – 東京 😀"), 3.25, 40909.5, std::int64_t{42}},
        {std::string(""), std::string("not a number"), std::string("2012-02-29 23:59:58"), std::int64_t{-7}},
        {std::string("x"), 0.1, std::monostate{}, std::string("text")},
    };
    s.expected = {
        {"Zürich – 東京 😀", "3.25", "2012-01-01 12:00:00.000", "42"},
        {"", "not a number", "2012-02-29 23:59:58", "-7"},
        {"x", "0.1", "", "text"},
    };
    return s;
}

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
    for (bool separators : {true, false}) {
        SCOPED_TRACE(separators);
        TQVXFile out;
        out.FileName = dir.File("round.qvx");
        out.UsesSeparatorByte = separators;
        WriteSample(out, s, 1);
        const std::string bytes = ReadAll(out.FileName);
        EXPECT_EQ(bytes.back() == 28, separators);
        EXPECT_EQ(ReadRecords(out.FileName), s.expected);
    }
}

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
    const std::size_t data = bytes.find('\0') + 1;
    ASSERT_EQ(static_cast<unsigned char>(bytes[data]), 6u);
    double number = 0;
    std::memcpy(&number, bytes.data() + data + 1, 8);
    EXPECT_DOUBLE_EQ(number, 25570.0 + 1.0 / 86400.0);
    EXPECT_EQ(bytes.substr(data + 9), std::string("1970-01-02 00:00:01.500") + '\0');
}

TEST(TQVXFile, StreamModeHandsOverBlocksOf2048Records) {
    TTempDir dir;
    const TRecordSet s = SampleRecords();
    std::vector<std::string> pieces;
    TQVXFile out;
    out.WriteStream = true;
    out.setOnWriteToStream([&](std::ostream& stream) {
        std::ostringstream copy;
        copy << stream.rdbuf();
        pieces.push_back(copy.str());
    });
    // 5000 records: the three sample rows repeated, cut to 5000 below.
    TRecordSet big = s;
    big.rows.clear();
    for (int i = 0; i < 5000; ++i) big.rows.push_back(s.rows[static_cast<std::size_t>(i % 3)]);
    WriteSample(out, big, 1);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].back(), '\0');
    EXPECT_EQ(pieces[0].find("<QvxTableHeader>"), 57u);

    // The pieces joined are a complete file with the same records as file mode.
    std::string joined;
    for (const auto& p : pieces) joined += p;
    WriteAll(dir.File("stream.qvx"), joined);
    const auto rows = ReadRecords(dir.File("stream.qvx"));
    ASSERT_EQ(rows.size(), 5000u);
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
    EXPECT_EQ(sizes[1], 2048u * 4);
    EXPECT_EQ(sizes[2], 2048u * 4);
    EXPECT_EQ(sizes[3], 904u * 4 + 1);
}

// A file with one field of the given layout and the given record bytes.
std::string FixtureFile(const TTempDir& dir, TqvFieldType type, TqvFieldExtent extent, int width,
                        TqvFieldNullRepresentation nulls, TqvFieldAttrType ftype, const std::string& records,
                        bool separators = false, bool bigEndian = false) {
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
    std::string path = dir.File("fixture.qvx");
    WriteAll(path, f.XmlHeader() + std::string(1, '\0') + records);
    return path;
}

TEST(TQVXFile, ReadsEveryFieldLayout) {
    TTempDir dir;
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
         Bytes<double>(-2.5e-300),
         {"-2.5e-300"}},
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = FixtureFile(dir, c.type, c.extent, c.width, c.nulls, c.ftype, c.bytes);
        std::vector<std::string> values;
        for (const auto& row : ReadRecords(path)) values.push_back(row.at(0));
        EXPECT_EQ(values, c.values);
    }
}

TEST(TQVXFile, BigEndianFieldsAreReadInTheirByteOrder) {
    TTempDir dir;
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
    EXPECT_FALSE(in.ReadHeader());

    // Separator bytes and no records: byte 28 right after the header.
    const std::string path =
        FixtureFile(dir, qvQVX_TEXT, qvQVX_COUNTED, 2, qvQVX_NULL_NEVER, qvFAT_UNKNOWN, std::string(1, '\x1C'), true);
    EXPECT_TRUE(ReadRecords(path).empty());
    // A header without its zero byte: the file holds no records.
    WriteAll(path, "<QvxTableHeader><TableName>T</TableName></QvxTableHeader>");
    in.FileName = path;
    ASSERT_TRUE(in.ReadHeader());
    EXPECT_EQ(in.TableName, "T");
    EXPECT_TRUE(in.AtEndOfData());
}

TEST(PackedBcdToText, PlacesTheDecimalPoint) {
    TQvxPackedBcd v;
    v.Precision = 4;
    v.SignSpecialPlaces = 0;
    v.Fraction[0] = 0x00;
    v.Fraction[1] = 0x42;
    std::string text;
    ASSERT_TRUE(PackedBcdToText(v, text));
    EXPECT_EQ(text, "42");
    v.SignSpecialPlaces = 0x82;
    ASSERT_TRUE(PackedBcdToText(v, text));
    EXPECT_EQ(text, "-0.42");
    v.Fraction[1] = 0x00;
    ASSERT_TRUE(PackedBcdToText(v, text));
    EXPECT_EQ(text, "0");
    v.Precision = 65;
    EXPECT_FALSE(PackedBcdToText(v, text));
}

}  // namespace
}  // namespace quillon

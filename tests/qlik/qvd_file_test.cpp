// QVD files: header, symbol tables, bit-packed records, Bias; writing and reading back.
#include "qlik/qvd_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "qlik/qlik_error.h"
#include "qlik_test_files.h"

namespace quillon {
namespace {

using testing::Bytes;
using testing::ReadAll;
using testing::TTempDir;
using testing::WriteAll;

using TRows = std::vector<std::vector<std::string>>;

// Writes through the public write path in this order: file name, table name, optional log, field
// count, names F0, F1 and so on with their types, StartWriting, and one AssignFieldValue per cell.
// NoOfRecords is set only after all values are assigned, just before FinishWriting. The log
// callback collects (kind, message) pairs such as ("E", ...) and ("I", ...).
void WriteQvd(const std::string& path, const std::vector<THpxFieldType>& types, const TRows& rows,
              std::vector<std::pair<std::string, std::string>>* log = nullptr) {
    TQvdFile out;
    out.setFileName(path);
    out.TableName = "T";
    if (log != nullptr)
        out.setWriteToLog([log](const std::string& s, const std::string& m) { log->emplace_back(s, m); });
    out.setNumberOfFields(static_cast<int>(types.size()));
    for (std::size_t i = 0; i < types.size(); ++i) {
        out.Fields[i].FieldName = "F" + std::to_string(i);
        out.Fields[i].ValFieldType = types[i];
    }
    out.StartWriting();
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            out.AssignFieldValue(static_cast<int>(i), std::string_view(row[i]));
    out.NoOfRecords = static_cast<std::int64_t>(rows.size());
    out.FinishWriting();
}

// Reads the header, then every symbol table with ReadValues, then one ReadRecord per record,
// copying each field's FieldValue as text. A caller that passes keep can inspect the reader's
// header and field values afterwards.
TRows ReadQvdRows(const std::string& path, TQvdFile* keep = nullptr) {
    TQvdFile local;
    TQvdFile& in = keep != nullptr ? *keep : local;
    in.setFileName(path);
    EXPECT_TRUE(in.ReadHeader());
    in.ReadValues();
    TRows rows;
    for (std::int64_t r = 0; r < in.NoOfRecords; ++r) {
        in.ReadRecord();
        std::vector<std::string> row;
        for (const TQvdField& f : in.Fields) row.emplace_back(f.FieldValue);
        rows.push_back(row);
    }
    return rows;
}

// The index table: the bytes after the symbol area.
std::string IndexBytes(const std::string& path) {
    TQvdFile in;
    in.setFileName(path);
    EXPECT_TRUE(in.ReadHeader());
    const std::string all = ReadAll(path);
    // The XML header ends at the first NUL byte, and Offset counts from the byte after it to the
    // end of the symbols, so what follows is the index table.
    const std::size_t data = all.find('\0') + 1;
    return all.substr(data + static_cast<std::size_t>(in.Offset));
}

// Three symbols need 2 bits, so a record fits in one byte. The index holds symbol numbers in order
// of first appearance: a is 0, c is 1, b is 2, and a again 0.
TEST(TQvdFile, PacksSymbolNumbersFromTheLeastSignificantBit) {
    TTempDir dir;
    const std::string one = dir.File("one.qvd");
    WriteQvd(one, {dftString}, {{"a"}, {"c"}, {"b"}, {"a"}});
    TQvdFile header;
    EXPECT_EQ(ReadQvdRows(one, &header), (TRows{{"a"}, {"c"}, {"b"}, {"a"}}));
    EXPECT_EQ(header.Fields[0].BitWidth, 2);
    EXPECT_EQ(header.RecordByteSize(), 1);
    EXPECT_EQ(IndexBytes(one), std::string("\x00\x01\x02\x00", 4));

    // 3 and 5 symbols: offsets 0 and 2, widths 2 and 3; (symbol 2, symbol 4) is byte 18.
    const std::string two = dir.File("two.qvd");
    WriteQvd(two, {dftString, dftString}, {{"a", "p"}, {"b", "q"}, {"c", "r"}, {"a", "s"}, {"c", "t"}});
    TQvdFile h2;
    ReadQvdRows(two, &h2);
    EXPECT_EQ(h2.Fields[1].BitOffset, 2);
    EXPECT_EQ(h2.Fields[1].BitWidth, 3);
    // Record 4 is (c, t): c's number 2 fills bits 0 to 1, and t's number 4 is shifted by the
    // offset 2, giving 2 + 4 * 4 = 18.
    EXPECT_EQ(static_cast<unsigned char>(IndexBytes(two)[4]), 18u);
}

// A field with a single symbol gets width 0, so with both fields constant the record takes 0 bytes
// and every value comes from the symbol tables alone.
TEST(TQvdFile, FieldsWithOneSymbolTakeNoBits) {
    TTempDir dir;
    const std::string path = dir.File("flat.qvd");
    WriteQvd(path, {dftString, dftString}, {{"x", "é"}, {"x", "é"}, {"x", "é"}});
    TQvdFile in;
    EXPECT_EQ(ReadQvdRows(path, &in), (TRows(3, {"x", "é"})));
    EXPECT_EQ(in.RecordByteSize(), 0);
    EXPECT_EQ(in.Fields[0].BitWidth, 0);
}

// Each case gives the symbol counts per field and the total width they need, the bits to number n
// symbols: 70000 needs 17, 256 needs 8, 5 needs 3, 3 needs 2, 2 needs 1 and 1 needs none, so 17 +
// 8 + 3 + 2 + 1 = 31. The totals sit just under, at and over 32 bits and at 64, and the record
// size is the total rounded up to whole bytes.
TEST(TQvdFile, RoundTripsAnyMixOfSymbolCounts) {
    TTempDir dir;
    const struct {
        std::vector<int> symbols;
        int bits;
    } cases[] = {
        {{1}, 0},
        {{2}, 1},
        {{3}, 2},
        {{5}, 3},
        {{256}, 8},
        {{70000, 256, 5, 3, 2}, 31},
        {{70000, 256, 5, 3, 2, 2}, 32},
        {{70000, 256, 256}, 33},
        {{256, 256, 256, 256, 256, 256, 256, 256}, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        int records = 0;
        // As many records as the largest count, so the widest field can use every one of its
        // symbols.
        for (int n : c.symbols) records = std::max(records, n);
        std::vector<THpxFieldType> types(c.symbols.size(), dftString);
        TRows rows;
        for (int r = 0; r < records; ++r) {
            std::vector<std::string> row;
            for (std::size_t i = 0; i < c.symbols.size(); ++i)
                row.push_back("wert-ü-" + std::to_string(i) + "-" +
                              std::to_string((r * 7919 + static_cast<int>(i)) % c.symbols[i]));
            rows.push_back(row);
        }
        const std::string path = dir.File("mix.qvd");
        WriteQvd(path, types, rows);
        TQvdFile in;
        ASSERT_EQ(ReadQvdRows(path, &in), rows);
        int total = 0;
        for (std::size_t i = 0; i < c.symbols.size(); ++i) {
            EXPECT_EQ(in.Fields[i].NoOfSymbols, c.symbols[i]);
            total += in.Fields[i].BitWidth;
        }
        EXPECT_EQ(total, c.bits);
        EXPECT_EQ(in.RecordByteSize(), (c.bits + 7) / 8);
        // A plain write leaves no files with the .qvdv or .qvdvm extension beside the output.
        EXPECT_FALSE(std::filesystem::exists(dir.File("mix.qvdv")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("mix.qvdvm")));
    }
}

// On the write path a float field keeps "3.25", reads "-1e-7" back as "-1E-7", and stores "oops"
// as 0 with an E entry in the log. A date field takes "40909.5" as days from 1899-12-30, which is
// 2012-01-01 12:00, and an empty date becomes day 0. The last log entry is "Done writing data".
TEST(TQvdFile, NumbersDatesAndCaseSurviveTheRoundTrip) {
    TTempDir dir;
    const std::string path = dir.File("typed.qvd");
    std::vector<std::pair<std::string, std::string>> log;
    WriteQvd(path, {dftString, dftFloat, dftDate},
             {{"x", "3.25", "40909.5"}, {"X", "oops", "2012-02-29 23:59:58"}, {"", "-1e-7", ""}}, &log);
    EXPECT_EQ(ReadQvdRows(path), (TRows{{"x", "3.25", "2012-01-01 12:00:00.000"},
                                        {"X", "0", "2012-02-29 23:59:58.000"},
                                        {"", "-1E-7", "1899-12-30 00:00:00.000"}}));
    const auto error = std::find(
        log.begin(), log.end(),
        std::make_pair(std::string("E"), std::string("Failed to convert value: oops to number for field: F1")));
    EXPECT_NE(error, log.end());
    EXPECT_EQ(log.back(), std::make_pair(std::string("I"), std::string("Done writing data")));
    const std::string header = ReadAll(path).substr(0, 4000);
    EXPECT_NE(header.find("<Type>TIMESTAMP</Type>"), std::string::npos);
    EXPECT_NE(header.find("<String>$timestamp</String>"), std::string::npos);
    EXPECT_NE(header.find("<QvBuildNo>11271</QvBuildNo>"), std::string::npos);
}

// A QVD file made by hand: fields as given, then the symbol bytes and the index bytes.
std::string HandMade(TQvdFile& h, const std::string& symbols, const std::string& index) {
    h.Offset = static_cast<std::int64_t>(symbols.size());
    return h.XmlHeader() + std::string(1, '\0') + symbols + index;
}

// The symbol type bytes used here are 1 for a 32-bit integer, 2 for a double and 4 for a NUL-ended
// text. Type 5 is an integer and type 6 a double, each followed by a text, and these duals read
// back as their text. Bias -2 is added to each stored number, so stored 2 to 6 select symbols 0 to
// 4.
TEST(TQvdFile, BiasAndEverySymbolType) {
    TTempDir dir;
    const std::string nul(1, '\0');
    TQvdFile h;
    h.setNumberOfFields(1);
    TQvdField& f = h.Fields[0];
    f.FieldName = "V";
    f.BitWidth = 3;
    f.Bias = -2;
    f.NoOfSymbols = 5;
    h.setRecordByteSize(1);
    h.NoOfRecords = 8;
    const std::string symbols = "\x01" + Bytes<std::int32_t>(-42) + "\x02" + Bytes<double>(2.5) + "\x04" + "Text" +
                                nul + "\x05" + Bytes<std::int32_t>(5) + "five" + nul + "\x06" + Bytes<double>(6.5) +
                                "six" + nul;
    const std::string index("\x00\x01\x02\x03\x04\x05\x06\x07", 8);
    const std::string path = dir.File("bias.qvd");
    WriteAll(path, HandMade(h, symbols, index));
    TRows rows = ReadQvdRows(path);
    std::vector<std::string> values;
    for (auto& r : rows) values.push_back(r[0]);
    // Stored 0 and 1 fall below the table, 7 above it: empty values.
    EXPECT_EQ(values, (std::vector<std::string>{"", "", "-42", "2.5", "Text", "five", "six", ""}));
}

// With the $timestamp tag the field reads as a date from the symbol's number, and the dual's
// 40909.5 wins over its own text. The text "41000" counts as day 41000, 91 days after 2012-01-01.
// The text "soon" is no number, so the third ReadRecord throws.
TEST(TQvdFile, DateFieldsUseTheNumberOfDualSymbols) {
    TTempDir dir;
    const std::string nul(1, '\0');
    TQvdFile h;
    h.setNumberOfFields(1);
    h.Fields[0].FieldName = "D";
    h.Fields[0].Tags = "<String>$timestamp</String>";
    h.Fields[0].BitWidth = 2;
    h.Fields[0].NoOfSymbols = 3;
    h.setRecordByteSize(1);
    h.NoOfRecords = 3;
    const std::string symbols =
        "\x06" + Bytes<double>(40909.5) + "1/1/2012 12:00" + nul + "\x04" + "41000" + nul + "\x04" + "soon" + nul;
    const std::string path = dir.File("dates.qvd");
    WriteAll(path, HandMade(h, symbols, std::string("\x00\x01\x02", 3)));
    TQvdFile in;
    in.setFileName(path);
    ASSERT_TRUE(in.ReadHeader());
    EXPECT_TRUE(in.Fields[0].IsDate);
    in.ReadValues();
    in.ReadRecord();
    EXPECT_EQ(in.Fields[0].FieldValue, "2012-01-01 12:00:00.000");
    in.ReadRecord();
    EXPECT_EQ(in.Fields[0].FieldValue, "2012-04-01 00:00:00.000");
    EXPECT_THROW(in.ReadRecord(), EQlikFileError);
}

// An interval formats a plain number by Fmt, so 1.5 days is 36 hours, shown as "36:00" for "h:mm",
// while a dual keeps its text rather than being formatted.
TEST(TQvdFile, IntervalNumbersAreDurationsAndDualsKeepTheirText) {
    TTempDir dir;
    const std::string nul(1, '\0');
    TQvdFile h;
    h.setNumberOfFields(1);
    h.Fields[0].FieldName = "Took";
    h.Fields[0].FType = qvdFAT_INTERVAL;
    h.Fields[0].Fmt = "h:mm";
    h.Fields[0].BitWidth = 1;
    h.Fields[0].NoOfSymbols = 2;
    h.setRecordByteSize(1);
    h.NoOfRecords = 2;
    const std::string symbols = "\x02" + Bytes<double>(1.5) + "\x06" + Bytes<double>(0.0625) + "1 h 30 min" + nul;
    const std::string path = dir.File("intervals.qvd");
    WriteAll(path, HandMade(h, symbols, std::string("\x00\x01", 2)));
    TRows rows = ReadQvdRows(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "36:00");
    EXPECT_EQ(rows[1][0], "1 h 30 min");
}

// ReadHeader accepts each of these headers, so the bounds are checked only by ReadValues or
// ReadRecord. The cases are a million or UINT32_MAX records against one index byte, 2^31 symbols,
// a 40-bit width, a field at bits 6 to 9 of a one-byte record, a last text without its NUL, and a
// type byte 9.
TEST(TQvdFile, HeadersThatPromiseMoreThanTheFileHoldsAreRefused) {
    TTempDir dir;
    const std::string nul(1, '\0');
    const std::string goodSymbols = "\x04" + std::string("a") + nul + "\x04" + "b" + nul;
    const struct {
        const char* name;
        int bitOffset, bitWidth, recordBytes;
        std::int64_t symbols, records;
        std::string symbolBytes, index;
        const char* message;
    } cases[] = {
        {"too many records", 0, 1, 1, 2, 1000000, goodSymbols, "\x01", "more than the file holds"},
        {"absurd record count", 0, 1, 1, 2, UINT32_MAX, goodSymbols, "\x01", "more than the file holds"},
        {"too many symbols", 0, 1, 1, 1LL << 31, 1, goodSymbols, "\x01", "symbols for field \"V\""},
        {"wide symbol numbers", 0, 40, 8, 2, 1, goodSymbols, std::string(8, '\0'), "40 bits"},
        {"field outside record", 6, 4, 1, 2, 1, goodSymbols, "\x01", "outside a record of 1 bytes"},
        {"symbols cut short", 0, 1, 1, 2, 1, "\x04" + std::string("a") + nul + "\x04" + "b", "\x01", "Read error"},
        {"unknown symbol type", 0, 1, 1, 2, 1, "\x09" + std::string(8, 'x') + "\x04" + "b" + nul, "\x01",
         "unknown symbol type 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQvdFile h;
        h.setNumberOfFields(1);
        h.Fields[0].FieldName = "V";
        h.Fields[0].BitOffset = c.bitOffset;
        h.Fields[0].BitWidth = c.bitWidth;
        h.Fields[0].NoOfSymbols = c.symbols;
        h.setRecordByteSize(c.recordBytes);
        h.NoOfRecords = c.records;
        const std::string path = dir.File("bad.qvd");
        WriteAll(path, HandMade(h, c.symbolBytes, c.index));
        TQvdFile in;
        in.setFileName(path);
        ASSERT_TRUE(in.ReadHeader());
        try {
            in.ReadValues();
            // Reading on until ReadRecord returns false reaches a check made at any record.
            while (in.ReadRecord()) {
            }
            ADD_FAILURE() << "no error";
        } catch (const EQlikFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Text with & and angle brackets survives the XML header, and a float field is written as MONEY.
// SourceFileSize reads back as -1, and a missing file makes ReadHeader return false rather than
// throw.
TEST(TQvdFile, HeaderReadsBack) {
    TTempDir dir;
    const std::string path = dir.File("h.qvd");
    WriteQvd(path, {dftString, dftFloat}, {{"a&<b>", "1"}});
    TQvdFile in;
    in.setFileName(path);
    ASSERT_TRUE(in.ReadHeader());
    EXPECT_EQ(in.TableName, "T");
    EXPECT_EQ(in.QvBuildNo, 11271);
    EXPECT_EQ(in.SourceFileSize, -1);
    ASSERT_EQ(in.NumberOfFields(), 2);
    EXPECT_EQ(in.Fields[1].FTypeName, "MONEY");
    EXPECT_EQ(in.Fields[1].FType, qvdFAT_MONEY);
    EXPECT_EQ(in.NoOfRecords, 1);
    EXPECT_EQ(ReadQvdRows(path), (TRows{{"a&<b>", "1"}}));

    TQvdFile missing;
    missing.setFileName(dir.File("absent.qvd"));
    EXPECT_FALSE(missing.ReadHeader());
}

// Only the elements that say where the data lies, in an order of their own, with one
// this reader does not know: the rest keeps its defaults and the records read.
TEST(TQvdFile, HeadersThatLeaveOutElementsKeepTheirDefaults) {
    TTempDir dir;
    const std::string nul(1, '\0');
    const std::string header =
        "<QvdTableHeader><NoOfRecords>3</NoOfRecords><Offset>9</Offset><RecordByteSize>1</RecordByteSize>"
        "<Fields><QvdFieldHeader><NoOfSymbols>2</NoOfSymbols><FieldName>A</FieldName><BitWidth>1</BitWidth>"
        "<Extra>?</Extra><BitOffset>0</BitOffset></QvdFieldHeader></Fields></QvdTableHeader>";
    const std::string path = dir.File("least.qvd");
    // Offset 9 is the symbol area: type byte, "no" and NUL make 4 bytes, and type byte, "yes" and
    // NUL make 5. The index bytes 1, 0, 1 then give yes, no, yes.
    WriteAll(path, header + nul + "\x04" + "no" + nul + "\x04" + "yes" + nul + std::string("\x01\x00\x01", 3));
    TQvdFile in;
    in.setFileName(path);
    ASSERT_TRUE(in.ReadHeader());
    EXPECT_EQ(in.QvBuildNo, 0);
    EXPECT_EQ(in.Fields[0].Bias, 0);
    EXPECT_EQ(in.Fields[0].FType, qvdFAT_UNKNOWN);
    EXPECT_EQ(ReadQvdRows(path), (TRows{{"yes"}, {"no"}, {"yes"}}));
}

// setXmlHeader parses header text directly, and each damaged case must throw. The message names
// the element, the field's number and name or the table, and the byte offset of the bad text.
// BitOffset allows 0 to 2147483647 and NoOfSymbols 0 to 4294967295, and a missing element is
// placed at the field's or the table's first element.
TEST(TQvdFile, DamagedHeadersSayWhatIsWrongAndWhere) {
    const std::string field =
        "<FieldName>A</FieldName><BitOffset>0</BitOffset><BitWidth>1</BitWidth>"
        "<NoOfSymbols>2</NoOfSymbols>";
    const std::string table = "<RecordByteSize>1</RecordByteSize><NoOfRecords>1</NoOfRecords><Offset>0</Offset>";
    auto header = [&](const std::string& fieldPart, const std::string& tablePart) {
        return "<QvdTableHeader><Fields><QvdFieldHeader>" + fieldPart + "</QvdFieldHeader></Fields>" + tablePart +
               "</QvdTableHeader>";
    };
    // Each from text occurs once in its base string, so find always hits and that single
    // occurrence is the one replaced.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const struct {
        const char* name;
        std::string header;
        std::string at;  // the reported byte offset is where this text begins
        const char* message;
    } cases[] = {
        {"a bit offset beyond 31 bits", header(replaced(field, ">0</BitOffset>", ">2147483648</BitOffset>"), table),
         "2147483648", "<BitOffset> of field 1 (\"A\") is \"2147483648\", not a whole number from 0 to 2147483647"},
        {"a bit offset that is no number", header(replaced(field, ">0</BitOffset>", ">x</BitOffset>"), table), "x<",
         "<BitOffset> of field 1 (\"A\") is \"x\""},
        {"a symbol count beyond 32 bits",
         header(replaced(field, ">2</NoOfSymbols>", ">4294967296</NoOfSymbols>"), table), "4294967296",
         "<NoOfSymbols> of field 1 (\"A\") is \"4294967296\", not a whole number from 0 to 4294967295"},
        {"a record count beyond 32 bits",
         header(field, replaced(table, ">1</NoOfRecords>", ">4294967296</NoOfRecords>")), "4294967296",
         "<NoOfRecords> of the table is \"4294967296\""},
        {"a negative record size", header(field, replaced(table, ">1</RecordByteSize>", ">-1</RecordByteSize>")), "-1",
         "<RecordByteSize> of the table is \"-1\""},
        {"no bit width", header(replaced(field, "<BitWidth>1</BitWidth>", ""), table), "<FieldName>",
         "field 1 (\"A\") has no <BitWidth> element"},
        {"no record count", header(field, replaced(table, "<NoOfRecords>1</NoOfRecords>", "")), "<Fields>",
         "the table has no <NoOfRecords> element"},
        {"cut after an element", header(field, table).substr(0, header(field, table).find("<BitOffset>")), "",
         "unexpected end of header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TQvdFile in;
        try {
            in.setXmlHeader(c.header);
            ADD_FAILURE() << "no error";
        } catch (const EQlikFileError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            // An empty at marks the cut header, whose error lies at its end; otherwise the
            // expected offset is where at first appears in the header.
            const std::size_t at = c.at.empty() ? c.header.size() : c.header.find(c.at);
            EXPECT_NE(message.find("the table header is damaged at byte " + std::to_string(at) + ": "),
                      std::string::npos)
                << message;
        }
    }
}

// A QVD file cut anywhere inside its header, or so that its symbols or records are
// missing, is refused; only the whole file reads.
TEST(TQvdFile, FilesCutAnywhereAreErrors) {
    // Cuts the valid file at every length from 0 to one byte short, so cut points in the XML, the
    // NUL, the symbols and the index are all tried. Each cut must end in EQlikFileError at some
    // step, and the whole file is read last to show it reads in full.
    TTempDir dir;
    WriteQvd(dir.File("whole.qvd"), {dftString, dftFloat}, {{"a", "1"}, {"b", "2.5"}, {"c", "1"}});
    const std::string whole = ReadAll(dir.File("whole.qvd"));
    const std::string path = dir.File("cut.qvd");
    for (std::size_t length = 0; length < whole.size(); ++length) {
        WriteAll(path, whole.substr(0, length));
        TQvdFile in;
        in.setFileName(path);
        EXPECT_THROW(
            {
                in.ReadHeader();
                in.ReadValues();
                while (in.ReadRecord()) {
                }
            },
            EQlikFileError)
            << "cut to " << length << " bytes";
    }
    EXPECT_EQ(ReadQvdRows(dir.File("whole.qvd")), (TRows{{"a", "1"}, {"b", "2.5"}, {"c", "1"}}));
}

// Invalid UTF-8 in a symbol's text, plain or dual, is replaced by U+FFFD. Each such symbol counts
// once in RepairedSymbols, 2 here beside one valid "ok".
TEST(TQvdFile, SymbolTextThatIsNotUtf8IsRepairedAndCounted) {
    TTempDir dir;
    const std::string nul(1, '\0');
    TQvdFile h;
    h.setNumberOfFields(1);
    h.Fields[0].FieldName = "V";
    h.Fields[0].BitWidth = 2;
    h.Fields[0].NoOfSymbols = 3;
    h.setRecordByteSize(1);
    h.NoOfRecords = 3;
    const std::string symbols =
        "\x04" + std::string("caf\xE9") + nul + "\x06" + Bytes<double>(1.0) + "\xFF" + nul + "\x04" + "ok" + nul;
    const std::string path = dir.File("latin.qvd");
    WriteAll(path, HandMade(h, symbols, std::string("\x00\x01\x02", 3)));
    TQvdFile in;
    EXPECT_EQ(ReadQvdRows(path, &in), (TRows{{"caf\uFFFD"}, {"\uFFFD"}, {"ok"}}));
    EXPECT_EQ(in.Fields[0].RepairedSymbols, 2);
}

}  // namespace
}  // namespace quillon

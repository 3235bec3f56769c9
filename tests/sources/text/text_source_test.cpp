// The text source read through ReadData: delimited lines with quotes over several lines,
// multi-character delimiters, fixed-width fields by characters, header and footer lines,
// limits, encodings, the log and the position flags.
#include "sources/text/text_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "tests/util/test_files.h"
#include "util/utf8_tools.h"

namespace quillon {
namespace {

using test::TTempDir;
using test::WriteBytes;
using Value = std::optional<std::string>;
using Record = std::vector<Value>;

struct TTextRun {
    std::vector<Record> records;
    std::vector<std::string> log;
    // The connection's LastRecordFile, read inside the data callback, so each entry belongs to the
    // record being delivered.
    std::vector<int> lastFileFlags;
    TStatusInfo status;
    // The column descriptions the reader built, copied once the read has finished.
    TODBCFieldDescs descs;

    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

// Positions 0 and 0 suit delimited reading, where fields are taken in order; fixed-width tests
// build their maps with real positions.
TFieldMaps Fields(std::initializer_list<const char*> names) {
    TFieldMaps maps;
    for (const char* n : names) maps.push_back({n, 0, 0, "", true});
    return maps;
}

// The connection is taken by value, so a test can keep changing its own `c` between runs; the
// source is registered again on each call.
TTextRun RunText(TReaderConnection c, TFieldMaps fields) {
    RegisterSource(dsText, MakeTextSource);
    TTextRun run;
    TDataReader reader;
    reader.setConnection(c);
    reader.setSourceFields(fields);
    reader.setOnSetData([&](const TTrValues& values) {
        Record r;
        // A null value is kept apart from an empty string, because the cases expect both.
        for (const TTrValue& v : values) r.push_back(v.ValueIsNull ? Value() : Value(v.StrValue));
        run.records.push_back(r);
        run.lastFileFlags.push_back(reader.Connection().LastRecordFile);
    });
    reader.setOnWriteToLog([&](const std::string& s, const std::string& m) { run.log.push_back(s + ": " + m); });
    reader.ReadData();
    run.status = reader.StatusInfo();
    run.descs = reader.FieldDescs;
    return run;
}

class TextSourceTest : public ::testing::Test {
protected:
    TextSourceTest() {
        c.ConnectionType = dsText;
        c.SourceFile = dir.File("in.csv");
        c.Delimited = true;
        c.Delimiter = ",";
        c.Quote = "\"";
        c.ReadAllData = true;
        c.ReadAllTables = true;
    }
    TTempDir dir;
    TReaderConnection c;
};

struct TSplitCase {
    const char* name;
    std::string bytes;
    std::vector<Record> records;
    const char* delimiter = ",";
    const char* quote = "\"";
    // Two fields unless 3 is given, which selects the three-field map.
    int fields = 2;
};

TEST_F(TextSourceTest, DelimitedLines) {
    const Value null;
    const std::vector<TSplitCase> cases = {
        {"quoted delimiter", "\"a,b\",c\n", {{"a,b", "c"}}},
        // RFC 4180: a doubled quote inside quotes is one quote, also before a delimiter.
        {"doubled quote is one quote", "\"a\"\"b\",c\n", {{"a\"b", "c"}}},
        {"JSON in quotes", "\"{\"\"a\"\": 1, \"\"b\"\": 2}\",x\n", {{"{\"a\": 1, \"b\": 2}", "x"}}},
        {"doubled quote before a delimiter", "\"a\"\",b\",c\n", {{"a\",b", "c"}}},
        {"only doubled quotes", "\"\"\"\"\"\",c\n", {{"\"\"", "c"}}},
        {"lone quote inside quotes is text", "\"a\"b\",c\n", {{"a\"b", "c"}}},
        {"quote inside an unquoted value", "a\"b,c\n", {{"a\"b", "c"}}},
        {"blank before the quote", " \"a\",b\n", {{" \"a\"", "b"}}},
        {"empty value is null", "a,,c\n", {{"a", null, "c"}}, ",", "\"", 3},
        {"quoted empty value is the empty string", "\"\",x\n", {{"", "x"}}},
        {"missing values are null", "a,b\n", {{"a", "b", null}}, ",", "\"", 3},
        {"extra values are dropped", "a,b,c,d\n", {{"a", "b", "c"}}, ",", "\"", 3},
        // A line break inside quotes stays as the file has it.
        {"value over two lines", "\"a\r\nb\",c\r\nd,e\r\n", {{"a\r\nb", "c"}, {"d", "e"}}},
        {"value over three lines", "\"x\ny\nz\",w\n", {{"x\ny\nz", "w"}}},
        {"mixed line breaks", "\"x\r\ny\nz\rq\",w\n", {{"x\r\ny\nz\rq", "w"}}},
        {"quoted value beyond the fields still joins its lines", "a,b,\"c\nd\",e\nf,g\n", {{"a", "b"}, {"f", "g"}}},
        {"values are not trimmed", " a , b \n", {{" a ", " b "}}},
        {"two-character delimiter", "a||b\n", {{"a", "b"}}, "||"},
        {"two-character delimiter, quote closes at the start of the next line", "\"a\n\"||b\n", {{"a\n", "b"}}, "||"},
        {"multi-byte delimiter",
         "1\xC2\xA7"
         "2\n",
         {{"1", "2"}},
         "\xC2\xA7"},
        {"no quote: quotes are data", "\"a,b\",c\n", {{"\"a", "b\""}}, ",", ""},
        {"quote given with blanks around it", "'a,b',c\n", {{"a,b", "c"}}, ",", " ' "},
        {"TAB by name", "a\tb\n", {{"a", "b"}}, "TAB"},
        {"last line without terminator", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"empty line", "a,b\n\nc,d\n", {{"a", "b"}, {null, null}, {"c", "d"}}},
        // Found by fuzzing: a delimiter that holds the quote, and one that runs past the
        // end of the text, take nothing from the delimiter appended to the line.
        {"delimiter that holds the quote", "\n", {{null, null}}, "\"1", "\""},
        {"delimiter cut by the end of the line", "a|\n", {{"a", null}}, "||"},
    };
    for (const TSplitCase& t : cases) {
        SCOPED_TRACE(t.name);
        WriteBytes(c.SourceFile, t.bytes);
        c.Delimiter = t.delimiter;
        c.Quote = t.quote;
        const TTextRun run = RunText(c, t.fields == 3 ? Fields({"f1", "f2", "f3"}) : Fields({"f1", "f2"}));
        EXPECT_EQ(run.records, t.records);
        // The count is of records, not physical lines: "value over two lines" has three physical
        // lines, yet logs "Read 2 Line(s)".
        EXPECT_TRUE(run.Logged("Information: Read " + std::to_string(t.records.size()) + " Line(s)"));
    }
}

TEST_F(TextSourceTest, QuoteOpenAtTheEndOfTheFileKeepsWhatWasReadAndWarns) {
    WriteBytes(c.SourceFile, "h,h\na,b\nc,\"de\nfg\n");
    c.HeaderLines = 1;
    const TTextRun run = RunText(c, Fields({"f1", "f2"}));
    EXPECT_EQ(run.records, (std::vector<Record>{{"a", "b"}, {"c", "de\nfg"}}));
    EXPECT_TRUE(run.Logged("Warning: Quoted value opened in line 3 of " + c.SourceFile +
                           " is not closed before the end of the data; it holds the text up to there"));
}

TEST_F(TextSourceTest, FooterEndsAnOpenQuote) {
    // The last line is the footer, so the open quote ends with the line before it and the value is
    // "b\nc".
    WriteBytes(c.SourceFile, "a,\"b\nc\ntotal 1\n");
    c.FooterLines = 1;
    const TTextRun run = RunText(c, Fields({"f1", "f2"}));
    EXPECT_EQ(run.records, (std::vector<Record>{{"a", "b\nc"}}));
}

TEST_F(TextSourceTest, HeaderAndFooterLinesAreSkippedAndTheLastDataLineIsFlagged) {
    // Six lines less one header and two footers leave three records; the third carries the
    // last-record flag, and progress ends with Position and Max both 10000.
    WriteBytes(c.SourceFile, "name,value\n1,a\n2,b\n3,c\n-- 3 rows\n-- end\n");
    c.HeaderLines = 1;
    c.FooterLines = 2;
    const TTextRun run = RunText(c, Fields({"n", "v"}));
    EXPECT_EQ(run.records, (std::vector<Record>{{"1", "a"}, {"2", "b"}, {"3", "c"}}));
    EXPECT_EQ(run.lastFileFlags, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(run.status.Position, 10000);
    EXPECT_EQ(run.status.Max, 10000);
}

TEST_F(TextSourceTest, RecordJoinedUpToTheLastLineIsFlaggedLast) {
    WriteBytes(c.SourceFile, "0,z\n1,a\n\"2\nx\",b\n");
    const TTextRun run = RunText(c, Fields({"n", "v"}));
    EXPECT_EQ(run.records, (std::vector<Record>{{"0", "z"}, {"1", "a"}, {"2\nx", "b"}}));
    EXPECT_EQ(run.lastFileFlags, (std::vector<int>{0, 0, 1}));
}

// Header or footer counts larger than the file leave no records.
TEST_F(TextSourceTest, HeaderAndFooterCountsLargerThanTheFile) {
    WriteBytes(c.SourceFile, "1,a\n2,b\n");
    c.HeaderLines = 5;
    EXPECT_TRUE(RunText(c, Fields({"n", "v"})).records.empty());
    c.HeaderLines = 0;
    c.FooterLines = 5;
    EXPECT_TRUE(RunText(c, Fields({"n", "v"})).records.empty());
}

TEST_F(TextSourceTest, RecordLimitPerFile) {
    WriteBytes(c.SourceFile, "1\n2\n3\n4\n");
    c.ReadAllData = false;
    c.NoOfRecordsToRead = 2;
    const TTextRun run = RunText(c, Fields({"n"}));
    EXPECT_EQ(run.records, (std::vector<Record>{{"1"}, {"2"}}));
    const auto first = std::find(run.log.begin(), run.log.end(), "Information: Read first 2 lines");
    ASSERT_NE(first, run.log.end());
    // The limit notice comes directly before the usual line count.
    EXPECT_EQ(*(first + 1), "Information: Read 2 Line(s)");
}

TEST_F(TextSourceTest, FixedWidthCountsCharacters) {
    c.Delimited = false;
    WriteBytes(c.SourceFile, "h\xC3\xA9llo w\xC3\xB6rld\xE2\x82\xAC!\nabc\n");
    TFieldMaps fields = {
        {"a", 1, 5, "", true}, {"b", 7, 12, "", true}, {"c", 13, 13, "", true}, {"d", 20, 25, "", true}};
    const TTextRun run = RunText(c, fields);
    EXPECT_EQ(run.records, (std::vector<Record>{{"h\xC3\xA9llo", "w\xC3\xB6rld\xE2\x82\xAC", "!", Value()},
                                                {"abc", Value(), Value(), Value()}}));
    // Text columns under the host's names, each as wide as its characters.
    ASSERT_EQ(run.descs.size(), 4u);
    // Each width is end minus start plus one characters, e.g. 12 - 7 + 1 = 6 for "b".
    const int widths[] = {5, 6, 1, 6};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(run.descs[i].FieldName, fields[i].FieldName);
        EXPECT_EQ(run.descs[i].DataType, "WIDESTRING");
        EXPECT_EQ(run.descs[i].Length, widths[i]);
    }
}

TEST_F(TextSourceTest, EncodingsAndTerminators) {
    struct {
        const char* name;
        std::string bytes;
        const char* terminator;
        THpxFileEncoding encoding;
        std::vector<Record> records;
    } cases[] = {
        {"UTF-16 LE with mark",
         std::string("\xFF\xFE"
                     "a\0,\0\xE9\0\r\0\n\0b\0,\0c\0",
                     18),
         "",
         ftAuto,
         {{"a", "\xC3\xA9"}, {"b", "c"}}},
        {"UTF-16 BE with mark", std::string("\xFE\xFF\0x\0,\0y", 8), "", ftAuto, {{"x", "y"}}},
        {"UTF-8 mark",
         "\xEF\xBB\xBF"
         "a,b\n",
         "",
         ftAuto,
         {{"a", "b"}}},
        {"CR only", "a,b\rc,d\r", "{CR}", ftAuto, {{"a", "b"}, {"c", "d"}}},
        {"CR LF only keeps a lone LF", "a,b\nc\r\n", "{CR}+{LF}", ftAuto, {{"a", "b\nc"}}},
        {"Ctrl-Z at the end", "a,b\n\x1a", "", ftAuto, {{"a", "b"}}},
        {"Ctrl-Z as data", "a,\x1a\n", "{CR}+{LF}", ftAuto, {{"a", "\x1a\n"}}},
        {"empty file", "", "", ftAuto, {}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        WriteBytes(c.SourceFile, t.bytes);
        c.LineTerminator = t.terminator;
        c.FileEncoding = t.encoding;
        EXPECT_EQ(RunText(c, Fields({"f1", "f2"})).records, t.records);
    }
}

// 8-bit files: a code page given by name, and without one a file that is not UTF-8
// read as Windows-1252. No character is replaced without one warning per file saying so.
TEST_F(TextSourceTest, EightBitTextAndWhatIsSaidAboutIt) {
    // The input of the lone-surrogate case below; its first value must come out as U+FFFD.
    const std::string utf16Broken("\xFF\xFE\x00\xD8,\0y\0", 8);
    struct {
        const char* name;
        std::string bytes;
        THpxFileEncoding encoding;
        const char* codePage;
        std::vector<Record> records;
        std::string warning;  // the one expected, or empty
    } cases[] = {
        {"Latin-1", "caf\xE9,\xFC\n", ftLatin1, "", {{"caf\xC3\xA9", "\xC3\xBC"}}, ""},
        {"Windows-1252", "\x80,\x93x\x94\n", ftWindows1252, "", {{"\xE2\x82\xAC", "\xE2\x80\x9Cx\xE2\x80\x9D"}}, ""},
        {"a code page by name", "\xA4,x\n", ftCodePage, "ISO-8859-15", {{"\xE2\x82\xAC", "x"}}, ""},
        {"UTF-8 found out", "a,\xC3\xA9\n", ftAuto, "", {{"a", "\xC3\xA9"}}, ""},
        {"not UTF-8: Windows-1252 from the first line that is not",
         "a,b\nc\xE9,d\n\xFC,\x80\n",
         ftAuto,
         "",
         {{"a", "b"}, {"c\xC3\xA9", "d"}, {"\xC3\xBC", "\xE2\x82\xAC"}},
         "Warning: File " + c.SourceFile + " is not valid UTF-8 (line 2); it is read as Windows-1252"},
        {"UTF-8 lines, then one that is not",
         "\xC3\xA9,x\n\xE9,y\n\xC3\xA9,z\n",
         ftAuto,
         "",
         {{"\xC3\xA9", "x"}, {"\xC3\xA9", "y"}, {"\xC3\xA9", "z"}},
         "Warning: Line 2 of " + c.SourceFile +
             " is not valid UTF-8 although lines before it are; lines that are not are read as Windows-1252"},
        {"UTF-8 asked for, and not given",
         "a\xFF,b\n\xFE,c\n",
         ftUTF8,
         "",
         {{"a\xEF\xBF\xBD", "b"}, {"\xEF\xBF\xBD", "c"}},
         "Warning: Line 1 of " + c.SourceFile + " is not valid UTF-8; each invalid byte sequence became U+FFFD"},
        {"UTF-16 with a lone surrogate",
         utf16Broken,
         ftAuto,
         "",
         {{"\xEF\xBF\xBD", "y"}},
         "Warning: Line 1 of " + c.SourceFile + " holds characters that are not well formed; each became U+FFFD"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        WriteBytes(c.SourceFile, t.bytes);
        c.FileEncoding = t.encoding;
        c.FileCodePage = t.codePage;
        const TTextRun run = RunText(c, Fields({"f1", "f2"}));
        EXPECT_EQ(run.records, t.records);
        std::vector<std::string> warnings;
        for (const std::string& line : run.log)
            if (line.rfind("Warning: ", 0) == 0) warnings.push_back(line);
        // Exactly the one expected warning, or none, for each case.
        EXPECT_EQ(warnings, t.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{t.warning});
    }
}

TEST_F(TextSourceTest, EveryFileOfTheMaskInOrderAndAMissingFileIsLogged) {
    WriteBytes(dir.File("2.csv"), "b,2\n");
    WriteBytes(dir.File("1.csv"), "a,1\n");
    // The mask must give the files in name order, 1.csv before 2.csv, although 2.csv was written
    // first.
    c.SourceFile = dir.File("*.csv");
    const TTextRun run = RunText(c, Fields({"k", "v"}));
    EXPECT_EQ(run.records, (std::vector<Record>{{"a", "1"}, {"b", "2"}}));

    TDataReader reader;
    std::vector<std::string> log;
    c.SourceFile = dir.File("missing.csv");
    reader.setConnection(c);
    reader.setOnWriteToLog([&](const std::string& s, const std::string& m) { log.push_back(s + ": " + m); });
    // The source itself, past the file search (which would find nothing to open).
    TSourceContext context(reader);
    MakeTextSource()->Read(context);
    EXPECT_EQ(log, (std::vector<std::string>{"Error: Cannot open source file " + c.SourceFile +
                                             " Or file name is empty  File open error: " + c.SourceFile +
                                             ": No such file or directory"}));
}

TEST_F(TextSourceTest, BinaryGarbageGivesWellFormedValues) {
    // A fixed seed makes the pseudo-random garbage the same on every run.
    std::uint32_t state = 12345;
    // No mark, then the UTF-16 LE, UTF-16 BE, UTF-8 and UTF-32 LE byte order marks in front of the
    // same kind of garbage.
    const std::string marks[] = {"", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF", std::string("\xFF\xFE\0\0", 4)};
    for (const std::string& mark : marks) {
        std::string bytes = mark;
        for (int i = 0; i < 64 * 1024 + 1; ++i) {
            state = state * 1103515245u + 12345u;
            // Takes the top byte of the state, which varies more than the low bytes of this
            // generator.
            bytes += static_cast<char>(state >> 24);
        }
        WriteBytes(c.SourceFile, bytes);
        const TTextRun run = RunText(c, Fields({"a", "b", "c"}));
        EXPECT_FALSE(run.records.empty());
        for (const Record& r : run.records)
            for (const Value& v : r) EXPECT_TRUE(!v || IsValidUtf8(*v));
    }
}

TEST_F(TextSourceTest, LongLineIsOneValue) {
    // 3 << 20 is 3 MiB of one value in one line; it must come through whole, not cut or split.
    const std::string big(3 << 20, 'x');
    WriteBytes(c.SourceFile, "a,b\n" + big + ",y\n");
    const TTextRun run = RunText(c, Fields({"f1", "f2"}));
    EXPECT_EQ(run.records, (std::vector<Record>{{"a", "b"}, {big, "y"}}));
}

}  // namespace
}  // namespace quillon

// The export file's line format, encodings and buffering.
#include "app/export_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace quillon {
namespace {

// Reads the file in binary mode, so CR LF and other raw bytes arrive exactly as written for
// byte-for-byte comparison.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Builds a record from name/value pairs. Each value is marked non-null, unlike Typed below, which
// sets that flag when the value is missing.
TTrValues Record(std::initializer_list<std::pair<const char*, const char*>> fields) {
    TTrValues values;
    for (const auto& [name, value] : fields) values.push_back(TTrValue{name, false, value, 0});
    return values;
}

// Each test gets its own temporary folder, so tests and concurrent runs never share an output
// file. TearDown deletes the folder and everything in it.
class ExportWriterTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id plus the current test's name makes the folder name distinct per run and
        // per test.
        dir_ = std::filesystem::temp_directory_path() / ("quillon_writer_" + std::to_string(::getpid()) + "_" +
                                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// Expects every field to be quoted, including the empty one and the one-field record. Inner quotes
// are doubled, and a CR LF inside a value stays inside its quotes. Each line, including the
// field-name line, ends in CR LF.
TEST_F(ExportWriterTest, QuotesEveryValueAndDoublesInnerQuotes) {
    const auto file = dir_ / "out.csv";
    {
        TExportWriter w(file, TOutputEncoding::Ascii);
        w.WriteFieldNames(Record({{"[ID]", ""}, {"[NAME]", ""}}));
        w.WriteValues(Record({{"", "1"}, {"", "a\"b"}}));
        w.WriteValues(Record({{"", ""}, {"", "comma, and\r\nline break"}}));
        w.WriteValues(Record({{"", "only"}}));
        // A value of two quotes is written as six: the opening quote, each inner quote doubled,
        // then the closing quote.
        w.WriteValues(Record({{"", "\"\""}, {"", "\""}}));
        w.Close();
        // The field-name line is counted with the value lines: 1 + 4 = 5.
        EXPECT_EQ(w.LinesWritten(), 5u);
    }
    EXPECT_EQ(ReadFile(file),
              "\"[ID]\",\"[NAME]\"\r\n"
              "\"1\",\"a\"\"b\"\r\n"
              "\"\",\"comma, and\r\nline break\"\r\n"
              "\"only\"\r\n"
              "\"\"\"\"\"\",\"\"\"\"\r\n");
}

// A quote or a byte that is not ASCII is found wherever it sits in a value of any length
// (the scan reads in blocks of 16, 8 and 4 bytes, the last one overlapping).
TEST_F(ExportWriterTest, FindsASpecialByteAtEveryPositionOfEveryLength) {
    const auto file = dir_ / "positions.csv";
    TExportWriter w(file, TOutputEncoding::Utf8);
    std::string expected;
    // Every length from 1 to 40, with the special byte at every index, writes 2 × (1+2+…+40) =
    // 1640 lines. This covers each block size and the overlapping tail.
    for (std::size_t size = 1; size <= 40; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            for (const char special : {'"', '\xFF'}) {
                std::string value(size, 'a');
                value[at] = special;
                TTrValues record(1);
                record[0].StrValue = value;
                w.WriteValues(record);
                // In UTF-8 output, a quote is expected doubled and 0xFF is expected as the three
                // bytes of U+FFFD.
                value.replace(at, 1, special == '"' ? "\"\"" : "\xEF\xBF\xBD");
                expected += "\"" + value + "\"\r\n";
            }
        }
    }
    w.Close();
    EXPECT_TRUE(ReadFile(file) == expected);
}

// With nulls unquoted, NULL and the empty string stay apart (,, against ""), on the
// buffered path and on the path of a line longer than the buffer; names never change. A
// NULL is written without its text: a JSON null comes with the text "null".
TEST_F(ExportWriterTest, NullsUnquotedKeepNullApartFromTheEmptyString) {
    // A is an empty, non-null value and B is null. D is null but carries the text "null", to show
    // a null's text is never written. longLine makes C as long as the whole buffer, so the line
    // cannot fit in it.
    auto record = [](bool longLine) {
        TTrValues values = Record({{"[A]", ""}, {"[B]", ""}, {"[C]", "x"}, {"[D]", "null"}});
        values[1].ValueIsNull = true;
        values[3].ValueIsNull = true;
        if (longLine) values[2].StrValue.assign(TExportWriter::kBufferSize, 'x');
        return values;
    };
    for (bool longLine : {false, true}) {
        const std::string c = longLine ? std::string(TExportWriter::kBufferSize, 'x') : "x";
        for (bool unquoted : {false, true}) {
            const auto file = dir_ / "nulls.csv";
            TExportWriter w(file, TOutputEncoding::Utf8);
            w.setNullsUnquoted(unquoted);
            w.WriteFieldNames(record(longLine));
            w.WriteValues(record(longLine));
            w.Close();
            const std::string names = "\"[A]\",\"[B]\",\"[C]\",\"[D]\"\r\n";
            // Quoted mode writes a NULL as "" like the empty string. Unquoted mode leaves B and D
            // empty between delimiters, while A stays "". The name line is the same in both.
            EXPECT_EQ(ReadFile(file),
                      names + (unquoted ? "\"\",,\"" + c + "\",\r\n" : "\"\",\"\",\"" + c + "\",\"\"\r\n"))
                << unquoted << longLine;
        }
    }
}

TEST_F(ExportWriterTest, AsciiWritesOneQuestionMarkPerCharacterAndCountsValues) {
    const auto file = dir_ / "ascii.csv";
    TExportWriter w(file, TOutputEncoding::Ascii);
    // é (2 bytes), 東 (3 bytes), 😀 (4 bytes), a stray continuation byte, a cut sequence.
    w.WriteValues(Record({{"", "caf\xC3\xA9"}, {"", "\xE6\x9D\xB1\xF0\x9F\x98\x80"}, {"", "plain"}}));
    w.WriteValues(Record({{"", "x\x80y"}, {"", "\xE6\x9D"}, {"", "q\"\xC3\xA9\""}}));
    w.Close();
    EXPECT_EQ(ReadFile(file),
              "\"caf?\",\"??\",\"plain\"\r\n"
              "\"x?y\",\"??\",\"q\"\"?\"\"\"\r\n");
    // Values are counted, not characters. Two values in the first record and three in the second
    // hold a replacement, so the total is 5.
    EXPECT_EQ(w.ValuesWithReplacements(), 5u);
}

TEST_F(ExportWriterTest, Utf8KeepsEveryCharacterWithoutByteOrderMark) {
    const auto file = dir_ / "utf8.csv";
    TExportWriter w(file, TOutputEncoding::Utf8);
    w.WriteValues(Record({{"", "Zo\xC3\xAB \"M\xC3\xBCller\""}, {"", "\xE6\x9D\xB1\xE4\xBA\xAC"}}));
    w.Close();
    // The file starts with the quote itself; no byte-order mark precedes it.
    EXPECT_EQ(ReadFile(file), "\"Zo\xC3\xAB \"\"M\xC3\xBCller\"\"\",\"\xE6\x9D\xB1\xE4\xBA\xAC\"\r\n");
    // Nothing is replaced when UTF-8 is written out as UTF-8.
    EXPECT_EQ(w.ValuesWithReplacements(), 0u);
}

// In UTF-8 output, whatever is not UTF-8 becomes U+FFFD (one for each maximal ill-formed
// sequence) and is counted; zero bytes and well-formed text stay. Both the buffered path
// and the path of lines longer than the buffer.
TEST_F(ExportWriterTest, Utf8ReplacesBytesThatAreNotUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string value;
        std::string written;
        bool counted;
    } cases[] = {
        {"a\xFF\xFE"
         "b",
         "a" + fffd + fffd + "b", true},
        {"\xC3", fffd, true},
        {"\xED\xA0\x80", fffd + fffd + fffd, true},  // an encoded surrogate
        {"\xC0\xAF", fffd + fffd, true},             // an overlong "/"
        {"\xF0\x9F\x98", fffd, true},                // a 4-byte form cut short
        {"q\"\xFF\"", "q\"\"" + fffd + "\"\"", true},
        {std::string("a\0b", 3), std::string("a\0b", 3), false},
        {fffd + "\xE6\x9D\xB1", fffd + "\xE6\x9D\xB1", false},
        // Every byte grows to three: the line's room is reckoned for that.
        {std::string(87000, '\xFF'),
         [&] {
             std::string s;
             for (int i = 0; i < 87000; ++i) s += fffd;
             return s;
         }(),
         true},
    };
    // Appending a tail as long as the buffer forces every case onto the path for lines longer than
    // the buffer.
    const std::string longTail(TExportWriter::kBufferSize, 'x');
    for (const bool longLine : {false, true}) {
        SCOPED_TRACE(longLine ? "a line longer than the buffer" : "a buffered line");
        const auto file = dir_ / "utf8.csv";
        TExportWriter w(file, TOutputEncoding::Utf8);
        std::string expected;
        std::uint64_t counted = 0;
        for (const auto& c : cases) {
            TTrValues record(1);
            record[0].StrValue = c.value + (longLine ? longTail : "");
            w.WriteValues(record);
            expected += "\"" + c.written + (longLine ? longTail : "") + "\"\r\n";
            counted += c.counted ? 1 : 0;
        }
        w.Close();
        EXPECT_TRUE(ReadFile(file) == expected);
        // Only cases marked counted add to this count. An existing U+FFFD and a zero byte are
        // written unchanged and are not counted.
        EXPECT_EQ(w.ValuesWithInvalidUtf8(), counted);
        // The replacement counter tracks ASCII substitutions, so it stays zero in UTF-8 output.
        EXPECT_EQ(w.ValuesWithReplacements(), 0u);
        // No field-name line is written here, so the file holds exactly one record per case.
        EXPECT_EQ(w.RecordsInFile(), std::size(cases));
    }
}

TEST_F(ExportWriterTest, EmptiesAnExistingFileAndBuffersUntilFlush) {
    const auto file = dir_ / "existing.csv";
    { std::ofstream(file) << "old content that must go\n"; }
    // Opening the writer empties the old file at once, before anything is written.
    TExportWriter w(file, TOutputEncoding::Ascii);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    w.WriteValues(Record({{"", "1"}}));
    // A short line stays in memory until Flush or until the buffer fills.
    EXPECT_EQ(std::filesystem::file_size(file), 0u) << "a line reached the file before a flush";
    w.Flush();
    EXPECT_EQ(ReadFile(file), "\"1\"\r\n");
}

TEST_F(ExportWriterTest, FileHoldsOnlyWholeLinesWhenTheBufferFills) {
    const auto file = dir_ / "big.csv";
    const std::string value(1000, 'v');
    const std::string line = "\"" + value + "\"\r\n";
    TExportWriter w(file, TOutputEncoding::Ascii);
    std::size_t lines = 0;
    // Writes 1004-byte lines until the first buffer flush reaches the file. The assertion stops
    // the loop if that never happens.
    while (std::filesystem::file_size(file) == 0) {
        w.WriteValues(Record({{"", value.c_str()}}));
        ++lines;
        ASSERT_LT(lines, 10000u);
    }
    // By the time of the flush, the buffered lines must have nearly filled the buffer, within one
    // line.
    EXPECT_GE(lines * line.size(), TExportWriter::kBufferSize - line.size());
    // The file holds a whole number of lines, so no line was split across a flush.
    EXPECT_EQ(std::filesystem::file_size(file) % line.size(), 0u);

    // A line longer than the buffer is still written whole.
    const std::string huge(TExportWriter::kBufferSize * 2 + 7, 'h');
    w.WriteValues(Record({{"", huge.c_str()}}));
    w.Close();
    // The huge value adds its length plus two quotes and CR LF, so 4 bytes beyond its size.
    EXPECT_EQ(std::filesystem::file_size(file), lines * line.size() + huge.size() + 4);
}

TEST_F(ExportWriterTest, ReportsFilesThatCannotBeCreatedOrWritten) {
    try {
        TExportWriter w(dir_ / "missing" / "x.csv", TOutputEncoding::Ascii);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The error message must name both the path and the system's reason for the failure.
        EXPECT_NE(std::string(e.what()).find("missing/x.csv"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    // Writes to /dev/full fail for lack of space. The line sits in the buffer until Flush, so the
    // error surfaces there.
    if (std::filesystem::exists("/dev/full")) {
        TExportWriter w("/dev/full", TOutputEncoding::Ascii);
        w.WriteValues(Record({{"", "x"}}));
        EXPECT_THROW(w.Flush(), std::runtime_error);
    }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A missing value becomes a null field with empty text.
TTrValues Typed(std::initializer_list<std::pair<const char*, std::optional<std::string>>> fields) {
    TTrValues values;
    for (const auto& [name, value] : fields)
        values.push_back(TTrValue{name, !value.has_value(), value.value_or(""), 0});
    return values;
}

// One column description per type name, with only DataType set.
TODBCFieldDescs Types(std::initializer_list<const char*> names) {
    TODBCFieldDescs descs;
    for (const char* name : names) descs.emplace_back().DataType = name;
    return descs;
}

std::string WriteWith(const std::filesystem::path& file, TOutputEncoding encoding, const TOutputSettings& output,
                      const TODBCFieldDescs& types, const std::vector<TTrValues>& records,
                      std::uint64_t* invalid = nullptr) {
    // The test opens and truncates the file itself and hands the descriptor to the writer. It
    // closes the descriptor only after the writer's scope has ended.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    {
        const auto writer = MakeRecordWriter(fd, file.string(), encoding, output, false);
        writer->DescribeColumns(types);
        // Field names come from the first record. JSON Lines output writes no name line.
        writer->WriteFieldNames(records.front());
        for (const TTrValues& record : records) writer->WriteValues(record);
        writer->Close();
        // The invalid-byte count is read before the writer is destroyed.
        if (invalid != nullptr) *invalid = writer->ValuesWithInvalidUtf8();
    }
    ::close(fd);
    return ReadFile(file);
}

// JSON writes bare only a numeric type with numeric text: "007" and "NaN" stay strings, and "1e5"
// is bare. Booleans map t/0 to true/false and quote other text. VARCHAR and INTERVAL values stay
// strings. NonNumeric CSV leaves numeric columns bare and writes a NULL as empty, apart from a
// quoted "".
TEST_F(ExportWriterTest, FormatsWriteValuesByTheirColumnsKinds) {
    const TODBCFieldDescs types = Types({"NUMERIC(38,10)", "INT UNSIGNED", "BOOL", "VARCHAR", "INTERVAL"});
    const std::vector<TTrValues> records = {
        Typed({{"n", "123456789012345678901234567890.0123456789"}, {"i", "-0"}, {"b", "t"}, {"s", "1"}, {"x", "2"}}),
        Typed({{"n", "007"}, {"i", "1e5"}, {"b", "maybe"}, {"s", std::nullopt}, {"x", ""}}),
        Typed({{"n", "NaN"}, {"i", std::nullopt}, {"b", "0"}, {"s", "a\"b\\c\n\x01"}, {"x", "1,5"}}),
    };
    const struct {
        const char* name;
        TOutputSettings output;
        std::string expected;
    } cases[] = {
        {"jsonl: exact numbers where the type and the text are numbers, booleans, null",
         [] {
             TOutputSettings o;
             o.Format = TOutputFormat::JsonLines;
             return o;
         }(),
         "{\"n\":123456789012345678901234567890.0123456789,\"i\":-0,\"b\":true,\"s\":\"1\",\"x\":\"2\"}\n"
         "{\"n\":\"007\",\"i\":1e5,\"b\":\"maybe\",\"s\":null,\"x\":\"\"}\n"
         "{\"n\":\"NaN\",\"i\":null,\"b\":false,\"s\":\"a\\\"b\\\\c\\n\\u0001\",\"x\":\"1,5\"}\n"},
        {"csv nonnumeric: numbers bare unless they need quotes, NULL empty",
         [] {
             TOutputSettings o;
             o.Quoting = TQuoting::NonNumeric;
             o.CrLf = false;
             return o;
         }(),
         "\"n\",\"i\",\"b\",\"s\",\"x\"\n"
         "123456789012345678901234567890.0123456789,-0,\"t\",\"1\",\"2\"\n"
         "007,1e5,\"maybe\",,\"\"\n"
         "NaN,,\"0\",\"a\"\"b\\c\n\x01\",\"1,5\"\n"},
        {"csv with another delimiter and a byte-order mark: the rest as always",
         [] {
             TOutputSettings o;
             o.Delimiter = '|';
             o.ByteOrderMark = true;
             return o;
         }(),
         "\xEF\xBB\xBF\"n\"|\"i\"|\"b\"|\"s\"|\"x\"\r\n"
         "\"123456789012345678901234567890.0123456789\"|\"-0\"|\"t\"|\"1\"|\"2\"\r\n"
         "\"007\"|\"1e5\"|\"maybe\"|\"\"|\"\"\r\n"
         "\"NaN\"|\"\"|\"0\"|\"a\"\"b\\c\n\x01\"|\"1,5\"\r\n"},
        {"tsv: escapes of the text format, \\N for NULL",
         [] {
             TOutputSettings o;
             o.Format = TOutputFormat::Tsv;
             o.Delimiter = '\t';
             o.CrLf = false;
             o.NullTextGiven = true;
             o.NullText = "\\N";
             return o;
         }(),
         "n\ti\tb\ts\tx\n"
         "123456789012345678901234567890.0123456789\t-0\tt\t1\t2\n"
         "007\t1e5\tmaybe\t\\N\t\n"
         "NaN\t\\N\t0\ta\"b\\\\c\\n\x01\t1,5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteWith(dir_ / "out", TOutputEncoding::Utf8, c.output, types, records), c.expected);
    }
}

TEST_F(ExportWriterTest, JsonLinesKeepEveryCharacterInAsciiAndReplaceBytesThatAreNotUtf8) {
    TOutputSettings o;
    o.Format = TOutputFormat::JsonLines;
    const std::vector<TTrValues> records = {Typed({{"Zoë", "Zoë 東京 😀"},
                                                   {"bad",
                                                    "a\xFF"
                                                    "b"}})};
    std::uint64_t invalid = 0;
    EXPECT_EQ(WriteWith(dir_ / "out", TOutputEncoding::Ascii, o, {}, records, &invalid),
              "{\"Zo\\u00eb\":\"Zo\\u00eb \\u6771\\u4eac \\ud83d\\ude00\",\"bad\":\"a\\ufffdb\"}\n");
    EXPECT_EQ(invalid, 1u);
    // The second call overwrites invalid, but its count is not checked. UTF-8 JSON keeps
    // characters raw and writes U+FFFD as bytes.
    EXPECT_EQ(WriteWith(dir_ / "out", TOutputEncoding::Utf8, o, {}, records, &invalid),
              "{\"Zoë\":\"Zoë 東京 😀\",\"bad\":\"a\xEF\xBF\xBD"
              "b\"}\n");
}

}  // namespace
}  // namespace quillon

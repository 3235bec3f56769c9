// The field count of delimited text files, asked through the reader as a host asks it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "sources/text/text_source.h"
#include "tests/util/test_files.h"

namespace quillon {
namespace {

// One file and its options for a count; Expected is what EstimateNumberOfDelimiters must return.
struct TCountCase {
    const char* Name;
    std::string Content;  // empty: no file is written
    int Expected;
    const char* Delimiter = ",";
    std::uint32_t HeaderLines = 0;
    bool Delimited = true;
    THpxFileEncoding Encoding = ftAuto;
};

TEST(TextFieldCount, Cases) {
    // The source must be registered before the reader can count, and is registered as nullptr
    // again at the end so later tests start without it.
    RegisterSource(dsText, MakeTextSource);
    std::string hundredLines;
    // A hundred two-field lines followed by a seven-field line: the count must stay 2, because
    // only the first hundred lines are looked at.
    for (int i = 0; i < 100; ++i) hundredLines += "a,b\n";
    // A UTF-16 LE byte order mark followed by "a;b;c\n" in UTF-16 LE; the explicit lengths keep
    // the NUL bytes in the string.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("a\0;\0b\0;\0c\0\n\0", 12);
    const std::vector<TCountCase> cases = {
        {"longest", "x,y,z\n1,2\n", 3},
        {"empty_values_at_the_end", "a,,,\n", 1},
        {"all_lines_empty", "\n\n\n", 4},
        {"only_delimiters", ",,,\n", 4},
        {"quoted_delimiters", "\"a,b\",\"c\"\n", 2},
        // Quoting as the read has it: a doubled quote is text, the comma after it too.
        {"doubled_quote_then_comma", "\"x\"\", y\",z\n\"a\"\",\"\",b\"\n", 2},
        {"quote_inside_unquoted_value", "a\"b,c\n", 2},
        {"value_over_two_lines", "a,b,\"c\nd\",e,f\n1,2\n", 5},
        {"header_lines_count_too", "h1,h2,h3,h4,h5\n1,2\n", 5, ",", 1},
        {"first_hundred_lines_only", hundredLines + "1,2,3,4,5,6,7\n", 2},
        {"multi_character_delimiter", "a||b||c\n", 3, "||"},
        {"tab", "a\tb\n", 2, "\t"},
        {"not_delimited", "a,b,c,d,e,f\n", 4, ",", 0, false},
        {"utf16", utf16, 3, ";", 0, true, ftUTF16LSB},
        {"no_lines", std::string(), 0},
    };
    const test::TTempDir dir;
    for (const TCountCase& c : cases) {
        // Each case gets its own file, named after the case.
        const std::string path = (dir.Path() + "/" + c.Name);
        test::WriteBytes(path, c.Content);
        TReaderConnection connection;
        connection.ConnectionType = dsText;
        connection.SourceFile = path;
        connection.Delimited = c.Delimited;
        connection.Delimiter = c.Delimiter;
        connection.Quote = "\"";
        connection.HeaderLines = c.HeaderLines;
        connection.FileEncoding = c.Encoding;
        TDataReader reader;
        std::vector<std::string> log;
        reader.setOnWriteToLog([&log](const std::string& s, const std::string& m) { log.push_back(s + ": " + m); });
        reader.setConnection(connection);
        EXPECT_EQ(reader.EstimateNumberOfDelimiters(), c.Expected) << c.Name;
        // The log must stay empty, because a successful count logs nothing.
        EXPECT_TRUE(log.empty()) << c.Name << ": " << log.front();
    }
    RegisterSource(dsText, nullptr);
}

TEST(TextFieldCount, NoFileNameMissingFileAndWildcards) {
    RegisterSource(dsText, MakeTextSource);
    const test::TTempDir dir;
    // b.csv is written before a.csv, so a wildcard that returns 3 shows the first file is chosen
    // by name and not by creation order.
    test::WriteBytes((dir.Path() + "/" + "b.csv"), "1,2\n");
    test::WriteBytes((dir.Path() + "/" + "a.csv"), "1,2,3\n");
    const struct {
        std::string SourceFile;
        int Expected;
        const char* Logged;
    } cases[] = {
        {"", 4, nullptr},
        {(dir.Path() + "/" + "gone.csv"), 0, "Error: Cannot open source file "},
        {(dir.Path() + "/" + "*.csv"), 3, nullptr},  // the first by name
        {(dir.Path() + "/" + "*.none"), 0, "Error: Cannot open source file "},
    };
    for (const auto& c : cases) {
        TReaderConnection connection;
        connection.ConnectionType = dsText;
        connection.Delimited = true;
        connection.Delimiter = ",";
        connection.SourceFile = c.SourceFile;
        TDataReader reader;
        std::vector<std::string> log;
        reader.setOnWriteToLog([&log](const std::string& s, const std::string& m) { log.push_back(s + ": " + m); });
        reader.setConnection(connection);
        EXPECT_EQ(reader.EstimateNumberOfDelimiters(), c.Expected) << c.SourceFile;
        if (c.Logged == nullptr) {
            EXPECT_TRUE(log.empty()) << c.SourceFile;
        } else {
            ASSERT_EQ(log.size(), 1u) << c.SourceFile;
            EXPECT_EQ(log[0].rfind(c.Logged, 0), 0u) << log[0];
        }
        // The count leaves the connection as it was.
        EXPECT_EQ(reader.Connection().SourceFile, c.SourceFile);
    }
    RegisterSource(dsText, nullptr);
}

}  // namespace
}  // namespace quillon

// The file-system source and the file search log, read through ReadData.
#include "sources/files/file_system_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "tests/util/test_files.h"
#include "util/date_time_text.h"

namespace quillon {
namespace {

using test::TTempDir;
using test::WriteBytes;

// Collects what a read delivers: each record's values, and each log entry as "status: message" so
// a whole line can be matched at once.
struct TCapture {
    std::vector<TTrValues> records;
    std::vector<std::string> log;

    void Attach(TDataReader& reader) {
        reader.setOnSetData([this](const TTrValues& v) { records.push_back(v); });
        reader.setOnWriteToLog([this](const std::string& s, const std::string& m) { log.push_back(s + ": " + m); });
    }
    // Matches a whole log line exactly, not a part of one.
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

// Four files are written before each test: text, non-UTF-8 bytes, an empty file and a dotfile.
// a.txt gets fixed access and modification times, so its date field has a known value.
class FileSystemSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSource(dsFileSystem, MakeFileSystemSource);
        WriteBytes(dir.File("a.txt"), "hello\nw\xC3\xB6rld");
        WriteBytes(dir.File("b.bin"), std::string("\x00\xFF\x80z", 4));
        WriteBytes(dir.File("empty.dat"), "");
        WriteBytes(dir.File(".dot"), "x");
        const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
        ::utimes(dir.File("a.txt").c_str(), times);
        connection.ConnectionType = dsFileSystem;
        connection.Directory = dir.Path();
        connection.ReadAllTables = true;
        connection.ReadAllData = true;
    }

    void Read() {
        reader.setConnection(connection);
        capture.Attach(reader);
        reader.ReadData();
    }

    TTempDir dir;
    TReaderConnection connection;
    TDataReader reader;
    TCapture capture;
};

// With ReadFiles off, [File Data] holds the text "Binary Data..." instead of file contents.
// Records come in name order: .dot, a.txt, b.bin, empty.dat. The size of a.txt is 12 bytes:
// "hello\n" is 6, "w" is 1, the escaped pair is 2, "rld" is 3. The dotfile is reported as hidden.
TEST_F(FileSystemSourceTest, OneRecordPerFileWithEightFields) {
    reader.ReadFiles = false;
    Read();
    ASSERT_EQ(capture.records.size(), 4u);
    const TTrValues& a = capture.records[1];
    std::vector<std::string> names, values;
    for (const TTrValue& v : a) {
        names.push_back(v.FieldName);
        values.push_back(v.StrValue);
        EXPECT_FALSE(v.ValueIsNull);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"[Directory]", "[File Name]", "[Size]", "[Creation Date]", "[Read Only]",
                                               "[Hidden]", "[Archive]", "[File Data]"}));
    EXPECT_EQ(values, (std::vector<std::string>{dir.Path(), "a.txt", "12", FormatDateTimeMs(1700000000, 0), "False",
                                                "False", "True", "Binary Data..."}));
    EXPECT_EQ(capture.records[0][1].StrValue, ".dot");
    EXPECT_EQ(capture.records[0][5].StrValue, "True");
    EXPECT_EQ(reader.FieldDescs[0].Length, 255);
    EXPECT_EQ(reader.FieldDescs[2].DataType, "Integer");
    EXPECT_TRUE(capture.Logged("Information: Found: 4 files to read"));
    EXPECT_TRUE(capture.Logged("Information: Reading all files"));
    EXPECT_TRUE(capture.Logged("Information: Mask: *.*"));
}

// When b.bin is not valid UTF-8, each byte becomes the character of the same value. Its 4 bytes
// become 6, since bytes 0x80 and above take two bytes each in UTF-8. An empty file gives an empty
// value, not a null.
TEST_F(FileSystemSourceTest, FileDataKeepsEveryByte) {
    Read();
    ASSERT_EQ(capture.records.size(), 4u);
    EXPECT_EQ(capture.records[1][7].StrValue, "hello\nw\xC3\xB6rld");
    // Not UTF-8: each byte becomes the character of the same value, and the log says so.
    EXPECT_EQ(capture.records[2][7].StrValue, std::string("\x00\xC3\xBF\xC2\x80z", 6));
    EXPECT_TRUE(capture.Logged("Warning: File " + dir.File("b.bin") +
                               " is not UTF-8 text: [File Data] holds each of its bytes as the character of the same "
                               "value (ISO-8859-1)"));
    EXPECT_EQ(capture.records[3][7].StrValue, "");
    EXPECT_FALSE(capture.records[3][7].ValueIsNull);
}

// The mask "?*.*" needs one character, then some text, then a dot. ".dot" fails it: after "?"
// takes the leading dot, no later dot remains. That leaves 3 files, and the limit of 2 reads only
// a.txt and b.bin.
TEST_F(FileSystemSourceTest, FileLimitAndMask) {
    connection.ReadAllTables = false;
    connection.NoOfTablesToRead = 2;
    connection.UseFilesMask = true;
    connection.FilesMask = "?*.*";
    Read();
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0][1].StrValue, "a.txt");
    EXPECT_EQ(capture.records[1][1].StrValue, "b.bin");
    EXPECT_TRUE(capture.Logged("Information: Found: 3 files to read"));
    EXPECT_TRUE(capture.Logged("Information: Reading first 2 files"));
    EXPECT_EQ(capture.records[1][0].FieldName, "[Directory]");
}

// A file limit of 0 reads every file, and the log reports that count as "first 4".
TEST_F(FileSystemSourceTest, LimitZeroCoversAllFiles) {
    connection.ReadAllTables = false;
    connection.NoOfTablesToRead = 0;
    reader.ReadFiles = false;
    Read();
    EXPECT_EQ(capture.records.size(), 4u);
    EXPECT_TRUE(capture.Logged("Information: Reading first 4 files"));
}

// The log must be exactly these three lines: the error, then the searched path with a trailing
// slash, then the mask.
TEST_F(FileSystemSourceTest, NothingFoundIsAnErrorWithPathAndMask) {
    connection.UseFilesMask = true;
    connection.FilesMask = "*.none";
    Read();
    EXPECT_TRUE(capture.records.empty());
    EXPECT_EQ(capture.log,
              (std::vector<std::string>{"Error: Could not find any File(s) to read",
                                        "Information: Path: " + dir.Path() + "/", "Information: Mask: *.none"}));
}

// Root ignores file permissions, so the test cannot work under root. b.bin gets no permissions and
// a.txt becomes read-only.
TEST_F(FileSystemSourceTest, UnreadableFileDataIsAnErrorNamingTheFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ::chmod(dir.File("b.bin").c_str(), 0);
    ::chmod(dir.File("a.txt").c_str(), 0444);
    reader.setConnection(connection);
    capture.Attach(reader);
    // Reading b.bin's data throws, with the file's path in the message. The two records before it,
    // .dot and a.txt, were already delivered, and a.txt shows Read Only as True.
    try {
        reader.ReadData();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(dir.File("b.bin")), std::string::npos) << e.what();
    }
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[1][1].StrValue, "a.txt");
    EXPECT_EQ(capture.records[1][4].StrValue, "True");
    EXPECT_EQ(capture.records[0][4].StrValue, "False");
}

}  // namespace
}  // namespace quillon

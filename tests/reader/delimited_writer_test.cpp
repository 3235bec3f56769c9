// The delimited writer: byte-exact output per encoding, byte-order marks, appending, errors.
#include "reader/delimited_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "tests/util/test_files.h"

namespace quillon {
namespace {

using test::ReadBytes;
using test::TTempDir;
using test::WriteBytes;

// Writes one record ("ab" and "ä€😀") with quote '"' and delimiter ';'.
void WriteRecord(THpxFileWriter& writer) {
    // The quote and delimiter are set before any write because each write uses the settings in
    // force when it runs; a later test shows that changing the quote affects only the writes after
    // it.
    writer.setQuote("\"");
    writer.setDelimiter(";");
    writer.WriteQD("ab");
    // This value holds one two-byte, one three-byte and one four-byte UTF-8 character. WriteQLine
    // puts quotes around it and ends the line with the default "\r\n" instead of a delimiter.
    writer.WriteQLine("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
}

// Pairs an encoding with the exact bytes its file must hold after WriteRecord.
struct TEncodingCase {
    THpxFileEncoding encoding;
    std::string expected;
};

TEST(THpxFileWriter, EveryEncodingByteExact) {
    const std::string ascii = "\"ab\";\"???\"\r\n";
    // In UTF-16 the four-byte character becomes a surrogate pair. That gives 13 code units: 26
    // bytes, plus a 2-byte mark, for 28.
    const TEncodingCase cases[] = {
        {ftUTF8, "\xEF\xBB\xBF\"ab\";\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"\r\n"},
        {ftUTF16LSB, std::string("\xFF\xFE\"\0a\0b\0\"\0;\0\"\0\xE4\0\xAC\x20\x3D\xD8\x00\xDE\"\0\r\0\n\0", 28)},
        {ftUTF16MSB, std::string("\xFE\xFF\0\"\0a\0b\0\"\0;\0\"\0\xE4\x20\xAC\xD8\x3D\xDE\x00\0\"\0\r\0\n", 28)},
        {ftAuto, ascii},
        {ftAsci, ascii},
        {ftUTF32LSB, ascii},
        {ftUTF32MSB, ascii},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        // The encoding's number goes into the file name, so each case writes and checks its own
        // file.
        const std::string path = dir.File("out" + std::to_string(c.encoding));
        {
            // The inner scope destroys the writer before ReadBytes, so the file is read only after
            // the writer has finished with it.
            THpxFileWriter writer(path, false, c.encoding);
            EXPECT_EQ(writer.Encoding(), c.encoding);
            WriteRecord(writer);
        }
        EXPECT_EQ(ReadBytes(path), c.expected) << "encoding " << int(c.encoding);
    }
}

TEST(THpxFileWriter, AQuoteInsideAQuotedValueIsDoubled) {
    struct Case {
        const char* quote;
        const char* value;
        std::string expected;
    };
    // The quote inside the value is doubled and the value is wrapped. With "'" as the quote the
    // '"' passes through unchanged. With an empty quote there is neither wrapping nor doubling.
    const Case cases[] = {
        {"\"", "say \"hi\"", "\"say \"\"hi\"\"\";\"\"\"\"\r\n"},
        {"'", "it's", "'it''s';'\"'\r\n"},
        {"", "a\"b", "a\"b;\"\r\n"},
    };
    TTempDir dir;
    for (const Case& c : cases) {
        // Every case reuses one path; opening without append starts the file again each time.
        const std::string path = dir.File("quoted");
        {
            THpxFileWriter writer(path, false, ftAsci);
            writer.setQuote(c.quote);
            writer.setDelimiter(";");
            writer.WriteQD(c.value);
            writer.WriteQLine("\"");
        }
        EXPECT_EQ(ReadBytes(path), c.expected) << c.quote;
    }
}

TEST(THpxFileWriter, InvalidUtf8BecomesReplacementOrQuestionMark) {
    TTempDir dir;
    // The lone 0xFF and the cut-off sequence E2 82 each count as one bad character. Each becomes
    // one U+FFFD (bytes FD FF in little-endian UTF-16) or one '?'.
    const std::string bad = "a\xFF\xE2\x82z";
    {
        THpxFileWriter utf16(dir.File("u16"), false, ftUTF16LSB);
        utf16.Write(bad);
        THpxFileWriter ascii(dir.File("ascii"), false, ftAsci);
        ascii.Write(bad);
        THpxFileWriter utf8(dir.File("u8"), false, ftUTF8);
        utf8.Write(bad);
    }
    EXPECT_EQ(ReadBytes(dir.File("u16")), std::string("\xFF\xFE"
                                                      "a\0\xFD\xFF\xFD\xFFz\0",
                                                      10));
    EXPECT_EQ(ReadBytes(dir.File("ascii")), "a??z");
    // UTF-8 output passes the bytes through untouched.
    EXPECT_EQ(ReadBytes(dir.File("u8")), "\xEF\xBB\xBF" + bad);
}

TEST(THpxFileWriter, AppendWritesTheByteOrderMarkOnce) {
    TTempDir dir;
    const std::string path = dir.File("rejected.tab");
    for (int i = 0; i < 3; ++i) {
        // Each pass opens in append mode. Only the first pass, which finds no file, writes the
        // mark; r1 and r2 follow without one.
        THpxFileWriter writer(path, true, ftUTF8);
        writer.WriteLine("r" + std::to_string(i));
    }
    EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBFr0\r\nr1\r\nr2\r\n");

    // Without Append the file starts again, mark included.
    { THpxFileWriter(path, false, ftUTF8).WriteLine("new"); }
    EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBFnew\r\n");

    // An existing but empty file still gets its mark.
    WriteBytes(path, "");
    { THpxFileWriter(path, true, ftUTF16MSB).WriteLine("x"); }
    EXPECT_EQ(ReadBytes(path), std::string("\xFE\xFF\0x\0\r\0\n", 8));

    // Appending to a file that holds text adds no mark, whatever the encoding.
    WriteBytes(path, "old\n");
    { THpxFileWriter(path, true, ftUTF16LSB).Write("y"); }
    // The appended "y" is still encoded as UTF-16 little-endian ("y\0"), even though the existing
    // text is ASCII.
    EXPECT_EQ(ReadBytes(path), std::string("old\ny\0", 6));
}

TEST(THpxFileWriter, OperationsAndSettings) {
    TTempDir dir;
    const std::string path = dir.File("ops");
    {
        // A new writer has the newline "\r\n" and an empty quote and delimiter. So the first
        // WriteQD writes the bare value with nothing before or after it.
        THpxFileWriter writer(path, false, ftAsci);
        EXPECT_EQ(writer.NewLine(), "\r\n");
        EXPECT_EQ(writer.Quote(), "");
        EXPECT_EQ(writer.Delimiter(), "");
        writer.WriteQD("no quote or delimiter yet");
        writer.WriteLine();
        writer.setQuote("'");
        writer.setDelimiter("\t");
        writer.setNewLine("\n");
        EXPECT_EQ(writer.Quote(), "'");
        EXPECT_EQ(writer.Delimiter(), "\t");
        EXPECT_EQ(writer.NewLine(), "\n");
        writer.WriteQuote();
        writer.Write("it's");
        writer.WriteQuote();
        writer.WriteDelimiter();
        // The tab inside the value is written as is; only the quote character is doubled.
        writer.WriteQD("a\tb");
        writer.WriteQLine("last");
        // WriteToLog joins its fields with the delimiter and ends the line with the newline,
        // without quotes. In ASCII output the 'é' becomes '?'.
        writer.WriteToLog("E", "2024-01-02 03:04:05.000", "failed: é");
        writer.WriteToLog("W", "2024-01-02 03:04:05.000", "17", "odd");
        // Changing the quote affects only later writes.
        writer.setQuote("\"");
        writer.WriteQLine("q");
        writer.WriteLine("plain");
    }
    EXPECT_EQ(ReadBytes(path),
              "no quote or delimiter yet\r\n"
              "'it's'\t'a\tb'\t'last'\n"
              "E\t2024-01-02 03:04:05.000\tfailed: ?\n"
              "W\t2024-01-02 03:04:05.000\t17\todd\n"
              "\"q\"\n"
              "plain\n");
}

TEST(THpxFileWriter, LongValuesCrossTheBuffer) {
    TTempDir dir;
    std::string value;
    // 100,000 bytes per value, and 30,000 euro signs (90,000 UTF-8 bytes in, 60,000 UTF-16 bytes
    // out), are long enough to cross the writer's buffer.
    for (int i = 0; i < 100'000; ++i) value += static_cast<char>('a' + i % 26);
    std::string euros;
    for (int i = 0; i < 30'000; ++i) euros += "\xE2\x82\xAC";
    {
        THpxFileWriter utf8(dir.File("u8"), false, ftUTF8);
        utf8.setQuote("\"");
        utf8.setDelimiter(",");
        for (int i = 0; i < 3; ++i) utf8.WriteQD(value);
        utf8.WriteQLine("x");
        THpxFileWriter utf16(dir.File("u16"), false, ftUTF16MSB);
        utf16.Write(euros);
    }
    const std::string quoted = "\"" + value + "\",";
    EXPECT_EQ(ReadBytes(dir.File("u8")), "\xEF\xBB\xBF" + quoted + quoted + quoted + "\"x\"\r\n");
    std::string expected = "\xFE\xFF";
    // Each euro sign is one big-endian UTF-16 unit, bytes 20 AC.
    for (int i = 0; i < 30'000; ++i) expected += "\x20\xAC";
    EXPECT_EQ(ReadBytes(dir.File("u16")), expected);
}

// Creating (no append) and appending both report a missing folder as "Cannot create", followed by
// the system's error text.
TEST(THpxFileWriter, ErrorsNameTheFile) {
    TTempDir dir;
    const std::string missingDir = dir.File("no/such.tab");
    try {
        THpxFileWriter writer(missingDir, false, ftUTF8);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + missingDir + "\": No such file or directory");
    }
    try {
        THpxFileWriter writer(missingDir, true, ftUTF8);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + missingDir + "\": No such file or directory");
    }
    // A symbolic link loop exists but cannot be opened for appending.
    const std::string loop = dir.File("loop");
    // The link points at itself, so the path exists but resolving it loops.
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    try {
        THpxFileWriter writer(loop, true, ftUTF8);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + loop + "\": Too many levels of symbolic links");
    }
}

TEST(THpxFileWriter, WriteErrorsAreReported) {
    // /dev/full accepts the open and fails every write with "No space left on device".
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    THpxFileWriter writer("/dev/full", false, ftUTF8);
    // This small write stays in the buffer and nothing fails yet. The error shows up when Close
    // flushes, and the writer then refuses further writes.
    writer.Write("small");
    try {
        writer.Close();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\": No space left on device");
    }
    EXPECT_THROW(writer.Write("after close"), std::runtime_error);

    // A value larger than the buffer fails in the write call itself.
    THpxFileWriter direct("/dev/full", false, ftAsci);
    // A value larger than the buffer is written straight away, so the failure comes from Write
    // itself and not from Close.
    EXPECT_THROW(direct.Write(std::string(200'000, 'x')), std::runtime_error);
}

}  // namespace
}  // namespace quillon

// The line reader on real files: terminator sets, byte-order marks, UTF-16/32, header
// and footer lines, long lines and large offsets, with buffers small enough that every
// terminator test also runs across a refill.
#include "textfiles/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/util/test_files.h"
#include "textfiles/buffered_reader.h"
#include "textfiles/file_reader.h"

namespace quillon {
namespace {

using test::TTempDir;
using test::WriteBytes;

// An ANSI reader is read with ReadLn, any other encoding with ReadWideLn, whose lines the cases
// compare as UTF-8.
std::vector<std::string> ReadAll(ThpxFileReader& reader) {
    std::vector<std::string> lines;
    while (!reader.EndOfText()) lines.push_back(reader.FEncoding == ftAsci ? reader.ReadLn() : reader.ReadWideLn());
    return lines;
}

// Encoding and terminators are set before StartReading, which detects the byte-order mark and
// begins reading.
std::vector<std::string> LinesOf(const std::string& bytes, const std::string& terminators, std::int32_t bufferSize,
                                 THpxFileEncoding encoding = ftAuto) {
    TTempDir dir;
    WriteBytes(dir.File("in.txt"), bytes);
    ThpxFileReader reader(dir.File("in.txt"), bufferSize);
    reader.Encoding = encoding;
    reader.SetLineTerminator(terminators);
    reader.StartReading();
    return ReadAll(reader);
}

// Writes each UTF-16 code unit as two bytes in the chosen order, preceded by a FEFF mark when mark
// is true; a character outside the BMP is already two units in the u16string.
std::string Utf16(const std::u16string& text, bool bigEndian, bool mark = true) {
    std::string bytes;
    auto put = [&](char16_t c) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    if (mark) put(0xFEFF);
    for (char16_t c : text) put(c);
    return bytes;
}

struct TLineCase {
    const char* name;
    std::string bytes;
    std::string terminators;
    std::vector<std::string> lines;
    THpxFileEncoding encoding = ftAuto;
};

// The parameter is the reader's buffer size in bytes.
class LineSplitting : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(LineSplitting, EveryTerminatorSetCutsLinesAsSpecified) {
    using namespace std::string_literals;
    // As the expectations show, the default set accepts CR, LF, CR LF and LF CR, pairing greedily,
    // so "x CR LF CR LF y" gives one empty line. "+" joins names into one sequence and "," lists
    // alternatives. A lone zero byte makes zero bytes the terminator, but inside a named set it is
    // data. Ctrl-Z at the very end ends the file only under the default set. Bad UTF-8, unpaired
    // surrogates and an odd last byte each become U+FFFD.
    const std::vector<TLineCase> cases = {
        {"default set, every kind", "a\rb\r\nc\nd\n\re"s, "", {"a", "b", "c", "d", "e"}},
        {"default set, CR LF CR LF is one empty line", "x\r\n\r\ny", "", {"x", "", "y"}},
        {"CR LF alone keeps lone CR and LF", "a\rb\nc\r\nd", "{CR}+{LF}", {"a\rb\nc", "d"}},
        {"LF alone keeps the CR", "a\r\nb", "{LF}", {"a\r", "b"}},
        {"CR alone", "a\rb\nc\r", "{CR}", {"a", "b\nc"}},
        {"LF CR alone", "a\n\rb\r\nc", "{LF}+{CR}", {"a", "b\r\nc"}},
        {"EOF alone is the whole file", "a\r\nb\nc", "{EOF}", {"a\r\nb\nc"}},
        {"unknown name counts as CR LF", "a\nb\r\nc", "whatever", {"a\nb", "c"}},
        {"two names", "a\rb\nc", "{CR},{LF}", {"a", "b", "c"}},
        {"zero-terminated strings", "ab\0c\r\nd\0e"s, "\0"s, {"ab", "c\r\nd", "e"}},
        {"zero byte is data in a mixed set", "a\0b\nc"s, "{LF},\0"s, {"a\0b"s, "c"}},
        {"Ctrl-Z at the end ends the file", "a\nb\x1a", "", {"a", "b"}},
        {"Ctrl-Z alone after the last line is no line", "a\n\x1a", "", {"a"}},
        {"Ctrl-Z at the end is data without the EOF mark kind", "a\n\x1a", "{LF}", {"a", "\x1a"}},
        {"Ctrl-Z inside a line is data",
         "a\x1a"
         "b\n",
         "",
         {"a\x1a"
          "b"}},
        {"no final terminator", "a\nb", "", {"a", "b"}},
        {"lone CR at the end", "a\r", "", {"a"}},
        {"empty file", "", "", {}},
        {"UTF-8 mark is skipped", "\xEF\xBB\xBFh\xC3\xA9\nx", "", {"h\xC3\xA9", "x"}},
        {"UTF-8 mark with ANSI asked for", "\xEF\xBB\xBFh\xC3\xA9", "", {"h\xC3\xA9"}, ftAsci},
        {"invalid UTF-8 becomes U+FFFD",
         "a\xFF"
         "b\xC3\nc\xE2\x82",
         "",
         {"a\xEF\xBF\xBD"
          "b\xEF\xBF\xBD",
          "c\xEF\xBF\xBD"},
         ftUTF8},
        {"UTF-16 LE", Utf16(u"h\u00e9\r\n\U0001F600z\r\n", false), "", {"h\xC3\xA9", "\xF0\x9F\x98\x80z"}},
        {"UTF-16 BE", Utf16(u"a\rb\nc", true), "", {"a", "b", "c"}},
        {"UTF-16 last character a lone LF", Utf16(u"a\nb\n", false), "", {"a", "b"}},
        {"UTF-16 CR LF alone keeps lone LF", Utf16(u"a\nb\r\nc", false), "{CR}+{LF}", {"a\nb", "c"}},
        {"UTF-16 characters 11 and 12 are data", Utf16(u"a\vb\fc", false), "", {"a\vb\fc"}},
        {"UTF-16 unpaired surrogates",
         Utf16(u"a\xD800"
               u"b\xDC00",
               false),
         "",
         {"a\xEF\xBF\xBD"
          "b\xEF\xBF\xBD"}},
        {"UTF-16 odd last byte", Utf16(u"ab", false) + "x", "", {"ab\xEF\xBF\xBD"}},
        {"UTF-16 asked for without a mark", Utf16(u"ab\ncd", false, false), "", {"ab", "cd"}, ftUTF16LSB},
        {"UTF-32 LE", "\xFF\xFE\0\0a\0\0\0\n\0\0\0\x00\xF6\x01\0"s, "", {"a", "\xF0\x9F\x98\x80"}},
        {"UTF-32 BE", "\0\0\xFE\xFF\0\0\0b\0\0\0\r\0\0\0\n\0\0\0c"s, "", {"b", "c"}},
    };
    // SCOPED_TRACE adds the case's name to any failure, since all cases share one test.
    for (const TLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinesOf(c.bytes, c.terminators, GetParam(), c.encoding), c.lines);
    }
}

// Buffers of 16 and 17 bytes force terminators and multi-byte units to straddle a refill; 17 is
// odd, so UTF-16 and UTF-32 units split across the boundary. 512 and 65536 take these small files
// in one fill.
INSTANTIATE_TEST_SUITE_P(BufferSizes, LineSplitting, ::testing::Values(16, 17, 512, 65536));

// Checks the encoding chosen and the start position past the mark; an asked-for ANSI encoding
// still skips a UTF-8 mark, and FF FE followed by two zero bytes is a UTF-32 LE mark, not UTF-16.
TEST(LineReader, EncodingAndStartAfterTheMark) {
    TTempDir dir;
    struct {
        std::string bytes;
        THpxFileEncoding asked, effective;
        std::int64_t start;
    } cases[] = {
        {"abc", ftAuto, ftAsci, 0},
        {"\xEF\xBB\xBF"
         "abc",
         ftAuto, ftUTF8, 3},
        {"\xEF\xBB\xBF"
         "abc",
         ftAsci, ftAsci, 3},
        {"\xFF\xFE"
         "a\0",
         ftAuto, ftUTF16LSB, 2},
        {"\xFE\xFF\0a", ftAuto, ftUTF16MSB, 2},
        {std::string("\xFF\xFE\0\0", 4), ftAuto, ftUTF32LSB, 4},
        {std::string("\0\0\xFE\xFF", 4), ftAuto, ftUTF32MSB, 4},
    };
    for (const auto& c : cases) {
        WriteBytes(dir.File("m.txt"), c.bytes);
        ThpxFileReader reader(dir.File("m.txt"), 512);
        reader.Encoding = c.asked;
        reader.StartReading();
        EXPECT_EQ(reader.FEncoding, c.effective);
        EXPECT_EQ(reader.GetPosition(), c.start);
    }
}

struct TFlags {
    bool header, footer, last;
    bool operator==(const TFlags&) const = default;
};

// Header and footer counts are set before StartReading; the flags read after each ReadWideLn refer
// to the line just returned.
std::vector<TFlags> FlagsOf(const std::string& bytes, std::int64_t header, std::int64_t footer,
                            std::int32_t bufferSize = 512) {
    TTempDir dir;
    WriteBytes(dir.File("f.txt"), bytes);
    ThpxFileReader reader(dir.File("f.txt"), bufferSize);
    reader.setHeaderLines(header);
    reader.setFooterLines(footer);
    reader.SetLineTerminator("");
    reader.StartReading();
    std::vector<TFlags> flags;
    while (!reader.EndOfText()) {
        reader.ReadWideLn();
        flags.push_back({reader.IsHeaderLine(), reader.IsFooterLine(), reader.IsLastLine()});
    }
    return flags;
}

TEST(LineReader, HeaderFooterAndLastLine) {
    const TFlags data{false, false, false}, last{false, false, true}, footerLast{false, true, true};
    EXPECT_EQ(FlagsOf("1\n2\n3\n", 0, 1), (std::vector<TFlags>{data, last, footerLast}));
    EXPECT_EQ(FlagsOf("1\n2\n3\n", 0, 0), (std::vector<TFlags>{data, data, last}));
    // A final terminator does not add an empty line: the flags match those without it.
    EXPECT_EQ(FlagsOf("1\n2\n3", 0, 0), (std::vector<TFlags>{data, data, last}));
    // The Ctrl-Z after the last LF is not a line, so "3" stays the footer.
    EXPECT_EQ(FlagsOf("1\n2\n3\n\x1a", 0, 1), (std::vector<TFlags>{data, last, footerLast}));
    const TFlags header{true, false, false};
    EXPECT_EQ(FlagsOf("1\n2\n3\n4", 2, 0), (std::vector<TFlags>{header, header, data, last}));
    // More footer (or header) lines than the file has: every line is one.
    EXPECT_EQ(FlagsOf("1\n2\n", 0, 5), (std::vector<TFlags>{footerLast, footerLast}));
    // Seven header lines asked on two: both lines are header lines, and the second is also the
    // last.
    EXPECT_EQ(FlagsOf("1\n2\n", 7, 0), (std::vector<TFlags>{{true, false, false}, {true, false, true}}));
}

// Even with three footer lines asked, an empty file reports both positions as 0 and is at its end
// right after StartReading.
TEST(LineReader, EmptyFileHasBothPositionsZeroAndEndsAtOnce) {
    TTempDir dir;
    WriteBytes(dir.File("e.txt"), "");
    ThpxFileReader reader(dir.File("e.txt"), 512);
    reader.setFooterLines(3);
    reader.StartReading();
    EXPECT_EQ(reader.FooterPosition(), 0);
    EXPECT_EQ(reader.LastLinePosition(), 0);
    EXPECT_TRUE(reader.Eof());
}

TEST(LineReader, FooterFoundBehindLinesLongerThanTheFirstWindow) {
    // Three 300 KiB lines after many short ones: the footer scan must widen its window
    // several times and still find the exact starts.
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "short line\r\n";
    const std::int64_t firstLong = static_cast<std::int64_t>(bytes.size());
    for (char c : {'x', 'y', 'z'}) bytes += std::string(300 * 1024, c) + "\r\n";
    TTempDir dir;
    WriteBytes(dir.File("long.txt"), bytes);
    ThpxFileReader reader(dir.File("long.txt"), 512);
    reader.setFooterLines(2);
    reader.StartReading();
    const std::int64_t lineBytes = 300 * 1024 + 2;
    EXPECT_EQ(reader.LastLinePosition(), firstLong);
    EXPECT_EQ(reader.FooterPosition(), firstLong + lineBytes);
}

// Positions here are byte offsets in UTF-16; with one header and one footer line, only "1" and "2"
// are data, and "2" is flagged last.
TEST(LineReader, Utf16FooterCountsWholeLines) {
    TTempDir dir;
    WriteBytes(dir.File("u.txt"), Utf16(u"h\r\n1\r\n2\r\nf\r\n", false));
    ThpxFileReader reader(dir.File("u.txt"), 512);
    reader.setHeaderLines(1);
    reader.setFooterLines(1);
    reader.SetLineTerminator("{CR}+{LF}");
    reader.StartReading();
    std::vector<std::string> data;
    std::vector<bool> lastFlags;
    while (!reader.Eof()) {
        const std::string line = reader.ReadWideLn();
        if (!reader.IsHeaderLine() && !reader.IsFooterLine()) {
            data.push_back(line);
            lastFlags.push_back(reader.IsLastLine());
        }
    }
    EXPECT_EQ(data, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(lastFlags, (std::vector<bool>{false, true}));
}

TEST(LineReader, FiveMebibyteLineAndTheLineLimit) {
    TTempDir dir;
    const std::string big(5 * 1024 * 1024, 'q');
    WriteBytes(dir.File("big.txt"), "a\n" + big + "\nb");
    {
        ThpxFileReader reader(dir.File("big.txt"), 512);
        reader.StartReading();
        EXPECT_EQ(ReadAll(reader), (std::vector<std::string>{"a", big, "b"}));
    }
    ThpxFileReader reader(dir.File("big.txt"), 512);
    reader.setMaxLineLength(1024 * 1024);
    reader.StartReading();
    EXPECT_EQ(reader.ReadLn(), "a");
    try {
        reader.ReadLn();
        FAIL() << "a line over the limit must raise";
    } catch (const EReader& e) {
        EXPECT_NE(std::string(e.what()).find("Line 2 of " + dir.File("big.txt") + " is longer than 1048576 bytes"),
                  std::string::npos)
            << e.what();
    }
}

// Sparse file: 5 GiB minus 64 zero bytes, then the text. The LF at tail ends the zero line, alpha
// starts at tail+1, beta at tail+7 (1 + 6) and gamma at tail+12 (7 + 5). With one footer line,
// gamma is the footer and beta the last data line; SetPosition skips the zero line.
TEST(LineReader, PositionsBeyondFourGibibytes) {
    // A sparse file of 5 GiB whose last lines lie past the 32-bit range.
    TTempDir dir;
    const std::string path = dir.File("huge.txt");
    const std::int64_t tail = (std::int64_t{5} << 30) - 64;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string lines = "\nalpha\nbeta\ngamma\n";
        ASSERT_EQ(::pwrite(fd, lines.data(), lines.size(), tail), static_cast<ssize_t>(lines.size()));
        ::close(fd);
    }
    ThpxFileReader reader(path, 512);
    reader.setFooterLines(1);
    reader.StartReading();
    EXPECT_EQ(reader.FooterPosition(), tail + 12);
    EXPECT_EQ(reader.LastLinePosition(), tail + 7);
    reader.SetPosition(tail + 1);
    EXPECT_EQ(reader.ReadLn(), "alpha");
    EXPECT_EQ(reader.ReadLn(), "beta");
    EXPECT_TRUE(reader.IsLastLine());
    EXPECT_FALSE(reader.IsFooterLine());
    EXPECT_EQ(reader.ReadLn(), "gamma");
    EXPECT_TRUE(reader.IsFooterLine());
    // After the footer line the position is the file size, so nothing remains to read.
    EXPECT_EQ(reader.GetPosition(), reader.GetSize());
}

// 100 bytes cycling A to Z through a 16-byte buffer. From position 20, the first Z is at 25, so
// Locate returns 5 and leaves the position at 20; with 3 as its last argument it returns -1.
// Skip(30) then moves to 50.
TEST(ByteReaders, BufferedOperationsAcrossRefills) {
    TTempDir dir;
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('A' + i % 26);
    WriteBytes(dir.File("b.bin"), bytes);
    TBufferedFileReader reader(dir.File("b.bin"), 16);
    EXPECT_EQ(reader.GetSize(), 100);
    EXPECT_EQ(reader.ReadStr(20), bytes.substr(0, 20));
    EXPECT_EQ(reader.PeekByte(), static_cast<std::uint8_t>(bytes[20]));
    TByteSet set;
    set.set('Z');
    EXPECT_EQ(reader.Locate(set, false, -1), 25 - 20);
    EXPECT_EQ(reader.Locate(set, false, 3), -1);
    EXPECT_EQ(reader.GetPosition(), 20);
    reader.Skip(30);
    EXPECT_EQ(reader.ReadByte(), static_cast<std::uint8_t>(bytes[50]));
    reader.SetPosition(10);
    std::string rest(90, '\0');
    reader.ReadBuffer(rest.data(), 90);
    EXPECT_EQ(rest, bytes.substr(10));
    EXPECT_TRUE(reader.Eof());
    // At the end, reading a byte, skipping backwards and a 6-byte read from 95, where 5 bytes
    // remain, each throw EReader.
    EXPECT_THROW(reader.ReadByte(), EReader);
    EXPECT_THROW(reader.Skip(-1), EReader);
    reader.SetPosition(95);
    char five[6];
    EXPECT_THROW(reader.ReadBuffer(five, 6), EReader);
}

// The open error gives the path and the system's reason; opening a directory throws too.
TEST(ByteReaders, OpenAndReadFailuresAreExceptionsWithTheReason) {
    TTempDir dir;
    try {
        TFileReader reader(dir.File("missing.txt"), frahSequentialAccess);
        FAIL();
    } catch (const EFileReader& e) {
        EXPECT_EQ(std::string(e.what()), "File open error: " + dir.File("missing.txt") + ": No such file or directory");
    }
    EXPECT_THROW(TFileReader(dir.Path(), frahNone), EFileReader);
    // A descriptor the system refuses to read from: a failed read is an error, not an end.
    WriteBytes(dir.File("w.txt"), "data");
    const int fd = ::open(dir.File("w.txt").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    TBufferedReader reader(new TFileReader(fd, true), 512, true);
    // On a write-only descriptor the first read fails, and Eof raises EFileReader instead of
    // reporting the end of the file.
    EXPECT_THROW(reader.Eof(), EFileReader);
}

// Offsets in /proc/self/mem are virtual addresses. The text ends at the edge of a mapped page,
// with the next page unmapped, so "three" has no terminator before the gap. Finding its end needs
// a read there, which fails, but the two complete lines come back first.
TEST(ByteReaders, DataThatBecomesUnreadableMidReadRaisesAfterTheGoodLines) {
    // The process's own memory read as a file: text on one page, then a page that is no
    // longer mapped, where the system's read fails with an I/O error.
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* base =
        static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ::munmap(base + page, page);
    const std::string text = "one\ntwo\nthree";
    std::memcpy(base + page - text.size(), text.data(), text.size());
    const int fd = ::open("/proc/self/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    TBufferedReader reader(new TFileReader(fd, true), 16, true);
    // The position is the text's own address, since file offsets in /proc/self/mem are addresses.
    reader.SetPosition(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(base + page - text.size())));
    const TReaderEOLTypes set = TReaderEOLTypes::Default();
    EXPECT_EQ(reader.ExtractLine(-1, set), "one");
    EXPECT_EQ(reader.ExtractLine(-1, set), "two");
    try {
        reader.ExtractLine(-1, set);
        FAIL() << "reading into the unmapped page must fail";
    } catch (const EFileReader& e) {
        EXPECT_NE(std::string(e.what()).find("File read error: "), std::string::npos) << e.what();
    }
    ::munmap(base, page);
}

}  // namespace
}  // namespace quillon

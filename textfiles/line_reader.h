// The line reader of text sources: byte-order marks, configurable line terminators,
// header and footer lines, and lines of UTF-8, 8-bit, UTF-16 or UTF-32 text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "model/connection.h"
#include "textfiles/buffered_reader.h"
#include "util/single_byte_code_page.h"

namespace quillon {

class ThpxFileReader : public TBufferedFileReader {
public:
    ThpxFileReader(const std::string& fileName, std::int32_t bufferSize);

    std::int64_t HeaderLines() const { return FHeaderLines; }
    void setHeaderLines(std::int64_t value) { FHeaderLines = value; }
    std::int64_t FooterLines() const { return FFooterLines; }
    void setFooterLines(std::int64_t value) { FFooterLines = value; }
    // The 1-based number of the line read last; 0 before the first.
    std::int64_t CurrentLine() const { return FCurrentLine; }
    TReaderEOLTypes LineTerminator() const { return FLineTerminator; }
    std::int64_t FooterPosition() const { return FFooterPosition; }
    std::int64_t LastLinePosition() const { return FLastLinePosition; }
    // Longest line accepted (bytes of UTF-8 for decoded lines); a longer one raises EReader.
    std::size_t MaxLineLength() const { return FMaxLineBytes; }
    void setMaxLineLength(std::size_t bytes) { FMaxLineBytes = bytes; }

    // Accepted terminators from a comma-separated list of names ("{CR}+{LF}", "{LF}", ...);
    // an empty list gives the default set, and the end of the file always ends a line.
    void SetLineTerminator(const std::string& value);
    // Detects the byte-order mark, settles FEncoding, finds where the footer and the last
    // data line begin and positions after the mark.
    void StartReading();

    // True when no line is left: at the end of the file, or before a Ctrl-Z that is the
    // last byte of the file when eolEOFAtEOF is accepted (the DOS end-of-file mark, which
    // ends the text and is no line of its own).
    bool EndOfText();

    // One line as raw bytes.
    void ReadLn(std::string& line);
    std::string ReadLn();
    // One line as UTF-8, decoded by FEncoding. With ftAuto and no byte-order mark the
    // file is read as UTF-8 until a line is not, and from then on as Windows-1252.
    // Anything that cannot be decoded becomes U+FFFD; either way the reader keeps a
    // notice for the caller (TakeNotice), so no character is replaced unseen.
    void ReadWideLn(std::string& line);
    std::string ReadWideLn();
    // One 16-bit character in the byte order of FEncoding; EReader "Read error" when
    // fewer than two bytes are left.
    char16_t ReadChar();

    // Asked right after a line was read.
    bool IsHeaderLine() const { return FCurrentLine <= FHeaderLines; }
    bool IsFooterLine() const { return FFooterLines > 0 && FPos > FFooterPosition; }
    bool IsLastLine() const { return FPos > FLastLinePosition; }

    // The encoding in effect after StartReading, and the one the caller asks for
    // (ftAuto: as the byte-order mark says).
    THpxFileEncoding FEncoding = ftAuto;
    THpxFileEncoding Encoding = ftAuto;
    // The iconv name of the code page of Encoding = ftCodePage.
    std::string CodePage;

    // What the reader had to do to the text that the user should know (a file read as
    // Windows-1252, bytes replaced by U+FFFD), once per kind and file; empty when nothing.
    bool HasNotice() const { return !FNotice.empty(); }
    std::string TakeNotice() { return std::exchange(FNotice, std::string()); }

private:
    void DecodeByteLine(std::string& line);
    void Notice(bool& given, std::string text);
    // The start of the lines-th line from the end, found over growing windows at the end
    // of the file; 0 when the file has no more than that many lines.
    std::int64_t FindFooterPosition(std::int64_t lines);
    std::int64_t CountLinesFrom(std::int64_t start, std::int64_t stopAfter);
    void SkipLine();
    unsigned UnitWidth() const;
    char32_t UnitAt(const std::uint8_t* p) const;
    bool TestUnitTerminator(char32_t first);
    template <class Emit>
    void ScanUnitLine(Emit&& emit);
    [[noreturn]] void ThrowLineTooLong() const;

    std::int64_t FFooterLines = 0;
    TReaderEOLTypes FLineTerminator = TReaderEOLTypes::Default();
    TStopBytes FStopBytes = StopBytesOf(TReaderEOLTypes::Default());
    std::int64_t FCurrentLine = 0;
    std::int64_t FHeaderLines = 0;
    std::int64_t FFooterPosition = 0;
    std::int64_t FLastLinePosition = 0;
    // Where the text begins: after the byte-order mark.
    std::int64_t FDataStart = 0;
    std::size_t FMaxLineBytes = kMaxLineBytes;
    std::string FScratch;
    std::string FRawLine;
    // The 8-bit code page lines are decoded from (null: UTF-8), and the one owned for a
    // code page by name.
    const TSingleByteCodePage* FCodePage = nullptr;
    std::unique_ptr<TSingleByteCodePage> FNamedCodePage;
    // ftAuto without a mark: the encoding is still being found out.
    bool FDetecting = false;
    // A line before held characters outside ASCII as UTF-8.
    bool FSawUtf8 = false;
    std::string FNotice;
    bool FNoticedSwitch = false;
    bool FNoticedReplaced = false;
    bool FUnitsReplaced = false;
};

}  // namespace quillon

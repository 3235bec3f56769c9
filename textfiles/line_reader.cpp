// Line reading for text sources. Byte encodings are cut at stop bytes found by scanning
// the buffer; UTF-16 and UTF-32 are cut in whole characters and decoded to UTF-8 in
// the same pass, so a line is copied once on its way out.
#include "textfiles/line_reader.h"

#include "util/setting_words.h"
#include "util/text_split.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {
constexpr char32_t CR = 13;
constexpr char32_t LF = 10;
constexpr std::int64_t kFooterWindow = 65536;
}  // namespace

ThpxFileReader::ThpxFileReader(const std::string& fileName, std::int32_t bufferSize)
    : TBufferedFileReader(fileName, bufferSize) {}

void ThpxFileReader::SetLineTerminator(const std::string& value) {
    TReaderEOLTypes set;
    for (const std::string& piece : SplitString(value, ",")) set.Add(DecodeLineTerminator(piece));
    if (set.Empty())
        set = TReaderEOLTypes::Default();
    else
        set.Add(eolEOF);
    FLineTerminator = set;
    FStopBytes = StopBytesOf(set);
}

unsigned ThpxFileReader::UnitWidth() const {
    switch (FEncoding) {
        case ftUTF16LSB:
        case ftUTF16MSB:
            return 2;
        case ftUTF32LSB:
        case ftUTF32MSB:
            return 4;
        default:
            return 1;
    }
}

char32_t ThpxFileReader::UnitAt(const std::uint8_t* p) const {
    switch (FEncoding) {
        case ftUTF16LSB:
            return static_cast<char32_t>(p[0] | (p[1] << 8));
        case ftUTF16MSB:
            return static_cast<char32_t>((p[0] << 8) | p[1]);
        case ftUTF32LSB:
            return static_cast<char32_t>(p[0]) | (static_cast<char32_t>(p[1]) << 8) |
                   (static_cast<char32_t>(p[2]) << 16) | (static_cast<char32_t>(p[3]) << 24);
        case ftUTF32MSB:
            return (static_cast<char32_t>(p[0]) << 24) | (static_cast<char32_t>(p[1]) << 16) |
                   (static_cast<char32_t>(p[2]) << 8) | static_cast<char32_t>(p[3]);
        default:
            return p[0];
    }
}

void ThpxFileReader::StartReading() {
    SetPosition(0);
    std::uint8_t mark[6] = {};
    const std::int64_t got = Read(mark, sizeof mark);
    FEncoding = ftAsci;
    FDataStart = 0;
    if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) FEncoding = ftUTF16LSB, FDataStart = 2;
    if (got >= 2 && mark[0] == 0xFE && mark[1] == 0xFF) FEncoding = ftUTF16MSB, FDataStart = 2;
    if (got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) FEncoding = ftUTF8, FDataStart = 3;
    if (got >= 4 && mark[0] == 0xFF && mark[1] == 0xFE && mark[2] == 0 && mark[3] == 0)
        FEncoding = ftUTF32LSB, FDataStart = 4;
    if (got >= 4 && mark[0] == 0 && mark[1] == 0 && mark[2] == 0xFE && mark[3] == 0xFF)
        FEncoding = ftUTF32MSB, FDataStart = 4;
    if (Encoding != ftAuto) FEncoding = Encoding;
    // 8-bit text: a code page named, or UTF-8 while it is found to be UTF-8.
    FDetecting = Encoding == ftAuto && FEncoding == ftAsci;
    FSawUtf8 = false;
    FNoticedSwitch = FNoticedReplaced = false;
    FNotice.clear();
    FCodePage = nullptr;
    if (FEncoding == ftLatin1) {
        FCodePage = &TSingleByteCodePage::Latin1();
    } else if (FEncoding == ftWindows1252) {
        FCodePage = &TSingleByteCodePage::Windows1252();
    } else if (FEncoding == ftCodePage) {
        std::string error;
        FNamedCodePage = TSingleByteCodePage::FromName(CodePage, error);
        if (!FNamedCodePage) throw EReader(error);
        FCodePage = FNamedCodePage.get();
    }
    // The footer scan cuts lines the way reading will, so it needs the encoding first.
    FLastLinePosition = FindFooterPosition(FFooterLines + 1);
    FFooterPosition = FFooterLines < 1 ? GetSize() : FindFooterPosition(FFooterLines);
    SetPosition(FDataStart);
}

bool ThpxFileReader::EndOfText() {
    if (Eof()) return true;
    return UnitWidth() == 1 && FLineTerminator.Has(eolEOFAtEOF) && !Fill(2) && Available() == 1 && *Current() == 26;
}

void ThpxFileReader::SkipLine() {
    if (UnitWidth() == 1)
        ScanLine(-1, FLineTerminator, FStopBytes, [](const std::uint8_t*, std::size_t) {});
    else
        ScanUnitLine([](char32_t) {});
}

// Lines ending from start to the end of the file, or stopAfter + 1 when that comes first
// (stopAfter >= 0), which leaves the position at the end of line number stopAfter.
std::int64_t ThpxFileReader::CountLinesFrom(std::int64_t start, std::int64_t stopAfter) {
    SetPosition(start);
    std::int64_t count = 0;
    while (!EndOfText()) {
        try {
            SkipLine();
        } catch (const EReader&) {
            break;
        }
        ++count;
        if (stopAfter >= 0 && count > stopAfter) break;
    }
    return count;
}

std::int64_t ThpxFileReader::FindFooterPosition(std::int64_t lines) {
    const std::int64_t size = GetSize();
    const unsigned width = UnitWidth();
    // Multi-byte encodings are scanned in whole characters from after the mark.
    const std::int64_t base = width > 1 ? FDataStart : 0;
    // Windows double in size, so a file of a few long lines costs a bounded number of
    // passes over its tail rather than one per 64 KiB of it.
    for (std::int64_t window = kFooterWindow;; window *= 2) {
        std::int64_t start = size - window;
        if (start < base) start = base;
        start = base + (start - base) / width * width;
        const std::int64_t count = CountLinesFrom(start, -1);
        if (count > lines) {
            CountLinesFrom(start, count - 1 - lines);
            return FPos;
        }
        if (start == base) return 0;
    }
}

void ThpxFileReader::ThrowLineTooLong() const {
    throw EReader("Line " + std::to_string(FCurrentLine + 1) + " of " + FileName() + " is longer than " +
                  std::to_string(FMaxLineBytes) + " bytes");
}

void ThpxFileReader::ReadLn(std::string& line) {
    line.clear();
    ScanLine(-1, FLineTerminator, FStopBytes, [this, &line](const std::uint8_t* p, std::size_t n) {
        if (line.size() + n > FMaxLineBytes) ThrowLineTooLong();
        line.append(reinterpret_cast<const char*>(p), n);
    });
    ++FCurrentLine;
}

std::string ThpxFileReader::ReadLn() {
    std::string line;
    ReadLn(line);
    return line;
}

bool ThpxFileReader::TestUnitTerminator(char32_t u1) {
    const std::size_t w = UnitWidth();
    const TReaderEOLTypes eol = FLineTerminator;
    const bool more = Fill(2 * w);
    const char32_t u2 = more ? UnitAt(Current() + w) : 0;
    // The terminator is kept as its characters (CR and LF are ASCII in every encoding).
    auto one = [this, u1, w] { return TakeTerminator(1, static_cast<std::uint8_t>(u1), 0, w), true; };
    if (u1 == LF && eol.Has(eolLF) && !eol.Has(eolLFCR)) return one();
    if (u1 == CR && eol.Has(eolCR) && !eol.Has(eolCRLF)) return one();
    if (!((u1 == LF && eol.Has(eolLFCR)) || (u1 == CR && eol.Has(eolCRLF)))) return false;
    if (!more) {
        if ((u1 == LF && eol.Has(eolLF)) || (u1 == CR && eol.Has(eolCR))) return one();
        return false;
    }
    if ((u1 == CR && u2 == LF && eol.Has(eolCRLF)) || (u1 == LF && u2 == CR && eol.Has(eolLFCR)))
        return TakeTerminator(2, static_cast<std::uint8_t>(u1), static_cast<std::uint8_t>(u2), 2 * w), true;
    if ((u1 == CR && eol.Has(eolCR)) || (u1 == LF && eol.Has(eolLF))) return one();
    return false;
}

// Passes the code points of one line to emit. Unpaired surrogates, values above
// U+10FFFF and a trailing partial character each become U+FFFD (FUnitsReplaced is then
// set).
template <class Emit>
void ThpxFileReader::ScanUnitLine(Emit&& emit) {
    FLastTerminatorLength = 0;
    FUnitsReplaced = false;
    const unsigned w = UnitWidth();
    char32_t high = 0;
    auto bad = [&] {
        FUnitsReplaced = true;
        emit(kReplacementCharacter);
    };
    auto put = [&](char32_t u) {
        if (w == 2 && u >= 0xD800 && u <= 0xDFFF) {
            if (u <= 0xDBFF) {
                if (high != 0) bad();
                high = u;
            } else if (high != 0) {
                emit(0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
                high = 0;
            } else {
                bad();
            }
            return;
        }
        if (high != 0) {
            bad();
            high = 0;
        }
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            bad();
        else
            emit(u);
    };
    for (;;) {
        if (Available() < w && !Fill(w)) {
            if (Available() > 0) {
                Advance(Available());
                if (high != 0) {
                    bad();
                    high = 0;
                }
                bad();
            }
            break;
        }
        const std::uint8_t* p = Current();
        const std::size_t n = Available() / w;
        std::size_t i = 0;
        for (; i < n; ++i) {
            const char32_t u = UnitAt(p + i * w);
            if (u - 10u <= 3u) break;
            put(u);
        }
        Advance(i * w);
        if (i == n) continue;
        const char32_t u1 = UnitAt(Current());
        if (TestUnitTerminator(u1)) break;
        Advance(w);
        put(u1);
    }
    if (high != 0) bad();
}

void ThpxFileReader::Notice(bool& given, std::string text) {
    if (given) return;
    given = true;
    if (!FNotice.empty()) FNotice += "; ";
    FNotice += text;
}

void ThpxFileReader::DecodeByteLine(std::string& line) {
    if (FCodePage != nullptr) {
        ReadLn(FRawLine);
        line.clear();
        if (FCodePage->Decode(FRawLine, line) > 0)
            Notice(FNoticedReplaced, "Line " + std::to_string(FCurrentLine) + " of " + FileName() +
                                         " holds bytes that code page " + FCodePage->Name() +
                                         " does not define; each became U+FFFD");
        return;
    }
    ReadLn(line);
    // While only ASCII has been seen, an ASCII line settles nothing.
    if (FDetecting && !FSawUtf8 && IsAscii(line)) return;
    if (IsValidUtf8(line)) {
        FSawUtf8 = true;
        return;
    }
    if (!FDetecting) {
        RepairUtf8(line, 0, FScratch);
        Notice(FNoticedReplaced, "Line " + std::to_string(FCurrentLine) + " of " + FileName() +
                                     " is not valid UTF-8; each invalid byte sequence became U+FFFD");
        return;
    }
    // Not UTF-8: the 8-bit text of the machines most such files come from.
    FRawLine.swap(line);
    line.clear();
    TSingleByteCodePage::Windows1252().Decode(FRawLine, line);
    if (!FSawUtf8) {
        // Every line before was ASCII, the same in either reading: the whole file is
        // Windows-1252.
        FCodePage = &TSingleByteCodePage::Windows1252();
        Notice(FNoticedSwitch, "File " + FileName() + " is not valid UTF-8 (line " + std::to_string(FCurrentLine) +
                                   "); it is read as Windows-1252");
    } else {
        Notice(FNoticedSwitch, "Line " + std::to_string(FCurrentLine) + " of " + FileName() +
                                   " is not valid UTF-8 although lines before it are; lines that are not are read "
                                   "as Windows-1252");
    }
}

void ThpxFileReader::ReadWideLn(std::string& line) {
    if (UnitWidth() == 1) {
        DecodeByteLine(line);
        return;
    }
    line.clear();
    ScanUnitLine([this, &line](char32_t code) {
        if (line.size() >= FMaxLineBytes) ThrowLineTooLong();
        if (code < 0x80)
            line.push_back(static_cast<char>(code));
        else
            AppendUtf8(line, code);
    });
    ++FCurrentLine;
    if (FUnitsReplaced)
        Notice(FNoticedReplaced, "Line " + std::to_string(FCurrentLine) + " of " + FileName() +
                                     " holds characters that are not well formed; each became U+FFFD");
}

std::string ThpxFileReader::ReadWideLn() {
    std::string line;
    ReadWideLn(line);
    return line;
}

char16_t ThpxFileReader::ReadChar() {
    if (!Fill(2)) throw EReader("Read error");
    const std::uint8_t* p = Current();
    const char16_t c =
        FEncoding == ftUTF16MSB ? static_cast<char16_t>((p[0] << 8) | p[1]) : static_cast<char16_t>(p[0] | (p[1] << 8));
    Advance(2);
    return c;
}

}  // namespace quillon

// Buffered writing of the export file.
#include "app/export_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/quoted_value.h"
#include "util/utf8_tools.h"
#include "util/write_all.h"

namespace quillon {

namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

// The output as a message names it.
std::string Shown(const std::string& fileName) {
    return fileName == "-" ? std::string("standard output") : "file \"" + fileName + "\"";
}

// Whether a word holds a double quote or a byte >= 0x80 (the sign bit of each byte is
// set for those).
inline bool HasSpecialByte(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t q = word ^ (ones * '"');  // a zero byte where a quote was
    return ((((q - ones) & ~q) | word) & highs) != 0;
}

inline std::uint64_t LoadWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Length of the leading run of bytes that go out unchanged: ASCII other than the double
// quote. Sixteen (or eight) bytes at a time, the last block overlapping the one before so
// that no byte past the value is read and a short value takes no loop; the exact byte is
// found one by one once a block holds one.
[[gnu::always_inline]] inline std::size_t PlainAsciiPrefix(const char* p, std::size_t size) {
    std::size_t i = 0;
    if (size >= 8) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        // the sign bit of each byte: set for a quote (0xFF from the compare) or a byte >= 0x80
        auto special = [&](const char* at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), v));
        };
        for (; i + 16 <= size; i += 16) {
            const int mask = special(p + i);
            if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
        if (i == size || (size >= 16 && special(p + size - 16) == 0)) return size;
#endif
        for (; i + 8 <= size; i += 8)
            if (HasSpecialByte(LoadWord(p + i))) break;
        if (i == size || (i + 8 > size && !HasSpecialByte(LoadWord(p + size - 8)))) return size;
    } else if (size >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, sizeof head);
        std::memcpy(&tail, p + size - 4, sizeof tail);
        if (!HasSpecialByte(head | (std::uint64_t{tail} << 32))) return size;
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '"' || c >= 0x80) break;
    }
    return i;
}

}  // namespace

int TRecordWriter::OpenForWriting(const std::string& fileName) {
    if (fileName == "-") return STDOUT_FILENO;
    int fd;
    do {
        fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw std::runtime_error("Cannot create file \"" + fileName + "\". " + SystemReason(errno));
    return fd;
}

TRecordWriter::TRecordWriter(int fd, bool ownsFd, const std::string& fileName, TOutputEncoding encoding,
                             TWholeLines wholeLines, TCompression compression, int level)
    : FFileName(fileName),
      FEncoding(encoding),
      FFd(fd),
      FOwnsFd(ownsFd && fd != STDOUT_FILENO),
      FBuffer(std::make_unique<char[]>(kBufferSize + kCopySlack)) {
    try {
        FSink = MakeByteSink(fd, fileName, compression, level, wholeLines);
    } catch (...) {
        if (FOwnsFd) ::close(fd);
        throw;
    }
}

TRecordWriter::~TRecordWriter() {
    if (FFd < 0) return;
    try {
        Flush();
        FSink->Finish();
    } catch (...) {
        // The owner has already seen (or is reporting) a failure; nothing more to tell.
    }
    if (FOwnsFd) ::close(FFd);
}

void TRecordWriter::DescribeColumns(const TODBCFieldDescs&) {}

std::uint64_t TRecordWriter::RecordsInFile() const {
    const std::uint64_t lines = FSink->LinesInFile();
    return FNamesWritten && lines > 0 ? lines - 1 : lines;
}

void TRecordWriter::PutByteOrderMark() {
    std::memcpy(FBuffer.get() + FUsed, "\xEF\xBB\xBF", 3);
    FUsed += 3;
}

void TRecordWriter::PutLine(std::string_view line) {
    // Whole lines only: the file always ends at a line end, whatever stops the program.
    if (FUsed + line.size() > kBufferSize) Flush();
    ++FLinesWritten;
    if (line.size() > kBufferSize) {
        FSink->Write(line.data(), line.size(), 1);
        if (FOnWritten != nullptr) FOnWritten(RecordsInFile());
    } else {
        std::memcpy(FBuffer.get() + FUsed, line.data(), line.size());
        FUsed += line.size();
        ++FLinesBuffered;
    }
}

std::string_view TRecordWriter::Encoded(std::string_view value) {
    if (FEncoding == TOutputEncoding::Utf8) {
        if (IsValidUtf8(value)) return value;
        FRepaired.assign(value);
        RepairUtf8(FRepaired, 0, FScratch);
        ++FValuesWithInvalidUtf8;
        return FRepaired;
    }
    const std::size_t plain = PlainAsciiPrefix(value.data(), value.size());
    if (plain == value.size()) return value;
    // PlainAsciiPrefix stops at quotes too: those stay.
    FRepaired.assign(value.substr(0, plain));
    bool replaced = false;
    for (std::size_t i = plain; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x80) {
            FRepaired += static_cast<char>(c);
            ++i;
            continue;
        }
        // One "?" per character; a byte that starts no valid character counts as one.
        FRepaired += '?';
        replaced = true;
        const std::size_t len = Utf8SequenceLength(value.substr(i));
        i += len == 0 ? 1 : len;
    }
    if (replaced) ++FValuesWithReplacements;
    return FRepaired;
}

TExportWriter::TExportWriter(const std::string& fileName, TOutputEncoding encoding)
    : TRecordWriter(OpenForWriting(fileName), true, fileName, encoding, CsvWholeLines),
      FGrowth(encoding == TOutputEncoding::Utf8 ? 3 : 2) {}

TExportWriter::TExportWriter(int fd, const std::string& fileName, TOutputEncoding encoding, TCompression compression,
                             int level)
    : TRecordWriter(fd, false, fileName, encoding, CsvWholeLines, compression, level),
      FGrowth(encoding == TOutputEncoding::Utf8 ? 3 : 2) {}

void TExportWriter::WriteValues(const TTrValues& values) {
    WriteLine<false>(values);
}

void TExportWriter::WriteFieldNames(const TTrValues& values) {
    if (FLinesWritten == 0) FNamesWritten = true;
    WriteLine<true>(values);
}

template <bool Names>
void TExportWriter::WriteLine(const TTrValues& values) {
    // The most room the line can take: every byte grown (a doubled quote, a U+FFFD), two
    // quotes and a comma per value, CR LF.
    std::size_t bound = 2;
    for (const TTrValue& value : values) bound += FGrowth * (Names ? value.FieldName : value.StrValue).size() + 3;
    if (bound > kBufferSize) {
        WriteLongLine<Names>(values);
        return;
    }
    // Whole lines only: the file always ends at a line end, whatever stops the program.
    if (FUsed + bound > kBufferSize) Flush();
    char* const start = FBuffer.get() + FUsed;
    char* out = start;
    bool first = true;
    for (const TTrValue& value : values) {
        if (!first) *out++ = ',';
        first = false;
        if (!Names && value.ValueIsNull) {
            // A NULL has no text, whatever the source keeps beside it (a JSON null's "null").
            if (!FNullsUnquoted) {
                *out++ = '"';
                *out++ = '"';
            }
            continue;
        }
        *out++ = '"';
        // The common case inline: the value needs no care and is copied as it is. A short
        // one goes as one 16-byte move, without a call, when its string's storage holds
        // 16 bytes (capacity and terminator; always so for a string whose inner buffer
        // takes 15); the buffer keeps kCopySlack bytes after its end for what the move
        // writes past the value.
        const std::string& text = Names ? value.FieldName : value.StrValue;
        const std::size_t plain = PlainAsciiPrefix(text.data(), text.size());
        if (text.size() < kCopySlack && text.capacity() >= kCopySlack - 1)
            std::memcpy(out, text.data(), kCopySlack);
        else
            std::memcpy(out, text.data(), text.size());
        out = plain == text.size() ? out + text.size() : PutValue(out, text, plain);
        *out++ = '"';
    }
    *out++ = '\r';
    *out++ = '\n';
    FUsed += static_cast<std::size_t>(out - start);
    ++FLinesWritten;
    ++FLinesBuffered;
}

// The rest of a value copied to `out` whose first `plain` bytes need no care. The
// callers look for what needs care (a quote, a byte >= 0x80) in the value itself, not in
// the copy just stored: a load that spans fresh stores of other sizes waits for them.
char* TExportWriter::PutValue(char* out, std::string_view value, std::size_t plain) {
    if (FEncoding == TOutputEncoding::Utf8 && IsValidUtf8(value.substr(plain))) {
        // Well-formed text stays as it is: only quotes need care.
        const void* found = std::memchr(value.data() + plain, '"', value.size() - plain);
        if (found == nullptr) return out + value.size();
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - value.data());
        return PutSpecial(out + quote, value.substr(quote));
    }
    return PutSpecial(out + plain, value.substr(plain));
}

char* TExportWriter::PutSpecial(char* out, std::string_view value) {
    const bool ascii = FEncoding == TOutputEncoding::Ascii;
    bool replaced = false;
    std::size_t i = 0;
    while (i < value.size()) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '"') {
            *out++ = '"';
            *out++ = '"';
            ++i;
        } else if (c < 0x80) {
            *out++ = static_cast<char>(c);
            ++i;
        } else {
            std::size_t next = i;
            const bool valid = SkipUtf8Sequence(value, next);
            if (ascii) {
                // One "?" per character; a byte that starts no valid character counts as one.
                *out++ = '?';
                replaced = true;
                if (!valid) next = i + 1;
            } else if (valid) {
                std::memcpy(out, value.data() + i, next - i);
                out += next - i;
            } else {
                out = PutUtf8(out, kReplacementCharacter);
                replaced = true;
            }
            i = next;
        }
    }
    if (replaced) ++(ascii ? FValuesWithReplacements : FValuesWithInvalidUtf8);
    return out;
}

// A line that may not fit the buffer: built apart, then written.
template <bool Names>
void TExportWriter::WriteLongLine(const TTrValues& values) {
    FLine.clear();
    bool first = true;
    for (const TTrValue& value : values) {
        if (!first) FLine += ',';
        first = false;
        if (!Names && value.ValueIsNull) {
            if (!FNullsUnquoted) FLine += "\"\"";
            continue;
        }
        AppendValue(Names ? value.FieldName : value.StrValue);
    }
    FLine += "\r\n";

    PutLine(FLine);
}

void TExportWriter::AppendValue(std::string_view value) {
    FLine += '"';
    if (FEncoding == TOutputEncoding::Ascii) {
        AppendAscii(value);
    } else {
        // UTF-8: well-formed text goes out byte for byte, only quotes are doubled.
        if (!IsValidUtf8(value)) {
            FRepaired.assign(value);
            std::string scratch;
            RepairUtf8(FRepaired, 0, scratch);
            value = FRepaired;
            ++FValuesWithInvalidUtf8;
        }
        PutQuotedValue(value, "\"", [this](std::string_view piece) { FLine.append(piece); });
    }
    FLine += '"';
}

void TExportWriter::AppendAscii(std::string_view value) {
    bool replaced = false;
    const char* p = value.data();
    std::size_t left = value.size();
    for (;;) {
        const std::size_t plain = PlainAsciiPrefix(p, left);
        FLine.append(p, plain);
        if (plain == left) break;
        p += plain;
        left -= plain;
        if (*p == '"') {
            FLine.append("\"\"", 2);
            ++p;
            --left;
        } else {
            FLine += '?';
            replaced = true;
            // One "?" per character; a byte that starts no valid character counts as one.
            const std::size_t len = Utf8SequenceLength(std::string_view(p, left));
            const std::size_t step = len == 0 ? 1 : len;
            p += step;
            left -= step;
        }
    }
    if (replaced) ++FValuesWithReplacements;
}

void TRecordWriter::Flush() {
    if (FUsed == 0) return;
    const std::size_t used = FUsed;
    const std::uint64_t lines = FLinesBuffered;
    FUsed = 0;
    FLinesBuffered = 0;
    FSink->Write(FBuffer.get(), used, lines);
    if (FOnWritten != nullptr) FOnWritten(RecordsInFile());
}

void TRecordWriter::Close() {
    if (FFd < 0) return;
    const int fd = FFd;
    FFd = -1;
    try {
        Flush();
        FSink->Finish();
    } catch (...) {
        if (FOwnsFd) ::close(fd);
        throw;
    }
    if (!FOwnsFd) return;
    if (::close(fd) != 0 && errno != EINTR) {
        throw std::runtime_error("Cannot write to " + Shown(FFileName) + ". " + SystemReason(errno));
    }
}

std::size_t CsvWholeLines(const char* data, std::size_t size, std::uint64_t& lines) {
    // Quotes come in pairs inside a quoted value (doubled) and around it, so a line feed
    // outside quotes ends a line.
    std::size_t keep = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '"') {
            quoted = !quoted;
        } else if (data[i] == '\n' && !quoted) {
            keep = i + 1;
            ++lines;
        }
    }
    return keep;
}

std::size_t EscapedWholeLines(const char* data, std::size_t size, std::uint64_t& lines) {
    std::size_t keep = 0;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', size - (p - data)))) != nullptr;) {
        ++p;
        keep = static_cast<std::size_t>(p - data);
        ++lines;
        if (keep == size) break;
    }
    return keep;
}

}  // namespace quillon

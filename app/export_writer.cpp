// Buffered writing of the export file.
#include "app/export_writer.h"

#include <fcntl.h>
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

// Index of the first double quote (or, when `highToo`, byte >= 0x80) among the first
// `size` bytes at `p`, or `size` when there is none. Reads whole 16-byte blocks, so up to
// 15 bytes past the end must be readable (the writer's buffer keeps that slack).
std::size_t SpecialByteInBuffer(const char* p, std::size_t size, bool highToo) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i high = highToo ? _mm_set1_epi8(static_cast<char>(0x80)) : _mm_setzero_si128();
    for (std::size_t i = 0; i < size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_and_si128(v, high)));
        if (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            return at < size ? at : size;
        }
    }
    return size;
#else
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '"' || (highToo && c >= 0x80)) return i;
    }
    return size;
#endif
}

// Length of the leading run of bytes that go out unchanged: ASCII other than the double
// quote. Sixteen (or eight) bytes at a time; the exact byte is then found one by one.
std::size_t PlainAsciiPrefix(const char* p, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // the sign bit of each byte: set for a quote (0xFF from the compare) or a byte >= 0x80
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), v));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    constexpr std::uint64_t quotes = ones * '"';
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const std::uint64_t q = word ^ quotes;  // a zero byte where a quote was
        if ((((q - ones) & ~q) | word) & highs) break;
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '"' || c >= 0x80) break;
    }
    return i;
}

}  // namespace

TExportWriter::TExportWriter(const std::string& fileName, TOutputEncoding encoding)
    : FFileName(fileName), FEncoding(encoding), FBuffer(std::make_unique<char[]>(kBufferSize + kScanSlack)) {
    if (fileName == "-") {
        FFd = STDOUT_FILENO;
        FOwnsFd = false;
        return;
    }
    do {
        FFd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (FFd < 0 && errno == EINTR);
    if (FFd < 0) {
        throw std::runtime_error("Cannot create file \"" + fileName + "\". " + SystemReason(errno));
    }
}

TExportWriter::~TExportWriter() {
    if (FFd < 0) return;
    try {
        Flush();
    } catch (...) {
        // The owner has already seen (or is reporting) a failure; nothing more to tell.
    }
    if (FOwnsFd) ::close(FFd);
}

void TExportWriter::WriteValues(const TTrValues& values) {
    WriteLine<false>(values);
}

void TExportWriter::WriteFieldNames(const TTrValues& values) {
    WriteLine<true>(values);
}

template <bool Names>
void TExportWriter::WriteLine(const TTrValues& values) {
    // The most room the line can take: every byte doubled (all quotes), two quotes and a
    // comma per value, CR LF.
    std::size_t bound = 2;
    for (const TTrValue& value : values) bound += 2 * (Names ? value.FieldName : value.StrValue).size() + 3;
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
        if (!Names && FNullsUnquoted && value.ValueIsNull) continue;
        *out++ = '"';
        out = PutValue(out, Names ? value.FieldName : value.StrValue);
        *out++ = '"';
    }
    *out++ = '\r';
    *out++ = '\n';
    FUsed += static_cast<std::size_t>(out - start);
    ++FLinesWritten;
}

// Copies the value, then looks for what needs care (a quote; in ASCII output also a byte
// >= 0x80) in the copy, where reading past the value stays inside the buffer.
char* TExportWriter::PutValue(char* out, std::string_view value) {
    std::memcpy(out, value.data(), value.size());
    const std::size_t plain = SpecialByteInBuffer(out, value.size(), FEncoding == TOutputEncoding::Ascii);
    if (plain == value.size()) return out + value.size();
    return PutSpecial(out + plain, value.substr(plain));
}

char* TExportWriter::PutSpecial(char* out, std::string_view value) {
    bool replaced = false;
    std::size_t i = 0;
    while (i < value.size()) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '"') {
            *out++ = '"';
            *out++ = '"';
            ++i;
        } else if (c >= 0x80 && FEncoding == TOutputEncoding::Ascii) {
            *out++ = '?';
            replaced = true;
            // One "?" per character; a byte that starts no valid character counts as one.
            const std::size_t len = Utf8SequenceLength(value.substr(i));
            i += len == 0 ? 1 : len;
        } else {
            *out++ = static_cast<char>(c);
            ++i;
        }
    }
    if (replaced) ++FValuesWithReplacements;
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
        if (!Names && FNullsUnquoted && value.ValueIsNull) continue;
        AppendValue(Names ? value.FieldName : value.StrValue);
    }
    FLine += "\r\n";

    // Whole lines only: the file always ends at a line end, whatever stops the program.
    if (FUsed + FLine.size() > kBufferSize) Flush();
    if (FLine.size() > kBufferSize) {
        WriteOut(FLine.data(), FLine.size());
    } else {
        std::memcpy(FBuffer.get() + FUsed, FLine.data(), FLine.size());
        FUsed += FLine.size();
    }
    ++FLinesWritten;
}

void TExportWriter::AppendValue(std::string_view value) {
    FLine += '"';
    if (FEncoding == TOutputEncoding::Ascii) {
        AppendAscii(value);
    } else {
        // UTF-8: the text goes out byte for byte, only quotes are doubled.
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

void TExportWriter::Flush() {
    if (FUsed == 0) return;
    const std::size_t used = FUsed;
    FUsed = 0;
    WriteOut(FBuffer.get(), used);
}

void TExportWriter::WriteOut(const char* data, std::size_t size) {
    if (FOutputClosed) return;
    const int error = WriteAll(FFd, data, size);
    if (error == EPIPE) {
        // "quillon ... FILE=- | head": the reader took what it wanted.
        FOutputClosed = true;
    } else if (error != 0) {
        throw std::runtime_error("Cannot write to " + Shown(FFileName) + ". " + SystemReason(error));
    }
}

void TExportWriter::Close() {
    if (FFd < 0) return;
    const int fd = FFd;
    try {
        Flush();
    } catch (...) {
        FFd = -1;
        if (FOwnsFd) ::close(fd);
        throw;
    }
    FFd = -1;
    if (!FOwnsFd) return;
    if (::close(fd) != 0 && errno != EINTR) {
        throw std::runtime_error("Cannot write to " + Shown(FFileName) + ". " + SystemReason(errno));
    }
}

}  // namespace quillon

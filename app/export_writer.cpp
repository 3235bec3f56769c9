// Buffered writing of the export file.
#include "app/export_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quillon {

namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

// The output as a message names it.
std::string Shown(const std::string& fileName) {
    return fileName == "-" ? std::string("standard output") : "file \"" + fileName + "\"";
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < len) return 0;
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t i = 2; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return len;
}

TExportWriter::TExportWriter(const std::string& fileName, TOutputEncoding encoding)
    : FFileName(fileName), FEncoding(encoding), FBuffer(new char[kBufferSize]) {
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
    FLine.clear();
    bool first = true;
    for (const TTrValue& value : values) {
        if (!first) FLine += ',';
        first = false;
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
        std::size_t start = 0;
        for (std::size_t q = value.find('"'); q != std::string_view::npos; q = value.find('"', q + 1)) {
            FLine.append(value.data() + start, q + 1 - start);
            FLine += '"';
            start = q + 1;
        }
        FLine.append(value.data() + start, value.size() - start);
    }
    FLine += '"';
}

void TExportWriter::AppendAscii(std::string_view value) {
    bool replaced = false;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < value.size()) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '"') {
            FLine.append(value.data() + start, i + 1 - start);
            FLine += '"';
            start = ++i;
        } else if (c >= 0x80) {
            FLine.append(value.data() + start, i - start);
            FLine += '?';
            replaced = true;
            // One "?" per character; a byte that starts no valid character counts as one.
            const std::size_t len = Utf8SequenceLength(value.substr(i));
            i += len == 0 ? 1 : len;
            start = i;
        } else {
            ++i;
        }
    }
    FLine.append(value.data() + start, value.size() - start);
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
    while (size > 0) {
        const ssize_t n = ::write(FFd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) {
                // "quillon ... FILE=- | head": the reader took what it wanted.
                FOutputClosed = true;
                return;
            }
            throw std::runtime_error("Cannot write to " + Shown(FFileName) + ". " + SystemReason(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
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

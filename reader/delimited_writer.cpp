// Buffered writer of delimited, quoted text files in a chosen encoding.
#include "reader/delimited_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "util/file_error.h"
#include "util/quoted_value.h"
#include "util/utf8_tools.h"
#include "util/write_all.h"

namespace quillon {

namespace {

constexpr std::size_t kBufferSize = 65536;
// The longest encoded form of one code point (a UTF-16 surrogate pair).
constexpr std::size_t kMaxCodeUnitBytes = 4;

std::string_view ByteOrderMark(THpxFileEncoding encoding) {
    switch (encoding) {
        case ftUTF8:
            return "\xEF\xBB\xBF";
        case ftUTF16LSB:
            return "\xFF\xFE";
        case ftUTF16MSB:
            return "\xFE\xFF";
        default:
            return {};
    }
}

// Puts one UTF-16 code unit in the chosen byte order.
char* PutUnit(char* out, char16_t unit, bool bigEndian) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    *out++ = bigEndian ? high : low;
    *out++ = bigEndian ? low : high;
    return out;
}

// Encodes Text into out (which has room for kMaxCodeUnitBytes per input byte) and
// returns the end; Pos moves past the code points used.
char* EncodeCodePoint(std::string_view Text, std::size_t& Pos, char* out, bool ascii, bool bigEndian) {
    const char32_t code = DecodeUtf8(Text, Pos);
    if (ascii) {
        *out++ = code < 0x80 ? static_cast<char>(code) : '?';
        return out;
    }
    if (code < 0x10000) return PutUnit(out, static_cast<char16_t>(code), bigEndian);
    const char32_t offset = code - 0x10000;
    out = PutUnit(out, static_cast<char16_t>(0xD800 + (offset >> 10)), bigEndian);
    return PutUnit(out, static_cast<char16_t>(0xDC00 + (offset & 0x3FF)), bigEndian);
}

}  // namespace

THpxFileWriter::THpxFileWriter(const std::string& Filename, bool Append, THpxFileEncoding Encoding)
    : FEncoding(Encoding), FFileName(Filename), FBuffer(std::make_unique<char[]>(kBufferSize)) {
    switch (Encoding) {
        case ftUTF8:
            FEnc = TTextEncoding::Utf8;
            break;
        case ftUTF16LSB:
            FEnc = TTextEncoding::Utf16LE;
            break;
        case ftUTF16MSB:
            FEnc = TTextEncoding::Utf16BE;
            break;
        default:
            FEnc = TTextEncoding::Ascii;
            break;
    }
    setNewLine("\r\n");
    bool newFile = true;
    if (Append) {
        // Open the existing file, or create it exclusively; should another process create
        // it in between, open that one instead of emptying it.
        for (int attempt = 0; attempt < 3 && FFile < 0; ++attempt) {
            FFile = ::open(Filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (FFile >= 0) {
                struct stat info {};
                // An existing but empty file still gets its byte-order mark.
                newFile = ::fstat(FFile, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
                break;
            }
            if (errno != ENOENT) ThrowFileError("open", Filename, errno);
            FFile = ::open(Filename.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (FFile < 0 && errno != EEXIST) ThrowFileError("create", Filename, errno);
        }
        if (FFile < 0) ThrowFileError("create", Filename, EEXIST);
    } else {
        FFile = ::open(Filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FFile < 0) ThrowFileError("create", Filename, errno);
    }
    if (newFile) PutBytes(ByteOrderMark(Encoding));
}

THpxFileWriter::~THpxFileWriter() {
    try {
        Close();
    } catch (const std::exception&) {
        // A destructor cannot report; Close() is there for callers that must know.
    }
}

std::string THpxFileWriter::EncodeText(std::string_view Text) const {
    if (FEnc == TTextEncoding::Utf8) return std::string(Text);
    std::string bytes(Text.size() * kMaxCodeUnitBytes, '\0');
    char* out = bytes.data();
    const bool ascii = FEnc == TTextEncoding::Ascii, bigEndian = FEnc == TTextEncoding::Utf16BE;
    for (std::size_t pos = 0; pos < Text.size();) out = EncodeCodePoint(Text, pos, out, ascii, bigEndian);
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

void THpxFileWriter::EnsureOpen() const {
    if (FFile < 0) throw std::runtime_error("Cannot write file \"" + FFileName + "\": the file is already closed");
}

void THpxFileWriter::PutBytes(std::string_view Bytes) {
    EnsureOpen();
    if (Bytes.empty()) return;
    if (Bytes.size() <= kBufferSize - FUsed) {
        std::memcpy(FBuffer.get() + FUsed, Bytes.data(), Bytes.size());
        FUsed += Bytes.size();
        return;
    }
    Flush();
    if (Bytes.size() >= kBufferSize) {
        if (const int error = WriteAll(FFile, Bytes.data(), Bytes.size()); error != 0)
            ThrowFileError("write", FFileName, error);
        return;
    }
    std::memcpy(FBuffer.get(), Bytes.data(), Bytes.size());
    FUsed = Bytes.size();
}

void THpxFileWriter::PutText(std::string_view Text) {
    EnsureOpen();
    if (FEnc == TTextEncoding::Utf8) {
        PutBytes(Text);
        return;
    }
    const bool ascii = FEnc == TTextEncoding::Ascii, bigEndian = FEnc == TTextEncoding::Utf16BE;
    for (std::size_t pos = 0; pos < Text.size();) {
        // Encode in chunks that surely fit: at most one code point per input byte, each
        // at most kMaxCodeUnitBytes long. A code point may run past the chunk's end.
        if (kBufferSize - FUsed < kMaxCodeUnitBytes) Flush();
        const std::size_t chunkEnd = pos + std::min(Text.size() - pos, (kBufferSize - FUsed) / kMaxCodeUnitBytes);
        char* out = FBuffer.get() + FUsed;
        while (pos < chunkEnd) {
            const unsigned char c = static_cast<unsigned char>(Text[pos]);
            if (c < 0x80) {
                ++pos;
                if (ascii) {
                    *out++ = static_cast<char>(c);
                } else {
                    out = PutUnit(out, c, bigEndian);
                }
            } else {
                out = EncodeCodePoint(Text, pos, out, ascii, bigEndian);
            }
        }
        FUsed = static_cast<std::size_t>(out - FBuffer.get());
    }
}

void THpxFileWriter::Flush() {
    EnsureOpen();
    if (FUsed == 0) return;
    const std::size_t size = FUsed;
    // The buffer is given up even when the write fails, so a failure is reported once
    // and not again by the destructor.
    FUsed = 0;
    if (const int error = WriteAll(FFile, FBuffer.get(), size); error != 0) ThrowFileError("write", FFileName, error);
}

void THpxFileWriter::Close() {
    if (FFile < 0) return;
    int error = 0;
    try {
        Flush();
    } catch (...) {
        ::close(FFile);
        FFile = -1;
        throw;
    }
    if (::close(FFile) != 0) error = errno;
    FFile = -1;
    if (error != 0 && error != EINTR) ThrowFileError("write", FFileName, error);
}

void THpxFileWriter::Write(std::string_view Value) {
    PutText(Value);
}

void THpxFileWriter::PutQuoted(std::string_view Value) {
    PutBytes(FBQuote);
    PutQuotedValue(Value, FQuote, [this](std::string_view piece) { PutText(piece); });
    PutBytes(FBQuote);
}

void THpxFileWriter::WriteQD(std::string_view Value) {
    PutQuoted(Value);
    PutBytes(FBDelimiter);
}

void THpxFileWriter::WriteQLine(std::string_view Value) {
    PutQuoted(Value);
    PutBytes(FBNewLine);
}

void THpxFileWriter::WriteLine(std::string_view Value) {
    PutText(Value);
    PutBytes(FBNewLine);
}

void THpxFileWriter::WriteLine() {
    PutBytes(FBNewLine);
}

void THpxFileWriter::WriteQuote() {
    PutBytes(FBQuote);
}

void THpxFileWriter::WriteDelimiter() {
    PutBytes(FBDelimiter);
}

// Log texts go through the file's encoding like every other text, so a UTF-16 or ASCII
// log file never holds stray UTF-8 bytes.
void THpxFileWriter::WriteToLog(std::string_view Status, std::string_view SDateTime, std::string_view LogMessage) {
    PutText(Status);
    PutBytes(FBDelimiter);
    PutText(SDateTime);
    PutBytes(FBDelimiter);
    PutText(LogMessage);
    PutBytes(FBNewLine);
}

void THpxFileWriter::WriteToLog(std::string_view Status, std::string_view SDateTime, std::string_view RowNo,
                                std::string_view LogMessage) {
    PutText(Status);
    PutBytes(FBDelimiter);
    PutText(SDateTime);
    PutBytes(FBDelimiter);
    PutText(RowNo);
    PutBytes(FBDelimiter);
    PutText(LogMessage);
    PutBytes(FBNewLine);
}

void THpxFileWriter::setNewLine(std::string_view Value) {
    FNewLine = Value;
    FBNewLine = EncodeText(Value);
}

void THpxFileWriter::setQuote(std::string_view Value) {
    FQuote = Value;
    FBQuote = EncodeText(Value);
}

void THpxFileWriter::setDelimiter(std::string_view Value) {
    FDelimiter = Value;
    FBDelimiter = EncodeText(Value);
}

}  // namespace quillon

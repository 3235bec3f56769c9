// Buffering byte reader over an inner reader, with line extraction, and its file form.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "textfiles/byte_scan_internal.h"
#include "textfiles/reader_proxy.h"

namespace quillon {

class TBufferedReader : public AReaderProxy {
public:
    // Lines longer than this raise EReader instead of growing memory without bound.
    static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 30;

    TBufferedReader(AReaderEx* reader, std::int32_t bufferSize, bool readerOwner);

    std::int64_t GetPosition() override { return FPos; }
    void SetPosition(std::int64_t position) override;
    std::int64_t GetSize() override { return FReader->GetSize(); }
    std::int64_t Read(void* buffer, std::int64_t size) override;
    bool Eof() override;
    std::uint8_t ReadByte() override;
    std::uint8_t PeekByte() override;
    void Skip(std::int64_t count) override;
    std::int64_t Locate(const TByteSet& set, bool locateNonMatch, std::int64_t maxOffset) override;

    // Positions the inner reader at the current position and empties the buffer.
    void InvalidateBuffer();

    // The terminator that ended the line read last, as it stands in the data ("\r\n",
    // "\n", ...); empty when the end of the data ended it.
    std::string_view LastTerminator() const { return std::string_view(FLastTerminator, FLastTerminatorLength); }

    // One line as bytes, terminator consumed and not included. maxLineLength < 0 means no
    // limit of the caller's (kMaxLineBytes still applies).
    void ExtractLine(std::int64_t maxLineLength, TReaderEOLTypes eolTypes, std::string& line);
    std::string ExtractLine(std::int64_t maxLineLength, TReaderEOLTypes eolTypes);

protected:
    std::size_t Available() const { return FBufUsed - FBufPos; }
    const std::uint8_t* Current() const { return FBuffer.get() + FBufPos; }
    void Advance(std::size_t n) {
        FBufPos += n;
        FPos += static_cast<std::int64_t>(n);
    }
    // Makes at least need bytes available when the data has them (moving the unread
    // bytes to the front of the buffer); false at the end of the data.
    bool Fill(std::size_t need);

    // Passes the bytes of one line to sink(const uint8_t*, size_t) in pieces; see
    // ExtractLine. The byte-level terminator rules live in TestTerminator.
    template <class Sink>
    void ScanLine(std::int64_t maxLineLength, TReaderEOLTypes eolTypes, const TStopBytes& stops, Sink&& sink);
    // At a stop byte: consumes a terminator and returns true, or consumes nothing.
    bool TestTerminator(TReaderEOLTypes eolTypes);
    // The bytes that may begin a terminator of the set (none for {eolEOF} alone).
    static TStopBytes StopBytesOf(TReaderEOLTypes eolTypes);

    // Consumes a terminator of n bytes (or of n characters given as their ASCII codes).
    void TakeTerminator(std::size_t n, std::uint8_t first, std::uint8_t second, std::size_t bytes) {
        FLastTerminator[0] = static_cast<char>(first);
        FLastTerminator[1] = static_cast<char>(second);
        FLastTerminatorLength = n;
        Advance(bytes);
    }

    std::size_t FBufferSize;
    std::int64_t FPos = 0;
    char FLastTerminator[2] = {};
    std::size_t FLastTerminatorLength = 0;
    std::unique_ptr<std::uint8_t[]> FBuffer;
    std::size_t FBufUsed = 0;
    std::size_t FBufPos = 0;
};

class TBufferedFileReader : public TBufferedReader {
public:
    // Opens the file (path expanded and unquoted) for sequential reading.
    TBufferedFileReader(const std::string& fileName, std::int32_t bufferSize);

    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

// stops must be StopBytesOf(eolTypes).
template <class Sink>
void TBufferedReader::ScanLine(std::int64_t maxLineLength, TReaderEOLTypes eolTypes, const TStopBytes& stops,
                               Sink&& sink) {
    FLastTerminatorLength = 0;
    if (eolTypes.Empty()) return;
    std::int64_t taken = 0;
    for (;;) {
        bool atStop = false;
        while (!atStop) {
            if (Available() == 0 && !Fill(1)) break;
            std::size_t n = Available();
            if (maxLineLength >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(maxLineLength - taken));
            const std::size_t k = FindStopByte(Current(), n, stops);
            if (k > 0) sink(Current(), k);
            Advance(k);
            taken += static_cast<std::int64_t>(k);
            atStop = k < n;
            if (maxLineLength >= 0 && taken >= maxLineLength) return;
        }
        if (!atStop) {
            if (eolTypes.Has(eolEOF)) return;
            throw EReader("Read error");
        }
        if (TestTerminator(eolTypes)) return;
        sink(Current(), 1);
        Advance(1);
        ++taken;
        if (maxLineLength >= 0 && taken >= maxLineLength) return;
    }
}

}  // namespace quillon

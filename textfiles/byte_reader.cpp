// Derived byte-reader operations expressed through the primitives of AReader.
#include "textfiles/byte_reader.h"

namespace quillon {

std::string AReaderEx::ReadStr(std::int64_t size) {
    std::string result;
    if (size <= 0) return result;
    // The string is sized for size bytes and then cut to the number one Read call delivered.
    result.resize(static_cast<std::size_t>(size));
    const std::int64_t got = Read(result.data(), size);
    result.resize(static_cast<std::size_t>(got));
    return result;
}

std::string AReaderEx::GetToEOF() {
    std::string result;
    // Reads in 64 KiB chunks until Read returns 0 or less, appending each chunk.
    char chunk[65536];
    for (;;) {
        const std::int64_t got = Read(chunk, sizeof chunk);
        if (got <= 0) break;
        result.append(chunk, static_cast<std::size_t>(got));
    }
    return result;
}

std::uint8_t AReaderEx::ReadByte() {
    std::uint8_t b = 0;
    if (Read(&b, 1) != 1) throw EReader("Read error");
    return b;
}

std::uint8_t AReaderEx::PeekByte() {
    // Reads one byte and seeks back; at the end of the data, ReadByte throws before the seek, and
    // the position is not moved.
    const std::int64_t start = GetPosition();
    const std::uint8_t b = ReadByte();
    SetPosition(start);
    return b;
}

std::int64_t AReaderEx::Peek(void* buffer, std::int64_t size) {
    const std::int64_t start = GetPosition();
    const std::int64_t got = Read(buffer, size);
    SetPosition(start);
    return got;
}

void AReaderEx::Skip(std::int64_t count) {
    if (count < 0) throw EReader("Seek error");
    SetPosition(GetPosition() + count);
}

std::int64_t AReaderEx::Locate(const TByteSet& set, bool locateNonMatch, std::int64_t maxOffset) {
    const std::int64_t start = GetPosition();
    std::int64_t result = -1;
    std::int64_t offset = 0;
    std::uint8_t chunk[4096];
    for (;;) {
        std::int64_t want = sizeof chunk;
        // Each chunk is capped by what remains of maxOffset: maxOffset 5000 reads 4096 and then
        // 904 bytes, after which want is 0 and the loop ends.
        if (maxOffset >= 0) want = std::min<std::int64_t>(want, maxOffset - offset);
        if (want <= 0) break;
        const std::int64_t got = Read(chunk, want);
        if (got <= 0) break;
        for (std::int64_t i = 0; i < got; ++i) {
            // A hit is the first byte whose membership in set differs from locateNonMatch; its
            // offset is counted from the starting position across chunks.
            if (set.test(chunk[i]) != locateNonMatch) {
                result = offset + i;
                break;
            }
        }
        if (result >= 0) break;
        offset += got;
    }
    SetPosition(start);
    return result;
}

void AReaderEx::ReadBuffer(void* buffer, std::int64_t size) {
    if (size <= 0) return;
    // One Read call must deliver all size bytes; anything shorter raises EReader.
    if (Read(buffer, size) != size) throw EReader("Read error");
}

}  // namespace quillon

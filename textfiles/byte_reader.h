// The abstract byte reader every file-based source reads through, its exceptions and
// the set of line-terminator kinds that line extraction understands.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "util/setting_words.h"

namespace quillon {

class EReader : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EFileReader : public EReader {
public:
    using EReader::EReader;
};

enum TFileReaderAccessHint : std::uint8_t { frahNone, frahRandomAccess, frahSequentialAccess };

// A set of TReaderEOLType kinds held in one byte (bit n = kind n).
struct TReaderEOLTypes {
    std::uint8_t Bits = 0;

    constexpr bool Has(TReaderEOLType kind) const { return (Bits >> static_cast<unsigned>(kind)) & 1u; }
    constexpr void Add(TReaderEOLType kind) {
        Bits = static_cast<std::uint8_t>(Bits | (1u << static_cast<unsigned>(kind)));
    }
    constexpr bool Empty() const { return Bits == 0; }
    constexpr bool operator==(const TReaderEOLTypes&) const = default;

    static constexpr TReaderEOLTypes Of(std::initializer_list<TReaderEOLType> kinds) {
        TReaderEOLTypes set;
        for (TReaderEOLType k : kinds) set.Add(k);
        return set;
    }
    // Every kind but eolZERO: what an empty or unset terminator list means.
    static constexpr TReaderEOLTypes Default() { return Of({eolEOF, eolEOFAtEOF, eolCR, eolLF, eolCRLF, eolLFCR}); }
};

using TByteSet = std::bitset<256>;

// Random-access byte source. Positions and sizes are 64-bit byte offsets.
class AReader {
public:
    AReader() = default;
    AReader(const AReader&) = delete;
    AReader& operator=(const AReader&) = delete;
    virtual ~AReader() = default;

    virtual std::int64_t GetPosition() = 0;
    virtual void SetPosition(std::int64_t position) = 0;
    virtual std::int64_t GetSize() = 0;
    // Up to size bytes; the number delivered (0 at the end of the data or for size <= 0).
    virtual std::int64_t Read(void* buffer, std::int64_t size) = 0;
    // Named Eof rather than EOF, which is a macro of the C library.
    virtual bool Eof() = 0;
};

// Derived operations, each written in terms of the five primitives; buffered readers
// override the ones they can do faster.
class AReaderEx : public AReader {
public:
    // Up to size bytes as a byte string; shorter at the end of the data.
    virtual std::string ReadStr(std::int64_t size);
    // Every remaining byte.
    virtual std::string GetToEOF();
    virtual std::uint8_t ReadByte();
    virtual std::uint8_t PeekByte();
    // Up to size bytes without consuming them; the number copied.
    virtual std::int64_t Peek(void* buffer, std::int64_t size);
    virtual void Skip(std::int64_t count);
    // Offset from the current position of the first byte whose membership in set differs
    // from locateNonMatch, looking no further than maxOffset bytes when maxOffset >= 0;
    // -1 when there is none. The position is unchanged afterwards.
    virtual std::int64_t Locate(const TByteSet& set, bool locateNonMatch, std::int64_t maxOffset);

    // Exactly size bytes, or EReader "Read error".
    void ReadBuffer(void* buffer, std::int64_t size);
};

}  // namespace quillon

// The binary COPY stream splitter.
#include "sources/native/pg_binary_copy.h"

#include <cstdint>
#include <cstring>

namespace quillon {

namespace {

constexpr char kSignature[] = "PGCOPY\n\377\r\n";  // and a zero byte: 11 bytes in all
constexpr std::size_t kSignatureSize = 11;
// The fixed header is the signature, 32-bit flags and a 32-bit extension length, 11 + 4 + 4 = 19
// bytes; the extension's own bytes follow it.
constexpr std::size_t kHeaderSize = kSignatureSize + 4 + 4;
// Flag bit 16: every row starts with the row's OID, which no COPY of a query sends.
constexpr std::uint32_t kOidsFlag = 0x00010000;
// Bits 17 to 31 are critical: a reader that does not know one must stop.
constexpr std::uint32_t kUnknownCriticalFlags = 0xFFFE0000;

// Big-endian read through unsigned bytes, so a high byte is not sign-extended: 00 00 01 02 gives
// 258.
std::uint32_t Be32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// The row's field count, signed: FF FF gives -1, the end marker.
std::int16_t Be16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int16_t>((b[0] << 8) | b[1]);
}

}  // namespace

// Resets every piece of parse state so one decoder can serve a new stream; the field slots are
// sized here, and Next fails any row whose count differs.
void TPgBinaryCopyDecoder::Start(std::size_t count) {
    FFields.assign(count, TBinaryField{});
    FMessage = {};
    FMessageUsed = 0;
    FGather.clear();
    FGatherUsed = 0;
    FGathering = false;
    FHeaderRead = false;
    FEnded = false;
    FError.clear();
    FErrorField = 0;
}

// Once every gathered byte has been consumed, gathering stops and the new message is parsed in
// place; otherwise it is appended behind the unfinished row.
void TPgBinaryCopyDecoder::Take(std::string_view message) {
    if (FGathering && FGatherUsed == FGather.size()) FGathering = false;
    if (FGathering) {
        // Only now may the bytes of the row returned last go.
        FGather.erase(0, FGatherUsed);
        FGatherUsed = 0;
        FGather.append(message);
        return;
    }
    FMessage = message;
    FMessageUsed = 0;
}

std::string_view TPgBinaryCopyDecoder::Unparsed() const {
    if (FGathering) return std::string_view(FGather).substr(FGatherUsed);
    return FMessage.substr(FMessageUsed);
}

void TPgBinaryCopyDecoder::Consume(std::size_t size) {
    if (FGathering)
        FGatherUsed += size;
    else
        FMessageUsed += size;
}

TPgBinaryCopyDecoder::TStep TPgBinaryCopyDecoder::Fail(std::size_t field, const char* reason) {
    FErrorField = field;
    FError = reason;
    return TStep::Error;
}

// Each call parses from the start of the unparsed bytes and consumes nothing unless a whole row or
// the end marker is found, so after NeedData the same row is parsed again from its first byte.
TPgBinaryCopyDecoder::TStep TPgBinaryCopyDecoder::Next() {
    if (FEnded) return TStep::End;
    const std::string_view data = Unparsed();
    const char* const begin = data.data();
    const std::size_t size = data.size();
    std::size_t pos = 0;
    // Copies the remainder only on the first short read; while gathering, the remainder already is
    // the buffer's tail.
    auto needData = [&] {
        // What is left is the start of a row (or of the header): kept until the rest comes.
        if (!FGathering && size > 0) {
            FGather.assign(data);
            FGatherUsed = 0;
            FGathering = true;
        }
        return TStep::NeedData;
    };
    if (!FHeaderRead) {
        // A short start is compared with as much of the signature as came, so a foreign stream
        // fails at once instead of waiting for more data.
        if (size < kHeaderSize) {
            if (size > 0 && std::memcmp(begin, kSignature, std::min(size, kSignatureSize)) != 0)
                return Fail(0, "the COPY data does not start with the binary signature");
            return needData();
        }
        if (std::memcmp(begin, kSignature, kSignatureSize) != 0)
            return Fail(0, "the COPY data does not start with the binary signature");
        const std::uint32_t flags = Be32(begin + kSignatureSize);
        if ((flags & kOidsFlag) != 0) return Fail(0, "the COPY data carries row OIDs");
        if ((flags & kUnknownCriticalFlags) != 0)
            return Fail(0, "the COPY data has header flags this reader does not know");
        const std::uint32_t extension = Be32(begin + kSignatureSize + 4);
        // Compared against size - kHeaderSize so that kHeaderSize + extension cannot overflow.
        if (extension > size - kHeaderSize) {
            if (extension > 0x7FFFFFFF) return Fail(0, "the COPY header extension has an impossible length");
            return needData();
        }
        pos = kHeaderSize + extension;
    }
    if (size - pos < 2) return needData();
    const std::int16_t count = Be16(begin + pos);
    pos += 2;
    if (count == -1) {
        // The end marker: the header, if it came with it, is read too.
        FHeaderRead = true;
        FEnded = true;
        Consume(pos);
        return TStep::End;
    }
    const std::size_t fields = FFields.size();
    // Any negative count other than -1 fails here too.
    if (count < 0 || static_cast<std::size_t>(count) != fields)
        return Fail(0, "a row has another number of fields than the columns described");
    for (std::size_t i = 0; i < fields; ++i) {
        if (size - pos < 4) return needData();
        const std::uint32_t length = Be32(begin + pos);
        pos += 4;
        TBinaryField& field = FFields[i];
        // 0xFFFFFFFF is -1 as a signed length and marks NULL.
        if (length == 0xFFFFFFFF) {
            field.Null = true;
            field.Bytes = {};
            continue;
        }
        if (length > 0x7FFFFFFF) return Fail(i, "a value has a negative length");
        if (size - pos < length) return needData();
        field.Null = false;
        // The bytes point into the message or the gathered buffer, which stay unchanged until the
        // next Take.
        field.Bytes = std::string_view(begin + pos, length);
        pos += length;
    }
    // Set only with a whole row, so a header whose first row is cut is read again with that row.
    FHeaderRead = true;
    Consume(pos);
    return TStep::Row;
}

}  // namespace quillon

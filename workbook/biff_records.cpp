/*
 * Reads binary spreadsheet records from a stream held in memory and decodes their fields.
 * TRecordReader::Next walks 4-byte headers (id, 16-bit length) and hands out views into the
 * stream, throwing when a header or body is cut off; Continues then gathers the CONTINUE records
 * that follow and leaves the reader on the next other record. TCursor reads the record and those
 * segments as one byte run, naming the record in every TBiffError, and inside string characters
 * reads a fresh flags byte at each segment start. TTextDecoder opens its code-page decoder lazily,
 * on the first non-ASCII bytes, and falls back to Latin-1.
 */
#include "workbook/biff_records.h"

#include <algorithm>
#include <cstring>

#include "util/utf8_tools.h"

namespace quillon::biff {

namespace {

// Four uppercase hex digits after "0x", filled from the right: 252 gives "0x00FC"; bits above 16
// are dropped.
std::string Hex4(unsigned v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s = "0x0000";
    for (int i = 5; i >= 2; --i, v >>= 4) s[static_cast<std::size_t>(i)] = kDigits[v & 15];
    return s;
}

}  // namespace

std::string RecordName(const TRecord& record) {
    return "record " + Hex4(record.Id) + " at offset " + std::to_string(record.Offset);
}

bool TRecordReader::Next(TRecord& record) {
    if (FAt >= FStream.size()) return false;
    if (FStream.size() - FAt < 4)
        throw TBiffError("the stream ends inside a record header at offset " + std::to_string(FAt) +
                         " (the file is cut?)");
    record.Id = Le16(FStream, FAt);
    const std::size_t length = Le16(FStream, FAt + 2);
    record.Offset = FAt;
    // Compared against what remains after the header rather than adding FAt + 4 + length, so the
    // check cannot wrap around.
    if (FStream.size() - FAt - 4 < length)
        throw TBiffError(RecordName(record) + " is " + std::to_string(length) + " bytes long, more than the " +
                         std::to_string(FStream.size() - FAt - 4) + " left in its stream (the file is cut?)");
    record.Data = FStream.substr(FAt + 4, length);
    FAt += 4 + length;
    return true;
}

void TRecordReader::Continues(std::vector<std::string_view>& segments) {
    TRecord next;
    for (;;) {
        const std::size_t at = FAt;
        if (!Next(next)) return;
        if (next.Id != kContinue) {
            // A record other than CONTINUE is put back by restoring the position, so the next Next
            // call returns it.
            FAt = at;
            return;
        }
        segments.push_back(next.Data);
    }
}

void TTextDecoder::SetCodePage(int codePage) {
    // 367 is ASCII, 32769 the Windows Latin page of the oldest versions, 32768 Mac Roman;
    // 1200 (UTF-16) only says that BIFF8 strings are Unicode.
    if (codePage == 367 || codePage == 32769 || codePage == 1200 || codePage <= 0) codePage = 1252;
    if (codePage == 32768) codePage = 10000;
    // Calling again with the same, already opened page keeps the decoder; any change makes
    // AppendBytes open it anew on next use.
    if (codePage == FCodePage && FOpened) return;
    FCodePage = codePage;
    FOpened = false;
}

void TTextDecoder::AppendBytes(std::string_view bytes, std::string& out) {
    // Pure ASCII bytes are copied unchanged without ever opening the decoder.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out += bytes;
        return;
    }
    if (!FOpened) {
        FOpened = true;
        // Opening is tried once per code page; a failure is remembered in FUsable and Latin-1 is
        // used from then on.
        FUsable = FDecoder.Open(FCodePage);
    }
    if (FUsable)
        FDecoder.Append(out, bytes);
    else
        AppendLatin1AsUtf8(out, bytes);
}

void TTextDecoder::AppendUtf16(std::string_view bytes, std::string& out) {
    AppendUtf16BytesAsUtf8(out, bytes, false);
}

void TCursor::Fail(const std::string& what) const {
    throw TBiffError(RecordName(FRecord) + ": " + what);
}

void TCursor::NextSegment() {
    // Running past the last CONTINUE throws instead of returning a short read.
    if (FSegment + 1 >= SegmentCount()) Fail("the record ends before its last field");
    ++FSegment;
    FAt = 0;
}

std::uint8_t TCursor::Byte() {
    while (FAt >= Segment(FSegment).size()) NextSegment();
    return static_cast<std::uint8_t>(Segment(FSegment)[FAt++]);
}

std::uint8_t TCursor::U8() {
    return Byte();
}

std::uint16_t TCursor::U16() {
    const std::uint16_t lo = Byte();
    // Low byte first; each Byte may move into the next segment, so a field split between records
    // still reads whole.
    return static_cast<std::uint16_t>(lo | Byte() << 8);
}

std::uint32_t TCursor::U32() {
    const std::uint32_t lo = U16();
    return lo | static_cast<std::uint32_t>(U16()) << 16;
}

double TCursor::F64() {
    unsigned char b[8];
    for (unsigned char& x : b) x = Byte();
    double v = 0;
    std::memcpy(&v, b, sizeof v);
    return v;
}

void TCursor::Skip(std::size_t n) {
    while (n > 0) {
        while (FAt >= Segment(FSegment).size()) NextSegment();
        const std::size_t step = std::min(n, Segment(FSegment).size() - FAt);
        FAt += step;
        n -= step;
    }
}

std::size_t TCursor::Left() const {
    // Bytes left in the current segment plus all later segments.
    std::size_t left = Segment(FSegment).size() - FAt;
    for (std::size_t i = FSegment + 1; i < SegmentCount(); ++i) left += Segment(i).size();
    return left;
}

std::string_view TCursor::Bytes(std::size_t n) {
    // Unlike the numeric reads, this never crosses into a CONTINUE.
    if (Segment(FSegment).size() - FAt < n) Fail("a field runs past the end of the record");
    const std::string_view bytes = Segment(FSegment).substr(FAt, n);
    FAt += n;
    return bytes;
}

void TCursor::UnicodeChars(std::size_t count, std::uint8_t flags, TTextDecoder& text, std::string& out) {
    bool wide = (flags & 0x01) != 0;
    while (count > 0) {
        if (FAt >= Segment(FSegment).size()) {
            // The characters go on in the next CONTINUE, which says again how they are stored.
            NextSegment();
            if (Segment(FSegment).empty()) Fail("a string continues into an empty CONTINUE record");
            // The first byte of each continuing segment holds new flags; only bit 0, wide storage,
            // is used.
            wide = (static_cast<std::uint8_t>(Segment(FSegment)[FAt++]) & 0x01) != 0;
        }
        const std::size_t width = wide ? 2 : 1;
        // As many whole characters as fit in this segment: 5 bytes left of wide text give 2
        // characters.
        const std::size_t here = std::min(count, (Segment(FSegment).size() - FAt) / width);
        // Here FAt is inside the segment, so zero means one byte is left of wide text, half a
        // character.
        if (here == 0) Fail("a string's character is split between records");
        const std::string_view bytes = Segment(FSegment).substr(FAt, here * width);
        if (wide)
            text.AppendUtf16(bytes, out);
        else
            AppendLatin1AsUtf8(out, bytes);
        FAt += here * width;
        count -= here;
    }
}

void TCursor::UnicodeString(bool longCount, TTextDecoder& text, std::string& out) {
    const std::size_t count = longCount ? U16() : U8();
    const std::uint8_t flags = U8();
    std::size_t runs = 0, extended = 0;
    // Flag 0x08 adds a 16-bit run count and 0x04 a 32-bit extended size; both precede the
    // characters but are skipped after them.
    if (flags & 0x08) runs = U16();
    if (flags & 0x04) extended = U32();
    UnicodeChars(count, flags, text, out);
    // Runs are 4 bytes each: 3 runs and 6 extended bytes skip 18, checked against Left first so
    // damage gets a clear message.
    if (runs * 4 + extended > Left()) Fail("a string's formatting runs or extended data run past the record");
    Skip(runs * 4 + extended);
}

void TCursor::ByteString(bool longCount, TTextDecoder& text, std::string& out) {
    const std::size_t count = longCount ? U16() : U8();
    // The bytes must lie in one segment and are decoded through the workbook's code page.
    text.AppendBytes(Bytes(count), out);
}

}  // namespace quillon::biff

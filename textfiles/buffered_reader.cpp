// Buffered reading: the buffer is refilled only when its bytes are used up (or when a
// terminator test needs one byte beyond it), so lines are found by scanning memory.
#include "textfiles/buffered_reader.h"

#include <algorithm>

#include "textfiles/file_reader.h"
#include "util/path_tools.h"

namespace quillon {

namespace {
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t LF = 10;
constexpr std::uint8_t kCtrlZ = 26;
// Large enough for the widest terminator test (two UTF-32 characters).
constexpr std::size_t kMinBufferSize = 16;
}  // namespace

// A negative bufferSize counts as 0, and the result is raised to at least 16: -5 gives 16, while
// 4096 stays 4096.
TBufferedReader::TBufferedReader(AReaderEx* reader, std::int32_t bufferSize, bool readerOwner)
    : AReaderProxy(reader, readerOwner),
      FBufferSize(std::max<std::size_t>(kMinBufferSize, static_cast<std::size_t>(std::max(bufferSize, 0)))),
      FBuffer(new std::uint8_t[FBufferSize]) {
    // FPos starts at the inner reader's position; from then on the inner reader always stands at
    // FPos + Available(), because Fill, Advance and SetPosition move both sides together.
    FPos = reader->GetPosition();
}

void TBufferedReader::SetPosition(std::int64_t position) {
    if (position == FPos) return;
    // Seeks inside the buffered bytes, backwards as well as forwards: with FBufPos 10 and FPos
    // 1000, position 995 gives target 5 and no call to the inner reader.
    const std::int64_t target = static_cast<std::int64_t>(FBufPos) + (position - FPos);
    if (target >= 0 && target <= static_cast<std::int64_t>(FBufUsed)) {
        FBufPos = static_cast<std::size_t>(target);
        FPos = position;
        return;
    }
    // Outside the buffer the inner reader is moved and the buffer dropped, which keeps the
    // position invariant.
    FReader->SetPosition(position);
    FPos = position;
    FBufUsed = FBufPos = 0;
}

bool TBufferedReader::Fill(std::size_t need) {
    // Unread bytes are moved to the front so that need of them can fit; need must not exceed
    // FBufferSize, or the loop stops once the buffer is full.
    if (Available() >= need) return true;
    if (FBufPos > 0) {
        const std::size_t left = Available();
        if (left > 0) std::memmove(FBuffer.get(), FBuffer.get() + FBufPos, left);
        FBufUsed = left;
        FBufPos = 0;
    }
    // A single inner Read may deliver fewer bytes than asked, so reading repeats until need bytes
    // are there or the data ends.
    while (FBufUsed < need) {
        const std::int64_t got =
            FReader->Read(FBuffer.get() + FBufUsed, static_cast<std::int64_t>(FBufferSize - FBufUsed));
        if (got <= 0) break;
        FBufUsed += static_cast<std::size_t>(got);
    }
    return Available() >= need;
}

std::int64_t TBufferedReader::Read(void* buffer, std::int64_t size) {
    if (size <= 0) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < size) {
        if (Available() == 0) {
            const std::int64_t rest = size - done;
            // When the buffer is empty and the rest of the request is at least a buffer's size,
            // the bytes are read directly into the caller's memory, skipping a copy; nothing
            // buffered is lost.
            if (rest >= static_cast<std::int64_t>(FBufferSize)) {
                // A large request goes straight to the inner reader.
                FBufUsed = FBufPos = 0;
                const std::int64_t got = FReader->Read(out + done, rest);
                if (got <= 0) break;
                done += got;
                FPos += got;
                continue;
            }
            // Smaller requests refill the buffer and copy from it; Read returns fewer than size
            // bytes only at the end of the data.
            if (!Fill(1)) break;
        }
        const std::size_t n = std::min<std::size_t>(Available(), static_cast<std::size_t>(size - done));
        std::memcpy(out + done, Current(), n);
        Advance(n);
        done += static_cast<std::int64_t>(n);
    }
    return done;
}

bool TBufferedReader::Eof() {
    // The end is found by trying to buffer one more byte, not by comparing against GetSize, so a
    // growing source is followed.
    return Available() == 0 && !Fill(1);
}

std::uint8_t TBufferedReader::ReadByte() {
    if (!Fill(1)) throw EReader("Read error");
    const std::uint8_t b = *Current();
    Advance(1);
    return b;
}

std::uint8_t TBufferedReader::PeekByte() {
    if (!Fill(1)) throw EReader("Read error");
    return *Current();
}

void TBufferedReader::Skip(std::int64_t count) {
    if (count < 0) throw EReader("Seek error");
    // A skip within the buffered bytes only advances; a longer one goes through SetPosition, which
    // seeks the inner reader.
    if (count <= static_cast<std::int64_t>(Available()))
        Advance(static_cast<std::size_t>(count));
    else
        SetPosition(FPos + count);
}

// Scans buffer-sized blocks in memory and then returns to start; this is cheap when the scan
// stayed in one buffer, but a refill compacts the buffer and drops start, so restoring it seeks
// the inner reader.
std::int64_t TBufferedReader::Locate(const TByteSet& set, bool locateNonMatch, std::int64_t maxOffset) {
    const std::int64_t start = FPos;
    std::int64_t offset = 0;
    std::int64_t result = -1;
    while (maxOffset < 0 || offset < maxOffset) {
        if (Available() == 0 && !Fill(1)) break;
        std::size_t n = Available();
        // maxOffset caps how far the scan looks; a negative value means no limit.
        if (maxOffset >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(maxOffset - offset));
        const std::uint8_t* p = Current();
        std::size_t i = 0;
        while (i < n && set.test(p[i]) == locateNonMatch) ++i;
        if (i < n) {
            result = offset + static_cast<std::int64_t>(i);
            break;
        }
        Advance(n);
        offset += static_cast<std::int64_t>(n);
    }
    SetPosition(start);
    return result;
}

void TBufferedReader::InvalidateBuffer() {
    // The inner reader is moved back from its read-ahead position to FPos, so the inner reader can
    // then be used directly.
    FReader->SetPosition(FPos);
    FBufUsed = FBufPos = 0;
}

TStopBytes TBufferedReader::StopBytesOf(TReaderEOLTypes eolTypes) {
    TStopBytes stops;
    // With eolEOF alone, nothing ends a line before the end of the data, so there are no stop
    // bytes.
    if (eolTypes == TReaderEOLTypes::Of({eolEOF})) return stops;
    if (eolTypes.Has(eolCR) || eolTypes.Has(eolCRLF)) stops.Add(CR);
    if (eolTypes.Has(eolLF) || eolTypes.Has(eolLFCR)) stops.Add(LF);
    if (eolTypes.Has(eolEOFAtEOF)) stops.Add(kCtrlZ);
    // A zero byte ends a line only in a set that has no other terminator.
    if (stops.Count == 0 && eolTypes.Has(eolZERO)) stops.Add(0);
    return stops;
}

bool TBufferedReader::TestTerminator(TReaderEOLTypes eol) {
    // Looks one byte ahead; more is false when the stop byte is the last byte of the data.
    const bool more = Fill(2);
    const std::uint8_t b1 = Current()[0];
    const std::uint8_t b2 = more ? Current()[1] : 0;
    auto one = [this, b1] { return TakeTerminator(1, b1, 0, 1), true; };
    // A lone LF ends the line at once unless LFCR is also accepted, which needs the next byte to
    // decide.
    if (b1 == LF && eol.Has(eolLF) && !eol.Has(eolLFCR)) return one();
    if (b1 == CR && eol.Has(eolCR) && !eol.Has(eolCRLF)) return one();
    if (b1 == 0 && eol.Has(eolZERO)) return one();
    // Ctrl-Z ends the line only as the very last byte of the data.
    if (b1 == kCtrlZ && eol.Has(eolEOFAtEOF) && !more) return one();
    // A stop byte that cannot begin an accepted terminator returns false, and ScanLine then keeps
    // it as line data.
    if (!((b1 == LF && eol.Has(eolLFCR)) || (b1 == CR && eol.Has(eolCRLF)))) return false;
    if (!more) {
        // At the end of the data, the first byte of a pair counts on its own only if its
        // single-byte kind is accepted.
        if ((b1 == LF && eol.Has(eolLF)) || (b1 == CR && eol.Has(eolCR))) return one();
        return false;
    }
    // For example, CR then LF with eolCRLF consumes both bytes, and LastTerminator gives "\r\n".
    if ((b1 == CR && b2 == LF && eol.Has(eolCRLF)) || (b1 == LF && b2 == CR && eol.Has(eolLFCR)))
        return TakeTerminator(2, b1, b2, 2), true;
    // If the pair does not match, such as CR followed by a letter, it falls back to the
    // single-byte kind.
    if ((b1 == CR && eol.Has(eolCR)) || (b1 == LF && eol.Has(eolLF))) return one();
    return false;
}

void TBufferedReader::ExtractLine(std::int64_t maxLineLength, TReaderEOLTypes eolTypes, std::string& line) {
    line.clear();
    ScanLine(maxLineLength, eolTypes, StopBytesOf(eolTypes), [&line](const std::uint8_t* p, std::size_t n) {
        // Guards against an unbounded line when maxLineLength is negative; the check comes before
        // the append, so the limit is never exceeded.
        if (line.size() + n > kMaxLineBytes)
            throw EReader("Line longer than " + std::to_string(kMaxLineBytes) + " bytes");
        line.append(reinterpret_cast<const char*>(p), n);
    });
}

std::string TBufferedReader::ExtractLine(std::int64_t maxLineLength, TReaderEOLTypes eolTypes) {
    std::string line;
    ExtractLine(maxLineLength, eolTypes, line);
    return line;
}

// The inner reader is opened for sequential access and owned by this reader, so it is deleted with
// it.
TBufferedFileReader::TBufferedFileReader(const std::string& fileName, std::int32_t bufferSize)
    : TBufferedReader(new TFileReader(ExpandPath(fileName), frahSequentialAccess), bufferSize, true),
      FFileName(ExpandPath(fileName)) {}

}  // namespace quillon

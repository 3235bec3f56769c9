// Byte input of the QVX and QVD readers over the shared line reader. Every read is
// checked against the real size of the file first, so a header that promises more than
// the file holds ends in "Read error" (with the byte offset) instead of a read outside
// a buffer or an allocation the file cannot back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quillon {

class ThpxFileReader;

class TQlikInput {
public:
    // Opens the file; raises EQlikOpenError "File open error: ..." with the reason.
    explicit TQlikInput(const std::string& fileName);
    ~TQlikInput();
    TQlikInput(const TQlikInput&) = delete;
    TQlikInput& operator=(const TQlikInput&) = delete;

    const std::string& FileName() const { return FFileName; }
    std::int64_t Size() const { return FSize; }
    std::int64_t Position() const;
    std::int64_t Remaining() const { return FSize - Position(); }
    bool AtEnd() const { return Position() >= FSize; }

    std::uint8_t ReadByte();
    std::uint8_t PeekByte();
    // Exactly n bytes, or "Read error".
    void Read(void* dst, std::size_t n);
    // Up to n bytes; fewer only at the end of the file.
    std::size_t ReadSome(void* dst, std::size_t n);
    // Moves forward n bytes; "Read error" past the end.
    void Skip(std::int64_t n);
    void Seek(std::int64_t position);
    // Replaces out with the bytes up to the next zero byte, which is consumed; "Read
    // error" when the file ends first.
    void ReadZeroTerminated(std::string& out);
    // Replaces out with the bytes before the first zero byte, at most maxBytes of them,
    // and consumes the zero. Returns false when no zero byte came within maxBytes or
    // before the end (out then holds what was read, the position is after it).
    bool ReadUntilZero(std::string& out, std::size_t maxBytes);

    [[noreturn]] void ReadError() const;

private:
    std::string FFileName;
    std::unique_ptr<ThpxFileReader> FReader;
    std::int64_t FSize = 0;
};

}  // namespace quillon

// Buffered file output of the QVX and QVD writers; failures name the file and the reason.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class TQlikOutput {
public:
    // Creates (or truncates) the file; raises EQlikFileError with the reason.
    explicit TQlikOutput(const std::string& fileName, bool append = false);
    ~TQlikOutput();
    TQlikOutput(const TQlikOutput&) = delete;
    TQlikOutput& operator=(const TQlikOutput&) = delete;

    void Write(const void* data, std::size_t n) {
        if (n <= FBuffer.size() - FUsed) {
            std::copy_n(static_cast<const std::uint8_t*>(data), n, FBuffer.data() + FUsed);
            FUsed += n;
        } else {
            WriteSlow(data, n);
        }
    }
    void Write(std::string_view s) { Write(s.data(), s.size()); }
    void WriteByte(std::uint8_t b) {
        if (FUsed == FBuffer.size()) Flush();
        FBuffer[FUsed++] = b;
    }
    template <class T>
    void WriteLE(T value) {  // the machine is little-endian, as the formats are
        Write(&value, sizeof value);
    }
    void Flush();
    // Flushes and closes; raises on a failed write or close.
    void Close();
    const std::string& FileName() const { return FFileName; }
    std::int64_t Written() const { return FWritten + static_cast<std::int64_t>(FUsed); }

private:
    void WriteSlow(const void* data, std::size_t n);
    void WriteAll(const std::uint8_t* data, std::size_t n);

    std::string FFileName;
    int FHandle = -1;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FUsed = 0;
    std::int64_t FWritten = 0;
};

// Appends the whole content of source to target; raises EQlikFileError on failure.
void CopyFileContents(const std::string& sourceFile, TQlikOutput& target);

}  // namespace quillon

// Buffered file output of the QVX and QVD writers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qlik/qlik_error.h"
#include "qlik/qlik_input_internal.h"
#include "qlik/qlik_output_internal.h"
#include "util/write_all.h"

namespace quillon {

namespace {
// A write of at least this many bytes bypasses the buffer entirely (see WriteSlow).
constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
}

TQlikOutput::TQlikOutput(const std::string& fileName, bool append) : FFileName(fileName) {
    // With append, the file is extended; otherwise, it is truncated. O_CLOEXEC keeps the handle
    // out of child processes. The 0666 mode is reduced by the process umask.
    FHandle = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (FHandle < 0) throw EQlikFileError("Cannot create file " + fileName + ": " + std::strerror(errno));
    FBuffer.resize(kBufferSize);
}

TQlikOutput::~TQlikOutput() {
    if (FHandle >= 0) ::close(FHandle);
}

// FWritten grows only after every byte has been handed to the file, so Written() never counts data
// that failed.
void TQlikOutput::WriteAll(const std::uint8_t* data, std::size_t n) {
    if (const int error = quillon::WriteAll(FHandle, data, n); error != 0)
        throw EQlikFileError("Cannot write file " + FFileName + ": " + std::strerror(error));
    FWritten += static_cast<std::int64_t>(n);
}

// FUsed is reset only after a successful write, so a failed flush leaves the buffered bytes in
// place.
void TQlikOutput::Flush() {
    if (FHandle < 0) throw EQlikFileError("Cannot write file " + FFileName + ": it is closed");
    WriteAll(FBuffer.data(), FUsed);
    FUsed = 0;
}

// Reached when n exceeds the free space. After flushing, a block the size of the buffer or larger
// goes straight to the file. A smaller block becomes the start of the empty buffer.
void TQlikOutput::WriteSlow(const void* data, std::size_t n) {
    Flush();
    if (n >= FBuffer.size()) {
        WriteAll(static_cast<const std::uint8_t*>(data), n);
    } else {
        std::copy_n(static_cast<const std::uint8_t*>(data), n, FBuffer.data());
        FUsed = n;
    }
}

// FHandle is cleared before close, so the destructor never closes the handle a second time, even
// when close fails. If Flush throws, the handle stays open for the destructor.
void TQlikOutput::Close() {
    if (FHandle < 0) return;
    Flush();
    const int handle = FHandle;
    FHandle = -1;
    if (::close(handle) != 0) throw EQlikFileError("Cannot write file " + FFileName + ": " + std::strerror(errno));
}

// Copies in 1 MiB blocks. ReadSome returns 0 only at the end of the source, which ends the loop.
void CopyFileContents(const std::string& sourceFile, TQlikOutput& target) {
    TQlikInput input(sourceFile);
    std::vector<std::uint8_t> block(1 << 20);
    for (;;) {
        const std::size_t got = input.ReadSome(block.data(), block.size());
        if (got == 0) break;
        target.Write(block.data(), got);
    }
}

}  // namespace quillon

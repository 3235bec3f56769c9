// The plain byte sink: whole lines written to the descriptor as they are.
#include "app/export_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "app/export_sink_internal.h"
#include "util/write_all.h"

namespace quillon {

std::string ShownOutput(const std::string& fileName) {
    return fileName == "-" ? std::string("standard output") : "file \"" + fileName + "\"";
}

std::string SinkFailure(const std::string& fileName, int error) {
    return "Cannot write to " + ShownOutput(fileName) + ". " + std::strerror(error) + ".";
}

bool CutBack(int fd, std::uint64_t end, std::string& message, std::string_view done) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        message += " The output ends with an incomplete line.";
        return false;
    }
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0 || ::lseek(fd, static_cast<off_t>(end), SEEK_SET) < 0) {
        message += " The file ends with an incomplete line: it could not be cut back (" +
                   std::string(std::strerror(errno)) + ").";
        return false;
    }
    message += done;
    return true;
}

namespace {

class TFileSink final : public TByteSink {
public:
    TFileSink(int fd, const std::string& fileName, TWholeLines wholeLines)
        : FFd(fd), FFileName(fileName), FWholeLines(wholeLines) {
        // The file position where this output starts (standard output may be a file
        // already written to).
        const off_t start = ::lseek(fd, 0, SEEK_CUR);
        FStart = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    }

    void Write(const char* data, std::size_t size, std::uint64_t lines) override {
        if (FClosed || FFailed) return;
        std::size_t written = 0;
        const int error = WriteAll(FFd, data, size, written);
        if (error == 0) {
            FBytes += size;
            FLines += lines;
        } else if (error == EPIPE) {
            // "quillon ... FILE=- | head": the reader took what it wanted.
            FClosed = true;
        } else {
            Failed(error, data, written);
        }
    }

    void Finish() override {}
    std::uint64_t LinesInFile() const override { return FLines; }
    bool OutputClosed() const override { return FClosed; }

private:
    [[noreturn]] void Failed(int error, const char* data, std::size_t written) {
        FFailed = true;
        // Of what reached the file, the lines that are whole.
        std::uint64_t lines = 0;
        const std::size_t keep = FWholeLines(data, written, lines);
        FBytes += keep;
        FLines += lines;
        std::string message = SinkFailure(FFileName, error);
        // Part of a line reached the file: cut it off where the last whole line ends.
        if (written > keep)
            CutBack(FFd, FStart + FBytes, message, " The file was cut back to the end of its last complete line.");
        throw std::runtime_error(message);
    }

    int FFd;
    std::string FFileName;
    TWholeLines FWholeLines;
    std::uint64_t FStart = 0;
    std::uint64_t FBytes = 0;
    std::uint64_t FLines = 0;
    bool FClosed = false;
    bool FFailed = false;
};

}  // namespace

std::unique_ptr<TByteSink> MakeByteSink(int fd, const std::string& fileName, TCompression compression, int level,
                                        TWholeLines wholeLines) {
    switch (compression) {
        case TCompression::Gzip:
            return MakeGzipSink(fd, fileName, level == 0 ? kDefaultGzipLevel : level);
        case TCompression::Zstd:
            return MakeZstdSink(fd, fileName, level == 0 ? kDefaultZstdLevel : level);
        case TCompression::None:
        case TCompression::Snappy:  // the option checks keep it to Parquet, which compresses its pages
            break;
    }
    return std::make_unique<TFileSink>(fd, fileName, wholeLines);
}

}  // namespace quillon

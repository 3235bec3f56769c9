// Compressing byte sinks: gzip (libdeflate) and zstd (libzstd), through fixed buffers.
// After every batch of whole lines the stream reaches a sync point (a gzip member ends,
// the zstd compressor is flushed) and the position is noted; when a write fails, the file
// is cut back to the last sync point and the stream ended there, so that every file left
// behind passes gzip -t / zstd -t and holds whole records only.
#include <libdeflate.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/export_sink_internal.h"
#include "util/write_all.h"

namespace quillon {

namespace {

constexpr std::size_t kOutSize = 256 * 1024;

class TCompressedSink : public TByteSink {
public:
    TCompressedSink(int fd, const std::string& fileName)
        : FFd(fd), FFileName(fileName), FOut(std::make_unique<char[]>(kOutSize)) {
        const off_t start = ::lseek(fd, 0, SEEK_CUR);
        FStart = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    }

    void Write(const char* data, std::size_t size, std::uint64_t lines) override {
        if (FClosed || FFailed || FFinished) return;
        CompressAndFlush(data, size);
        if (FClosed) return;
        FSyncedBytes = FBytes;
        FSyncedLines += lines;
        NoteSyncPoint();
    }

    void Finish() override {
        if (FClosed || FFailed || FFinished) return;
        FFinished = true;
        EndStream();
    }

    std::uint64_t LinesInFile() const override { return FSyncedLines; }
    bool OutputClosed() const override { return FClosed; }

protected:
    // Compresses the bytes and flushes the compressor to a byte boundary, calling Emit.
    virtual void CompressAndFlush(const char* data, std::size_t size) = 0;
    // Ends the stream normally, calling Emit.
    virtual void EndStream() = 0;
    // Remembers what ending the stream at the current sync point takes.
    virtual void NoteSyncPoint() = 0;
    // The bytes that end a stream cut back to the last sync point (a whole empty stream
    // when no sync point was reached).
    virtual std::string EndingAfterSyncPoint() = 0;

    void Emit(const char* data, std::size_t size) {
        if (size == 0 || FClosed) return;
        std::size_t written = 0;
        const int error = WriteAll(FFd, data, size, written);
        if (error == 0) {
            FBytes += size;
        } else if (error == EPIPE) {
            FClosed = true;
        } else {
            Failed(error);
        }
    }

    [[noreturn]] void Failed(int error) {
        FFailed = true;
        std::string message = SinkFailure(FFileName, error);
        if (CutBack(FFd, FStart + FSyncedBytes, message, "")) {
            const std::string ending = EndingAfterSyncPoint();
            if (WriteAll(FFd, ending.data(), ending.size()) == 0)
                message += " The compressed stream was ended after its last complete record.";
            else
                message += " The compressed stream could not be ended: the file is incomplete.";
        }
        throw std::runtime_error(message);
    }

    [[noreturn]] void CompressorFailed(const std::string& what) {
        FFailed = true;
        throw std::runtime_error("Cannot compress " + ShownOutput(FFileName) + ". " + what);
    }

    char* Out() { return FOut.get(); }

private:
    int FFd;
    std::string FFileName;
    std::unique_ptr<char[]> FOut;
    std::uint64_t FStart = 0;
    std::uint64_t FBytes = 0;
    std::uint64_t FSyncedBytes = 0;
    std::uint64_t FSyncedLines = 0;
    bool FClosed = false;
    bool FFailed = false;
    bool FFinished = false;
};

// gzip through libdeflate, one gzip member per batch of lines: gzip, zcat and every zlib
// reader take the members as one stream, a failed write is cut back to the end of the
// last member with nothing to add, and libdeflate's level 1 is about twice as fast as
// zlib's. The members are independent, but deflate's window is 32 KiB anyway, so a batch
// of 256 KiB loses next to nothing.
class TGzipSink final : public TCompressedSink {
public:
    TGzipSink(int fd, const std::string& fileName, int level)
        : TCompressedSink(fd, fileName), FCompressor(libdeflate_alloc_compressor(level)) {
        if (FCompressor == nullptr)
            throw std::runtime_error("Cannot start the gzip compression of " + ShownOutput(fileName) + ".");
        FMember.resize(libdeflate_gzip_compress_bound(FCompressor, kMemberInput));
    }
    ~TGzipSink() override { libdeflate_free_compressor(FCompressor); }

private:
    // At most this much input per member, so that the output buffer has a fixed size.
    static constexpr std::size_t kMemberInput = 1024 * 1024;

    void Member(const char* data, std::size_t size) {
        const std::size_t compressed =
            libdeflate_gzip_compress(FCompressor, data, size, FMember.data(), FMember.size());
        if (compressed == 0) CompressorFailed("libdeflate had no room for the data.");
        Emit(FMember.data(), compressed);
        FMembers = true;
    }

    void CompressAndFlush(const char* data, std::size_t size) override {
        for (std::size_t at = 0; at < size && !OutputClosed(); at += kMemberInput)
            Member(data + at, std::min(kMemberInput, size - at));
    }

    // A file without records is one empty member, so that it is a gzip file too.
    void EndStream() override {
        if (!FMembers) Member(nullptr, 0);
    }
    void NoteSyncPoint() override {}
    std::string EndingAfterSyncPoint() override {
        if (FMembers) return {};
        const std::size_t compressed =
            libdeflate_gzip_compress(FCompressor, nullptr, 0, FMember.data(), FMember.size());
        return std::string(FMember.data(), compressed);
    }

    libdeflate_compressor* FCompressor;
    std::vector<char> FMember;
    bool FMembers = false;
};

class TZstdSink final : public TCompressedSink {
public:
    TZstdSink(int fd, const std::string& fileName, int level)
        : TCompressedSink(fd, fileName), FContext(ZSTD_createCCtx()), FLevel(level) {
        if (FContext == nullptr || ZSTD_isError(ZSTD_CCtx_setParameter(FContext, ZSTD_c_compressionLevel, level)) ||
            // No frame checksum: a stream ended at a sync point could not carry one.
            ZSTD_isError(ZSTD_CCtx_setParameter(FContext, ZSTD_c_checksumFlag, 0))) {
            ZSTD_freeCCtx(FContext);
            throw std::runtime_error("Cannot start the zstd compression of " + ShownOutput(fileName) + ".");
        }
    }
    ~TZstdSink() override { ZSTD_freeCCtx(FContext); }

private:
    void Run(const char* data, std::size_t size, ZSTD_EndDirective directive) {
        ZSTD_inBuffer in{data, size, 0};
        for (;;) {
            ZSTD_outBuffer out{Out(), kOutSize, 0};
            const std::size_t left = ZSTD_compressStream2(FContext, &out, &in, directive);
            if (ZSTD_isError(left)) CompressorFailed(ZSTD_getErrorName(left));
            Emit(Out(), out.pos);
            if (OutputClosed()) return;
            if (left == 0 && in.pos == in.size) return;
        }
    }

    void CompressAndFlush(const char* data, std::size_t size) override { Run(data, size, ZSTD_e_flush); }
    void EndStream() override { Run(nullptr, 0, ZSTD_e_end); }
    void NoteSyncPoint() override { FSynced = true; }

    std::string EndingAfterSyncPoint() override {
        if (FSynced) {
            // A last, empty raw block (block header: last-block bit, type raw, size 0).
            return std::string("\x01\x00\x00", 3);
        }
        // No frame header in the file yet: one whole empty frame.
        char frame[32];
        const std::size_t size = ZSTD_compress(frame, sizeof frame, nullptr, 0, FLevel);
        return ZSTD_isError(size) ? std::string() : std::string(frame, size);
    }

    ZSTD_CCtx* FContext;
    int FLevel;
    bool FSynced = false;
};

}  // namespace

std::unique_ptr<TByteSink> MakeGzipSink(int fd, const std::string& fileName, int level) {
    return std::make_unique<TGzipSink>(fd, fileName, level);
}

std::unique_ptr<TByteSink> MakeZstdSink(int fd, const std::string& fileName, int level) {
    return std::make_unique<TZstdSink>(fd, fileName, level);
}

}  // namespace quillon

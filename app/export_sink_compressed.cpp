// Compressing byte sinks: gzip (zlib) and zstd (libzstd), streamed through a fixed
// buffer. After every batch of whole lines the compressor is flushed to a byte boundary
// (a sync point) and the position noted; when a write fails, the file is cut back to the
// last sync point and the stream ended there, so that every file left behind passes
// gzip -t / zstd -t and holds whole records only.
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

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

void PutLittleEndian32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

class TGzipSink final : public TCompressedSink {
public:
    TGzipSink(int fd, const std::string& fileName, int level) : TCompressedSink(fd, fileName) {
        // 15 + 16: a gzip member around the deflate stream.
        if (deflateInit2(&FStream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("Cannot start the gzip compression of " + ShownOutput(fileName) + ".");
    }
    ~TGzipSink() override { deflateEnd(&FStream); }

private:
    void Run(const char* data, std::size_t size, int flush) {
        FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        FStream.avail_in = static_cast<uInt>(size);
        for (;;) {
            FStream.next_out = reinterpret_cast<Bytef*>(Out());
            FStream.avail_out = static_cast<uInt>(kOutSize);
            const int result = deflate(&FStream, flush);
            if (result == Z_STREAM_ERROR) CompressorFailed("zlib refused the data.");
            Emit(Out(), kOutSize - FStream.avail_out);
            if (OutputClosed()) return;
            if (flush == Z_FINISH ? result == Z_STREAM_END : FStream.avail_out != 0 && FStream.avail_in == 0) return;
        }
    }

    void CompressAndFlush(const char* data, std::size_t size) override {
        // avail_in is 32 bits: very long lines go in parts.
        constexpr std::size_t kPart = 1u << 30;
        while (size > kPart) {
            Run(data, kPart, Z_NO_FLUSH);
            data += kPart;
            size -= kPart;
        }
        Run(data, size, Z_SYNC_FLUSH);
    }

    void EndStream() override { Run(nullptr, 0, Z_FINISH); }

    void NoteSyncPoint() override {
        // With the gzip wrapper, adler holds the CRC-32 of the data so far.
        FCrc = static_cast<std::uint32_t>(FStream.adler);
        FSize = static_cast<std::uint32_t>(FStream.total_in);
        FSynced = true;
    }

    std::string EndingAfterSyncPoint() override {
        std::string ending;
        // A gzip header of its own when not even the first one is in the file.
        if (!FSynced) ending.assign("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
        // After a sync flush the stream is at a byte boundary: a last, empty block
        // (fixed Huffman codes, end-of-block only), then CRC-32 and size.
        ending.append("\x03\x00", 2);
        PutLittleEndian32(ending, FSynced ? FCrc : 0);
        PutLittleEndian32(ending, FSynced ? FSize : 0);
        return ending;
    }

    z_stream FStream{};
    std::uint32_t FCrc = 0;
    std::uint32_t FSize = 0;
    bool FSynced = false;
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

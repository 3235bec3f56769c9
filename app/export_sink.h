// Where a record writer's bytes go: the output's descriptor as it is, or through a
// compressor. A sink is handed whole lines only, so the output can always be ended
// after its last complete record, whatever stops the export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillon {

// How the output is compressed.
// Snappy compresses Parquet's pages only, never a whole output stream.
enum class TCompression { None, Gzip, Zstd, Snappy };

// Of the first `size` bytes of a format's output, how many form whole lines, and how
// many lines that is. Each record writer knows where its lines end (a CSV line break may
// sit inside quotes).
using TWholeLines = std::size_t (*)(const char* data, std::size_t size, std::uint64_t& lines);

class TByteSink {
public:
    virtual ~TByteSink() = default;
    // Whole lines (`lines` of them). Raises std::runtime_error naming the output when
    // the write fails; the output then ends after its last complete line and takes
    // nothing more.
    virtual void Write(const char* data, std::size_t size, std::uint64_t lines) = 0;
    // Ends the stream (a compressor's trailer). Raises as Write does.
    virtual void Finish() = 0;
    // Lines that are whole in the output.
    virtual std::uint64_t LinesInFile() const = 0;
    // The reader of a pipe has gone (EPIPE): what follows is dropped without an error.
    virtual bool OutputClosed() const = 0;
};

// The output for `fd` as `fileName` names it in messages ("-": standard output).
// level 0 takes the compressor's default. A compressor that cannot start raises.
std::unique_ptr<TByteSink> MakeByteSink(int fd, const std::string& fileName, TCompression compression, int level,
                                        TWholeLines wholeLines);

// The default level of each compression, for the help and the checks.
inline constexpr int kDefaultGzipLevel = 1;
inline constexpr int kDefaultZstdLevel = 3;

}  // namespace quillon

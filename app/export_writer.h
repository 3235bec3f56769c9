// The output file of an export: one line per record, every value in double quotes,
// separated by commas, CR LF at the end of each line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/export_options.h"
#include "util/reader_types.h"

namespace quillon {

class TExportWriter {
public:
    // At least this much output is collected before it goes to the file.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // Creates the file, or empties it when it exists; the name "-" is standard output.
    // Raises std::runtime_error with the file name and the system's reason when that fails.
    TExportWriter(const std::string& fileName, TOutputEncoding encoding);
    // Writes to a descriptor someone else opened (and closes): fileName names it in
    // messages ("-" as standard output).
    TExportWriter(int fd, const std::string& fileName, TOutputEncoding encoding);
    // Writes out what is still buffered (errors are ignored here; call Close to see them).
    ~TExportWriter();
    TExportWriter(const TExportWriter&) = delete;
    TExportWriter& operator=(const TExportWriter&) = delete;

    // One line from the records' values (or, for a header, their field names). A double
    // quote inside a value is doubled; commas, line breaks and zero bytes stay as they
    // are. In UTF-8 output each byte sequence that is not UTF-8 becomes U+FFFD; in
    // US-ASCII output each character it cannot hold (or byte that starts none) becomes "?".
    void WriteValues(const TTrValues& values);
    void WriteFieldNames(const TTrValues& values);
    // A null value as an empty field without quotes, so that it stays apart from the
    // empty string (""); off: both are written as "".
    void setNullsUnquoted(bool value) { FNullsUnquoted = value; }

    // Hands every complete line written so far to the file. Raises on a write failure;
    // when the write stopped part-way (a full disk, a quota, the file size limit), the
    // file is first cut back to the end of its last complete line, and nothing more is
    // written to it.
    void Flush();
    // Flushes and closes the file. Raises on a write or close failure.
    void Close();

    const std::string& FileName() const { return FFileName; }
    // The reader at the other end of a pipe has gone (EPIPE): what is written from then on
    // is dropped without an error, and the export should stop.
    bool OutputClosed() const { return FOutputClosed; }
    std::uint64_t LinesWritten() const { return FLinesWritten; }
    // Records (lines but the field-name line) that are whole in the file: after a failed
    // write, those it was cut back to.
    std::uint64_t RecordsInFile() const;
    // Values (and field names) in which at least one character had to be replaced by "?".
    std::uint64_t ValuesWithReplacements() const { return FValuesWithReplacements; }
    // Values (and field names) that held bytes that are not UTF-8, written with U+FFFD.
    std::uint64_t ValuesWithInvalidUtf8() const { return FValuesWithInvalidUtf8; }

private:
    template <bool Names>
    void WriteLine(const TTrValues& values);
    template <bool Names>
    void WriteLongLine(const TTrValues& values);
    char* PutValue(char* out, std::string_view value, std::size_t plain);
    char* PutSpecial(char* out, std::string_view value);
    void AppendValue(std::string_view value);
    void AppendAscii(std::string_view value);
    // Writes whole lines (lines of them) to the file.
    void WriteOut(const char* data, std::size_t size, std::uint64_t lines);
    [[noreturn]] void WriteFailed(int error, const char* data, std::size_t written);

    std::string FFileName;
    TOutputEncoding FEncoding;
    int FFd = -1;
    bool FOwnsFd = true;
    bool FOutputClosed = false;
    bool FNullsUnquoted = false;
    // kBufferSize bytes of output and kCopySlack more that a short value's copy may write.
    static constexpr std::size_t kCopySlack = 16;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FUsed = 0;
    // The line being built; reused so that no line needs an allocation of its own.
    std::string FLine;
    std::uint64_t FLinesWritten = 0;
    // Lines in the buffer, and lines and bytes whole in the file.
    std::uint64_t FLinesBuffered = 0;
    std::uint64_t FLinesInFile = 0;
    std::uint64_t FBytesInFile = 0;
    bool FNamesWritten = false;
    // A write failed: the file ends at its last complete line and takes nothing more.
    bool FWriteFailed = false;
    // Bytes a value may grow to in the buffer, per byte of the value: 2 when every byte is
    // a doubled quote, 3 in UTF-8 output when every byte becomes U+FFFD.
    std::size_t FGrowth = 2;
    std::uint64_t FValuesWithReplacements = 0;
    std::uint64_t FValuesWithInvalidUtf8 = 0;
    std::string FRepaired;
};

}  // namespace quillon

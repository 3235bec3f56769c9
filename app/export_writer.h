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
    // Writes out what is still buffered (errors are ignored here; call Close to see them).
    ~TExportWriter();
    TExportWriter(const TExportWriter&) = delete;
    TExportWriter& operator=(const TExportWriter&) = delete;

    // One line from the records' values (or, for a header, their field names). A double
    // quote inside a value is doubled; commas and line breaks stay as they are.
    void WriteValues(const TTrValues& values);
    void WriteFieldNames(const TTrValues& values);
    // A null value as an empty field without quotes, so that it stays apart from the
    // empty string (""); off: both are written as "".
    void setNullsUnquoted(bool value) { FNullsUnquoted = value; }

    // Hands every complete line written so far to the file. Raises on a write failure.
    void Flush();
    // Flushes and closes the file. Raises on a write or close failure.
    void Close();

    const std::string& FileName() const { return FFileName; }
    // The reader at the other end of a pipe has gone (EPIPE): what is written from then on
    // is dropped without an error, and the export should stop.
    bool OutputClosed() const { return FOutputClosed; }
    std::uint64_t LinesWritten() const { return FLinesWritten; }
    // Values (and field names) in which at least one character had to be replaced by "?".
    std::uint64_t ValuesWithReplacements() const { return FValuesWithReplacements; }

private:
    template <bool Names>
    void WriteLine(const TTrValues& values);
    template <bool Names>
    void WriteLongLine(const TTrValues& values);
    char* PutValue(char* out, std::string_view value);
    char* PutSpecial(char* out, std::string_view value);
    void AppendValue(std::string_view value);
    void AppendAscii(std::string_view value);
    void WriteOut(const char* data, std::size_t size);

    std::string FFileName;
    TOutputEncoding FEncoding;
    int FFd = -1;
    // kBufferSize bytes of output and kScanSlack more that value scans may read past a value.
    static constexpr std::size_t kScanSlack = 16;
    bool FOwnsFd = true;
    bool FOutputClosed = false;
    bool FNullsUnquoted = false;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FUsed = 0;
    // The line being built; reused so that no line needs an allocation of its own.
    std::string FLine;
    std::uint64_t FLinesWritten = 0;
    std::uint64_t FValuesWithReplacements = 0;
};

}  // namespace quillon

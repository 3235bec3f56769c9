// The record writers of an export: one per output format, each turning records into
// whole lines that go through a byte sink (the file as it is, or a compressor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/export_options.h"
#include "app/export_sink.h"
#include "model/field_desc.h"
#include "model/record.h"

namespace quillon {

// What a column's values are, as far as a format writes them apart.
enum class TColumnKind { Text, Number, Boolean };

// The kind of a column from its field description (the source's type name, else the
// ODBC type code).
TColumnKind ColumnKindOf(const TODBCFieldDesc& desc);

// Whether text is a JSON number (RFC 8259): written as it is, every digit kept.
bool IsJsonNumber(std::string_view text);

// Buffered output of whole lines, and the counts every format keeps.
class TRecordWriter {
public:
    // At least this much output is collected before it goes to the file.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // Writes out what is still buffered (errors are ignored here; call Close to see them).
    virtual ~TRecordWriter();
    TRecordWriter(const TRecordWriter&) = delete;
    TRecordWriter& operator=(const TRecordWriter&) = delete;

    // One line from the records' values (or, for a header, their field names).
    virtual void WriteValues(const TTrValues& values) = 0;
    virtual void WriteFieldNames(const TTrValues& values) = 0;
    // Whether the format writes values by their column's kind; then DescribeColumns is
    // called with the source's field descriptions before the first record of a table.
    virtual bool NeedsColumnKinds() const { return false; }
    virtual void DescribeColumns(const TODBCFieldDescs& descs);
    // The export succeeded: ends what the format ends only then (Parquet's footer).
    // Raises when that cannot be written.
    virtual void Complete() {}
    // What the format has to say about the output once it is complete ("Warning" lines).
    virtual std::vector<std::string> Notes() const { return {}; }

    // Hands every complete line written so far to the file. Raises on a write failure;
    // when the write stopped part-way (a full disk, a quota, the file size limit), the
    // output is first ended after its last complete line, and nothing more is written.
    void Flush();
    // Flushes, ends the stream and closes the file (when the writer opened it). Raises
    // on a write or close failure.
    void Close();

    const std::string& FileName() const { return FFileName; }
    // The reader at the other end of a pipe has gone (EPIPE): what is written from then on
    // is dropped without an error, and the export should stop.
    bool OutputClosed() const { return FSink->OutputClosed(); }
    std::uint64_t LinesWritten() const { return FLinesWritten; }
    // Records (lines but the field-name line) that are whole in the file: after a failed
    // write, those it was cut back to.
    std::uint64_t RecordsInFile() const;
    // Called with RecordsInFile() after each write to the file, so that a watcher (the
    // crash report) knows what the file holds without being told at every record.
    void setOnWritten(void (*onWritten)(std::uint64_t recordsInFile)) { FOnWritten = onWritten; }
    // Values (and field names) in which at least one character had to be replaced by "?".
    std::uint64_t ValuesWithReplacements() const { return FValuesWithReplacements; }
    // Values (and field names) that held bytes that are not UTF-8, written with U+FFFD.
    std::uint64_t ValuesWithInvalidUtf8() const { return FValuesWithInvalidUtf8; }

protected:
    // fd is closed at the end when ownsFd. wholeLines finds the line ends of the format.
    TRecordWriter(int fd, bool ownsFd, const std::string& fileName, TOutputEncoding encoding, TWholeLines wholeLines,
                  TCompression compression = TCompression::None, int level = 0);
    // Opens (creates or empties) a file for a writer; "-" is standard output. Raises
    // std::runtime_error with the file name and the system's reason.
    static int OpenForWriting(const std::string& fileName);

    // A whole line built apart.
    void PutLine(std::string_view line);
    // The value as the output encoding holds it: in UTF-8 each byte sequence that is not
    // UTF-8 becomes U+FFFD, in US-ASCII each character it cannot hold becomes "?"; the
    // values that needed it are counted. The view lasts until the next call.
    std::string_view Encoded(std::string_view value);
    // The start of a file: the UTF-8 byte-order mark.
    void PutByteOrderMark();

    std::string FFileName;
    TOutputEncoding FEncoding;
    int FFd = -1;
    bool FOwnsFd = false;
    std::unique_ptr<TByteSink> FSink;
    void (*FOnWritten)(std::uint64_t recordsInFile) = nullptr;
    // kBufferSize bytes of output and kCopySlack more that a short value's copy may write.
    static constexpr std::size_t kCopySlack = 16;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FUsed = 0;
    // The line being built; reused so that no line needs an allocation of its own.
    std::string FLine;
    std::uint64_t FLinesWritten = 0;
    // Lines in the buffer.
    std::uint64_t FLinesBuffered = 0;
    bool FNamesWritten = false;
    std::uint64_t FValuesWithReplacements = 0;
    std::uint64_t FValuesWithInvalidUtf8 = 0;
    std::string FRepaired;
    std::string FScratch;
};

// The classic output: every value in double quotes, separated by commas, CR LF at the
// end of each line. A double quote inside a value is doubled; commas, line breaks and
// zero bytes stay as they are.
class TExportWriter final : public TRecordWriter {
public:
    // Creates the file, or empties it when it exists; the name "-" is standard output.
    // Raises std::runtime_error with the file name and the system's reason when that fails.
    TExportWriter(const std::string& fileName, TOutputEncoding encoding);
    // Writes to a descriptor someone else opened (and closes): fileName names it in
    // messages ("-" as standard output).
    TExportWriter(int fd, const std::string& fileName, TOutputEncoding encoding,
                  TCompression compression = TCompression::None, int level = 0);

    void WriteValues(const TTrValues& values) override;
    void WriteFieldNames(const TTrValues& values) override;
    // A null value as an empty field without quotes, so that it stays apart from the
    // empty string (""); off: both are written as "".
    void setNullsUnquoted(bool value) { FNullsUnquoted = value; }

private:
    template <bool Names>
    void WriteLine(const TTrValues& values);
    template <bool Names>
    void WriteLongLine(const TTrValues& values);
    char* PutValue(char* out, std::string_view value, std::size_t plain);
    char* PutSpecial(char* out, std::string_view value);
    void AppendValue(std::string_view value);
    void AppendAscii(std::string_view value);

    bool FNullsUnquoted = false;
    // Bytes a value may grow to in the buffer, per byte of the value: 2 when every byte is
    // a doubled quote, 3 in UTF-8 output when every byte becomes U+FFFD.
    std::size_t FGrowth = 2;
};

// The writer for the output settings (the classic writer when they ask for nothing else).
std::unique_ptr<TRecordWriter> MakeRecordWriter(int fd, const std::string& fileName, TOutputEncoding encoding,
                                                const TOutputSettings& output, bool nullsUnquoted);

// The Parquet writer (FORMAT=parquet).
std::unique_ptr<TRecordWriter> MakeParquetWriter(int fd, const std::string& fileName, const TOutputSettings& output);

// Where lines end in CSV output: at a line feed outside quotes.
std::size_t CsvWholeLines(const char* data, std::size_t size, std::uint64_t& lines);
// Where lines end in output whose values hold no line feed (tsv, jsonl).
std::size_t EscapedWholeLines(const char* data, std::size_t size, std::uint64_t& lines);

}  // namespace quillon

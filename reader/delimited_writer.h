// Buffered writer of delimited, quoted text files in a chosen encoding.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "model/connection.h"

namespace quillon {

// Writes text given as UTF-8 to one file in the encoding chosen at creation: UTF-8 or
// UTF-16 (either byte order) with a byte-order mark at the start of a new file, or
// US-ASCII (every other encoding; characters outside ASCII become "?"). The caller
// decides where quotes, delimiters and line ends go; a quote inside a quoted value is
// doubled, so every value reads back whole.
//
// Errors raise std::runtime_error naming the file and the system's reason. The
// destructor writes what is still buffered but cannot report a failure: call Close()
// where a lost tail must be noticed.
class THpxFileWriter {
public:
    // Append to an existing file (no second byte-order mark), or create the file, or
    // empty it when Append is false.
    THpxFileWriter(const std::string& Filename, bool Append, THpxFileEncoding Encoding);
    ~THpxFileWriter();
    THpxFileWriter(const THpxFileWriter&) = delete;
    THpxFileWriter& operator=(const THpxFileWriter&) = delete;

    void Write(std::string_view Value);
    // Quote, Value (each quote in it doubled), quote, delimiter: every field of a record
    // but the last.
    void WriteQD(std::string_view Value);
    // The same with the line end instead of the delimiter: the last field of a record.
    void WriteQLine(std::string_view Value);
    void WriteLine(std::string_view Value);
    void WriteLine();
    void WriteQuote();
    void WriteDelimiter();
    // Status, SDateTime and LogMessage separated by the delimiter, then the line end.
    void WriteToLog(std::string_view Status, std::string_view SDateTime, std::string_view LogMessage);
    void WriteToLog(std::string_view Status, std::string_view SDateTime, std::string_view RowNo,
                    std::string_view LogMessage);

    // The texts take effect for later writes only. NewLine is "\r\n" after creation,
    // Quote and Delimiter are empty.
    void setNewLine(std::string_view Value);
    void setQuote(std::string_view Value);
    void setDelimiter(std::string_view Value);
    const std::string& NewLine() const { return FNewLine; }
    const std::string& Quote() const { return FQuote; }
    const std::string& Delimiter() const { return FDelimiter; }
    THpxFileEncoding Encoding() const { return FEncoding; }
    const std::string& FileName() const { return FFileName; }

    // Writes the buffered bytes to the file.
    void Flush();
    // Flushes and closes the file; later writes raise. The destructor then does nothing.
    void Close();

private:
    enum class TTextEncoding : unsigned char { Ascii, Utf8, Utf16LE, Utf16BE };

    std::string EncodeText(std::string_view Text) const;
    void PutBytes(std::string_view Bytes);
    void PutText(std::string_view Text);
    void PutQuoted(std::string_view Value);
    void EnsureOpen() const;

    THpxFileEncoding FEncoding;
    TTextEncoding FEnc;
    std::string FFileName;
    std::string FNewLine;
    std::string FQuote;
    std::string FDelimiter;
    std::string FBNewLine;
    std::string FBQuote;
    std::string FBDelimiter;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FUsed = 0;
    int FFile = -1;
};

}  // namespace quillon

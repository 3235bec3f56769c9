// The delimited and fixed-width text source: every line that is neither a header nor a
// footer line becomes one record. Values are assigned in place into the record's
// strings, so a warm read allocates nothing per line.
#include <cmath>
#include <cstdint>
#include <vector>

#include "reader/data_reader.h"
#include "textfiles/hpx_file_reader.h"
#include "textfiles/text_line_split.h"

namespace quillon {

namespace {

// The buffer of the line reader. Large enough that a read is one system call per quarter
// mebibyte rather than per few hundred bytes.
constexpr std::int32_t TextReadBufferSize = 256 * 1024;

std::string TrimBlanks(const std::string& text) {
    std::size_t a = 0, b = text.size();
    while (a < b && static_cast<unsigned char>(text[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(text[b - 1]) <= ' ') --b;
    return text.substr(a, b - a);
}

std::int32_t CodePoints(const std::string& text) {
    std::int32_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::int64_t ProgressOf(std::int64_t position, std::int64_t size) {
    if (size <= 0 || position <= 0) return 0;
    if (position >= size) return 10000;
    // Exact in integers for every file below 900 TB.
    if (position > INT64_MAX / 10000)
        return std::llround(static_cast<double>(position) / static_cast<double>(size) * 10000.0);
    return (position * 10000 + size / 2) / size;
}

}  // namespace

void TDataReader::ReadTextFile() {
    const TReaderConnection& c = FConnection;
    FCurRecNo = 0;
    FImportFilePos = 0;

    const TFieldMaps& fields = *FSourceFields;
    if (FReadData.size() < fields.size()) FReadData.resize(fields.size());
    FieldDescs.resize(FReadData.size());
    for (std::size_t i = 0; i < FReadData.size(); ++i) {
        TODBCFieldDesc& desc = FieldDescs[i];
        desc.FieldNo = static_cast<std::int32_t>(i + 1);
        desc.FieldName = FReadData[i].FieldName;
        desc.DataType = "WIDESTRING";
        desc.Length = i < fields.size() ? fields[i].EndPos - fields[i].StartPos + 1 : 0;
    }

    std::int64_t size = 0;
    try {
        FImportFile = MakeOwned<ThpxFileReader>(c.SourceFile, TextReadBufferSize);
        ThpxFileReader& file = *FImportFile;
        file.setHeaderLines(c.HeaderLines);
        file.setFooterLines(c.FooterLines);
        file.Encoding = c.FileEncoding;
        file.SetLineTerminator(c.LineTerminator);
        file.StartReading();
        size = file.GetSize();
        if (c.Delimited) {
            Delimiter = c.Delimiter;
            DelimiterL = CodePoints(Delimiter);
            Quote = TrimBlanks(c.Quote);
            QuoteL = CodePoints(Quote);
        }
    } catch (const std::exception& e) {
        FImportFile.reset();
        LogCannotOpenSource(e.what());
        return;
    }
    // The line reader is freed however the loop ends, also by an exception.
    struct TCloseFile {
        TOwnedPtr<ThpxFileReader>& file;
        ~TCloseFile() { file.reset(); }
    } closeFile{FImportFile};
    ThpxFileReader& file = *FImportFile;

    FStatusInfo.Source = c.SourceFile;
    FStatusInfo.Max = 10000;
    FMaxIsRecordCount = false;
    FStatusInfo.Position = ProgressOf(file.GetPosition(), size);

    std::string continuation;
    std::vector<std::size_t> offsets;
    std::int64_t valueLine = 0;
    auto nextLine = [&](std::string& text) {
        if (file.EndOfText()) return TNextLine::EndOfData;
        file.ReadWideLn(continuation);
        FImportFilePos = ProgressOf(file.GetPosition(), size);
        if (file.IsFooterLine()) return TNextLine::Footer;
        if (text.size() + continuation.size() > file.MaxLineLength())
            throw EReader("Quoted value opened in line " + std::to_string(valueLine) + " of " + c.SourceFile +
                          " is longer than " + std::to_string(file.MaxLineLength()) + " bytes");
        text.append(continuation);
        return TNextLine::Appended;
    };

    while (!AbortExecution && !file.EndOfText()) {
        file.ReadWideLn(FImportLine);
        FImportFilePos = ProgressOf(file.GetPosition(), size);
        if (file.IsLastLine()) SetLastRecord();
        if (!file.IsHeaderLine() && !file.IsFooterLine()) {
            if (c.Delimited) {
                valueLine = file.CurrentLine();
                if (SplitDelimitedLine(FImportLine, Delimiter, Quote, FReadData, nextLine))
                    AddToLog("W", "Quoted value opened in line " + std::to_string(valueLine) + " of " + c.SourceFile +
                                      " is not closed before the end of the data; it holds the text up to there");
            } else {
                SplitFixedWidthLine(FImportLine, fields, FReadData, offsets);
            }
            // A quoted value may have joined the lines up to the last one.
            if (file.IsLastLine()) SetLastRecord();
            DeliverRecord();
        }
        if (RecordLimitReached()) {
            AddToLog("I", "Read first " + std::to_string(c.NoOfRecordsToRead) + " lines");
            break;
        }
    }

    FImportFile.reset();
    // A very long line should not keep its memory for the rest of the read.
    if (FImportLine.capacity() > (std::size_t{16} << 20)) std::string().swap(FImportLine);
    const std::int64_t n = FCurRecNo;
    FCurRecNo = 0;
    AddToLog("I", "Read " + std::to_string(n) + " Line(s)");
}

}  // namespace quillon

// The delimited and fixed-width text source: every line that is neither a header nor a
// footer line becomes one record. Values are assigned in place into the record's
// strings, so a warm read allocates nothing per line.
#include "sources/text/text_source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/text/text_field_count.h"
#include "sources/text/text_settings.h"
#include "textfiles/line_reader.h"
#include "textfiles/text_line_split.h"

namespace quillon {

namespace {

// The buffer of the line reader. Large enough that a read is one system call per quarter
// mebibyte rather than per few hundred bytes.
constexpr std::int32_t kTextReadBufferSize = 256 * 1024;

std::int64_t ProgressOf(std::int64_t position, std::int64_t size) {
    if (size <= 0 || position <= 0) return 0;
    if (position >= size) return 10000;
    // Exact in integers for every file below 900 TB.
    if (position > INT64_MAX / 10000)
        return std::llround(static_cast<double>(position) / static_cast<double>(size) * 10000.0);
    return (position * 10000 + size / 2) / size;
}

class TTextSource final : public TSource {
public:
    void Read(TSourceContext& context) override;
    int CountFields(TSourceContext& context) override { return CountTextFields(context); }

private:
    // The line being read and the lines a quoted value continues into; kept across
    // files so a warm read allocates nothing per line.
    std::string FImportLine;
    std::string FContinuation;
    std::vector<std::size_t> FOffsets;
};

void TTextSource::Read(TSourceContext& context) {
    const TTextSettings s = TextSettingsOf(context.Connection());
    context.SetRecordUnit(TRecordUnit::Lines);
    context.SetPosition(0);

    // The fields are the host's (or those a sheet's first line named): described as text
    // columns, a fixed-width one as wide as its characters.
    const TFieldMaps& fields = context.SourceFields();
    {
        const TTrValues& named = context.Record();
        std::vector<TFieldDeclaration> declarations(std::max(named.size(), fields.size()));
        for (std::size_t i = 0; i < declarations.size(); ++i) {
            TFieldDeclaration& declared = declarations[i];
            declared.Name = i < named.size() ? named[i].FieldName : std::string();
            declared.DataType = "WIDESTRING";
            declared.Length = i < fields.size() ? fields[i].EndPos - fields[i].StartPos + 1 : 0;
        }
        context.DefineFields(declarations, TFieldNaming{TFieldNames::Kept});
    }
    TTrValues& record = context.Record();

    std::unique_ptr<ThpxFileReader> opened;
    std::int64_t size = 0;
    try {
        opened = std::make_unique<ThpxFileReader>(s.SourceFile, kTextReadBufferSize);
        ThpxFileReader& file = *opened;
        file.setHeaderLines(s.HeaderLines);
        file.setFooterLines(s.FooterLines);
        file.Encoding = s.Encoding;
        file.CodePage = s.CodePage;
        file.SetLineTerminator(s.LineTerminator);
        file.StartReading();
        size = file.GetSize();
    } catch (const std::exception& e) {
        context.LogCannotOpenSource(e.what());
        return;
    }
    ThpxFileReader& file = *opened;

    context.SetSourceName(s.SourceFile);
    context.SetTotal(10000, false);

    std::string& continuation = FContinuation;
    std::int64_t valueLine = 0;
    auto nextLine = [&](std::string& text) {
        if (file.EndOfText()) return TNextLine::EndOfData;
        // The line break inside the value stays as the file has it (LF stays LF).
        const std::string_view ended = file.LastTerminator();
        char lineBreak[2] = {};
        const std::size_t breakLength = ended.size();
        std::copy(ended.begin(), ended.end(), lineBreak);
        file.ReadWideLn(continuation);
        if (file.HasNotice()) context.Log(TLogLevel::Warning, file.TakeNotice());
        context.SetPosition(ProgressOf(file.GetPosition(), size));
        if (file.IsFooterLine()) return TNextLine::Footer;
        if (text.size() + breakLength + continuation.size() > file.MaxLineLength())
            throw EReader("Quoted value opened in line " + std::to_string(valueLine) + " of " + s.SourceFile +
                          " is longer than " + std::to_string(file.MaxLineLength()) + " bytes");
        text.append(lineBreak, breakLength);
        text.append(continuation);
        return TNextLine::Appended;
    };

    while (!context.Cancelled() && !file.EndOfText()) {
        file.ReadWideLn(FImportLine);
        if (file.HasNotice()) context.Log(TLogLevel::Warning, file.TakeNotice());
        context.SetPosition(ProgressOf(file.GetPosition(), size));
        if (file.IsLastLine()) context.SetLastRecord();
        if (!file.IsHeaderLine() && !file.IsFooterLine()) {
            if (s.Delimited) {
                valueLine = file.CurrentLine();
                if (SplitDelimitedLine(FImportLine, s.Delimiter, s.Quote, record, nextLine))
                    context.Log(TLogLevel::Warning, "Quoted value opened in line " + std::to_string(valueLine) +
                                                        " of " + s.SourceFile +
                                                        " is not closed before the end of the data; it holds the "
                                                        "text up to there");
            } else {
                SplitFixedWidthLine(FImportLine, fields, record, FOffsets);
            }
            // A quoted value may have joined the lines up to the last one.
            if (file.IsLastLine()) context.SetLastRecord();
            if (!context.Deliver()) break;
        } else if (context.StopAtLimit()) {
            break;
        }
    }

    opened.reset();
    // A very long line should not keep its memory for the rest of the read.
    if (FImportLine.capacity() > (std::size_t{16} << 20)) std::string().swap(FImportLine);
    if (FContinuation.capacity() > (std::size_t{16} << 20)) std::string().swap(FContinuation);
    const std::int64_t n = context.RecordNo();
    context.ResetRecordNo();
    context.Log(TLogLevel::Information, "Read " + std::to_string(n) + " Line(s)");
}

}  // namespace

std::unique_ptr<TSource> MakeTextSource() {
    return std::make_unique<TTextSource>();
}

}  // namespace quillon

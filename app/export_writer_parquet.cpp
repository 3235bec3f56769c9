// The Parquet record writer: columns typed from the source's field descriptions, the
// values handed to the Parquet file writer, and the footer only when the export succeeds.
#include <stdexcept>

#include "app/export_writer.h"
#include "parquet/parquet_file_writer.h"

namespace quillon {

namespace {

// Parquet has no lines: nothing in it is complete before its footer.
std::size_t NoWholeLines(const char*, std::size_t, std::uint64_t&) {
    return 0;
}

class TParquetRecordWriter final : public TRecordWriter {
public:
    TParquetRecordWriter(int fd, const std::string& fileName, const TOutputSettings& o)
        // Parquet's text is UTF-8 whatever ENCODING says; its pages carry the compression.
        : TRecordWriter(fd, false, fileName, TOutputEncoding::Utf8, NoWholeLines) {
        FOptions.Codec = o.Compression == TCompression::Snappy ? TParquetCodec::Snappy
                         : o.Compression == TCompression::Zstd ? TParquetCodec::Zstd
                                                               : TParquetCodec::None;
        FOptions.Level = o.CompressionLevel;
        FOptions.RowGroupRows = o.RowGroupRows;
        FOptions.RowGroupBytes = o.RowGroupBytes;
        FOptions.CreatedBy = std::string("quillon version ") + QUILLON_VERSION;
    }

    bool NeedsColumnKinds() const override { return true; }

    void DescribeColumns(const TODBCFieldDescs& descs) override {
        std::vector<TParquetColumn> columns;
        columns.reserve(descs.size());
        for (const TODBCFieldDesc& desc : descs) columns.push_back(ParquetColumnFor(desc));
        Start(std::move(columns));
    }

    void WriteValues(const TTrValues& values) override {
        if (!FFile) {
            // A source that describes no columns: every value as text, named by the record.
            std::vector<TParquetColumn> columns(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) columns[i].Name = values[i].FieldName;
            Start(std::move(columns));
        }
        const std::size_t count = FFile->Columns().size();
        if (values.size() != count)
            throw std::runtime_error("A record of " + std::to_string(values.size()) + " values does not fit the " +
                                     std::to_string(count) + " columns of Parquet file \"" + FFileName +
                                     "\": a Parquet file holds one table shape");
        for (std::size_t i = 0; i < count; ++i) {
            const TTrValue& v = values[i];
            FFile->AddValue(i, v.ValueIsNull, v.ValueIsNull ? std::string_view() : Encoded(v.StrValue));
        }
        FFile->EndRow();
        ++FLinesWritten;
    }

    // The schema names the columns.
    void WriteFieldNames(const TTrValues&) override {}

    void Complete() override {
        if (!FFile) Start({});
        FFile->Finish();
        // The records are whole in the file once its footer is there: the sink counts
        // them only now, so the summary and the crash report say what the file holds.
        FSink->Write("", 0, FFile->Rows());
        if (FOnWritten != nullptr) FOnWritten(RecordsInFile());
        for (const TTextColumn& t : FFile->TextColumns()) {
            FNotes.push_back("Column \"" + t.Name + "\" is written to Parquet as text (STRING) instead of " +
                             t.Declared + ": its value \"" + t.Value.substr(0, 100) + "\" of record " +
                             std::to_string(t.Row) + " is no " + t.Declared + " value; no value was changed");
        }
    }

    std::vector<std::string> Notes() const override { return FNotes; }

private:
    void Start(std::vector<TParquetColumn> columns) {
        if (FFile) {
            // A second table or file of the same read: it must have the same columns.
            if (columns.size() != FFile->Columns().size())
                throw std::runtime_error(
                    "Parquet file \"" + FFileName + "\" holds one table shape: the next table has " +
                    std::to_string(columns.size()) + " columns, the first " + std::to_string(FFile->Columns().size()));
            return;
        }
        FFile = std::make_unique<TParquetFileWriter>(std::move(columns), FOptions, [this](std::string_view bytes) {
            FSink->Write(bytes.data(), bytes.size(), 0);
        });
    }

    TParquetOptions FOptions;
    std::unique_ptr<TParquetFileWriter> FFile;
    std::vector<std::string> FNotes;
};

}  // namespace

std::unique_ptr<TRecordWriter> MakeParquetWriter(int fd, const std::string& fileName, const TOutputSettings& output) {
    return std::make_unique<TParquetRecordWriter>(fd, fileName, output);
}

}  // namespace quillon

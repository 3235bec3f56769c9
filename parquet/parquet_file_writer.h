// A Parquet file written front to back: row groups of buffered values, each column
// chunk in data pages (dictionary-encoded for text while that pays), and the footer
// with the schema and statistics at the end, only when the file is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parquet/column_values.h"
#include "parquet/parquet_types.h"

namespace quillon {

enum class TParquetCodec : std::uint8_t { None, Snappy, Zstd };

struct TParquetOptions {
    TParquetCodec Codec = TParquetCodec::Zstd;
    // zstd's level (0: its default).
    int Level = 0;
    // A row group ends at this many rows (0: no row limit) or once its buffered values
    // (their text and five bytes each) take this many bytes, whichever comes first.
    std::uint64_t RowGroupRows = 0;
    std::uint64_t RowGroupBytes = std::uint64_t{128} << 20;
    // The footer's created_by ("quillon version 1.0").
    std::string CreatedBy;
};

// A column that was declared as a type but is written as text, and the value that did
// not fit (for the warning).
struct TTextColumn {
    std::string Name;
    std::string Declared;
    std::string Value;
    std::uint64_t Row = 0;
};

class TParquetFileWriter {
public:
    // Receives the file's bytes in order; raises when they cannot be written.
    using TOutput = std::function<void(std::string_view bytes)>;

    TParquetFileWriter(std::vector<TParquetColumn> columns, TParquetOptions options, TOutput output);
    ~TParquetFileWriter();
    TParquetFileWriter(const TParquetFileWriter&) = delete;
    TParquetFileWriter& operator=(const TParquetFileWriter&) = delete;

    // The values of one row, in column order, then EndRow.
    void AddValue(std::size_t column, bool isNull, std::string_view text);
    void EndRow();
    // Writes the last row group and the footer. Raises std::runtime_error when a value
    // of a later row group does not fit a type the first one fixed.
    void Finish();

    // The columns as written (a type widened, or text, once a value did not fit).
    const std::vector<TParquetColumn>& Columns() const { return FColumns; }
    const std::vector<TTextColumn>& TextColumns() const { return FTextColumns; }
    std::uint64_t Rows() const { return FRows; }

private:
    struct TChunk;
    void WriteRowGroup();
    void Put(std::string_view bytes);

    std::vector<TParquetColumn> FColumns;
    TParquetOptions FOptions;
    TOutput FOutput;
    // The values of the row group being collected, one store per column.
    std::vector<TColumnValues> FValues;
    std::vector<std::vector<TChunk>> FRowGroups;
    std::vector<std::uint64_t> FRowGroupRows;
    std::vector<TTextColumn> FTextColumns;
    std::uint64_t FOffset = 0;
    std::uint64_t FRows = 0;
    std::uint64_t FGroupRows = 0;
    std::uint64_t FGroupBytes = 0;
    struct TCompressor;
    std::unique_ptr<TCompressor> FCompressor;
};

}  // namespace quillon

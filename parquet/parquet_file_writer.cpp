// Row groups, pages and the footer of a Parquet file.
#include "parquet/parquet_file_writer.h"

#include <snappy-c.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "parquet/dictionary_index.h"
#include "parquet/rle_hybrid.h"
#include "parquet/thrift_compact.h"

namespace quillon {

namespace {

// The format's numbers (Parquet's Thrift definitions).
enum EPhysical { kBoolean = 0, kInt32 = 1, kInt64 = 2, kFloat = 4, kDouble = 5, kByteArray = 6, kFixed = 7 };
// Written in page headers and, for each chunk, in the footer's list of the encodings it uses; kRle
// also stands for the definition and repetition levels of every data page.
enum EEncoding { kPlain = 0, kRle = 3, kRleDictionary = 8 };
// A chunk holds at most one dictionary page, placed before its data pages, and one or more data
// pages.
enum EPageType { kDataPage = 0, kDictionaryPage = 2 };
// SchemaElement writes one of these only for the types its first switch names; the other types get
// no converted type.
enum EConverted {
    kUtf8 = 0,
    kDecimal = 5,
    kDate = 6,
    kTimeMicros = 8,
    kTimestampMicros = 10,
    kUint64 = 14,
    kInt64Converted = 18,
    kInt32Converted = 17
};

// Written by the constructor at offset 0 and by Finish as the file's last four bytes, after the
// footer length, so every chunk offset starts at 4 or later.
constexpr std::string_view kMagic = "PAR1";
// Data pages are cut once their values take this much.
constexpr std::size_t kPageBytes = 1 << 20;
// A dictionary stops paying past this size, or when most values are distinct.
constexpr std::size_t kDictionaryBytes = 1 << 20;

// Each column type maps to the physical type its values are stored as. A decimal's precision picks
// the width: precision 9 gives kInt32, 12 gives kInt64 and 20 gives kFixed, whose byte count
// FixedBytes supplies in the schema.
int PhysicalOf(const TParquetColumn& c) {
    switch (c.Type) {
        case TParquetType::Boolean:
            return kBoolean;
        case TParquetType::Int32:
        case TParquetType::Date:
            return kInt32;
        case TParquetType::Int64:
        case TParquetType::UInt64:
        case TParquetType::Time:
        case TParquetType::Timestamp:
        case TParquetType::TimestampUtc:
            return kInt64;
        case TParquetType::Decimal:
            return c.Precision <= 9 ? kInt32 : c.Precision <= 18 ? kInt64 : kFixed;
        case TParquetType::Float:
            return kFloat;
        case TParquetType::Double:
            return kDouble;
        case TParquetType::Uuid:
            return kFixed;
        case TParquetType::Binary:
        case TParquetType::String:
            return kByteArray;
    }
    // Reached only for a Type value that none of the cases lists.
    return kByteArray;
}

template <typename T>
T Load(std::string_view bytes) {
    T v;
    std::memcpy(&v, bytes.data(), sizeof(T));
    return v;
}

// Whether a sorts before b, both the plain bytes of one value (byte arrays without
// their length), in the order Parquet's statistics use for the type.
bool Less(const TParquetColumn& c, std::string_view a, std::string_view b) {
    // Switches on the physical type, so Date shares the int32 order and Time and both Timestamps
    // share the signed int64 order; among the int64 types only UInt64 compares unsigned.
    switch (PhysicalOf(c)) {
        case kBoolean:
            // A boolean is one byte per value here; EmitPage packs them into bits only when the
            // page is written.
            return a[0] < b[0];
        case kInt32:
            return Load<std::int32_t>(a) < Load<std::int32_t>(b);
        case kInt64:
            if (c.Type == TParquetType::UInt64) return Load<std::uint64_t>(a) < Load<std::uint64_t>(b);
            return Load<std::int64_t>(a) < Load<std::int64_t>(b);
        case kFloat:
            return Load<float>(a) < Load<float>(b);
        case kDouble:
            return Load<double>(a) < Load<double>(b);
        case kFixed: {
            // A UUID's bytes compare unsigned.
            if (c.Type == TParquetType::Uuid) return a < b;
            // Big-endian two's complement: the sign byte decides first.
            const auto sa = static_cast<std::int8_t>(a[0]), sb = static_cast<std::int8_t>(b[0]);
            // Example: a negative value starting 0xFF gives sa = -1 and a positive one starting
            // 0x01 gives sb = 1, so the negative sorts first; with equal first bytes the rest
            // compare as unsigned bytes, both values having the column's fixed width.
            if (sa != sb) return sa < sb;
            return std::memcmp(a.data() + 1, b.data() + 1, a.size() - 1) < 0;
        }
        default:
            // Reached for byte arrays, whose statistics carry the text without its 4-byte length.
            return a < b;  // unsigned bytes, as char_traits<char> compares them
    }
}

// NaN is the only value unequal to itself; Observe uses this to keep NaN out of min and max.
bool IsNan(const TParquetColumn& c, std::string_view v) {
    if (c.Type == TParquetType::Float) return Load<float>(v) != Load<float>(v);
    if (c.Type == TParquetType::Double) return Load<double>(v) != Load<double>(v);
    return false;
}

// Appends four bytes in the machine's byte order: the length before each dictionary text and the
// footer length at the end of the file.
void PutU32(std::string& out, std::uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

}  // namespace

// One column chunk's place in the file and its statistics, kept per row group until Finish writes
// them into the footer; a DictionaryPageOffset of -1 means the chunk has no dictionary page.
struct TParquetFileWriter::TChunk {
    std::int64_t FileOffset = 0;
    std::int64_t DataPageOffset = 0;
    std::int64_t DictionaryPageOffset = -1;
    std::int64_t Uncompressed = 0;
    std::int64_t Compressed = 0;
    std::int64_t Values = 0;
    std::int64_t NullCount = 0;
    bool HasMinMax = false;
    std::string Min;
    std::string Max;
};

// One compressor for the whole writer, reused by every page. Out is reused too, so the view
// Compress returns holds only until its next call.
struct TParquetFileWriter::TCompressor {
    TParquetCodec Codec;
    int Level;
    ZSTD_CCtx* Zstd = nullptr;
    std::string Out;

    // The zstd context is made once, here, and a failure throws before any page is written.
    TCompressor(TParquetCodec codec, int level) : Codec(codec), Level(level) {
        if (codec == TParquetCodec::Zstd) {
            Zstd = ZSTD_createCCtx();
            if (Zstd == nullptr) throw std::runtime_error("Cannot start the zstd compressor (out of memory)");
        }
    }
    // ZSTD_freeCCtx accepts a null context, so Snappy and None need no check.
    ~TCompressor() { ZSTD_freeCCtx(Zstd); }

    // With no codec the input itself is returned, so the caller must keep `in` alive while it uses
    // the view.
    std::string_view Compress(const std::string& in) {
        switch (Codec) {
            case TParquetCodec::None:
                return in;
            case TParquetCodec::Zstd: {
                // Sizing Out to the worst-case bound lets one call always succeed for lack of
                // room; the view is then cut to the n bytes written.
                Out.resize(ZSTD_compressBound(in.size()));
                const std::size_t n = ZSTD_compressCCtx(Zstd, Out.data(), Out.size(), in.data(), in.size(),
                                                        Level == 0 ? ZSTD_CLEVEL_DEFAULT : Level);
                if (ZSTD_isError(n))
                    throw std::runtime_error(std::string("zstd compression failed: ") + ZSTD_getErrorName(n));
                return std::string_view(Out).substr(0, n);
            }
            case TParquetCodec::Snappy: {
                // n goes in as the buffer's capacity and comes back as the compressed length.
                std::size_t n = snappy_max_compressed_length(in.size());
                Out.resize(n);
                if (snappy_compress(in.data(), in.size(), Out.data(), &n) != SNAPPY_OK)
                    throw std::runtime_error("snappy compression failed");
                return std::string_view(Out).substr(0, n);
            }
        }
        // Reached only for a codec value outside the three cases.
        return in;
    }
};

// The magic is written before any row, so FOffset starts at 4 and the first chunk's offset is
// taken after it.
TParquetFileWriter::TParquetFileWriter(std::vector<TParquetColumn> columns, TParquetOptions options, TOutput output)
    : FColumns(std::move(columns)),
      FOptions(std::move(options)),
      FOutput(std::move(output)),
      FCompressor(std::make_unique<TCompressor>(FOptions.Codec, FOptions.Level)) {
    // One value store per column, indexed by the column number AddValue is given.
    FValues.resize(FColumns.size());
    Put(kMagic);
}

TParquetFileWriter::~TParquetFileWriter() = default;

// Every byte of the file passes through here, so FOffset stays the offset of the next byte; the
// chunk offsets in the footer are read from it.
void TParquetFileWriter::Put(std::string_view bytes) {
    FOutput(bytes);
    FOffset += bytes.size();
}

// Callers add one value to each column and then call EndRow; `column` must be below the number of
// columns.
void TParquetFileWriter::AddValue(std::size_t column, bool isNull, std::string_view text) {
    FValues[column].Add(isNull, text);
    // The row group's measure that ROWGROUP=...MB sets: each value's text and five
    // bytes, whatever the values take in memory.
    FGroupBytes += text.size() + 5;
}

// A row group is closed as soon as either limit is met: RowGroupRows of 0 means no row limit,
// leaving only the byte measure. Example: RowGroupRows 1000 writes a group at the 1000th, 2000th,
// ... row.
void TParquetFileWriter::EndRow() {
    ++FRows;
    ++FGroupRows;
    if ((FOptions.RowGroupRows != 0 && FGroupRows >= FOptions.RowGroupRows) || FGroupBytes >= FOptions.RowGroupBytes)
        WriteRowGroup();
}

namespace {

// The pages of one column chunk, each handed on as soon as it is compressed (`stream`),
// or held until the chunk is known to fit its type and then written.
class TChunkEncoder {
public:
    using TCompress = std::function<std::string_view(const std::string&)>;

    // A null `stream` makes every page be held in FHeld until WriteHeld.
    TChunkEncoder(const TParquetColumn& column, TCompress compress, TParquetFileWriter::TOutput* stream)
        : FColumn(column), FCompress(std::move(compress)), FStream(stream) {}

    // Encodes every value; false at the first that does not fit the type (its index in
    // `misfit`, its text in `misfitText`).
    bool Encode(const TColumnValues& values, std::size_t& misfit, std::string& misfitText) {
        // Only String columns try a dictionary, and BuildDictionary may still decline it.
        FDictionary = FColumn.Type == TParquetType::String && BuildDictionary(values);
        TColumnValues::TCursor cursor(values);
        bool isNull = false;
        std::string_view text;
        // `i` counts nulls too, so `misfit` is the value's index within the row group, as
        // WriteRowGroup needs it for the record number.
        for (std::size_t i = 0; cursor.Next(isNull, text); ++i) {
            if (isNull) {
                FLevels.push_back(0);
                ++FNullCount;
            } else {
                FLevels.push_back(1);
                if (FDictionary) {
                    // BuildDictionary has already added every non-null text, so At always finds
                    // its number; each index counts 4 bytes toward the page size.
                    FIndices.push_back(FIndex.At(text));
                    FPageBytes += 4;
                } else {
                    const std::size_t start = FValues.size();
                    // On a value that does not fit, encoding stops at once; pages already made are
                    // held ones only when the caller asked for holding, and they go away with the
                    // encoder.
                    if (!AppendPlainValue(FColumn, text, FValues)) {
                        misfit = i;
                        misfitText.assign(text);
                        return false;
                    }
                    // Statistics hold a byte array's bytes without their length.
                    Observe(std::string_view(FValues).substr(start + (PhysicalOf(FColumn) == kByteArray ? 4 : 0)));
                    // FPageBytes is the plain bytes of the page being built.
                    FPageBytes = FValues.size();
                }
            }
            // Checked after each value, so a page can pass kPageBytes by one value before it is
            // cut.
            if (FPageBytes >= kPageBytes) EmitPage();
        }
        // Writes the last partial page; a chunk always ends with at least one data page.
        if (!FLevels.empty() || FDataPages == 0) EmitPage();
        return true;
    }

    // The pages held back, in file order.
    void WriteHeld(TParquetFileWriter::TOutput& put) {
        for (const std::string& page : FHeld) put(page);
        FHeld.clear();
    }

    std::int64_t Uncompressed() const { return FUncompressed; }
    // The chunk's bytes in the file, and those of its dictionary page (first).
    std::int64_t Compressed() const { return FCompressed; }
    std::int64_t DictionaryPageBytes() const { return FDictionaryPageBytes; }
    std::int64_t NullCount() const { return FNullCount; }
    bool Dictionary() const { return FDictionary; }
    bool HasMinMax() const { return FHasMinMax; }
    const std::string& Min() const { return FMin; }
    const std::string& Max() const { return FMax; }

private:
    // A first pass numbers the texts in order first seen, counting each new one as its length plus
    // the 4-byte length the dictionary page stores; the index keeps views into `values`, which
    // stay valid until its Clear.
    bool BuildDictionary(const TColumnValues& values) {
        std::size_t nonNull = 0, bytes = 0;
        TColumnValues::TCursor cursor(values);
        bool isNull = false;
        std::string_view text;
        while (cursor.Next(isNull, text)) {
            if (isNull) continue;
            ++nonNull;
            bool added = false;
            FIndex.Add(text, added);
            if (!added) continue;
            bytes += text.size() + 4;
            if (bytes > kDictionaryBytes) return GiveUpDictionary();
        }
        // Worth it only when values repeat.
        if (nonNull == 0 || FIndex.Size() * 2 > nonNull) return GiveUpDictionary();
        const std::vector<std::string_view>& ordered = FIndex.Texts();
        std::string plain;
        plain.reserve(bytes);
        // Min and max come from the dictionary's texts, since the data values coded as indices are
        // not observed in Encode.
        for (const std::string_view text : ordered) {
            PutU32(plain, static_cast<std::uint32_t>(text.size()));
            plain.append(text);
            Observe(text);
        }
        PutPage(plain, kDictionaryPage, static_cast<std::int32_t>(ordered.size()), kPlain);
        // At this point FCompressed holds only the dictionary page's header and body, so it is
        // that page's size; WriteRowGroup adds it to the chunk start to find the first data page.
        FDictionaryPageBytes = FCompressed;
        return true;
    }

    // Frees the table so the plain path does not carry it.
    bool GiveUpDictionary() {
        FIndex.Release();
        return false;
    }

    // Keeps the smallest and largest value for the statistics (NaN left out).
    void Observe(std::string_view v) {
        if (IsNan(FColumn, v)) return;
        if (!FHasMinMax) {
            FMin.assign(v);
            FMax.assign(v);
            FHasMinMax = true;
            return;
        }
        if (Less(FColumn, v, FMin)) FMin.assign(v);
        if (Less(FColumn, FMax, v)) FMax.assign(v);
    }

    void EmitPage() {
        // A data page body: a 4-byte length of the definition levels, the levels themselves at bit
        // width 1, then the values.
        FBody.clear();
        FBody.resize(4);
        AppendRleHybrid(FLevels, 1, FBody);
        const auto levelBytes = static_cast<std::uint32_t>(FBody.size() - 4);
        // The levels' length is known only after encoding them, so it is patched into the four
        // bytes reserved at the start.
        std::memcpy(FBody.data(), &levelBytes, 4);
        int encoding = kPlain;
        if (FDictionary) {
            encoding = kRleDictionary;
            // The bit width comes from the largest index, Size() - 1; an empty dictionary gets
            // width 0.
            const int width = BitWidthFor(FIndex.Size() == 0 ? 0 : static_cast<std::uint32_t>(FIndex.Size() - 1));
            // The indices' bit width takes one byte before the RLE hybrid run.
            FBody += static_cast<char>(width);
            AppendRleHybrid(FIndices, width, FBody);
        } else if (FColumn.Type == TParquetType::Boolean) {
            // PLAIN booleans are bits, the first value in the lowest.
            for (std::size_t i = 0; i < FValues.size(); i += 8) {
                unsigned char byte = 0;
                for (std::size_t k = 0; k < 8 && i + k < FValues.size(); ++k)
                    if (FValues[i + k] != 0) byte |= static_cast<unsigned char>(1u << k);
                FBody += static_cast<char>(byte);
            }
        } else {
            // Other types go out as AppendPlainValue wrote them.
            FBody += FValues;
        }
        // FLevels has one entry per value, nulls included, so that is the page's value count.
        PutPage(FBody, kDataPage, static_cast<std::int32_t>(FLevels.size()), encoding);
        ++FDataPages;
        FLevels.clear();
        FIndices.clear();
        FValues.clear();
        FPageBytes = 0;
    }

    // A page header, then the compressed body: to the file, or held.
    void PutPage(const std::string& body, int type, std::int32_t values, int encoding) {
        // The header stores sizes as 32-bit fields, so a larger body is refused before
        // compressing.
        if (body.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::runtime_error("A Parquet page of column \"" + FColumn.Name + "\" would pass 2 GB");
        // `packed` views the compressor's buffer and is used before the next page is compressed.
        const std::string_view packed = FCompress(body);
        TCompactWriter h;
        h.I32Field(1, type);
        h.I32Field(2, static_cast<std::int32_t>(body.size()));
        h.I32Field(3, static_cast<std::int32_t>(packed.size()));
        // A data page header carries the count, the values' encoding and RLE for both level kinds;
        // a dictionary page header carries only the count and PLAIN.
        if (type == kDataPage) {
            h.BeginStructField(5);
            h.I32Field(1, values);
            h.I32Field(2, encoding);
            h.I32Field(3, kRle);
            h.I32Field(4, kRle);
            h.EndStruct();
        } else {
            h.BeginStructField(7);
            h.I32Field(1, values);
            h.I32Field(2, encoding);
            h.EndStruct();
        }
        h.EndMessage();
        // Chunk sizes include each page header, as the footer's totals need.
        FUncompressed += static_cast<std::int64_t>(h.Bytes().size() + body.size());
        FCompressed += static_cast<std::int64_t>(h.Bytes().size() + packed.size());
        // When streaming, header and body are handed on right away; otherwise they are joined into
        // one held string.
        if (FStream != nullptr) {
            (*FStream)(h.Bytes());
            (*FStream)(packed);
            return;
        }
        std::string page = h.Take();
        page.append(packed);
        FHeld.push_back(std::move(page));
    }

    // A reference: each encoder lives within one pass of WriteRowGroup, while the column cannot
    // change.
    const TParquetColumn& FColumn;
    TCompress FCompress;
    TParquetFileWriter::TOutput* FStream;
    bool FDictionary = false;
    TDictionaryIndex FIndex;
    // One per value of the page being built: 1 for a value, 0 for null.
    std::vector<std::uint32_t> FLevels;
    std::vector<std::uint32_t> FIndices;
    std::string FValues;
    std::size_t FPageBytes = 0;
    std::string FBody;
    std::vector<std::string> FHeld;
    // Data pages emitted so far; the final EmitPage in Encode relies on it to make at least one.
    std::size_t FDataPages = 0;
    std::int64_t FUncompressed = 0;
    std::int64_t FCompressed = 0;
    std::int64_t FDictionaryPageBytes = 0;
    std::int64_t FNullCount = 0;
    bool FHasMinMax = false;
    std::string FMin;
    std::string FMax;
};

// A decimal column with a value of more digits than its description allows (a driver
// that gives a precision but no scale, as SQLite's does for NUMERIC(12,2)): the
// precision and scale that hold every value of the row group, so the digits stay exact.
// False when a value is no plain decimal or more than 38 digits are needed.
bool WidenDecimalToHold(TParquetColumn& column, const TColumnValues& values) {
    // Starts from the declared digits before the point and after it. Example: a column of
    // precision 10 and scale 0 whose values report at most w = 8 and f = 2 keeps whole at 10 and
    // raises scale to 2, giving precision 12 and scale 2.
    int whole = column.Precision - column.Scale, scale = column.Scale;
    TColumnValues::TCursor cursor(values);
    bool isNull = false;
    std::string_view text;
    while (cursor.Next(isNull, text)) {
        int w = 0, f = 0;
        if (isNull) continue;
        if (!DecimalDigitsOf(text, w, f)) return false;
        whole = std::max(whole, w);
        scale = std::max(scale, f);
    }
    // Also false when nothing would change, so the caller moves on to Widen instead of encoding
    // the same type again.
    if (whole + scale > 38 || (whole + scale == column.Precision && scale == column.Scale)) return false;
    column.Precision = whole + scale;
    column.Scale = scale;
    return true;
}

}  // namespace

// Encodes each column's chunk in column order. In the first row group a value that does not fit
// changes the column's type and the chunk is encoded again; in a later group it throws, as the
// footer has one schema for all groups.
void TParquetFileWriter::WriteRowGroup() {
    // An empty group is skipped, so Finish after a group just closed by EndRow writes no empty
    // group.
    if (FGroupRows == 0) return;
    std::vector<TChunk> chunks;
    // No group written yet: column types can still change.
    const bool first = FRowGroups.empty();
    // Streamed pages go through Put so FOffset keeps counting.
    TOutput put = [this](std::string_view bytes) { Put(bytes); };
    auto compress = [this](const std::string& in) { return FCompressor->Compress(in); };
    for (std::size_t c = 0; c < FColumns.size(); ++c) {
        const TColumnValues& values = FValues[c];
        // The type the source declared, for the warning when the column becomes text.
        const std::string declared = ParquetTypeName(FColumns[c]);
        const bool declaredDecimal = FColumns[c].Type == TParquetType::Decimal;
        // Each failed pass changes the column's type before the next pass.
        for (;;) {
            // Pages go straight to the file unless a value may still make the column
            // wider and the chunk be encoded again: a column of the first row group that
            // is not text yet. Later groups fail at such a value in any case.
            const bool stream = !first || FColumns[c].Type == TParquetType::String;
            // Offset of the chunk's first byte, taken before any of its pages.
            const std::uint64_t start = FOffset;
            TChunkEncoder encoder(FColumns[c], compress, stream ? &put : nullptr);
            std::size_t misfit = 0;
            std::string value;
            if (encoder.Encode(values, misfit, value)) {
                // Held pages reach the file only after every value fit, so a failed pass writes
                // nothing.
                encoder.WriteHeld(put);
                TChunk chunk;
                chunk.FileOffset = static_cast<std::int64_t>(start);
                // The dictionary page comes first, so its offset is the chunk's start and the
                // first data page follows its bytes.
                chunk.DictionaryPageOffset = encoder.Dictionary() ? chunk.FileOffset : -1;
                chunk.DataPageOffset = chunk.FileOffset + encoder.DictionaryPageBytes();
                chunk.Uncompressed = encoder.Uncompressed();
                chunk.Compressed = encoder.Compressed();
                // The row count, nulls included, since every row gives each column one value.
                chunk.Values = static_cast<std::int64_t>(FGroupRows);
                chunk.NullCount = encoder.NullCount();
                // Long texts would swell the footer: their chunk has no min and max.
                chunk.HasMinMax = encoder.HasMinMax() && encoder.Min().size() <= 256 && encoder.Max().size() <= 256;
                if (chunk.HasMinMax) {
                    chunk.Min = encoder.Min();
                    chunk.Max = encoder.Max();
                }
                chunks.push_back(std::move(chunk));
                break;
            }
            TParquetColumn& column = FColumns[c];
            // Example of the record number: FRows 2500 with 500 rows in the group puts the group
            // at record 2001, and misfit 3 gives record 2004.
            if (!first) {
                throw std::runtime_error("The value \"" + value.substr(0, 100) + "\" of column \"" + column.Name +
                                         "\" (record " + std::to_string(FRows - FGroupRows + misfit + 1) +
                                         ") does not fit its Parquet type " + ParquetTypeName(column) +
                                         ", which the earlier row groups already have; a larger ROWGROUP "
                                         "keeps the whole table in one");
            }
            // A declared decimal first tries a wider precision and scale; only when that fails
            // does Widen pick another type.
            if (declaredDecimal && column.Type == TParquetType::Decimal && WidenDecimalToHold(column, values)) continue;
            Widen(column);
            // Recorded only when the column ends as text, with its declared type, the value that
            // forced it and its record number.
            if (column.Type == TParquetType::String)
                FTextColumns.push_back({column.Name, declared, value, FRows - FGroupRows + misfit + 1});
        }
    }
    // FRowGroups and FRowGroupRows grow together and Finish reads them with the same index.
    FRowGroups.push_back(std::move(chunks));
    FRowGroupRows.push_back(FGroupRows);
    // Clearing ends the views into the values; the dictionary index that held them went with its
    // encoder.
    for (TColumnValues& v : FValues) v.Clear();
    FGroupRows = 0;
    FGroupBytes = 0;
}

namespace {

// One schema element per column, each OPTIONAL so any value may be null.
void SchemaElement(TCompactWriter& w, const TParquetColumn& c) {
    w.BeginListStruct();
    const int physical = PhysicalOf(c);
    w.I32Field(1, physical);
    // Fixed-length types need their byte count here.
    if (physical == kFixed) w.I32Field(2, FixedBytes(c));
    w.I32Field(3, 1);  // OPTIONAL
    w.BinaryField(4, c.Name);
    // -1 means no converted type is written.
    int converted = -1;
    switch (c.Type) {
        case TParquetType::String:
            converted = kUtf8;
            break;
        case TParquetType::Decimal:
            converted = kDecimal;
            break;
        case TParquetType::Date:
            converted = kDate;
            break;
        case TParquetType::TimestampUtc:
            converted = kTimestampMicros;
            break;
        case TParquetType::UInt64:
            converted = kUint64;
            break;
        case TParquetType::Int64:
            converted = kInt64Converted;
            break;
        case TParquetType::Int32:
            converted = kInt32Converted;
            break;
        default:
            break;  // the old annotations of TIME and TIMESTAMP mean UTC: local ones have none
    }
    if (converted >= 0) w.I32Field(6, converted);
    if (c.Type == TParquetType::Decimal) {
        w.I32Field(7, c.Scale);
        w.I32Field(8, c.Precision);
    }
    // The logical type (a union: one field set).
    auto unit = [&](bool utc) {
        w.BoolField(1, utc);
        w.BeginStructField(2);
        w.BeginStructField(2);  // MICROS
        w.EndStruct();
        w.EndStruct();
    };
    // The logical type goes in field 10, the inner field number picking the union member; types
    // without a case get none.
    switch (c.Type) {
        case TParquetType::String:
            w.BeginStructField(10);
            w.BeginStructField(1);
            w.EndStruct();
            w.EndStruct();
            break;
        case TParquetType::Decimal:
            w.BeginStructField(10);
            w.BeginStructField(5);
            w.I32Field(1, c.Scale);
            w.I32Field(2, c.Precision);
            w.EndStruct();
            w.EndStruct();
            break;
        case TParquetType::Date:
            w.BeginStructField(10);
            w.BeginStructField(6);
            w.EndStruct();
            w.EndStruct();
            break;
        case TParquetType::Uuid:
            w.BeginStructField(10);
            w.BeginStructField(14);
            w.EndStruct();
            w.EndStruct();
            break;
        case TParquetType::Time:
            w.BeginStructField(10);
            w.BeginStructField(7);
            unit(false);
            w.EndStruct();
            w.EndStruct();
            break;
        case TParquetType::Timestamp:
        case TParquetType::TimestampUtc:
            w.BeginStructField(10);
            w.BeginStructField(8);
            unit(c.Type == TParquetType::TimestampUtc);
            w.EndStruct();
            w.EndStruct();
            break;
        case TParquetType::Int32:
        case TParquetType::Int64:
        case TParquetType::UInt64:
            w.BeginStructField(10);
            w.BeginStructField(10);
            // The width is 32 for Int32 and 64 otherwise; every integer type but UInt64 is signed.
            w.ByteField(1, c.Type == TParquetType::Int32 ? 32 : 64);
            w.BoolField(2, c.Type != TParquetType::UInt64);
            w.EndStruct();
            w.EndStruct();
            break;
        default:
            break;
    }
    w.EndStruct();
}

}  // namespace

// Flushes the last group, then writes the footer: version, schema, row count, row groups, the
// creator text and column orders, then the footer's length and the magic. It is meant to be called
// once, after the last EndRow.
void TParquetFileWriter::Finish() {
    WriteRowGroup();
    TCompactWriter w;
    w.I32Field(1, 1);
    // The schema list holds the root plus one element per column.
    w.ListField(2, TThriftType::Struct, FColumns.size() + 1);
    w.BeginListStruct();
    // The root element counts the columns as its children.
    w.I32Field(3, 0);  // the root: REQUIRED
    w.BinaryField(4, "schema");
    w.I32Field(5, static_cast<std::int32_t>(FColumns.size()));
    w.EndStruct();
    for (const TParquetColumn& c : FColumns) SchemaElement(w, c);
    w.I64Field(3, static_cast<std::int64_t>(FRows));
    w.ListField(4, TThriftType::Struct, FRowGroups.size());
    // Each group lists its chunks in the order of FColumns, so chunk c describes column c.
    for (std::size_t g = 0; g < FRowGroups.size(); ++g) {
        const std::vector<TChunk>& chunks = FRowGroups[g];
        w.BeginListStruct();
        w.ListField(1, TThriftType::Struct, chunks.size());
        std::int64_t uncompressed = 0, compressed = 0;
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            const TChunk& k = chunks[c];
            uncompressed += k.Uncompressed;
            compressed += k.Compressed;
            w.BeginListStruct();
            w.I64Field(2, k.FileOffset);
            w.BeginStructField(3);
            w.I32Field(1, PhysicalOf(FColumns[c]));
            // A dictionary is known from the -1 kept for chunks without one, and adds
            // kRleDictionary to the encoding list.
            const bool dictionary = k.DictionaryPageOffset >= 0;
            w.ListField(2, TThriftType::I32, dictionary ? 3 : 2);
            w.I32Element(kPlain);
            w.I32Element(kRle);
            if (dictionary) w.I32Element(kRleDictionary);
            w.ListField(3, TThriftType::Binary, 1);
            w.BinaryElement(FColumns[c].Name);
            // None gives 0, Snappy 1 and any other codec 6.
            w.I32Field(4, FOptions.Codec == TParquetCodec::None ? 0 : FOptions.Codec == TParquetCodec::Snappy ? 1 : 6);
            w.I64Field(5, k.Values);
            w.I64Field(6, k.Uncompressed);
            w.I64Field(7, k.Compressed);
            w.I64Field(9, k.DataPageOffset);
            if (dictionary) w.I64Field(11, k.DictionaryPageOffset);
            w.BeginStructField(12);
            w.I64Field(3, k.NullCount);
            // Fields go in rising field order, so max (5) comes before min (6).
            if (k.HasMinMax) {
                w.BinaryField(5, k.Max);
                w.BinaryField(6, k.Min);
            }
            w.EndStruct();
            w.EndStruct();
            w.EndStruct();
        }
        w.I64Field(2, uncompressed);
        w.I64Field(3, static_cast<std::int64_t>(FRowGroupRows[g]));
        // The group starts at its first chunk's offset.
        if (!chunks.empty()) w.I64Field(5, chunks.front().FileOffset);
        w.I64Field(6, compressed);
        // The ordinal is the group's index, narrowed to 16 bits.
        w.I16Field(7, static_cast<std::int16_t>(g));
        w.EndStruct();
    }
    w.BinaryField(6, FOptions.CreatedBy);
    // Every column's statistics follow its type's own order.
    w.ListField(7, TThriftType::Struct, FColumns.size());
    // Each column's order is an empty struct in field 1 of its list element.
    for (std::size_t c = 0; c < FColumns.size(); ++c) {
        w.BeginListStruct();
        w.BeginStructField(1);
        w.EndStruct();
        w.EndStruct();
    }
    w.EndMessage();
    std::string tail = w.Take();
    // The length follows the footer and the magic ends the file, so a reader finds the footer from
    // the end. Example: a 1200-byte footer is followed by four bytes holding 1200, then "PAR1".
    PutU32(tail, static_cast<std::uint32_t>(tail.size()));
    tail.append(kMagic);
    Put(tail);
}

}  // namespace quillon

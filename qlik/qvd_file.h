// QVD files, the table files of the Qlik products: an XML table header, a zero byte,
// each field's distinct values once in a symbol table, and the records as bit-packed
// symbol numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/reader_callbacks.h"
#include "model/values.h"
#include "qlik/hashed_string_list.h"

namespace quillon {

class TQlikInput;
class TQlikOutput;

enum TqvdFieldAttrType : std::uint8_t {
    qvdFAT_UNKNOWN,
    qvdFAT_ASCII,
    qvdFAT_INTEGER,
    qvdFAT_REAL,
    qvdFAT_FIX,
    qvdFAT_MONEY,
    qvdFAT_DATE,
    qvdFAT_TIME,
    qvdFAT_TIMESTAMP,
    qvdFAT_INTERVAL,
};

// The symbols of one field as read, in file order, their texts back to back in one
// buffer; a date field holds its symbols already as date-time texts.
struct TQvdSymbolTable {
    std::string Text;
    std::vector<std::uint64_t> Starts;  // Count() + 1 offsets into Text
    // Symbols of a date field whose text is no number (a record that uses one fails).
    std::vector<std::uint32_t> Unconvertible;

    std::size_t Count() const { return Starts.empty() ? 0 : Starts.size() - 1; }
    std::string_view At(std::size_t i) const {
        return std::string_view(Text).substr(Starts[i], Starts[i + 1] - Starts[i]);
    }
    void Clear();
};

struct TQvdField {
    std::string FieldName;
    std::int32_t BitOffset = 0;
    std::int32_t BitWidth = 0;
    std::int32_t Bias = 0;
    std::int64_t NoOfSymbols = 0;
    // Start of the field's symbol table from the start of the symbol area, and its length.
    std::int64_t Offset = 0;
    std::int64_t FieldLength = 0;
    std::string Comment;
    // The raw content of the Tags element.
    std::string Tags;
    bool IsDate = false;
    TqvdFieldAttrType FType = qvdFAT_UNKNOWN;
    std::string FTypeName;
    std::int32_t nDec = 0;
    std::int32_t UseThou = 0;
    std::string Fmt;
    std::string Dec;
    std::string Thou;
    // Writing: the symbols in number order (item i is symbol i, ValueIndex = i).
    std::unique_ptr<TmwHashStrings> Values;
    // Writing: symbol number -> position in Values.
    std::vector<std::int32_t> Index;
    // Reading: the symbols read from the file.
    TQvdSymbolTable Symbols;
    // The current record's value; a view of the symbol table, valid until the next file.
    std::string_view FieldValue;
    // The current record holds no symbol for the field (NULL); FieldValue is then empty.
    bool ValueIsNull = false;
    THpxFieldType ValFieldType = dftUnknown;
    std::uint32_t CurrentValueIndex = 0;
    // Writing: open-addressing index over Values (hash << 32 | position + 1; 0 is free).
    std::vector<std::uint64_t> SymbolSlots;
    // Reading: symbols whose text was not valid UTF-8; each invalid sequence became U+FFFD.
    std::int64_t RepairedSymbols = 0;
};

class TQvdFile {
public:
    TQvdFile();
    ~TQvdFile();
    TQvdFile(const TQvdFile&) = delete;
    TQvdFile& operator=(const TQvdFile&) = delete;

    const std::string& FileName() const { return FFileName; }
    // Closes what the previous file left open, then sets the name.
    void setFileName(const std::string& value);
    // Frees the streams and the input; CurrentRecordNo := 0.
    void CloseStreams();
    int NumberOfFields() const { return static_cast<int>(Fields.size()); }
    // Resizes Fields; every field gets a new, empty symbol list.
    void setNumberOfFields(int value);
    std::int32_t RecordByteSize() const { return FRecordByteSize; }
    void setRecordByteSize(std::int32_t value) { FRecordByteSize = value; }
    std::int64_t CurrentRecordNo() const { return FCurrentRecordNo; }
    void setWriteToLog(TWriteToLog callback) { FWriteToLog = std::move(callback); }

    // The header text with the table and field settings as they stand.
    std::string XmlHeader() const;
    // Parses a header. Elements come in any order, unknown ones are skipped, and a
    // setting whose element is missing or empty takes its default; the layout elements
    // (each field's BitOffset, BitWidth and NoOfSymbols, the table's RecordByteSize,
    // NoOfRecords and Offset) must be there. Raises EQlikFileError, naming the element and
    // its byte offset, for a header that is cut or not well formed, lacks a layout
    // element or Fields, or holds a number that does not convert or fit (offsets and
    // widths from 0 to 2^31-1, counts of symbols and records within 32 bits); and for
    // more than 100000 fields.
    void setXmlHeader(std::string_view text);

    // Opens FileName and reads the header; false (doing nothing) when the file does not
    // exist. Raises EQlikFileError when it cannot be opened or read, when the file ends
    // before the zero byte that ends the header, or when the header is damaged (above).
    bool ReadHeader();
    // Names in the header (table, fields) that were not valid UTF-8 and were repaired.
    int RepairedHeaderNames() const { return FRepairedHeaderNames; }
    // Checks every size, width and offset of the header against the file, reads all
    // symbol tables and positions at the index table. Symbol text that is not valid UTF-8
    // is kept with each invalid sequence as U+FFFD and counted in the field's
    // RepairedSymbols. Raises EQlikFileError naming what does not fit.
    bool ReadValues();
    // Reads the next record into the fields' FieldValue; true while CurrentRecordNo <
    // NoOfRecords (the record just read is valid either way).
    bool ReadRecord();

    // Opens the map file that keeps the symbol numbers of the records while writing.
    void StartWriting();
    // Records one value of the current record (fields in order, then the next record).
    void AssignFieldValue(int FieldNo, const TVariant& Value);
    void AssignFieldValue(int FieldNo, std::string_view Value);
    // Writes the QVD file: header, symbol tables and index table; removes the temporary files.
    void FinishWriting();

    std::int32_t QvBuildNo = 0;
    std::string CreatorDoc;
    double SourceCreateUtcTime = 0;
    double SourceFileUtcTime = 0;
    std::int64_t SourceFileSize = 0;
    double StaleUtcTime = 0;
    // Local time of creation, as a day number.
    double CreateUtcTime = 0;
    std::string TableName;
    std::string Compression;
    std::int64_t NoOfRecords = 0;
    // Start of the index table from the start of the symbol area.
    std::int64_t Offset = 0;
    std::int64_t DataLength = 0;
    std::vector<TQvdField> Fields;

private:
    struct TDecoder;
    void Log(const std::string& status, const std::string& message);
    void CheckLayout() const;
    void ReadSymbols(TQvdField& field);
    void LoadRecordBlock();
    std::uint32_t LookUpSymbol(TQvdField& field, std::string_view text);
    void ComputeLayout();
    void WriteSymbolFile();
    void WriteIndexTable(TQlikOutput& out);
    void RemoveTemporaryFiles();

    std::unique_ptr<TQlikOutput> FWriteFileStream;
    std::unique_ptr<TQlikInput> FReadImportFile;
    std::int32_t FRecordByteSize = 0;
    std::vector<std::uint8_t> FRecordBuffer;  // a block of records, padded for word loads
    std::size_t FBlockRecords = 0;
    std::size_t FBlockPos = 0;
    std::vector<TDecoder> FDecoders;
    std::int64_t FDataStart = 0;
    std::int64_t FCurrentRecordNo = 0;
    std::int64_t FValuesAssigned = 0;
    std::string FFileName;
    std::string FValuesFileName;
    std::string FValuesMapFileName;
    std::uint8_t FEndOfHeader = 0;
    TWriteToLog FWriteToLog;
    std::string FScratch;
    std::string FRepairScratch;
    int FRepairedHeaderNames = 0;
};

}  // namespace quillon

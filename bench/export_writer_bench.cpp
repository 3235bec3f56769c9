// The export writer's cost per line: records of 10 values written to /dev/null in both
// output encodings, for ASCII text, text with UTF-8 characters, and values with quotes;
// then every format and compression against the classic CSV, on typed records (bytes per
// second count the CSV size of the record, the input a compressor takes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/export_writer.h"

namespace {

using namespace quillon;

TTrValues Record(const std::string& value) {
    TTrValues record(10);
    for (std::size_t i = 0; i < record.size(); ++i) {
        record[i].FieldName = "field" + std::to_string(i);
        record[i].StrValue = value + std::to_string(i);
    }
    return record;
}

void WriteLines(benchmark::State& state, TOutputEncoding encoding, const std::string& value) {
    const TTrValues record = Record(value);
    std::size_t bytes = 0;
    for (const TTrValue& v : record) bytes += v.StrValue.size() + 3;
    TExportWriter writer("/dev/null", encoding);
    for (auto _ : state) writer.WriteValues(record);
    writer.Close();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes + 1));
}

const std::string kAscii = "Customer name 12345, Berlin";
const std::string kUtf8 = "Zoë Müller – Köln, 東京 😀";
const std::string kQuotes = "say \"hi\", ok \"x\"";

BENCHMARK_CAPTURE(WriteLines, ascii_to_ascii, TOutputEncoding::Ascii, kAscii);
BENCHMARK_CAPTURE(WriteLines, ascii_to_utf8, TOutputEncoding::Utf8, kAscii);
BENCHMARK_CAPTURE(WriteLines, utf8_to_ascii, TOutputEncoding::Ascii, kUtf8);
BENCHMARK_CAPTURE(WriteLines, utf8_to_utf8, TOutputEncoding::Utf8, kUtf8);
BENCHMARK_CAPTURE(WriteLines, quotes_to_utf8, TOutputEncoding::Utf8, kQuotes);

// Typical table rows: an id, a decimal, a date, a name, a text, a flag, ...; 65536 of them (more than a compressor's
// window) with varying digits and words, so that a compressor sees data as varied as a table's.
std::vector<TTrValues> TypedRecords() {
    const char* names[] = {"id", "amount", "born", "name", "note", "flag", "city", "code", "ratio", "seen"};
    const char* words[] = {"Berlin", "Köln", "Paris", "Lyon", "Madrid", "Porto", "Oslo", "Turku", "Riga", "Brno"};
    std::uint64_t seed = 42;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return seed >> 33;
    };
    std::vector<TTrValues> records(65536, TTrValues(10));
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::string values[] = {
            std::to_string(100000 + r),
            std::to_string(next() % 100000) + "." + std::to_string(10 + next() % 90),
            "20" + std::to_string(10 + next() % 15) + "-0" + std::to_string(1 + next() % 9) + "-1" +
                std::to_string(next() % 10),
            std::string("Customer ") + words[next() % 10] + " " + std::to_string(next()),
            std::string("note ") + words[next() % 10] + ", " + words[next() % 10] + " " + std::to_string(next() % 1000),
            std::to_string(next() % 2),
            words[next() % 10],
            "DE-" + std::to_string(10000 + next() % 90000),
            "0." + std::to_string(next() % 1000000),
            "2024-02-" + std::to_string(10 + next() % 18) + " 13:14:" + std::to_string(10 + next() % 50) + ".678"};
        for (std::size_t i = 0; i < 10; ++i) {
            records[r][i].FieldName = names[i];
            records[r][i].StrValue = values[i];
        }
    }
    return records;
}

TODBCFieldDescs TypedDescs() {
    TODBCFieldDescs descs(10);
    const char* types[] = {"INTEGER", "NUMERIC", "DATE",    "VARCHAR", "TEXT",
                           "BOOLEAN", "VARCHAR", "VARCHAR", "DOUBLE",  "TIMESTAMP"};
    for (std::size_t i = 0; i < descs.size(); ++i) descs[i].DataType = types[i];
    return descs;
}

void WriteFormat(benchmark::State& state, TOutputFormat format, TQuoting quoting, TCompression compression, int level) {
    const std::vector<TTrValues> records = TypedRecords();
    std::size_t bytes = 0;
    for (const TTrValues& record : records)
        for (const TTrValue& v : record) bytes += v.StrValue.size() + 3;
    TOutputSettings output;
    output.Format = format;
    output.Quoting = quoting;
    if (format == TOutputFormat::Tsv) {
        output.Delimiter = '\t';
        output.CrLf = false;
        output.NullTextGiven = true;
        output.NullText = "\\N";
    }
    output.Compression = compression;
    output.CompressionLevel = level;
    // A compressor's output goes to /dev/null too: the bench measures the CPU of one core.
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    {
        const auto writer = MakeRecordWriter(fd, "/dev/null", TOutputEncoding::Utf8, output, false);
        writer->DescribeColumns(TypedDescs());
        std::size_t i = 0;
        for (auto _ : state) writer->WriteValues(records[i++ % records.size()]);
        // Parquet encodes and compresses its last row group and writes the footer here.
        writer->Complete();
        writer->Close();
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
    // The classic CSV size of the records on average (quotes, commas, CR LF).
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) *
                                                      (static_cast<double>(bytes) / records.size() + 1)));
}

BENCHMARK_CAPTURE(WriteFormat, csv_classic, TOutputFormat::Csv, TQuoting::All, TCompression::None, 0);
BENCHMARK_CAPTURE(WriteFormat, csv_minimal, TOutputFormat::Csv, TQuoting::Minimal, TCompression::None, 0);
BENCHMARK_CAPTURE(WriteFormat, csv_nonnumeric, TOutputFormat::Csv, TQuoting::NonNumeric, TCompression::None, 0);
BENCHMARK_CAPTURE(WriteFormat, tsv, TOutputFormat::Tsv, TQuoting::All, TCompression::None, 0);
BENCHMARK_CAPTURE(WriteFormat, jsonl, TOutputFormat::JsonLines, TQuoting::All, TCompression::None, 0);
BENCHMARK_CAPTURE(WriteFormat, csv_gzip1, TOutputFormat::Csv, TQuoting::All, TCompression::Gzip, 1);
BENCHMARK_CAPTURE(WriteFormat, csv_gzip6, TOutputFormat::Csv, TQuoting::All, TCompression::Gzip, 6);
BENCHMARK_CAPTURE(WriteFormat, csv_zstd3, TOutputFormat::Csv, TQuoting::All, TCompression::Zstd, 3);
BENCHMARK_CAPTURE(WriteFormat, jsonl_zstd3, TOutputFormat::JsonLines, TQuoting::All, TCompression::Zstd, 3);
BENCHMARK_CAPTURE(WriteFormat, parquet_none, TOutputFormat::Parquet, TQuoting::All, TCompression::None, 0);
BENCHMARK_CAPTURE(WriteFormat, parquet_snappy, TOutputFormat::Parquet, TQuoting::All, TCompression::Snappy, 0);
BENCHMARK_CAPTURE(WriteFormat, parquet_zstd3, TOutputFormat::Parquet, TQuoting::All, TCompression::Zstd, 3);

}  // namespace

BENCHMARK_MAIN();

// The export writer's cost per line: records of 10 values written to /dev/null in both
// output encodings, for ASCII text, text with UTF-8 characters, and values with quotes.
#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

BENCHMARK_MAIN();

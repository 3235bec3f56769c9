// Delivers records of 10 fields through ReadData to an empty onSetData and reports
// records per second: the framework's own cost per record, without any source.
#include <benchmark/benchmark.h>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "tests/reader/reader_test_access.h"

namespace {

using namespace quillon;

void DeliverRecords(benchmark::State& state) {
    const auto records = state.range(0);
    for (auto _ : state) {
        TDataReader reader;
        TScopedSource source(dsODBC, [records](TSourceContext& context) {
            std::vector<TFieldDeclaration> declarations;
            for (int i = 1; i <= 10; ++i) declarations.push_back({"field" + std::to_string(i), "WIDESTRING"});
            context.DefineFields(declarations, TFieldNaming{TFieldNames::Unique});
            context.SetTotal(records, true);
            TTrValues& record = context.Record();
            for (std::int64_t n = 0; n < records; ++n) {
                for (TTrValue& field : record) field.StrValue.assign("value-12345", 11);
                context.SetPosition(n + 1);
                if (!context.Deliver()) break;
            }
        });
        std::int64_t seen = 0;
        reader.setOnSetData([&seen](const TTrValues&) { ++seen; });
        TReaderConnection conn;
        conn.ConnectionType = dsODBC;
        conn.IsTable = true;
        conn.ReadAllData = true;
        conn.Tables = "t";
        reader.setConnection(conn);
        reader.ReadData();
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * records);
}

// Names the fields of a line of range(0) values (F1, F2, ... and as many duplicates of
// one name): every name is checked against the earlier ones.
void NameFields(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        TFieldMaps fields(count);
        for (std::size_t i = 0; i < count; ++i) fields[i].FieldName = i % 2 == 0 ? "F" + std::to_string(i) : "[Same]";
        TDataReader reader;
        reader.setSourceFields(fields);
        benchmark::DoNotOptimize(fields.back().FieldName);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(NameFields)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

BENCHMARK(DeliverRecords)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// The conversion of a driver's text into the written form, per value: doubles as the
// SQLite driver sends them (15 digits), as psqlODBC sends them (the shortest text that
// reads back, up to 17 digits) and the plain way for comparison (the text read as a
// double, then formatted); time stamps with milliseconds.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "util/value_text.h"

namespace {

using namespace quillon;

// 4096 doubles in -1e6..1e6 (the export benchmark's range) in the given text form.
std::vector<std::string> DoubleTexts(bool shortest) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> range(-1e6, 1e6);
    std::vector<std::string> texts;
    for (int i = 0; i < 4096; ++i) {
        const double value = range(random);
        char text[40];
        if (shortest)
            texts.emplace_back(text, std::to_chars(text, text + sizeof text, value).ptr);
        else
            texts.emplace_back(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.15g", value)));
    }
    return texts;
}

void Doubles(benchmark::State& state, bool shortest) {
    const std::vector<std::string> texts = DoubleTexts(shortest);
    std::string out;
    std::size_t i = 0;
    for (auto _ : state) {
        DoubleText(texts[i++ & 4095], out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void DoublesReadThenFormatted(benchmark::State& state) {
    const std::vector<std::string> texts = DoubleTexts(true);
    std::string out;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& text = texts[i++ & 4095];
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        FormatOdbcDouble(value, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void TimeStamps(benchmark::State& state) {
    const std::string text = "2021-10-31 00:29:46.504";
    std::string out;
    for (auto _ : state) {
        DateTimeText(text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(Doubles, fifteen_digits, false);
BENCHMARK_CAPTURE(Doubles, shortest_up_to_17_digits, true);
BENCHMARK(DoublesReadThenFormatted);
BENCHMARK(TimeStamps);

}  // namespace

BENCHMARK_MAIN();

// A 50,000-item feed parsed and walked item by item (each item once): items per second
// and the peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <string>

#include "sources/rss/rss_feed.h"

namespace {

using namespace quillon;

// Builds an RSS 2.0 document of `items` items; title, link, author and guid carry the item index,
// the description holds markup inside CDATA, and every pubDate is the same.
std::string Feed(int items) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>bench</title>\n";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        xml += "<item><title>Item " + n + " of the feed</title><link>https://example.com/items/" + n +
               "</link><description><![CDATA[<p>Text of item " + n +
               " with <b>markup</b> kept as it is.</p>]]></description><author>author" + n +
               "@example.com</author><category>news</category><guid>urn:item:" + n +
               "</guid><pubDate>Mon, 15 Jan 2024 10:30:00 GMT</pubDate></item>\n";
    }
    return xml + "</channel></rss>\n";
}

void BM_RssFeedToRecords(benchmark::State& state) {
    // Built once, outside the timed loop, and parsed again in every iteration.
    const std::string feed = Feed(50000);
    std::array<std::string, kRssFieldCount> fields;
    std::int64_t items = 0;
    for (auto _ : state) {
        // A fresh TRssFeed in each iteration, so each run parses from the start.
        TRssFeed parsed;
        parsed.Parse(feed, "bench", "");
        // NextItem refills the same array until it returns false.
        while (parsed.NextItem(fields)) {
            benchmark::DoNotOptimize(fields[0].data());
            ++items;
        }
    }
    // items sums every iteration, so the reported rate covers all runs.
    state.SetItemsProcessed(items);
    state.SetBytesProcessed(static_cast<std::int64_t>(feed.size()) * state.iterations());
    // Taken after all iterations, for the whole process, so it includes the feed string itself.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.counters["feed_MiB"] = static_cast<double>(feed.size()) / (1024 * 1024);
}
// Several runs: the first one pays for the page faults of a fresh heap.
BENCHMARK(BM_RssFeedToRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

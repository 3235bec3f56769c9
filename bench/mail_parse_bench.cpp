// 1,000 messages of about 100 KiB, each with a base64 attachment, parsed from memory to
// the values of a mail record (header texts, body, attachment as hex): messages per
// second and the peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "sources/mail/mail_message.h"
#include "tests/sources/mail/mail_test_messages.h"

namespace {

using namespace quillon;

std::vector<std::string> Messages() {
    // Ten distinct messages, read a hundred times each: 1,000 messages a run.
    std::vector<std::string> messages;
    for (int m = 0; m < 10; ++m) {
        std::string data(72 * 1024, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 31 + m * 7 + i / 97) & 0xff);
        messages.push_back(
            test::Headers("report " + std::to_string(m), "Content-Type: multipart/mixed; boundary=\"b\"\r\n") +
            "\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe report.\r\n" +
            test::Attachment("b", "report.bin", data) + "--b--\r\n");
    }
    return messages;
}

void BM_MailMessagesToRecords(benchmark::State& state) {
    const std::vector<std::string> messages = Messages();
    TMailValues values;
    std::int64_t count = 0, bytes = 0;
    for (auto _ : state) {
        for (int round = 0; round < 100; ++round)
            for (const std::string& raw : messages) {
                ParseMailMessage(raw, true, values);
                benchmark::DoNotOptimize(values.Attachments.data());
                ++count;
                bytes += static_cast<std::int64_t>(raw.size());
            }
    }
    state.SetItemsProcessed(count);
    state.SetBytesProcessed(bytes);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.counters["message_KiB"] = static_cast<double>(messages[0].size()) / 1024;
}
BENCHMARK(BM_MailMessagesToRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// One TCP client sends 1,000,000 lines of 100 bytes to the Socket source; ReadData
// delivers them to an empty onSetData and ends at the record limit: records per second
// and the peak memory.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "sources/socket/socket_source.h"

namespace {

using namespace quillon;

// Both the number of lines the client sends and the reader's record limit.
constexpr int kLines = 1000000;

// Sends 1000 blocks of 1000 lines of 100 bytes (99 'x' and a newline) to the loopback port; gives
// up silently if connect or send fails.
void SendLines(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    std::string block;
    const std::string line = std::string(99, 'x') + "\n";
    for (int i = 0; i < 1000; ++i) block += line;
    for (int sent = 0; sent < kLines; sent += 1000) {
        std::size_t done = 0;
        while (done < block.size()) {
            // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
            const ssize_t n = ::send(fd, block.data() + done, block.size() - done, MSG_NOSIGNAL);
            // Sending stops here once the reader side has closed the connection.
            if (n <= 0) {
                ::close(fd);
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

void BM_SocketLinesToRecords(benchmark::State& state) {
    RegisterSource(dsSocket, MakeSocketSource);
    std::int64_t records = 0;
    for (auto _ : state) {
        TDataReader reader;
        std::atomic<int> port{0};
        reader.setOnWriteToLog([&](const std::string&, const std::string& m) {
            const std::string prefix = "Listening on 127.0.0.1:";
            if (m.rfind(prefix, 0) == 0) port = std::stoi(m.substr(prefix.size()));
        });
        std::int64_t seen = 0;
        // Counts only records whose first value is exactly 99 bytes long, the length of one line's
        // x run.
        reader.setOnSetData(
            [&](const TTrValues& values) { seen += static_cast<std::int64_t>(values[0].StrValue.size() == 99); });
        TReaderConnection c;
        c.ConnectionType = dsSocket;
        c.Server = "127.0.0.1";
        c.ReadAllData = false;
        // With ReadAllData off, ReadData ends after kLines records.
        c.NoOfRecordsToRead = kLines;
        reader.setConnection(c);
        // The client spins until the log callback, run during ReadData, publishes the port.
        std::thread client([&] {
            while (port == 0) std::this_thread::yield();
            SendLines(port);
        });
        reader.ReadData();
        // Joined only after ReadData returns, since the client needs the listening reader.
        client.join();
        records += seen;
    }
    state.SetItemsProcessed(records);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_SocketLinesToRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The Socket source against real TCP clients on 127.0.0.1: the reader runs on the test's
// thread, the clients on threads of their own.
#include "sources/socket/socket_source.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"

namespace quillon {
namespace {

// A blocking TCP client with a receive time-out, so a test never hangs.
class TClient {
public:
    explicit TClient(int port) {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The 5-second receive time-out makes Receive and SeesClose give up instead of blocking
        // forever when the server neither answers nor closes.
        timeval tv{5, 0};
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A refused connection throws, so a client never goes on with an unusable descriptor.
        if (::connect(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    }
    ~TClient() { Close(); }
    // Loops because send may take only part of the buffer, and returns quietly on the first
    // failure. MSG_NOSIGNAL turns a write to a connection the server already closed into an error
    // return instead of a SIGPIPE that would kill the test process.
    void Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    // Reads until `count` bytes arrived, the peer closed or the time-out passed.
    std::string Receive(std::size_t count) {
        std::string got;
        char buffer[4096];
        while (got.size() < count) {
            // Asks for at most the bytes still missing, so it never reads past `count`.
            const ssize_t n = ::recv(FFd, buffer, std::min(sizeof buffer, count - got.size()), 0);
            // Zero means the peer closed; a negative result covers both errors and the receive
            // time-out.
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // True when the server closed the connection (within the time-out).
    bool SeesClose() {
        char buffer[65536];
        // Drains whatever the server still sends, such as answers, until end of stream; data alone
        // never ends the loop.
        for (;;) {
            const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
            if (n == 0) return true;
            // A close with unread data can reach the client as a reset instead of an orderly end,
            // so ECONNRESET also counts as closed; a time-out or any other error counts as not
            // closed.
            if (n < 0) return errno == ECONNRESET;
        }
    }
    // A half-close: the server sees end of stream, while the client can still read answers and
    // watch for the close.
    void EndWriting() { ::shutdown(FFd, SHUT_WR); }
    // Setting the descriptor to -1 makes a second call, such as the destructor's after an explicit
    // Close, a no-op.
    void Close() {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};

// One read of the Socket kind on port 0; the clients learn the port from the log.
struct TSocketRead {
    TDataReader reader;
    TReaderConnection connection;
    // Holds the first value of each record; only the reader's thread writes it, and tests read it
    // only after Run has joined the client thread.
    std::vector<std::string> rows;
    std::vector<std::string> log;
    // Written by the log callback on the reader's thread and polled by the client thread, hence
    // atomic; it stays 0 until the "Listening on" message arrives.
    std::atomic<int> port{0};
    // An atomic copy of the row count, so WaitForRows can poll it from the client thread without
    // touching `rows`.
    std::atomic<int> rowCount{0};
    // Set by the client thread or by Run; the progress callback turns it into stopLoad, and it
    // also releases Run's thread from waiting for a port.
    std::atomic<bool> stop{false};
    int progressCalls = 0;

    TSocketRead() {
        // Registers the Socket factory for this read; the destructor registers nullptr again, so
        // later tests start with no Socket source.
        RegisterSource(dsSocket, MakeSocketSource);
        connection.ConnectionType = dsSocket;
        connection.Server = "127.0.0.1";
        connection.ReadAllData = true;
        reader.setOnSetData([this](const TTrValues& values) {
            rows.push_back(values.at(0).StrValue);
            ++rowCount;
        });
        reader.setOnWriteToLog([this](const std::string& status, const std::string& message) {
            log.push_back(status + "|" + message);
            const std::string listening = "Listening on 127.0.0.1:";
            if (message.rfind(listening, 0) == 0) port = std::stoi(message.substr(listening.size()));
        });
        // The read is ended from outside only through stopLoad, so every test that finishes a read
        // sets `stop` or replaces this handler.
        reader.setOnProgress([this](TStatusInfo&, bool& stopLoad) {
            ++progressCalls;
            if (stop) stopLoad = true;
        });
    }
    ~TSocketRead() { RegisterSource(dsSocket, nullptr); }

    // Runs the read; `clients` runs on its own thread once the port is known.
    void Run(const std::function<void(int port)>& clients) {
        // Polls for the port once per millisecond; if `stop` is set before any port is known, for
        // example because ReadData threw, `clients` is never run.
        std::thread thread([&] {
            while (port == 0 && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (port != 0) clients(port);
        });
        // The connection is handed over only here, so tests may change `connection` between
        // construction and Run.
        reader.setConnection(connection);
        try {
            reader.ReadData();
        } catch (...) {
            stop = true;
            thread.join();
            throw;
        }
        stop = true;
        thread.join();
    }

    void WaitForRows(int n) {
        // Gives up after 10 seconds without failing; the expectation on `rows` that follows
        // reports the shortfall.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (rowCount < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int Count(const std::string& line) const { return static_cast<int>(std::count(log.begin(), log.end(), line)); }
};

// The process id in the name keeps test processes that run at the same time apart; within one
// process the same name is overwritten. Binary mode writes the bytes unchanged.
std::filesystem::path WriteTempFile(const std::string& name, const std::string& bytes) {
    const auto path = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(SocketSource, EachLineIsARecordAndGetsTheAnswer) {
    TSocketRead read;
    const auto response = WriteTempFile("quillon-answer", "OK");
    read.connection.ResponseFile = response.string();
    std::string answers;
    read.Run([&](int port) {
        TClient client(port);
        client.Send("first\r\nsecond\r\nthird\r\n");
        // Each of the three lines is answered with the two bytes of the response file, so 6 bytes
        // means every answer has arrived before the read is stopped.
        answers = client.Receive(6);
        read.stop = true;
    });
    std::filesystem::remove(response);
    EXPECT_EQ(read.rows, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(answers, "OKOKOK");
    ASSERT_EQ(read.reader.ReadValues().size(), 1u);
    EXPECT_EQ(read.reader.ReadValues()[0].FieldName, "[Data]");
    EXPECT_EQ(read.reader.FieldDescs.at(0).DataType, "STRING");
    EXPECT_EQ(read.reader.FieldDescs.at(0).Length, 100);
}

TEST(SocketSource, TheAnswerGoesThroughTheHostsVariables) {
    TSocketRead read;
    const auto response = WriteTempFile("quillon-answer", "n=%N%\n");
    read.connection.ResponseFile = response.string();
    int calls = 0;
    read.reader.setOnReplaceVariables([&](const std::string& text) {
        ++calls;
        // Keeps "n=" from the file's text and appends the call number, so the first answer is
        // "n=1\n" and the second "n=2\n", 8 bytes in all. This shows the variables are replaced
        // once per answer.
        return text.substr(0, 2) + std::to_string(calls) + "\n";
    });
    std::string answers;
    read.Run([&](int port) {
        TClient client(port);
        client.Send("a\nb\n");
        answers = client.Receive(8);
        read.stop = true;
    });
    std::filesystem::remove(response);
    EXPECT_EQ(answers, "n=1\nn=2\n");
}

// The limit ends the read at once, even with more lines already received.
TEST(SocketSource, NoLineIsDeliveredAfterTheLimit) {
    TSocketRead read;
    read.connection.ReadAllData = false;
    read.connection.NoOfRecordsToRead = 2;
    read.Run([&](int port) {
        TClient client(port);
        // All four lines arrive in one send, so the limit must cut off lines that were already
        // received; SeesClose waits until the ending read closes the connection.
        client.Send("1\n2\n3\n4\n");
        client.SeesClose();
    });
    EXPECT_EQ(read.rows, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(read.Count("Information|Read first 2 records"), 1);
}

TEST(SocketSource, TwoClientsNeverMixTheirLines) {
    TSocketRead read;
    read.Run([&](int port) {
        TClient a(port);
        TClient b(port);
        a.Send("aaa");
        // The pause makes it very likely that a's unfinished "aaa" reaches the server before b's
        // line. The row order "bbb", "aaaAAA" then shows that each connection keeps its own
        // partial line.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        b.Send("bbb\n");
        // Waits until "bbb" is delivered before a completes its line, which fixes the expected
        // order.
        read.WaitForRows(1);
        a.Send("AAA\n");
        read.WaitForRows(2);
        read.stop = true;
    });
    EXPECT_EQ(read.rows, (std::vector<std::string>{"bbb", "aaaAAA"}));
}

TEST(SocketSource, BadBytesLastLinesAndOverlongLines) {
    TSocketRead read;
    read.Run([&](int port) {
        TClient bad(port);
        // "\xff\xfe" are two invalid bytes and a lone "\xc3" is a cut-off sequence; each becomes
        // U+FFFD, giving the first two expected rows, with a single warning for this client.
        bad.Send("ok\xff\xfe\n\xc3\n");
        bad.EndWriting();
        EXPECT_TRUE(bad.SeesClose());
        TClient huge(port);
        TClient other(port);
        // 2 MiB without a line end passes the 1048576-byte limit, so only this connection is
        // closed. `other` was connected before and must still be served afterwards.
        huge.Send(std::string(2 * 1024 * 1024, 'x') + "\n");
        EXPECT_TRUE(huge.SeesClose());
        // The last line has no end and is delivered only when the client half-closes.
        other.Send("still here\nlast without end");
        other.EndWriting();
        EXPECT_TRUE(other.SeesClose());
        read.stop = true;
    });
    EXPECT_EQ(read.rows, (std::vector<std::string>{"ok\uFFFD\uFFFD", "\uFFFD", "still here", "last without end"}));
    int warnings = 0, errors = 0;
    for (const std::string& line : read.log) {
        warnings += line.rfind("Warning|Bytes from client 127.0.0.1:", 0) == 0;
        errors += line.rfind("Error|A line from client 127.0.0.1:", 0) == 0 &&
                  line.find("is longer than 1048576 bytes; that connection was closed") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(errors, 1);
}

// A cancel returns promptly with idle clients connected; they are disconnected and the
// port is free again.
TEST(SocketSource, ACancelClosesEveryConnectionAndFreesThePort) {
    TSocketRead read;
    int port = 0;
    bool closedA = false, closedB = false;
    std::atomic<bool> connected{false};
    // Replaces the fixture's handler, so only `connected` ends this read, after both idle clients
    // are in.
    read.reader.setOnProgress([&](TStatusInfo&, bool& stopLoad) {
        if (connected) stopLoad = true;
    });
    // The clients outlive Run, so after ReadData has returned the test can check whether the
    // server closed them.
    std::unique_ptr<TClient> a, b;
    read.Run([&](int p) {
        port = p;
        a = std::make_unique<TClient>(p);
        b = std::make_unique<TClient>(p);
        // The pause gives the server time to accept both connections before the cancel.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connected = true;
    });
    closedA = a->SeesClose();
    closedB = b->SeesClose();
    EXPECT_TRUE(closedA);
    EXPECT_TRUE(closedB);
    EXPECT_TRUE(read.rows.empty());

    // The same port can be listened on at once.
    TSocketRead again;
    // Listening again on the port just used must succeed at once, and the "Listening on" message
    // must report that same port.
    again.connection.Port = port;
    again.Run([&](int) { again.stop = true; });
    EXPECT_EQ(again.port, port);
}

// A client that does not read its answers is not read either, and is closed after
// TimeOut seconds; the 65th client at once is refused; the others go on.
TEST(SocketSource, StalledAndSurplusClientsAreClosed) {
    TSocketRead read;
    // 32 MiB is more than the socket buffers can take in, so the answer to "one" cannot be written
    // while the client does not read it.
    const auto response = WriteTempFile("quillon-big-answer", std::string(32 * 1024 * 1024, 'a'));
    read.connection.ResponseFile = response.string();
    read.connection.TimeOut = 1;
    bool surplusClosed = false;
    read.Run([&](int port) {
        TClient stalled(port);
        // The server reads nothing more from this client while the answer to "one" is pending,
        // which is why "two" never becomes a row.
        stalled.Send("one\ntwo\n");  // never reads the answer to "one"
        std::vector<std::unique_ptr<TClient>> crowd;
        // Together with `stalled` these are 64 clients, so `surplus` is the 65th and must be
        // closed at once.
        for (int i = 0; i < 63; ++i) crowd.push_back(std::make_unique<TClient>(port));
        TClient surplus(port);
        surplusClosed = surplus.SeesClose();
        // 2.5 seconds is more than the 1-second TimeOut, so `stalled` is closed during this wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        crowd.clear();
        read.stop = true;
    });
    std::filesystem::remove(response);
    EXPECT_TRUE(surplusClosed);
    EXPECT_EQ(read.rows, std::vector<std::string>{"one"});
    int stalledLines = 0, refused = 0;
    for (const std::string& line : read.log) {
        stalledLines +=
            line.find("did not read its answer in 1 seconds; that connection was closed") != std::string::npos;
        refused += line.rfind("Warning|Too many clients (64): client 127.0.0.1:", 0) == 0;
    }
    EXPECT_EQ(stalledLines, 1);
    EXPECT_EQ(refused, 1);
}

TEST(SocketSource, APortInUseIsAnErrorWithAddressPortAndReason) {
    // Binding to port 0 lets the kernel pick a free port; getsockname reads it back, and listen
    // keeps it taken for the read below.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    const int port = ntohs(a.sin_port);

    TSocketRead read;
    read.connection.Port = port;
    std::string message;
    try {
        // ReadData throws before any port is logged, so the empty client function is never called.
        read.Run([](int) {});
    } catch (const std::exception& e) {
        message = e.what();
    }
    ::close(fd);
    EXPECT_EQ(message, "Could not listen on 127.0.0.1, port " + std::to_string(port) + ": Address already in use");
}

}  // namespace
}  // namespace quillon

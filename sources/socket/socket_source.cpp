// The Socket source: listens on Server:Port and turns every line a client sends into one
// record of the field "[Data]". Everything runs on the thread that called ReadData: Asio
// completes reads and writes there, a line at a time, so no callback of the host ever
// runs on another thread and no lock is needed. The read lasts until the host cancels it
// (the progress callback is asked every 10 ms) or the record limit is reached.
#include "sources/socket/socket_source.h"

#include <asio.hpp>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/socket/line_splitter.h"
#include "sources/socket/socket_settings.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

using asio::ip::tcp;
using TClock = std::chrono::steady_clock;

// Each client's splitter refuses lines over 1 MiB, at most 64 clients are served at once, and each
// client reads into its own 64 KiB chunk.
constexpr std::size_t kMaxLineLength = 1024 * 1024;
constexpr std::size_t kMaxClients = 64;
constexpr std::size_t kReadChunk = 64 * 1024;
// The loop runs Asio for 10 ms at a time, then checks progress, cancellation and stalled writers.
constexpr auto kWaitStep = std::chrono::milliseconds(10);
// After the end of the read, answers already under way get this long to go out.
constexpr auto kDrainTime = std::chrono::milliseconds(500);

// A client is shared between FClients and the handlers that capture it. Chunk and Answer are
// inside it, so the buffers of an async read or write stay alive until that handler has run.
struct TClient {
    explicit TClient(tcp::socket s) : Socket(std::move(s)), Lines(kMaxLineLength) {}

    tcp::socket Socket;
    TLineSplitter Lines;
    std::string Name;  // "client 127.0.0.1:40000", for log lines
    char Chunk[kReadChunk];
    std::string Answer;  // kept alive while it is being written
    // While Writing is true no further line of this client is delivered, so each line's answer
    // goes out before the next line is taken.
    bool Writing = false;
    TClock::time_point WriteStarted;
    bool Ended = false;  // the client closed its side: deliver what is left, then close
    bool Closed = false;
    bool WarnedEncoding = false;
};

using TClientPtr = std::shared_ptr<TClient>;

std::string EndpointText(const tcp::endpoint& endpoint) {
    const asio::ip::address address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// An empty path or a file that cannot be opened gives an empty response without a log line. Only a
// failure while reading is logged.
std::string LoadResponse(const std::string& path, TSourceContext& context) {
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        context.Log(TLogLevel::Error, "Could not read the response file " + path + ": " + std::strerror(errno));
        return {};
    }
    return std::move(bytes).str();
}

// The server owns the io_context. Every handler runs inside FIo.run_for or FIo.poll on the thread
// that called Run. FEnd is the one stop flag that handlers and the loop all check.
class TSocketServer {
public:
    // Members are initialised in declaration order, so FIo exists before FAcceptor is built on it.
    TSocketServer(TSourceContext& context, std::string response, std::chrono::seconds stallLimit)
        : FContext(context), FResponse(std::move(response)), FAcceptor(FIo), FStallLimit(stallLimit) {}

    void Listen(const std::string& server, int port);
    void Run();

private:
    void Accept();
    void StartRead(const TClientPtr& client);
    // Delivers the client's complete lines until an answer is under way, more bytes are
    // needed or the read ends.
    void Pump(const TClientPtr& client);
    void DeliverLine(TClient& client, std::string_view line);
    void SendAnswer(const TClientPtr& client);
    void Close(TClient& client);
    void CloseStalledWriters();
    void Shutdown();

    TSourceContext& FContext;
    std::string FResponse;
    asio::io_context FIo;
    tcp::acceptor FAcceptor;
    std::list<TClientPtr> FClients;
    std::string FScratch;
    TClock::duration FStallLimit;
    // Set once the end of the read is asked for: no line is delivered after it.
    bool FEnd = false;
};

void TSocketServer::Listen(const std::string& server, int port) {
    const std::string where =
        (server.empty() ? std::string("all addresses") : server) + ", port " + std::to_string(port);
    // The range is checked before the cast to unsigned short, which would otherwise wrap a value
    // such as 70000.
    if (port < 0 || port > 65535) throw std::runtime_error("Could not listen on " + where + ": no such port");
    asio::error_code ec;
    // With no server given, the listener is bound to the IPv4 any-address. A given server must be
    // a literal IP address; host names are not resolved.
    asio::ip::address address = asio::ip::address_v4::any();
    if (!server.empty()) {
        address = asio::ip::make_address(server, ec);
        if (ec) throw std::runtime_error("Could not listen on " + where + ": not an IP address");
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    // Each step runs only if the previous one succeeded, so the first error is the one reported.
    // reuse_address is set before bind.
    FAcceptor.open(endpoint.protocol(), ec);
    if (!ec) FAcceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) FAcceptor.bind(endpoint, ec);
    if (!ec) FAcceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("Could not listen on " + where + ": " + ec.message());
    // The local endpoint is read back, so for port 0 the log shows the port the system chose.
    FContext.Log(TLogLevel::Information, "Listening on " + EndpointText(FAcceptor.local_endpoint(ec)));
}

// The handler re-arms the accept after every connection. It stops only on an accept error or once
// FEnd is set.
void TSocketServer::Accept() {
    FAcceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
        if (ec || FEnd) return;
        auto client = std::make_shared<TClient>(std::move(socket));
        asio::error_code peerError;
        client->Name = "client " + EndpointText(client->Socket.remote_endpoint(peerError));
        // Closed clients are dropped before the limit check, so the limit counts only open
        // connections. A refused connection is closed at once.
        std::erase_if(FClients, [](const TClientPtr& c) { return c->Closed; });
        if (FClients.size() >= kMaxClients) {
            FContext.Log(TLogLevel::Warning,
                         "Too many clients (" + std::to_string(kMaxClients) + "): " + client->Name + " refused");
            client->Socket.close(peerError);
        } else {
            FClients.push_back(client);
            StartRead(client);
        }
        Accept();
    });
}

// Only one read per client is outstanding; Pump starts the next one only when the splitter needs
// more bytes.
void TSocketServer::StartRead(const TClientPtr& client) {
    client->Socket.async_read_some(asio::buffer(client->Chunk, kReadChunk),
                                   [this, client](const asio::error_code& ec, std::size_t n) {
                                       // Bytes arriving after the client was closed or the read
                                       // ended are discarded.
                                       if (client->Closed || FEnd) return;
                                       if (ec) {
                                           // EOF marks the client Ended and still pumps, so its
                                           // buffered lines are delivered. Any other error closes
                                           // the client without delivering them.
                                           if (ec != asio::error::eof) {
                                               Close(*client);
                                               return;
                                           }
                                           client->Ended = true;
                                       } else {
                                           client->Lines.Feed(std::string_view(client->Chunk, n));
                                       }
                                       Pump(client);
                                   });
}

// The loop stops while an answer is being written; that write's completion calls Pump again to
// continue.
void TSocketServer::Pump(const TClientPtr& client) {
    std::string_view line;
    while (!FEnd && !client->Closed && !client->Writing) {
        switch (client->Lines.Next(line)) {
            case TLineSplitter::TResult::Line:
                DeliverLine(*client, line);
                SendAnswer(client);
                continue;
            case TLineSplitter::TResult::TooLong:
                FContext.Log(TLogLevel::Error, "A line from " + client->Name + " is longer than " +
                                                   std::to_string(kMaxLineLength) +
                                                   " bytes; that connection was closed");
                Close(*client);
                return;
            case TLineSplitter::TResult::NeedMore:
                if (!client->Ended) {
                    StartRead(client);
                    return;
                }
                // An orderly close: a last line without a line end still counts.
                if (client->Lines.Rest(line)) {
                    DeliverLine(*client, line);
                    SendAnswer(client);
                    // The write's handler calls Pump again. By then the splitter has nothing left
                    // and Rest returns false, so the client is closed there.
                    if (client->Writing) return;  // closed once the answer is out
                }
                Close(*client);
                return;
        }
    }
}

// The record has the single field at index 0. Invalid UTF-8 is repaired in place, and the warning
// is logged at most once per client. A false from Deliver sets FEnd, which stops further lines and
// the Run loop.
void TSocketServer::DeliverLine(TClient& client, std::string_view line) {
    TTrValue& value = FContext.Record()[0];
    value.StrValue.assign(line);
    if (!IsValidUtf8(line)) {
        RepairUtf8(value.StrValue, 0, FScratch);
        if (!client.WarnedEncoding) {
            client.WarnedEncoding = true;
            FContext.Log(TLogLevel::Warning,
                         "Bytes from " + client.Name + " that are not UTF-8 were replaced by U+FFFD");
        }
    }
    const bool goOn = FContext.Deliver();
    FContext.SetPosition(FContext.RecordNo());
    if (!goOn) FEnd = true;
}

// Variables are replaced for each line, so answers can differ between lines. An empty result means
// no write is started, Writing stays false and Pump moves to the next line.
void TSocketServer::SendAnswer(const TClientPtr& client) {
    if (FResponse.empty()) return;
    client->Answer = FContext.ReplaceVariables(FResponse);
    if (client->Answer.empty()) return;
    client->Writing = true;
    client->WriteStarted = TClock::now();
    asio::async_write(client->Socket, asio::buffer(client->Answer),
                      [this, client](const asio::error_code& ec, std::size_t) {
                          client->Writing = false;
                          if (client->Closed) return;
                          if (ec) {
                              Close(*client);
                              return;
                          }
                          if (FEnd) return;
                          Pump(client);
                      });
}

// Closing twice does nothing. Shutdown errors are ignored, and pending handlers later complete
// with an error and find Closed set.
void TSocketServer::Close(TClient& client) {
    if (client.Closed) return;
    client.Closed = true;
    asio::error_code ignored;
    client.Socket.shutdown(tcp::socket::shutdown_both, ignored);
    client.Socket.close(ignored);
}

// Only clients with a write in flight are timed. An idle client waiting to send is never closed
// here. With the 30 s default, a write still running 30 s after it began closes that client.
void TSocketServer::CloseStalledWriters() {
    const TClock::time_point now = TClock::now();
    for (const TClientPtr& client : FClients) {
        if (client->Closed || !client->Writing || now - client->WriteStarted < FStallLimit) continue;
        FContext.Log(TLogLevel::Error,
                     client->Name + " did not read its answer in " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(FStallLimit).count()) +
                         " seconds; that connection was closed");
        Close(*client);
    }
}

void TSocketServer::Run() {
    // The work guard keeps FIo from running out of work, so run_for waits its full step even when
    // no operation is pending.
    auto work = asio::make_work_guard(FIo);
    Accept();
    while (!FEnd) {
        FIo.run_for(kWaitStep);
        // FEnd may have been set by DeliverLine during run_for. In that case the loop leaves at
        // once, without another progress report.
        if (FEnd) break;
        FContext.ReportProgress();
        if (FContext.Cancelled()) FEnd = true;
        CloseStalledWriters();
    }
    Shutdown();
}

void TSocketServer::Shutdown() {
    asio::error_code ignored;
    // Closing the acceptor makes the pending accept complete with an error, and its handler then
    // returns without re-arming.
    FAcceptor.close(ignored);
    // Answers already being written may finish; nothing more is read or delivered.
    const TClock::time_point until = TClock::now() + kDrainTime;
    auto writing = [this] {
        for (const TClientPtr& client : FClients)
            if (!client->Closed && client->Writing) return true;
        return false;
    };
    while (writing() && TClock::now() < until) FIo.run_for(kWaitStep);
    for (const TClientPtr& client : FClients) Close(*client);
    // Lets the aborted operations complete, so their handlers release the clients.
    FIo.restart();
    FIo.poll();
    FClients.clear();
}

// Read defines the one field, names the source "server:port" (":port" when no server is given) and
// loads the response once before listening. Listen throws before Run when the address or port
// cannot be used. Read returns only after Run has shut the server down.
class TSocketSource final : public TSource {
public:
    int CountFields(TSourceContext&) override { return 1; }
    void Read(TSourceContext& context) override {
        const TSocketSettings s = SocketSettingsOf(context.Connection());
        const TFieldDeclaration data{"[Data]", "STRING", 100};
        context.DefineFields({&data, 1}, TFieldNaming{TFieldNames::Unique});
        context.SetSourceName(s.Server + ":" + std::to_string(s.Port));
        context.SetFirstRecordInFile();

        // The response file is read once here, so later changes to it are not seen during this
        // read.
        TSocketServer server(context, LoadResponse(s.ResponseFile, context), s.StallLimit);
        server.Listen(s.Server, s.Port);
        server.Run();
    }
};

}  // namespace

std::unique_ptr<TSource> MakeSocketSource() {
    return std::make_unique<TSocketSource>();
}

}  // namespace quillon

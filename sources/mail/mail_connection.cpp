// The mail server connection: libcurl up to the log-in, then our own line protocol.
#include "sources/mail/mail_connection.h"

#include <curl/curl.h>
#include <poll.h>

#include <cstring>

#include "sources/mail/protocol_log.h"

namespace quillon {

namespace {

// The most unread bytes without a line break that ReadLine accepts before it gives up.
constexpr std::size_t kMaxLineLength = 1024 * 1024;

// libcurl's own conversation (greeting, capabilities, STARTTLS, log-in) into our log.
int DebugToLog(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    // `user` is &FLog, set through CURLOPT_DEBUGDATA in Open.
    auto* log = static_cast<TProtocolLog*>(user);
    // Only protocol text is logged. TLS data and libcurl's informational text are skipped.
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    std::string_view text(data, size);
    // Each line goes to the log by itself, with its "\n" kept. A final piece without "\n" goes as
    // it is.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        if (type == CURLINFO_HEADER_OUT)
            log->Sent(line);
        else
            log->Received(line);
        text.remove_prefix(line.size());
    }
    return 0;
}

std::string HostForUrl(const std::string& host) {
    // An IPv6 literal goes in brackets.
    if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
    return host;
}

}  // namespace

TMailConnection::TMailConnection(const TMailServer& server, TProtocolLog& log) : FServer(server), FLog(log) {
    // A time-out of zero or less falls back to kDefaultTimeOutSeconds.
    const int seconds = server.Net.TimeOutSeconds > 0 ? server.Net.TimeOutSeconds : kDefaultTimeOutSeconds;
    FTimeOutMs = seconds * 1000;
}

TMailConnection::~TMailConnection() = default;

// Open creates FSession, so it must run before SendLine, ReadLine, Fill or ReadBytes, which all
// dereference FSession.
void TMailConnection::Open() {
    const bool pop3 = FServer.Protocol == TMailProtocol::Pop3;
    // TLS 2 selects the "pop3s"/"imaps" scheme. In that case CURLOPT_USE_SSL is left unset.
    const bool implicitTls = FServer.TLS == 2;
    std::string scheme = pop3 ? "pop3" : "imap";
    if (implicitTls) scheme += "s";
    TNetOptions options = FServer.Net;
    options.Protocols = scheme;
    FSession = std::make_unique<TCurlSession>(options);
    CURL* h = static_cast<CURL*>(FSession->Handle());

    std::string url = scheme + "://" + HostForUrl(FServer.Host);
    if (FServer.Port > 0) url += ":" + std::to_string(FServer.Port);
    url += "/";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERNAME, FServer.UserName.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, FServer.Password.c_str());
    // TLS 1 tries STARTTLS, TLS 3 requires it, and any other value uses none.
    long useSsl = CURLUSESSL_NONE;
    if (FServer.TLS == 1) useSsl = CURLUSESSL_TRY;
    if (FServer.TLS == 3) useSsl = CURLUSESSL_ALL;
    if (!implicitTls) curl_easy_setopt(h, CURLOPT_USE_SSL, useSsl);
    // With CONNECT_ONLY, Perform connects, sets up TLS and logs in, then returns. The open
    // connection stays for curl_easy_send and curl_easy_recv.
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, DebugToLog);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &FLog);
    FSession->Perform();
}

// This returns false before Open. Otherwise it reports a TLS backend with a live session.
bool TMailConnection::Encrypted() const {
    if (!FSession) return false;
    CURL* h = static_cast<CURL*>(FSession->Handle());
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr) return false;
    return info->backend != CURLSSLBACKEND_NONE && info->internals != nullptr;
}

void TMailConnection::SendLine(const std::string& line) {
    FLog.Sent(line);
    const std::string text = line + "\r\n";
    CURL* h = static_cast<CURL*>(FSession->Handle());
    std::size_t done = 0;
    // curl_easy_send may send only part of the text, so the loop runs until every byte is sent.
    while (done < text.size()) {
        std::size_t sent = 0;
        const CURLcode code = curl_easy_send(h, text.data() + done, text.size() - done, &sent);
        // The socket is not writable yet, so the loop waits up to FTimeOutMs for it and then tries
        // again.
        if (code == CURLE_AGAIN) {
            curl_socket_t socket = CURL_SOCKET_BAD;
            curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket);
            pollfd p{static_cast<int>(socket), POLLOUT, 0};
            if (::poll(&p, 1, FTimeOutMs) <= 0) throw TNetError("the server took no data for too long");
            continue;
        }
        if (code != CURLE_OK) throw TNetError(FSession->ErrorText(code));
        done += sent;
    }
}

// Consumed bytes are dropped first: all of them when everything has been read, or the front once
// more than 64 KiB has been consumed. Then one chunk is appended, waiting as long as needed for at
// least one byte.
void TMailConnection::Fill() {
    if (FPos > 0 && FPos == FBuffer.size()) {
        FBuffer.clear();
        FPos = 0;
    } else if (FPos > 65536) {
        FBuffer.erase(0, FPos);
        FPos = 0;
    }
    CURL* h = static_cast<CURL*>(FSession->Handle());
    char chunk[65536];
    for (;;) {
        std::size_t got = 0;
        const CURLcode code = curl_easy_recv(h, chunk, sizeof chunk, &got);
        if (code == CURLE_OK) {
            // A successful receive of zero bytes means the server closed the connection.
            if (got == 0) throw TNetError("the server closed the connection");
            FBuffer.append(chunk, got);
            return;
        }
        if (code != CURLE_AGAIN) throw TNetError(FSession->ErrorText(code));
        curl_socket_t socket = CURL_SOCKET_BAD;
        curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket);
        pollfd p{static_cast<int>(socket), POLLIN, 0};
        if (::poll(&p, 1, FTimeOutMs) <= 0)
            throw TNetError("no answer from the server for " + std::to_string(FTimeOutMs / 1000) + " seconds");
    }
}

// `scanned` keeps the search from covering bytes already searched.
std::string TMailConnection::ReadLine(bool logIt) {
    std::size_t scanned = FPos;
    for (;;) {
        const std::size_t end = FBuffer.find('\n', scanned);
        if (end != std::string::npos) {
            std::size_t length = end - FPos;
            if (length > 0 && FBuffer[end - 1] == '\r') --length;
            std::string line = FBuffer.substr(FPos, length);
            FPos = end + 1;
            if (logIt) FLog.Received(line);
            return line;
        }
        if (FBuffer.size() - FPos > kMaxLineLength)
            throw TNetError("the server sent a line over " + std::to_string(kMaxLineLength) + " bytes");
        scanned = FBuffer.size();
        const std::size_t before = FPos;
        Fill();
        // For example, with FPos at 70000 and a 70100-byte buffer, Fill erases 70000 bytes, so
        // `scanned` goes from 70100 to 100.
        scanned -= before - FPos;  // Fill may have moved the unread bytes to the front
    }
}

void TMailConnection::LogReceived(const std::string& line) {
    FLog.Received(line);
}

// Buffered bytes are used first, and then Fill is called until `count` is reached. Unlike
// ReadLine, this has no length limit of its own, so the caller bounds `count`.
void TMailConnection::ReadBytes(std::size_t count, std::string& out) {
    while (FBuffer.size() - FPos < count) {
        const std::size_t have = FBuffer.size() - FPos;
        out.append(FBuffer, FPos, have);
        count -= have;
        FPos = FBuffer.size();
        Fill();
    }
    out.append(FBuffer, FPos, count);
    FPos += count;
}

}  // namespace quillon

// A logged-in connection to a POP3 or IMAP server. libcurl makes it (TCP, implicit TLS
// or STARTTLS, verification, the log-in with the best mechanism the server offers, the
// credentials passed as options and never in an address) and stops before any transfer;
// the protocol commands after the log-in are ours, sent and read through libcurl's
// connection, so we decide exactly what is asked (BODY.PEEK: reading changes no flag).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "net/curl_session.h"

namespace quillon {

class TProtocolLog;

enum class TMailProtocol { Pop3, Imap };

struct TMailServer {
    TMailProtocol Protocol = TMailProtocol::Imap;
    std::string Host;
    int Port = 0;  // 0: the protocol's default
    std::string UserName;
    std::string Password;
    // 1 STARTTLS when offered, 2 TLS from the first byte, 3 STARTTLS required, other: none.
    int TLS = 0;
    TNetOptions Net;
};

class TMailConnection {
public:
    TMailConnection(const TMailServer& server, TProtocolLog& log);
    ~TMailConnection();
    TMailConnection(const TMailConnection&) = delete;
    TMailConnection& operator=(const TMailConnection&) = delete;

    // Connects and logs in; throws TNetError with the reason.
    void Open();
    // Whether the connection is encrypted (TLS from the first byte or after STARTTLS).
    bool Encrypted() const;
    // Sends one command line (CRLF added), logged.
    void SendLine(const std::string& line);
    // The next line without its CRLF; throws on a closed connection, a time-out or a line
    // over 1 MiB. logIt: whether the line is a reply worth logging (not message content).
    std::string ReadLine(bool logIt = true);
    // Puts a line read with logIt false into the log after all.
    void LogReceived(const std::string& line);
    // Exactly `count` bytes (an IMAP literal), appended to `out`.
    void ReadBytes(std::size_t count, std::string& out);

private:
    void Fill();
    TMailServer FServer;
    TProtocolLog& FLog;
    std::unique_ptr<TCurlSession> FSession;
    std::string FBuffer;
    std::size_t FPos = 0;
    int FTimeOutMs = 30000;
};

}  // namespace quillon

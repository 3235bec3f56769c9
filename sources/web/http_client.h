// One HTTPS client per service client: a reused libcurl handle (so the connection and
// the TLS session stay open between requests), verified TLS, a connect and stall
// time-out, and a bound on the size of an answer.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon {

// A failed exchange: what the service was asked and why it failed. Never holds a secret.
class TWebError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct THttpOptions {
    // Seconds allowed to connect, and for the transfer to stall (no byte arriving).
    long TimeOutSeconds = 30;
    // File of trusted CA certificates; empty: the system store.
    std::string CaFile;
    // An answer larger than this is refused.
    std::size_t MaxAnswerBytes = std::size_t{512} << 20;
};

struct TWebAnswer {
    long Status = 0;
    std::string Body;
    std::string ContentType;

    bool Succeeded() const { return Status >= 200 && Status < 300; }
};

class THttpClient {
public:
    // service names the peer in error texts ("SalesForce").
    explicit THttpClient(std::string service);
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    const std::string& Service() const { return FService; }
    void setOptions(const THttpOptions& options) { FOptions = options; }
    const THttpOptions& Options() const { return FOptions; }

    // headers are complete "Name: value" lines. Throws TWebError when the exchange
    // fails (connection, TLS, time-out, size); any HTTP status is an answer.
    TWebAnswer Get(const std::string& url, const std::vector<std::string>& headers);
    TWebAnswer Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body);

private:
    TWebAnswer Perform(const std::string& url, const std::vector<std::string>& headers, const std::string* body);

    struct THandle;
    std::string FService;
    THttpOptions FOptions;
    std::unique_ptr<THandle> FHandle;
};

// The address without its query, for error texts: a query may hold values the user did
// not mean to show.
std::string AddressForMessage(const std::string& url);

}  // namespace quillon

// HTTP(S) requests into memory over one reused libcurl handle (so the connection and the
// TLS session stay open between requests), with the shared time-outs and verified TLS,
// a bound on the size of an answer, and one of two redirect policies.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "net/curl_session.h"

namespace quillon {

enum class TRedirects {
    // A redirect is an answer like any other: requests that carry a token or a key must
    // never follow one to another host.
    Never,
    // Followed (at most 10); from an https address only to https, never down to http.
    Follow,
};

struct THttpOptions {
    // Seconds allowed to connect, and for the transfer to stall (no byte arriving).
    long TimeOutSeconds = 30;
    // File of trusted CA certificates; empty: the system store.
    std::string CaFile;
    // An answer larger than this is refused.
    std::size_t MaxAnswerBytes = std::size_t{512} << 20;
    // Comma-separated protocols the address may use.
    std::string Protocols = "https";
    TRedirects Redirects = TRedirects::Never;
    // Sent as libcurl's credentials (never in the address); libcurl keeps them from
    // another host a redirect leads to.
    std::string UserName;
    std::string Password;
};

struct TWebAnswer {
    long Status = 0;
    std::string Body;
    std::string ContentType;

    bool Succeeded() const { return Status >= 200 && Status < 300; }
};

class THttpClient {
public:
    // service names the peer in error texts ("SalesForce"); empty: the texts give the
    // reason alone.
    explicit THttpClient(std::string service);
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    const std::string& Service() const { return FService; }
    void setOptions(const THttpOptions& options) { FOptions = options; }
    const THttpOptions& Options() const { return FOptions; }

    // headers are complete "Name: value" lines. Throws TNetError when the exchange
    // fails (connection, TLS, time-out, size); any HTTP status is an answer.
    TWebAnswer Get(const std::string& url, const std::vector<std::string>& headers);
    TWebAnswer Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body);

private:
    TWebAnswer Perform(const std::string& url, const std::vector<std::string>& headers, const std::string* body);

    std::string FService;
    THttpOptions FOptions;
    std::unique_ptr<TCurlSession> FSession;
};

// A feed's GET: http or https, redirects followed by the Follow policy, credentials in
// the address sent as options. Throws TNetError: unreachable host, TLS failure,
// time-out, stall, an error status ("HTTP status 404"), an answer over maxBytes.
TWebAnswer HttpGet(const std::string& url, const TNetOptions& options, std::size_t maxBytes);

// The charset parameter of a Content-Type value ("text/xml; charset=ISO-8859-1").
std::string CharsetOfContentType(const std::string& contentType);

}  // namespace quillon

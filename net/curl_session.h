// One libcurl easy handle with the settings every network source shares: connect
// time-out and stall limit, TLS verified against the system's authorities or a given
// CA file, only the protocols asked for, no signals, and an error text that says why.
// Every libcurl handle of the program is made here.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quillon {

// A transfer or an exchange that failed; the text names the reason, never a credential.
class TNetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TNetOptions {
    // Seconds to connect, and the longest stretch without a byte moving; 0 or less: 30.
    int TimeOutSeconds = 0;
    // A CA file trusted instead of the system's store (tests' own CA), or empty.
    std::string CaFile;
    // Comma-separated libcurl protocol names the address may use.
    std::string Protocols;
};

inline constexpr int kDefaultTimeOutSeconds = 30;

class TCurlSession {
public:
    explicit TCurlSession(const TNetOptions& options);
    ~TCurlSession();
    TCurlSession(const TCurlSession&) = delete;
    TCurlSession& operator=(const TCurlSession&) = delete;

    // Forgets the options of the last transfer (a POST body, headers, redirects) and sets
    // the shared ones again; the open connection and the TLS session stay.
    void Reset(const TNetOptions& options);

    // The CURL* handle, for the options of one protocol.
    void* Handle() const { return FHandle; }
    // Seconds of the connect time-out and the stall limit in force.
    int TimeOutSeconds() const { return FTimeOutSeconds; }
    // Runs the transfer set up on the handle; throws TNetError with the reason.
    void Perform();
    // The reason of a failed call: libcurl's detailed text when it gave one.
    std::string ErrorText(int code) const;

private:
    void Apply(const TNetOptions& options);

    void* FHandle = nullptr;
    int FTimeOutSeconds = kDefaultTimeOutSeconds;
    char FError[256] = {};
};

// An address as messages show it: a password in it replaced by "***", and without its
// query and fragment, which may hold keys and tokens the user did not mean to show.
std::string AddressForMessage(const std::string& url);

// Takes a user name and password out of an address ("https://u:p@host/..."), so they
// travel as libcurl options and never in a request line or a log. Returns the address
// without them; user and password are left untouched when it carries none.
std::string TakeCredentials(const std::string& url, std::string& user, std::string& password);

}  // namespace quillon

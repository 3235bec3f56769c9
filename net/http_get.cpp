// HTTP GET into memory with libcurl.
#include "net/http_get.h"

#include <curl/curl.h>

#include "util/ascii_text.h"

namespace quillon {

namespace {

// Shared with WriteBody through CURLOPT_WRITEDATA; TooLarge tells the catch that the size bound
// ended the transfer.
struct TBodySink {
    std::string* Body;
    std::size_t MaxBytes;
    bool TooLarge = false;
};

// With 1,000 bytes held, a maxBytes of 1,024 and a 100-byte chunk, the total exceeds the bound, so
// it returns 0.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<TBodySink*>(user);
    const std::size_t n = size * count;
    if (sink->Body->size() + n > sink->MaxBytes) {
        sink->TooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    sink->Body->append(data, n);
    return n;
}

}  // namespace

// For "text/html;charset=utf-8" there is no ';' after the name, so the value runs to the end:
// "utf-8".
std::string CharsetOfContentType(const std::string& contentType) {
    const std::string lower = LowerAscii(contentType);
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::size_t begin = at + 8;
    std::size_t end = contentType.find(';', begin);
    if (end == std::string::npos) end = contentType.size();
    std::string value = contentType.substr(begin, end - begin);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// Each call makes and closes its own session, so no connection is reused. The caller's Protocols
// are replaced by "http,https", which Apply also gives to redirects.
THttpAnswer HttpGet(const std::string& url, const TNetOptions& options, std::size_t maxBytes) {
    TNetOptions httpOptions = options;
    httpOptions.Protocols = "http,https";
    TCurlSession session(httpOptions);
    CURL* h = static_cast<CURL*>(session.Handle());

    std::string user, password;
    const std::string address = TakeCredentials(url, user, password);
    THttpAnswer answer;
    TBodySink sink{&answer.Body, maxBytes};
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    if (!user.empty() || !password.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    }
    // Redirects are followed, at most 10, to any protocol in that list.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    try {
        session.Perform();
    } catch (const TNetError&) {
        // The size bound gets its own text; any other failure is rethrown with the session's
        // reason.
        if (sink.TooLarge) throw TNetError("the answer is larger than " + std::to_string(maxBytes) + " bytes");
        throw;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A status of 400 or more discards the body and throws; the final status after redirects is
    // the one tested.
    if (status >= 400) throw TNetError("HTTP status " + std::to_string(status));
    char* type = nullptr;
    // Only the charset is kept from the Content-Type; without a header Charset stays empty.
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
        answer.Charset = CharsetOfContentType(type);
    return answer;
}

}  // namespace quillon

// HTTP(S) requests through one reused libcurl session.
#include "net/http_client.h"

#include <curl/curl.h>

#include "util/ascii_text.h"

namespace quillon {

namespace {

// The deleter lets a unique_ptr free the header list on every exit, including the throws below.
struct TSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Shared with OnBody through CURLOPT_WRITEDATA. TooLarge is the only way Perform learns that the
// limit, and not the network, stopped the transfer.
struct TReceive {
    std::string* Body;
    std::size_t Limit;
    bool TooLarge = false;
};

// With 500 bytes held, a limit of 512 and a 20-byte chunk, 520 > 512, so it returns 0. libcurl
// then fails with a write error and Perform throws.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* receive = static_cast<TReceive*>(user);
    const std::size_t bytes = size * count;
    if (receive->Body->size() + bytes > receive->Limit) {
        receive->TooLarge = true;
        return 0;  // makes libcurl stop with a write error
    }
    receive->Body->append(data, bytes);
    return bytes;
}

// The protocols a redirect may lead to: never from https down to plain http.
std::string RedirectProtocols(const std::string& url, const std::string& protocols) {
    return EqualsIgnoringCase(std::string_view(url).substr(0, 6), "https:") ? std::string("https") : protocols;
}

}  // namespace

THttpClient::THttpClient(std::string service) : FService(std::move(service)) {}

THttpClient::~THttpClient() = default;

TWebAnswer THttpClient::Get(const std::string& url, const std::vector<std::string>& headers) {
    return Perform(url, headers, nullptr);
}

TWebAnswer THttpClient::Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body) {
    return Perform(url, headers, &body);
}

// On the first call a session is made; later calls reset it, so the connection stays open. The
// options are copied in again every time, with TimeOutSeconds narrowed from long to int.
TWebAnswer THttpClient::Perform(const std::string& url, const std::vector<std::string>& headers,
                                const std::string* body) {
    TNetOptions net;
    net.TimeOutSeconds = static_cast<int>(FOptions.TimeOutSeconds);
    net.CaFile = FOptions.CaFile;
    net.Protocols = FOptions.Protocols;
    // Settings of the last request (a POST body, headers) must not leak into this one.
    if (FSession)
        FSession->Reset(net);
    else
        FSession = std::make_unique<TCurlSession>(net);
    CURL* curl = static_cast<CURL*>(FSession->Handle());

    TWebAnswer answer;
    // The body goes straight into the answer. The handle keeps pointers to receive, list and body
    // after this call ends; the Reset at the start of the next call is what clears them.
    TReceive receive{&answer.Body, FOptions.MaxAnswerBytes};
    std::unique_ptr<curl_slist, TSlistFree> list;
    for (const std::string& header : headers) {
        // Once the list exists, curl_slist_append returns the same head, so the pointer is
        // released before reset; otherwise reset would free the list it is about to own. On
        // failure list still owns the old nodes and frees them.
        curl_slist* grown = curl_slist_append(list.get(), header.c_str());
        if (grown == nullptr) throw TNetError(FService + ": out of memory building a request");
        (void)list.release();
        list.reset(grown);
    }

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Under Never, redirects stay off as Apply left them, and a 3xx is returned as the answer.
    if (FOptions.Redirects == TRedirects::Follow) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocols(url, FOptions.Protocols).c_str());
    }
    // Set only when one is given; since Reset clears them, credentials never carry over to the
    // next request.
    if (!FOptions.UserName.empty() || !FOptions.Password.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, FOptions.UserName.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, FOptions.Password.c_str());
    }
    // An empty string offers every encoding libcurl supports, and libcurl decodes the answer, so
    // OnBody's limit counts decoded bytes.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillon");
    // With no headers the pointer is null, and libcurl sends only its own.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receive);
    if (body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS; body is the caller's reference and lives until Perform
        // returns. The explicit size lets a body hold zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }

    try {
        FSession->Perform();
    } catch (const TNetError& e) {
        // TooLarge is checked first because libcurl reports only a generic write error for it.
        const std::string reason =
            receive.TooLarge ? "the answer is larger than " + std::to_string(FOptions.MaxAnswerBytes) + " bytes"
                             : std::string(e.what());
        if (FService.empty()) throw TNetError(reason);
        // Prefixed with the service and the masked address, which hides the password, query and
        // fragment.
        throw TNetError(FService + ": request to " + AddressForMessage(url) + " failed: " + reason);
    }
    // Any status, 404 included, is returned rather than thrown.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
    char* type = nullptr;
    // The handle owns the text libcurl returns, so it is copied into the answer before the next
    // Reset.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) answer.ContentType = type;
    return answer;
}

// A one-off client: credentials move from the address into options, redirects are followed, and
// the session closes on return. Unlike Get, a status of 400 or more throws.
TWebAnswer HttpGet(const std::string& url, const TNetOptions& options, std::size_t maxBytes) {
    THttpOptions http;
    http.TimeOutSeconds = options.TimeOutSeconds;
    http.CaFile = options.CaFile;
    http.MaxAnswerBytes = maxBytes;
    http.Protocols = "http,https";
    http.Redirects = TRedirects::Follow;
    const std::string address = TakeCredentials(url, http.UserName, http.Password);
    THttpClient client("");
    client.setOptions(http);
    TWebAnswer answer = client.Get(address, {});
    if (answer.Status >= 400) throw TNetError("HTTP status " + std::to_string(answer.Status));
    return answer;
}

// For "text/xml; charset=\"UTF-8\" ", the search runs on the lowered copy, the value is cut from
// the original so its case is kept, the trailing space is trimmed, and then the quotes are
// removed, giving UTF-8. Leading spaces are not trimmed.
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

}  // namespace quillon

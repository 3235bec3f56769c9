// HTTPS requests through one reused libcurl easy handle.
#include "sources/web/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace quillon {

namespace {

// Runs libcurl's global setup once per process, before the first easy handle is made; call_once
// keeps concurrent first requests from running it twice.
void EnsureCurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct TSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Write state for one transfer, which lives on Perform's stack: Body points into the answer being
// filled, Limit is the byte bound, and TooLarge tells Perform why the transfer stopped.
struct TReceive {
    std::string* Body;
    std::size_t Limit;
    bool TooLarge = false;
};

// Checks the bound before appending, so Body never grows past Limit. With Limit 10, 8 bytes held
// and a 4-byte chunk, 12 > 10 sets TooLarge and nothing of the chunk is kept.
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

}  // namespace

struct THttpClient::THandle {
    std::unique_ptr<CURL, TCurlFree> Curl;
    char Error[CURL_ERROR_SIZE] = {};
};

std::string AddressForMessage(const std::string& url) {
    const std::size_t query = url.find_first_of("?#");
    return query == std::string::npos ? url : url.substr(0, query);
}

THttpClient::THttpClient(std::string service) : FService(std::move(service)) {}

THttpClient::~THttpClient() = default;

TWebAnswer THttpClient::Get(const std::string& url, const std::vector<std::string>& headers) {
    return Perform(url, headers, nullptr);
}

TWebAnswer THttpClient::Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body) {
    return Perform(url, headers, &body);
}

TWebAnswer THttpClient::Perform(const std::string& url, const std::vector<std::string>& headers,
                                const std::string* body) {
    // The handle is made on the first request and stored only after curl_easy_init succeeds, so a
    // failed start leaves FHandle empty and the next call tries again.
    if (!FHandle) {
        EnsureCurlGlobal();
        auto handle = std::make_unique<THandle>();
        handle->Curl.reset(curl_easy_init());
        if (!handle->Curl) throw TWebError(FService + ": could not start an HTTP client");
        FHandle = std::move(handle);
    }
    CURL* curl = FHandle->Curl.get();
    // Settings of the last request (a POST body, headers) must not leak into this one;
    // the reset keeps the open connection and the TLS session.
    curl_easy_reset(curl);

    TWebAnswer answer;
    TReceive receive{&answer.Body, FOptions.MaxAnswerBytes};
    std::unique_ptr<curl_slist, TSlistFree> list;
    for (const std::string& header : headers) {
        // On a non-empty list, curl_slist_append returns the same head, so the old pointer is
        // released before reset; otherwise the unique_ptr would free the list it is handed back.
        // On failure the list is still owned and is freed by the throw.
        curl_slist* grown = curl_slist_append(list.get(), header.c_str());
        if (grown == nullptr) throw TWebError(FService + ": out of memory building a request");
        (void)list.release();
        list.reset(grown);
    }

    // Cleared so that text left by an earlier failure is never reported for this one.
    FHandle->Error[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, FHandle->Error);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only HTTPS, and no redirect: a token must never follow an answer to another host.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!FOptions.CaFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, FOptions.CaFile.c_str());
    // A zero or negative setting falls back to 30 seconds. Connect uses the full time, and less
    // than 1 byte per second for that many seconds counts as a stalled transfer.
    const long timeOut = FOptions.TimeOutSeconds > 0 ? FOptions.TimeOutSeconds : 30;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeOut);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeOut);
    // An empty text accepts every encoding libcurl can decode, and the body handed to OnBody is
    // already decoded.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillon");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receive);
    // libcurl keeps only the pointer to the POST data, so body must stay alive until
    // curl_easy_perform returns, which it does within this call.
    if (body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }

    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        std::string reason;
        // Tested first because a refused write reaches libcurl only as a write error, so code
        // alone would hide the size bound.
        if (receive.TooLarge)
            reason = "the answer is larger than " + std::to_string(FOptions.MaxAnswerBytes) + " bytes";
        else if (code == CURLE_OPERATION_TIMEDOUT)
            reason = "no answer within " + std::to_string(timeOut) + " seconds";
        else
            reason = FHandle->Error[0] != '\0' ? FHandle->Error : curl_easy_strerror(code);
        throw TWebError(FService + ": request to " + AddressForMessage(url) + " failed: " + reason);
    }
    // Any completed exchange is returned whatever its status; judging 4xx or 5xx is left to the
    // caller.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.Status);
    char* type = nullptr;
    // The content type is copied into the answer because the text belongs to the handle and the
    // next reset or request replaces it.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) answer.ContentType = type;
    return answer;
}

}  // namespace quillon

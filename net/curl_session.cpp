// The shared libcurl handle set-up and error texts.
#include "net/curl_session.h"

#include <curl/curl.h>

#include <mutex>

namespace quillon {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* Easy(void* handle) {
    return static_cast<CURL*>(handle);
}

}  // namespace

TCurlSession::TCurlSession(const TNetOptions& options) {
    GlobalInit();
    FHandle = curl_easy_init();
    if (FHandle == nullptr) throw TNetError("libcurl could not make a handle");
    CURL* h = Easy(FHandle);
    const long seconds = options.TimeOutSeconds > 0 ? options.TimeOutSeconds : kDefaultTimeOutSeconds;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, FError);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds);
    // A stall: less than one byte a second for the whole limit.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.CaFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.CaFile.c_str());
    if (!options.Protocols.empty()) {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.Protocols.c_str());
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.Protocols.c_str());
    }
}

TCurlSession::~TCurlSession() {
    if (FHandle != nullptr) curl_easy_cleanup(Easy(FHandle));
}

void TCurlSession::Perform() {
    FError[0] = '\0';
    const CURLcode code = curl_easy_perform(Easy(FHandle));
    if (code != CURLE_OK) throw TNetError(ErrorText(code));
}

std::string TCurlSession::ErrorText(int code) const {
    std::string text = curl_easy_strerror(static_cast<CURLcode>(code));
    if (FError[0] != '\0' && text != FError) text += " (" + std::string(FError) + ")";
    return text;
}

std::string MaskedAddress(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t hostStart = scheme + 3;
    const std::size_t pathStart = url.find_first_of("/?#", hostStart);
    const std::size_t at = url.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
    if (at == std::string::npos || at < hostStart) return url;
    const std::size_t colon = url.find(':', hostStart);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::string TakeCredentials(const std::string& url, std::string& user, std::string& password) {
    CURLU* u = curl_url();
    if (u == nullptr) return url;
    std::string result = url;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        bool had = false;
        if (curl_url_get(u, CURLUPART_USER, &part, CURLU_URLDECODE) == CURLUE_OK && part != nullptr) {
            user = part;
            had = true;
        }
        curl_free(part);
        part = nullptr;
        if (curl_url_get(u, CURLUPART_PASSWORD, &part, CURLU_URLDECODE) == CURLUE_OK && part != nullptr) {
            password = part;
            had = true;
        }
        curl_free(part);
        part = nullptr;
        if (had) {
            curl_url_set(u, CURLUPART_USER, nullptr, 0);
            curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
            if (curl_url_get(u, CURLUPART_URL, &part, 0) == CURLUE_OK && part != nullptr) result = part;
            curl_free(part);
        }
    }
    curl_url_cleanup(u);
    return result;
}

}  // namespace quillon

// The shared libcurl handle set-up and error texts.
#include "net/curl_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace quillon {

namespace {

// curl_global_init must run before any easy handle is made and is not thread-safe; call_once runs
// it for the first session made on any thread, and other threads wait until it has finished.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The header keeps the handle as void* so it need not include curl.h; every use here casts it
// back.
CURL* Easy(void* handle) {
    return static_cast<CURL*>(handle);
}

}  // namespace

// Global set-up comes before curl_easy_init. A null handle throws before Apply could touch it, and
// because the constructor then never completes, the destructor does not run.
TCurlSession::TCurlSession(const TNetOptions& options) {
    GlobalInit();
    FHandle = curl_easy_init();
    if (FHandle == nullptr) throw TNetError("libcurl could not make a handle");
    Apply(options);
}

// curl_easy_reset also clears the error buffer and every shared option, so Apply must set all of
// them again.
void TCurlSession::Reset(const TNetOptions& options) {
    curl_easy_reset(Easy(FHandle));
    Apply(options);
}

void TCurlSession::Apply(const TNetOptions& options) {
    CURL* h = Easy(FHandle);
    // Zero or a negative value falls back to the default, so -5 gives 30. The value is kept for
    // ErrorText's time-out message.
    FTimeOutSeconds = options.TimeOutSeconds > 0 ? options.TimeOutSeconds : kDefaultTimeOutSeconds;
    // libcurl's variadic setopt reads these numeric options as long, hence this copy.
    const long seconds = FTimeOutSeconds;
    // FError is a member, so the buffer lives as long as the handle that writes its failure detail
    // there.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, FError);
    // Keeps libcurl from using signals, for example for DNS time-outs, which a program with
    // several threads cannot allow.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds);
    // A stall: less than one byte a second for the whole limit.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // With a limit of 1 byte and 30 seconds, a transfer that moves less than that ends with
    // CURLE_OPERATION_TIMEDOUT, which ErrorText words specially.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate's name to match the host, not merely to be present.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.CaFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.CaFile.c_str());
    // Redirects are off unless a transfer asks for them, and then go no wider than this.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (!options.Protocols.empty()) {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.Protocols.c_str());
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.Protocols.c_str());
    }
}

TCurlSession::~TCurlSession() {
    if (FHandle != nullptr) curl_easy_cleanup(Easy(FHandle));
}

void TCurlSession::Perform() {
    // Cleared before each transfer so ErrorText shows only detail from this one, never a stale
    // text from an earlier failure.
    FError[0] = '\0';
    const CURLcode code = curl_easy_perform(Easy(FHandle));
    if (code != CURLE_OK) throw TNetError(ErrorText(code));
}

std::string TCurlSession::ErrorText(int code) const {
    std::string text = curl_easy_strerror(static_cast<CURLcode>(code));
    // libcurl's own detail of a time-out speaks of bytes a second; say what the limit was.
    if (code == CURLE_OPERATION_TIMEDOUT)
        return text + " (no answer within " + std::to_string(FTimeOutSeconds) + " seconds)";
    // The buffer is added only when it says something more than the generic text, so the same
    // sentence never appears twice.
    if (FError[0] != '\0' && text != FError) text += " (" + std::string(FError) + ")";
    return text;
}

std::string AddressForMessage(const std::string& url) {
    std::string address = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = address.find("://");
    if (scheme == std::string::npos) return address;
    const std::size_t hostStart = scheme + 3;
    const std::size_t pathStart = std::min(address.find('/', hostStart), address.size());
    const std::size_t at = address.rfind('@', pathStart);
    if (at == std::string::npos || at < hostStart) return address;
    const std::size_t colon = address.find(':', hostStart);
    if (colon == std::string::npos || colon > at) return address;
    return address.substr(0, colon + 1) + "***" + address.substr(at);
}

// Parses with libcurl's URL API and decodes the parts. If the handle cannot be made or the parse
// fails, the input is returned as it came and user and password are left alone. The address is
// rebuilt only when a part was taken, in libcurl's normalised form.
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
        // curl_free accepts null, and part is reset so a failed get that follows finds no freed
        // pointer.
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

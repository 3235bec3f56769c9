// An HTTP(S) GET into memory: redirects followed (at most 10, http and https only), the
// answer bounded in size, an HTTP error status turned into an error.
#pragma once

#include <cstddef>
#include <string>

#include "net/curl_session.h"

namespace quillon {

struct THttpAnswer {
    std::string Body;
    // The charset parameter of the Content-Type header, or empty.
    std::string Charset;
};

// Throws TNetError: unreachable host, TLS failure, time-out, stall, an error status
// ("HTTP status 404"), an answer over maxBytes.
THttpAnswer HttpGet(const std::string& url, const TNetOptions& options, std::size_t maxBytes);

// The charset parameter of a Content-Type value ("text/xml; charset=ISO-8859-1").
std::string CharsetOfContentType(const std::string& contentType);

}  // namespace quillon

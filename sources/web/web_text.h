// Text helpers shared by the web-service clients: URL and form encoding, the text of a
// JSON value, the error text of a refused request, and the hosts and options taken from
// the environment.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/connection.h"
#include "net/http_client.h"

namespace quillon {

using TJson = nlohmann::ordered_json;

// Percent-encodes every byte but the unreserved ones (letters, digits, "-._~").
std::string UrlEncode(std::string_view text);
// Decodes "%XX" and, in form bodies, "+" as a blank. A malformed escape stays as it is.
std::string UrlDecode(std::string_view text);
// name=value pairs joined by "&", both sides encoded (application/x-www-form-urlencoded).
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& pairs);

// The text a JSON value gives a field: strings decoded, numbers and Booleans as their
// JSON text, objects and arrays as compact JSON, null as "null" (with isNull set).
void AssignJsonText(const TJson& value, std::string& text, bool& isNull);

// Parses an answer as UTF-8 JSON; throws TNetError "<service>: <what> is not valid
// JSON: <reason>".
TJson ParseJsonAnswer(const std::string& service, const std::string& what, const std::string& body);

// The service's own words for a refused request, from a JSON or plain-text answer:
// short, on one line, empty when the answer says nothing readable.
std::string ServiceErrorText(const std::string& body);

// Throws TNetError "<service>: HTTP <status> from <address>[: <service's text>]" unless
// the answer is a success.
void CheckAnswer(const std::string& service, const std::string& url, const TWebAnswer& answer);

// The value of the environment variable, else fallback.
std::string SettingFromEnvironment(const char* name, const char* fallback);

// Throws TNetError "<service>: the connection needs <names>" naming every setting of
// the list whose value is empty; each entry is {name, value}.
void RequireSettings(const std::string& service,
                     const std::vector<std::pair<const char*, const std::string*>>& settings);

// True for a whole number that fits 64 bits (optional sign, digits only).
bool IsWholeNumber(std::string_view text);

}  // namespace quillon

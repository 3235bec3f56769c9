// URL and form encoding, JSON value texts and service error texts.
#include "sources/web/web_text.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace quillon {

namespace {

// Indexed by a half-byte (0..15), so byte 0x2F is written as "%2F" with upper-case digits.
constexpr char kHex[] = "0123456789ABCDEF";

// Only these bytes pass through UrlEncode unescaped; a blank becomes "%20", not "+".
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A result of -1 tells UrlDecode that the character is not a hex digit, so the escape is copied as
// it stands.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One line of at most 300 bytes, control characters as blanks, never cut inside a
// UTF-8 sequence.
std::string OneLine(std::string text) {
    constexpr std::size_t kMax = 300;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    if (text.size() > kMax) {
        std::size_t cut = kMax;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
        text += "...";
    }
    // Trims blanks at both ends; text that was only blanks or control characters gives an empty
    // string.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void AppendMember(const TJson& object, const char* name, std::string& out) {
    const auto it = object.find(name);
    // Only string members are used; a numeric code or a nested object under these names adds
    // nothing.
    if (it == object.end() || !it->is_string()) return;
    if (!out.empty()) out += ": ";
    out += it->get_ref<const std::string&>();
}

// "error: error_description" (OAuth), "errorCode: message" (REST), "code: message".
std::string ErrorOfObject(const TJson& object) {
    std::string text;
    if (!object.is_object()) return text;
    // Members are appended in this fixed order, whatever order the answer has, each joined by ":
    // "; e.g. {"message":"m","code":"c"} gives "c: m".
    AppendMember(object, "error", text);
    AppendMember(object, "error_description", text);
    AppendMember(object, "errorCode", text);
    AppendMember(object, "code", text);
    AppendMember(object, "message", text);
    // Each item of a nested "errors" array is read the same way; items that give no text are
    // skipped and the rest are joined by "; ".
    if (const auto errors = object.find("errors"); errors != object.end() && errors->is_array())
        for (const TJson& item : *errors) {
            const std::string one = ErrorOfObject(item);
            if (one.empty()) continue;
            if (!text.empty()) text += "; ";
            text += one;
        }
    return text;
}

}  // namespace

std::string UrlEncode(std::string_view text) {
    std::string out;
    // Reserving half as much again is only a guess; each escaped byte takes three characters.
    out.reserve(text.size() + text.size() / 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string UrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            // E.g. "%41" gives 'A', and i moves past the two digits.
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string FormBody(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string body;
    // Pairs keep their given order; an empty list gives an empty body.
    for (const auto& [name, value] : pairs) {
        if (!body.empty()) body += '&';
        body += UrlEncode(name);
        body += '=';
        body += UrlEncode(value);
    }
    return body;
}

void AssignJsonText(const TJson& value, std::string& text, bool& isNull) {
    // Reset first so that a flag left set by an earlier value never carries over.
    isNull = false;
    switch (value.type()) {
        case TJson::value_t::string:
            text.assign(value.get_ref<const std::string&>());
            break;
        case TJson::value_t::null:
            text.assign("null");
            isNull = true;
            break;
        case TJson::value_t::boolean:
            text.assign(value.get<bool>() ? "true" : "false");
            break;
        case TJson::value_t::number_integer: {
            char buffer[24];
            // 24 bytes hold any 64-bit integer, whose longest text is 20 characters with the sign.
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>()).ptr;
            text.assign(buffer, end);
            break;
        }
        case TJson::value_t::number_unsigned: {
            char buffer[24];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>()).ptr;
            text.assign(buffer, end);
            break;
        }
        default:
            // Floating numbers keep the shortest text that reads back as the same
            // double; objects and arrays are compact JSON.
            text.assign(value.dump(-1, ' ', false, TJson::error_handler_t::strict));
            break;
    }
}

TJson ParseJsonAnswer(const std::string& service, const std::string& what, const std::string& body) {
    try {
        return TJson::parse(body);
    } catch (const TJson::exception& e) {
        // The parser's message is put on one line and capped at 300 bytes by OneLine.
        throw TNetError(service + ": " + what + " is not valid JSON: " + OneLine(e.what()));
    }
}

std::string ServiceErrorText(const std::string& body) {
    try {
        const TJson answer = TJson::parse(body);
        std::string text;
        // A top-level array of error objects is joined with "; ", as a nested "errors" array is.
        if (answer.is_array()) {
            for (const TJson& item : answer) {
                const std::string one = ErrorOfObject(item);
                if (one.empty()) continue;
                if (!text.empty()) text += "; ";
                text += one;
            }
        } else {
            text = ErrorOfObject(answer);
        }
        // The result is put on one line and capped, like every text this function returns.
        return OneLine(text);
    } catch (const TJson::exception&) {
    }
    // Plain text ("Error=BadAuthentication"), unless it is a page of markup.
    if (body.find('<') != std::string::npos) return {};
    return OneLine(body);
}

void CheckAnswer(const std::string& service, const std::string& url, const TWebAnswer& answer) {
    if (answer.Succeeded()) return;
    // The address is passed through AddressForMessage rather than quoted raw.
    std::string message = service + ": HTTP " + std::to_string(answer.Status) + " from " + AddressForMessage(url);
    const std::string reason = ServiceErrorText(answer.Body);
    if (!reason.empty()) message += ": " + reason;
    throw TNetError(message);
}

std::string SettingFromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset and gives the fallback.
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

void RequireSettings(const std::string& service,
                     const std::vector<std::pair<const char*, const std::string*>>& settings) {
    std::string missing;
    for (const auto& [name, value] : settings) {
        // Names are collected in list order, e.g. "the connection needs ClientId, ClientSecret".
        if (!value->empty()) continue;
        if (!missing.empty()) missing += ", ";
        missing += name;
    }
    if (!missing.empty()) throw TNetError(service + ": the connection needs " + missing);
}

bool IsWholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // Skips a leading '+' itself, since from_chars takes '-' but not '+'; "" and a lone "+" give
    // false.
    if (begin != end && *begin == '+') ++begin;
    if (begin == end) return false;
    const auto result = std::from_chars(begin, end, value);
    // Trailing characters or overflow make it false, e.g. "12a" or "99999999999999999999".
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace quillon

// The Google spreadsheet client.
#include "sources/web/google_api.h"

#include <libxml/tree.h>

#include <chrono>
#include <cstring>

#include "sources/web/web_text.h"
#include "util/ascii_text.h"
#include "xml/xml_node_text.h"
#include "xml/xml_parse.h"

namespace quillon {

namespace {

constexpr const char* kService = "Google";
// 30 × 60 = 1800 seconds after the last log-in.
constexpr std::int64_t kAuthLifeSeconds = 30 * 60;
// RFC 4287.
constexpr const char* kAtomNamespace = "http://www.w3.org/2005/Atom";

[[noreturn]] void Fail(const std::string& what) {
    throw TNetError(std::string(kService) + ": " + what);
}

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An Atom element of that local name (a feed that declares no namespace is taken too).
bool IsAtom(const xmlNode* node, const char* name) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return false;
    if (std::strcmp(reinterpret_cast<const char*>(node->name), name) != 0) return false;
    // An element with no namespace, or one whose namespace has no address, counts as Atom as well.
    return node->ns == nullptr || node->ns->href == nullptr ||
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), kAtomNamespace) == 0;
}

const xmlNode* FirstChild(const xmlNode* parent, const char* name) {
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (IsAtom(child, name)) return child;
    return nullptr;
}

// Only unqualified attributes match. A null element gives "", so a missing child found by
// FirstChild simply yields empty text.
std::string AttributeText(const xmlNode* element, const char* name) {
    if (element == nullptr) return {};
    for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next)
        if (attribute->ns == nullptr && std::strcmp(reinterpret_cast<const char*>(attribute->name), name) == 0)
            return GetNodeText(reinterpret_cast<const xmlNode*>(attribute));
    return {};
}

void PrepareAuth(const TGoogleSettings& settings, const std::string& email, const std::string& password) {
    TGoogleAuth& auth = GoogleAuth();
    auth.setLoginUrl(settings.LoginUrl);
    auth.setHttpOptions(settings.Http);
    auth.setGoogleEmail(email);
    auth.setGooglePwd(password);
}

std::string WithoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

TGoogleAuth::TGoogleAuth() : FClock(SystemSeconds) {}

void TGoogleAuth::setClock(TClock clock) {
    FClock = clock ? std::move(clock) : TClock(SystemSeconds);
}

bool TGoogleAuth::Expired() const {
    return FClock() - FReqTime > kAuthLifeSeconds;
}

// Each part is prefixed by its length and ":", so different splits cannot give the same key. For
// example, "ab","c" gives "2:ab1:c", while "a","bc" gives "1:a2:bc".
std::string TGoogleAuth::CredentialKey() const {
    std::string key;
    for (const std::string* part : {&FLoginUrl, &FGoogleEmail, &FGooglePwd}) {
        key += std::to_string(part->size());
        key += ':';
        key += *part;
    }
    return key;
}

const std::string& TGoogleAuth::AuthString() {
    // A new account or login address forces a log-in before the age is checked. After that renewal
    // FReqTime is the current time, so the second check does not log in again.
    if (FAuthString.empty() || FTokenKey != CredentialKey()) Renew();
    if (Expired()) Renew();
    return FAuthString;
}

void TGoogleAuth::Clear() {
    FAuthString.clear();
    FTokenKey.clear();
}

// Lines are split on "\n" with a trailing "\r" dropped, and the first line starting with exactly
// "Auth=" wins. For example, "SID=x\r\nAuth= abc\r\n" gives "abc" after trimming.
std::string TGoogleAuth::AuthOfAnswer(const std::string& answer) {
    std::string_view rest = answer;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 5) == "Auth=") return std::string(TrimBlanksAndControls(line.substr(5)));
    }
    return {};
}

void TGoogleAuth::Renew() {
    // Clearing first means a failed log-in leaves no old string behind, so the next AuthString
    // call tries again.
    Clear();
    const std::string url = WithoutTrailingSlash(FLoginUrl) + "/accounts/ClientLogin";
    // The account and password go in the body of a POST, never in the address.
    const std::string body = FormBody(
        {{"Email", FGoogleEmail}, {"Passwd", FGooglePwd}, {"accountType", FAccountType}, {"service", FServiceName}});
    const TWebAnswer answer = FHttp.Post(url, {"Content-Type: application/x-www-form-urlencoded"}, body);
    CheckAnswer(kService, url, answer);
    std::string auth = AuthOfAnswer(answer.Body);
    if (auth.empty()) {
        // The rest of such an answer may hold other session keys: it is not shown.
        Fail("log-in refused for " + FGoogleEmail + ": the answer holds no Auth line");
    }
    FAuthString = std::move(auth);
    // The key and time are recorded only once a string was found. They tie the string to the
    // account it was made for.
    FTokenKey = CredentialKey();
    FReqTime = FClock();
}

TGoogleAuth& GoogleAuth() {
    // A function-local static is built once, on first call. Every source shares it, so the last
    // PrepareAuth call decides which account it serves.
    static TGoogleAuth auth;
    return auth;
}

std::string GoogleRequest(const std::string& method, const std::string& url) {
    if (!EqualsIgnoringCase(method, "get")) Fail("the request method " + method + " is not supported");
    TGoogleAuth& auth = GoogleAuth();
    // AuthString is read inside the lambda, so the repeated request after Renew carries the new
    // string.
    auto get = [&] {
        return auth.Http().Get(url, {"Authorization: GoogleLogin auth=" + auth.AuthString(),
                                     "Content-type: application/atom+xml", "GData-Version: 2"});
    };
    TWebAnswer answer = get();
    // Only one retry is made. A second 401 reaches CheckAnswer and throws.
    if (answer.Status == 401) {
        auth.Renew();
        answer = get();
    }
    CheckAnswer(kService, url, answer);
    return std::move(answer.Body);
}

StringArray ParseSpreadsheetFeed(const std::string& feed) {
    TXmlDocPtr document;
    try {
        document = ParseXmlDocument(feed, "the spreadsheet feed", "UTF-8");
    } catch (const TXmlError& e) {
        Fail(e.what());
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!IsAtom(root, "feed")) Fail("the spreadsheet feed is not an Atom feed");
    StringArray list;
    // Only direct children of the feed are entries; nested elements are not searched.
    for (const xmlNode* entry = root->children; entry != nullptr; entry = entry->next) {
        if (!IsAtom(entry, "entry")) continue;
        const xmlNode* title = FirstChild(entry, "title");
        const std::string link = AttributeText(FirstChild(entry, "link"), "href");
        const std::size_t eq = link.find('=');
        // The key is everything after the first "=". For example, "…?key=abc" gives "abc" and
        // "a=b=c" gives "b=c". A link without "=" is kept whole.
        std::string key = eq == std::string::npos ? link : link.substr(eq + 1);
        if (key.size() > 2000) key.resize(2000);
        // Each entry always adds three texts, empty where a part is missing, so the list length
        // stays a multiple of three.
        list.push_back(title != nullptr ? GetNodeText(title) : std::string());
        list.push_back(AttributeText(FirstChild(entry, "content"), "src"));
        list.push_back(std::move(key));
    }
    return list;
}

StringArray ListSpreadsheets(const TGoogleSettings& settings, const std::string& email, const std::string& password) {
    // The shared object's settings are overwritten on every call. A different email or password
    // changes CredentialKey, which forces a log-in at the next request.
    PrepareAuth(settings, email, password);
    return ParseSpreadsheetFeed(
        GoogleRequest("get", WithoutTrailingSlash(settings.SpreadsheetsUrl) + "/feeds/spreadsheets/private/full"));
}

std::string DownloadSheetAsTsv(const TGoogleSettings& settings, const std::string& email, const std::string& password,
                               const std::string& key, std::int32_t sheet) {
    PrepareAuth(settings, email, password);
    // The key is URL-encoded and the sheet number goes in as gid.
    return GoogleRequest("get", WithoutTrailingSlash(settings.SpreadsheetsUrl) +
                                    "/feeds/download/spreadsheets/Export?key=" + UrlEncode(key) +
                                    "&gid=" + std::to_string(sheet) + "&exportFormat=tsv");
}

// The same rule as the feed's keys, with a caller-chosen limit. For example, "Budget=abc" gives
// "abc", and "abc" stays "abc".
std::string SpreadsheetKey(const std::string& reference, std::size_t maxLength) {
    const std::size_t eq = reference.find('=');
    std::string key = eq == std::string::npos ? reference : reference.substr(eq + 1);
    if (key.size() > maxLength) key.resize(maxLength);
    return key;
}

}  // namespace quillon

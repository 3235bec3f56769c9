// The Google spreadsheet client: an account log-in answered by an authorisation string
// (one shared object for the program, logged in again after 30 minutes, after a 401 and
// when the account changes), the list of the user's spreadsheets from the Atom feed,
// and one sheet downloaded as tab-separated text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/http_client.h"
#include "util/string_array.h"

namespace quillon {

inline constexpr const char* kGoogleLoginUrl = "https://www.google.com";
inline constexpr const char* kGoogleSpreadsheetsUrl = "https://spreadsheets.google.com";

// Where the requests go and how.
struct TGoogleSettings {
    std::string LoginUrl = kGoogleLoginUrl;
    std::string SpreadsheetsUrl = kGoogleSpreadsheetsUrl;
    THttpOptions Http;
};

class TGoogleAuth {
public:
    using TClock = std::function<std::int64_t()>;

    TGoogleAuth();

    const std::string& GoogleEmail() const { return FGoogleEmail; }
    void setGoogleEmail(const std::string& value) { FGoogleEmail = value; }
    void setGooglePwd(const std::string& value) { FGooglePwd = value; }
    void setLoginUrl(const std::string& value) { FLoginUrl = value; }
    void setHttpOptions(const THttpOptions& options) { FHttp.setOptions(options); }
    // A null clock is the system clock again.
    void setClock(TClock clock);
    const std::string& AccountType() const { return FAccountType; }
    const std::string& ServiceName() const { return FServiceName; }
    std::int64_t ReqTime() const { return FReqTime; }

    bool Expired() const;
    // Logs in when there is no string yet, it expired, or the account changed.
    const std::string& AuthString();
    void Renew();
    // Forgets the string (and the account it was for).
    void Clear();

    // The client every Google request goes through.
    THttpClient& Http() { return FHttp; }

    // The "Auth" value of a log-in answer of name=value lines; empty when it has none.
    static std::string AuthOfAnswer(const std::string& answer);

private:
    std::string CredentialKey() const;

    THttpClient FHttp{"Google"};
    TClock FClock;
    std::string FLoginUrl = kGoogleLoginUrl;
    std::string FServiceName = "wise";
    std::string FAccountType = "GOOGLE";
    std::int64_t FReqTime = 0;
    std::string FGooglePwd;
    std::string FGoogleEmail;
    std::string FAuthString;
    std::string FTokenKey;
};

// The program's one authorisation object, made on first use.
TGoogleAuth& GoogleAuth();

// A GET with the authorisation headers; a 401 logs in once more and repeats it. Throws
// TNetError when the request fails or the answer is not a success.
std::string GoogleRequest(const std::string& method, const std::string& url);

// Three texts per spreadsheet, in feed order: title, content address, key.
StringArray ListSpreadsheets(const TGoogleSettings& settings, const std::string& email, const std::string& password);
// The feed answer's spreadsheets (what ListSpreadsheets reads); public for the fuzz target.
StringArray ParseSpreadsheetFeed(const std::string& feed);

// The sheet (number from 0) of the spreadsheet with key, as tab-separated UTF-8 text.
std::string DownloadSheetAsTsv(const TGoogleSettings& settings, const std::string& email, const std::string& password,
                               const std::string& key, std::int32_t sheet);

// The key of a spreadsheet reference "title=key" (the whole text without "="), at most
// maxLength bytes.
std::string SpreadsheetKey(const std::string& reference, std::size_t maxLength);

}  // namespace quillon

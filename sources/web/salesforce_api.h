// The SalesForce REST client: an OAuth token by the user-name and password grant (sent
// in a form body, renewed after 30 minutes, after a 401 and when the credentials
// change), the object list, an object's fields, and query pages turned into records.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/field_def.h"
#include "model/record.h"
#include "net/http_client.h"

namespace quillon {

inline constexpr const char* kSalesForceLoginUrl = "https://login.salesforce.com";
inline constexpr const char* kSalesForceApiVersion = "v20.0";

class TSalesForceAPI {
public:
    // Wall-clock seconds; tests move it to age the token.
    using TClock = std::function<std::int64_t()>;

    TSalesForceAPI();

    void setClient_id(const std::string& value) { FClient_id = value; }
    void setClient_Secret(const std::string& value) { FClient_Secret = value; }
    void setUsername(const std::string& value) { FUsername = value; }
    void setPassword(const std::string& value) { FPassword = value; }
    void setSecurity_Token(const std::string& value) { FSecurity_Token = value; }
    // The log-in host ("https://login.salesforce.com") and the API version ("v20.0").
    void setLoginUrl(const std::string& value) { FLoginUrl = value; }
    void setApiVersion(const std::string& value) { FApiVersion = value; }
    void setHttpOptions(const THttpOptions& options) { FHttp.setOptions(options); }
    // A null clock is the system clock again.
    void setClock(TClock clock);

    // More than 30 minutes since the token was obtained.
    bool Expired() const;
    // The token and the instance address, logging in first when there is none, it has
    // expired, or the credentials changed since it was obtained.
    const std::string& Access_token();
    const std::string& Instance_url();
    std::int64_t ReqTime() const { return FReqTime; }
    void Renew();

    // The names of all objects joined by ";".
    std::string GetListOfTables();
    THPXFieldDefs GetFieldsForTable(const std::string& TableName);
    // The first page of a query, of all fields of an object, and the next page.
    const TTrValuesA& GetRecords(const std::string& Sql);
    const TTrValuesA& GetTableRecords(const std::string& Table);
    const TTrValuesA& GetMoreData();

    std::int32_t maxBatchSize() const { return FmaxBatchSize; }
    std::int64_t Records() const { return FRecords; }
    bool Done() const { return FDone; }
    const std::string& NextUrl() const { return FNextUrl; }
    // The field names of the walk ("[NAME]"), from its first record; every record of
    // every page has one value per name, in this order.
    const std::vector<std::string>& FieldNames() const { return FFieldNames; }
    const TTrValuesA& Page() const { return FPage; }

    // Reads one query answer into the page (what ReadQueryPage does with the text it
    // fetched); public for the fuzz target.
    void ReadQueryAnswer(const std::string& body);
    // Starts a new walk: no fields, no page, no path seen.
    void StartWalk();

private:
    std::string AuthorizedGet(const std::string& path);
    void ReadQueryPage(const std::string& path);
    std::string CredentialKey() const;
    std::string DataPath(const std::string& rest) const;

    THttpClient FHttp{"SalesForce"};
    TClock FClock;
    std::string FLoginUrl = kSalesForceLoginUrl;
    std::string FApiVersion = kSalesForceApiVersion;

    std::int64_t FReqTime = 0;
    std::string Faccess_token;
    std::string FTokenKey;
    std::string FClient_id;
    std::string FClient_Secret;
    std::string FPassword;
    std::string FUsername;
    std::string FSecurity_Token;
    std::string FInstance_url;
    std::int32_t FmaxBatchSize = 0;
    bool FDone = true;
    std::int64_t FRecords = 0;
    std::string FNextUrl;
    // Why the walk cannot go on to the next page (raised when it is asked for).
    std::string FPagingFault;

    std::vector<std::string> FColumns;
    std::vector<std::string> FFieldNames;
    TTrValuesA FPage;
    std::vector<char> FFilled;
    std::set<std::string> FPagesSeen;
};

}  // namespace quillon

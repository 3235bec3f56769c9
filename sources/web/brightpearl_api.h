// The BrightPearl client: a log-in token (renewed after 30 minutes, after a 401 and when
// the credentials change), searches of 500 results a page, and for orders the full
// orders of each page flattened into records of 77 fields, one per order row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/field_def.h"
#include "model/record.h"
#include "net/http_client.h"

namespace quillon {

// The host of a data centre; "{DataCentre}" is replaced by the data centre's code.
inline constexpr const char* kBrightPearlUrl = "https://ws-{DataCentre}.brightpearl.com";
inline constexpr int kBrightPearlOrderFieldCount = 77;

class TBrightPearlAPI {
public:
    using TClock = std::function<std::int64_t()>;

    TBrightPearlAPI();

    void setaccountId(const std::string& value) { FaccountId = value; }
    void setEmail(const std::string& value) { FEmail = value; }
    void setPassword(const std::string& value) { FPassword = value; }
    void setDataCentre(const std::string& value) { FDataCentre = value; }
    void setService(const std::string& value) { FService = value; }
    void setSearchString(const std::string& value) { FSearchString = value; }
    // The host pattern (kBrightPearlUrl).
    void setUrl(const std::string& value) { FUrl = value; }
    void setHttpOptions(const THttpOptions& options) { FHttp.setOptions(options); }
    // A null clock is the system clock again.
    void setClock(TClock clock);

    static const char* ApiVersion() { return "2.0.0"; }
    // The resource group a service's search belongs to ("product" for "brand").
    static std::string GroupOf(const std::string& service);
    // The ids of a page as an id set: runs "a-b" and single ids joined by ",".
    static std::string OrderIdSet(std::vector<std::int64_t> ids);

    bool TokenExpired() const;
    const std::string& AuthToken();
    std::int64_t ReqTime() const { return FReqTime; }
    void Renew();

    // The search's first page; then the next one until Done.
    void GetData();
    void GetMoreData();
    bool Done() const { return FDone; }

    // Fills Fields and Data from an answer of full orders.
    void ParseOrders(const std::string& answer);
    // Reads one search answer into the counters, Fields and Data; public for the fuzz target.
    void ReadSearchAnswer(const std::string& answer);

    std::int64_t resultsAvailable = 0;
    std::int64_t resultsReturned = 0;
    std::int64_t firstResult = 0;
    std::int64_t lastResult = 0;
    THPXFieldDefs Fields;
    TTrValuesA Data;

private:
    std::string Host() const;
    std::string AuthorizedGet(const std::string& url);
    void ReadSearchPage(const std::string& url);
    void LoadOrders();
    void DefineOrderFields();
    std::string SearchUrl(std::int64_t first) const;
    std::string CredentialKey() const;

    THttpClient FHttp{"BrightPearl"};
    TClock FClock;
    std::string FUrl = kBrightPearlUrl;
    std::string FDataCentre;
    std::int64_t FReqTime = 0;
    std::string FAuthToken;
    std::string FTokenKey;
    std::string FEmail;
    std::string FaccountId;
    std::string FPassword;
    std::string FService;
    std::string FSearchString;
    bool FDone = true;
};

}  // namespace quillon

// The BrightPearl client.
#include "sources/web/brightpearl_api.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include "sources/web/web_text.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"

namespace quillon {

namespace {

constexpr const char* kService = "BrightPearl";
// A token is renewed once FClock shows more than this many seconds (30 minutes) since the last
// log-in; see TokenExpired.
constexpr std::int64_t kTokenLifeSeconds = 30 * 60;
// The first 61 entries of the order field list are the order's own values: 25 order members plus
// 12 members for each of the 3 parties; the 16 entries after them are read from each order row.
constexpr int kOrderValueCount = 61;

// Every failure of this client is a TNetError whose text starts with the service name, e.g.
// "BrightPearl: log-in refused for account 42".
[[noreturn]] void Fail(const std::string& what) {
    throw TNetError(std::string(kService) + ": " + what);
}

// Whole seconds since the system clock's epoch; the default clock that token age is measured
// against.
std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One of the 77 order fields: its name and the member path to its value.
struct TOrderField {
    std::string Name;
    std::vector<std::string> Path;
};

// Builds the 77 fields in record order: the order members, then the party members for supplier,
// delivery and billing in turn, then the row members, which ParseOrders reads from each entry of
// orderRows.
std::vector<TOrderField> MakeOrderFields() {
    std::vector<TOrderField> f = {
        {"id", {"id"}},
        {"parentOrderId", {"parentOrderId"}},
        {"orderTypeCode", {"orderTypeCode"}},
        {"reference", {"reference"}},
        {"orderStatusId", {"orderStatus", "orderStatusId"}},
        {"orderStatusName", {"orderStatus", "name"}},
        {"stockStatusCode", {"stockStatusCode"}},
        {"placedOn", {"placedOn"}},
        {"createdOn", {"createdOn"}},
        {"createdById", {"createdById"}},
        {"priceListId", {"priceListId"}},
        {"priceModeCode", {"priceModeCode"}},
        {"deliveryDate", {"delivery", "deliveryDate"}},
        {"shippingMethodId", {"delivery", "shippingMethodId"}},
        {"invoices", {"invoices"}},
        {"accountingCurrencyCode", {"currency", "accountingCurrencyCode"}},
        {"orderCurrencyCode", {"currency", "orderCurrencyCode"}},
        {"exchangeRate", {"currency", "exchangeRate"}},
        {"totalValuenet", {"totalValue", "net"}},
        {"totalValuetaxAmount", {"totalValue", "taxAmount"}},
        {"staffOwnerContactId", {"assignment", "current", "staffOwnerContactId"}},
        {"projectId", {"assignment", "current", "projectId"}},
        {"channelId", {"assignment", "current", "channelId"}},
        {"leadSourceId", {"assignment", "current", "leadSourceId"}},
        {"teamId", {"assignment", "current", "teamId"}},
    };
    static constexpr std::array<const char*, 12> kPartyMembers = {
        "contactId",    "addressFullName", "companyName", "addressLine1", "addressLine2",    "addressLine3",
        "addressLine4", "postalCode",      "country",     "telephone",    "mobileTelephone", "email"};
    // Party fields are named party plus member, e.g. "supplier" and "email" give "supplieremail"
    // with the path parties, supplier, email.
    for (const char* party : {"supplier", "delivery", "billing"})
        for (const char* member : kPartyMembers) f.push_back({std::string(party) + member, {"parties", party, member}});
    const std::vector<TOrderField> rows = {
        {"orderRowSequence", {"orderRowSequence"}},
        {"productId", {"productId"}},
        {"productName", {"productName"}},
        {"productSku", {"productSku"}},
        {"quantity", {"quantity", "magnitude"}},
        {"ProductSize", {"productOptions", "Size"}},
        {"RowTaxRate", {"rowValue", "taxRate"}},
        {"RowTaxCode", {"rowValue", "taxCode"}},
        {"RowNetCurrencyCode", {"rowValue", "rowNet", "currencyCode"}},
        {"RowNetValue", {"rowValue", "rowNet", "value"}},
        {"RowTaxCurrencyCode", {"rowValue", "rowTax", "currencyCode"}},
        {"RowTaxValue", {"rowValue", "rowTax", "value"}},
        {"nominalCode", {"nominalCode"}},
        {"bundleParent", {"composition", "bundleParent"}},
        {"bundleChild", {"composition", "bundleChild"}},
        {"parentOrderRowId", {"composition", "parentOrderRowId"}},
    };
    f.insert(f.end(), rows.begin(), rows.end());
    return f;
}

// Built once, on the first call, and shared; ParseOrders and DefineOrderFields index both this
// list and Fields by the same position.
const std::vector<TOrderField>& OrderFields() {
    static const std::vector<TOrderField> fields = MakeOrderFields();
    return fields;
}

// The value at the member path; a member missing on the way gives the empty text.
void AssignPath(const TJson& from, const std::vector<std::string>& path, TTrValue& value) {
    const TJson* at = &from;
    for (const std::string& name : path) {
        // A path that passes through a value that is not an object (an array, a number) ends the
        // walk just as a missing member does.
        if (!at->is_object()) {
            at = nullptr;
            break;
        }
        const auto it = at->find(name);
        if (it == at->end()) {
            at = nullptr;
            break;
        }
        at = &*it;
    }
    // A missing value becomes an empty, non-null text; a value that is present gets its text and
    // null flag from AssignJsonText.
    if (at == nullptr) {
        value.StrValue.clear();
        value.ValueIsNull = false;
        return;
    }
    AssignJsonText(*at, value.StrValue, value.ValueIsNull);
}

// A missing optional member gives 0; a missing required member fails, and so does any value that
// is not a JSON integer, such as 1.0 or "5".
std::int64_t WholeNumber(const TJson& object, const char* name, bool required) {
    const auto it = object.find(name);
    if (it == object.end()) {
        if (required) Fail(std::string("the search answer's meta data has no \"") + name + "\"");
        return 0;
    }
    if (!it->is_number_integer()) Fail(std::string("the search answer's \"") + name + "\" is not a whole number");
    return it->get<std::int64_t>();
}

// Blanks, control and non-ASCII characters and "#" are percent-encoded; the rest of the
// search text goes in as the user wrote it (its "&" and "=" separate parameters).
std::string EncodeSearchString(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Each such byte becomes "%" and two upper-case hex digits, e.g. "a b#" gives "a%20b%23";
        // a multi-byte UTF-8 character gives one triple per byte.
        if (c <= 0x20 || c >= 0x7F || c == '#') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

TBrightPearlAPI::TBrightPearlAPI() : FClock(SystemSeconds) {}

void TBrightPearlAPI::setClock(TClock clock) {
    // An empty clock puts the system clock back, so FClock is never empty when TokenExpired calls
    // it.
    FClock = clock ? std::move(clock) : TClock(SystemSeconds);
}

// Maps a service to the group named in its URL: contact, product and order are their own group,
// the five catalogue services belong to product, and any other name gives the empty text.
std::string TBrightPearlAPI::GroupOf(const std::string& service) {
    if (service == "contact" || service == "product" || service == "order") return service;
    if (service == "brand" || service == "brightpearl-category" || service == "option" || service == "option-value" ||
        service == "product-type")
        return "product";
    return {};
}

// Sorts and de-duplicates the ids, then writes each run of consecutive ids as first-last, e.g. {9,
// 3, 5, 4, 9} gives "3-5,9"; the vector is taken by value, so the caller's copy keeps its order.
std::string TBrightPearlAPI::OrderIdSet(std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::string set;
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t j = i;
        while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
        if (!set.empty()) set += ',';
        set += std::to_string(ids[i]);
        if (j > i) set += "-" + std::to_string(ids[j]);
        i = j + 1;
    }
    return set;
}

std::string TBrightPearlAPI::Host() const {
    std::string url = FUrl;
    const std::string placeholder = "{DataCentre}";
    const std::size_t at = url.find(placeholder);
    // Only the first "{DataCentre}" is replaced, and the data centre is checked only then; a URL
    // without the placeholder ignores FDataCentre.
    if (at != std::string::npos) {
        // The code becomes part of a host name: letters, digits and "-" only.
        if (FDataCentre.empty() || !std::all_of(FDataCentre.begin(), FDataCentre.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            }))
            Fail("the data centre (Server) must be a code of letters, digits and \"-\", not \"" + FDataCentre + "\"");
        url.replace(at, placeholder.size(), FDataCentre);
    }
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string TBrightPearlAPI::CredentialKey() const {
    std::string key;
    // Each part is written as its length, a colon and the part itself, so different credentials
    // cannot join into the same key: account "ab" with email "c" gives "2:ab1:c", while account
    // "a" with email "bc" gives "1:a2:bc".
    const std::string host = FUrl + "|" + FDataCentre;
    for (const std::string* part : {&host, &FaccountId, &FEmail, &FPassword}) {
        key += std::to_string(part->size());
        key += ':';
        key += *part;
    }
    return key;
}

bool TBrightPearlAPI::TokenExpired() const {
    // The test is strictly greater: at exactly 1800 seconds the token is still used.
    return FClock() - FReqTime > kTokenLifeSeconds;
}

const std::string& TBrightPearlAPI::AuthToken() {
    // A missing token, or one obtained under other credentials (URL, data centre, account, email
    // or password changed since Renew), is renewed; the age check follows and passes after a fresh
    // Renew, since Renew has just set FReqTime.
    if (FAuthToken.empty() || FTokenKey != CredentialKey()) Renew();
    if (TokenExpired()) Renew();
    return FAuthToken;
}

void TBrightPearlAPI::Renew() {
    // Clearing first means a failed log-in leaves no token, so the next AuthToken call logs in
    // again rather than using the old token.
    FAuthToken.clear();
    FTokenKey.clear();
    const std::string url = Host() + "/" + UrlEncode(FaccountId) + "/authorise";
    TJson body;
    body["apiAccountCredentials"]["emailAddress"] = FEmail;
    body["apiAccountCredentials"]["password"] = FPassword;
    const TWebAnswer answer = FHttp.Post(url, {"Content-Type: application/json", "Accept: application/json"},
                                         body.dump(-1, ' ', false, TJson::error_handler_t::replace));
    CheckAnswer(kService, url, answer);
    TJson json;
    // A body that is not JSON is not an error here; it falls through to the log-in-refused failure
    // below, carrying ServiceErrorText's reason.
    try {
        json = TJson::parse(answer.Body);
    } catch (const TJson::exception&) {
    }
    const auto response = json.is_object() ? json.find("response") : json.end();
    if (!json.is_object() || response == json.end() || !response->is_string() || response->get<std::string>().empty()) {
        const std::string reason = ServiceErrorText(answer.Body);
        Fail("log-in refused for account " + FaccountId + (reason.empty() ? "" : ": " + reason));
    }
    // The token is stored with its credential key and time, which AuthToken checks before each
    // request.
    FAuthToken = response->get<std::string>();
    FTokenKey = CredentialKey();
    FReqTime = FClock();
}

std::string TBrightPearlAPI::AuthorizedGet(const std::string& url) {
    TWebAnswer answer = FHttp.Get(url, {"brightpearl-auth: " + AuthToken(), "Accept: application/json"});
    // A 401 renews the token once and repeats the request; the second answer, whatever its status,
    // goes to CheckAnswer like any other.
    if (answer.Status == 401) {
        Renew();
        answer = FHttp.Get(url, {"brightpearl-auth: " + AuthToken(), "Accept: application/json"});
    }
    CheckAnswer(kService, url, answer);
    return std::move(answer.Body);
}

// first counts from 1: GetData asks for result 1 and GetMoreData for one past the last result
// read; order searches are sorted by ascending order id ("%7C" is the percent-encoded "|").
std::string TBrightPearlAPI::SearchUrl(std::int64_t first) const {
    std::string url = Host() + "/" + ApiVersion() + "/" + UrlEncode(FaccountId) + "/" + UrlEncode(GroupOf(FService)) +
                      "-service/" + UrlEncode(FService) + "-search?pageSize=500&firstResult=" + std::to_string(first);
    if (FService == "order") url += "&sort=orderId%7CASC";
    if (!FSearchString.empty()) url += "&" + EncodeSearchString(FSearchString);
    return url;
}

// Resets the paging so a new search starts at result 1; for orders the search page only supplies
// ids, and LoadOrders replaces Fields and Data with the full orders.
void TBrightPearlAPI::GetData() {
    Data.clear();
    Fields.clear();
    resultsAvailable = resultsReturned = firstResult = lastResult = 0;
    FDone = false;
    ReadSearchPage(SearchUrl(1));
    if (FService == "order") LoadOrders();
}

void TBrightPearlAPI::GetMoreData() {
    // Once the last page has been read, Data is cleared and no request is made, so an empty Data
    // tells the caller the search is over.
    if (FDone) {
        Data.clear();
        return;
    }
    ReadSearchPage(SearchUrl(lastResult + 1));
    if (FService == "order") LoadOrders();
}

void TBrightPearlAPI::ReadSearchPage(const std::string& url) {
    ReadSearchAnswer(AuthorizedGet(url));
}

void TBrightPearlAPI::ReadSearchAnswer(const std::string& answer) {
    // The previous page's last result is kept to check that paging moves forward: a page ending at
    // 500 that follows one ending at 500 fails rather than being read again.
    const std::int64_t previousLast = lastResult;
    const TJson json = ParseJsonAnswer(kService, "the search answer", answer);
    const auto response = json.is_object() ? json.find("response") : json.end();
    if (!json.is_object() || response == json.end() || !response->is_object())
        Fail("the search answer has no \"response\" object");
    const auto meta = response->find("metaData");
    if (meta == response->end() || !meta->is_object()) Fail("the search answer has no \"metaData\" object");
    resultsAvailable = WholeNumber(*meta, "resultsAvailable", true);
    resultsReturned = WholeNumber(*meta, "resultsReturned", true);
    // firstResult and lastResult are required only on a page with results; an empty page sets both
    // to 0.
    firstResult = resultsReturned != 0 ? WholeNumber(*meta, "firstResult", true) : 0;
    lastResult = resultsReturned != 0 ? WholeNumber(*meta, "lastResult", true) : 0;
    if (resultsReturned != 0 && lastResult <= previousLast)
        Fail("the search's paging does not advance: last result " + std::to_string(lastResult) + " after " +
             std::to_string(previousLast));
    // An empty page ends the search only if no results lie past the last one read: after 500 of
    // 500 it finishes, after 500 of 1200 it fails.
    if (resultsReturned == 0 && resultsAvailable > previousLast)
        Fail("the search's paging does not advance: an empty page before result " + std::to_string(resultsAvailable));
    // The search is done when the page was empty or reached the available count, e.g. results 501
    // to 1000 of 1000.
    FDone = resultsReturned == 0 || lastResult >= resultsAvailable;

    const auto columns = meta->find("columns");
    if (columns == meta->end() || !columns->is_array()) Fail("the search answer's meta data has no \"columns\" array");
    Fields.clear();
    Fields.reserve(columns->size());
    for (const TJson& column : *columns) {
        if (!column.is_object()) Fail("a column of the search answer is not an object");
        THPXFieldDef def;
        def.FieldNo = static_cast<std::int32_t>(Fields.size() + 1);
        const auto name = column.find("name");
        if (name == column.end() || !name->is_string()) Fail("a column of the search answer has no \"name\"");
        // Field names are the column names upper-cased in ASCII and passed through BracketName,
        // numbered from 1 in column order.
        def.FieldName = BracketName(UpperAscii(name->get_ref<const std::string&>()));
        if (const auto required = column.find("required"); required != column.end())
            def.Mandatory = required->is_boolean() ? required->get<bool>() : required->dump() == "\"true\"";
        if (const auto type = column.find("reportDataType"); type != column.end() && type->is_string())
            def.DataType = type->get<std::string>();
        Fields.push_back(std::move(def));
    }

    const auto results = response->find("results");
    // A page with no results may leave out the "results" array altogether; any other page must
    // have it.
    if (results == response->end() && resultsReturned == 0) {
        Data.clear();
        return;
    }
    if (results == response->end() || !results->is_array()) Fail("the search answer has no \"results\" array");
    Data.resize(results->size());
    for (std::size_t r = 0; r < results->size(); ++r) {
        const TJson& row = (*results)[r];
        if (!row.is_array())
            Fail("result " + std::to_string(firstResult + static_cast<std::int64_t>(r)) +
                 " of the search answer is not an array");
        // Each row must hold exactly one value per column; errors name the row by its result
        // number, firstResult plus r.
        if (row.size() != Fields.size())
            Fail("result " + std::to_string(firstResult + static_cast<std::int64_t>(r)) + " holds " +
                 std::to_string(row.size()) + " values for " + std::to_string(Fields.size()) + " columns");
        TTrValues& values = Data[r];
        values.resize(Fields.size());
        for (std::size_t i = 0; i < Fields.size(); ++i) {
            values[i].FieldName = Fields[i].FieldName;
            values[i].FieldID = Fields[i].FieldNo;
            AssignJsonText(row[i], values[i].StrValue, values[i].ValueIsNull);
        }
    }
}

void TBrightPearlAPI::LoadOrders() {
    if (Data.empty()) return;
    std::vector<std::int64_t> ids;
    ids.reserve(Data.size());
    for (const TTrValues& values : Data) {
        const std::string& id = values.empty() ? std::string() : values[0].StrValue;
        std::int64_t number = 0;
        // The order id is the first column of each search row and must be a plain non-negative
        // decimal: "12" passes, while "12a", "-3", " 12" and "" fail.
        const auto result = std::from_chars(id.data(), id.data() + id.size(), number);
        if (id.empty() || result.ec != std::errc() || result.ptr != id.data() + id.size() || number < 0)
            Fail("the order search gave an order id that is not a whole number: \"" + id + "\"");
        ids.push_back(number);
    }
    // One request fetches every order on the page by the compressed id set, e.g. an URL ending in
    // "order-service/order/3-5,9".
    const std::string url = Host() + "/" + ApiVersion() + "/" + UrlEncode(FaccountId) + "/" + UrlEncode(FService) +
                            "-service/" + UrlEncode(FService) + "/" + OrderIdSet(ids);
    ParseOrders(AuthorizedGet(url));
}

// Fields follow OrderFields one to one, numbered from 1 and all typed STRING, so Fields[i]
// describes the value read by fields[i].Path.
void TBrightPearlAPI::DefineOrderFields() {
    const std::vector<TOrderField>& fields = OrderFields();
    Fields.clear();
    Fields.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        THPXFieldDef def;
        def.FieldNo = static_cast<std::int32_t>(i + 1);
        def.FieldName = BracketName(UpperAscii(fields[i].Name));
        def.DataType = "STRING";
        Fields.push_back(std::move(def));
    }
}

void TBrightPearlAPI::ParseOrders(const std::string& answer) {
    const TJson json = ParseJsonAnswer(kService, "the order answer", answer);
    const auto response = json.is_object() ? json.find("response") : json.end();
    if (!json.is_object() || response == json.end() || !response->is_array())
        Fail("the order answer has no \"response\" array");
    DefineOrderFields();
    const std::vector<TOrderField>& fields = OrderFields();

    // A first pass counts the records so that Data is resized once: an order with 3 rows gives 3
    // records, while one with no rows or a non-object orderRows gives 1.
    std::size_t count = 0;
    for (const TJson& order : *response) {
        if (!order.is_object()) Fail("an order of the order answer is not an object");
        const auto rows = order.find("orderRows");
        const std::size_t rowCount = rows != order.end() && rows->is_object() ? rows->size() : 0;
        count += std::max<std::size_t>(rowCount, 1);
    }
    Data.resize(count);

    // One record per order row, the order's values repeated; an order without rows
    // gives one record with empty row values.
    std::size_t at = 0;
    for (const TJson& order : *response) {
        const std::size_t first = at;
        // The order's first record takes the order values; later records of the same order copy
        // them from it.
        TTrValues& head = Data[first];
        head.resize(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            head[i].FieldName = Fields[i].FieldName;
            head[i].FieldID = Fields[i].FieldNo;
        }
        // Only the first 61 fields, the order and party values, are read from the order itself.
        for (int i = 0; i < kOrderValueCount; ++i) AssignPath(order, fields[i].Path, head[i]);
        const auto rows = order.find("orderRows");
        if (rows == order.end() || !rows->is_object() || rows->empty()) {
            for (std::size_t i = kOrderValueCount; i < fields.size(); ++i) {
                head[i].StrValue.clear();
                head[i].ValueIsNull = false;
            }
            ++at;
            continue;
        }
        // orderRows is an object whose member values are the rows; each is read with the row
        // paths, and the first row fills the head record itself.
        for (auto row = rows->begin(); row != rows->end(); ++row) {
            TTrValues& values = Data[at];
            if (at != first) {
                values.resize(fields.size());
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    values[i].FieldName = Fields[i].FieldName;
                    values[i].FieldID = Fields[i].FieldNo;
                    // Fields past the first 61 are left to the row assignment below.
                    if (i < kOrderValueCount) {
                        values[i].StrValue = head[i].StrValue;
                        values[i].ValueIsNull = head[i].ValueIsNull;
                    }
                }
            }
            for (std::size_t i = kOrderValueCount; i < fields.size(); ++i) AssignPath(*row, fields[i].Path, values[i]);
            ++at;
        }
    }
}

}  // namespace quillon

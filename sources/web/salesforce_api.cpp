// The SalesForce REST client.
#include "sources/web/salesforce_api.h"

#include <chrono>

#include "sources/web/web_text.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"

namespace quillon {

namespace {

constexpr const char* kService = "SalesForce";
constexpr std::int64_t kTokenLifeSeconds = 30 * 60;

// Every parsing and log-in failure is raised through here, so each message starts with
// "SalesForce: ".
[[noreturn]] void Fail(const std::string& what) {
    throw TNetError(std::string(kService) + ": " + what);
}

// Looks the member up by its exact name and raises a failure naming the answer when it is absent.
const TJson& Member(const TJson& object, const char* name, const char* answer) {
    const auto it = object.find(name);
    if (it == object.end()) Fail(std::string(answer) + " has no \"" + name + "\"");
    return *it;
}

// The member of a field description whose name matches without regard to case; null
// when there is none.
const TJson* MemberIgnoringCase(const TJson& object, std::string_view name) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (EqualsIgnoringCase(it.key(), name)) return &it.value();
    return nullptr;
}

// A missing member and a JSON null both give an empty text, so callers cannot tell them from an
// empty string.
std::string JsonMemberText(const TJson& object, std::string_view name) {
    const TJson* value = MemberIgnoringCase(object, name);
    if (value == nullptr) return {};
    std::string text;
    bool isNull = false;
    AssignJsonText(*value, text, isNull);
    return isNull ? std::string() : text;
}

// A missing or null member counts as 0. A value that is not an integer, or lies outside the 32-bit
// range, such as 3000000000, fails with the field's position in the message.
std::int32_t JsonMemberNumber(const TJson& object, std::string_view name, const std::string& where) {
    const TJson* value = MemberIgnoringCase(object, name);
    if (value == nullptr || value->is_null()) return 0;
    if (!value->is_number_integer() || value->get<std::int64_t>() < INT32_MIN || value->get<std::int64_t>() > INT32_MAX)
        Fail(where + ": \"" + std::string(name) + "\" is not a whole number");
    return static_cast<std::int32_t>(value->get<std::int64_t>());
}

// A next-page address must be a path on the instance: "//host", "@" or a scheme would
// send the token elsewhere.
bool IsInstancePath(const std::string& path) {
    // Rules out an empty path, one that does not start with "/", and a "//" start that a URL
    // parser would read as a host. It also rejects "@", a backslash, spaces, controls and DEL, and
    // any "://" anywhere in the path.
    if (path.empty() || path[0] != '/' || (path.size() > 1 && path[1] == '/')) return false;
    for (const char c : path)
        if (c == '@' || c == '\\' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return path.find("://") == std::string::npos;
}

// Object and field names are API names (letters, digits, "_"; "." for relationships):
// a name that is not one must not become part of the query text.
bool IsApiName(const std::string& name) {
    // An empty name is refused. Only ASCII letters, digits, "_" and "." pass, so "Account.Name" is
    // accepted while "Name, Id" or "a b" is not.
    if (name.empty()) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            return false;
    return true;
}

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TSalesForceAPI::TSalesForceAPI() : FClock(SystemSeconds) {}

void TSalesForceAPI::setClock(TClock clock) {
    // An empty function is replaced by the system clock, so FClock can always be called.
    FClock = clock ? std::move(clock) : TClock(SystemSeconds);
}

bool TSalesForceAPI::Expired() const {
    // Strictly more than 1800 seconds: a token got at 1000 is still used at 2800 and renewed from
    // 2801.
    return FClock() - FReqTime > kTokenLifeSeconds;
}

// Each part is prefixed with its length, so "ab"+"c" gives "2:ab1:c…" and "a"+"bc" gives
// "1:a2:bc…". Moving characters between fields therefore still changes the key.
std::string TSalesForceAPI::CredentialKey() const {
    std::string key;
    for (const std::string* part :
         {&FLoginUrl, &FClient_id, &FClient_Secret, &FUsername, &FPassword, &FSecurity_Token}) {
        key += std::to_string(part->size());
        key += ':';
        key += *part;
    }
    return key;
}

const std::string& TSalesForceAPI::Access_token() {
    // A token got with other credentials is dropped at once; after a Renew FReqTime is now, so the
    // second check only fires for a token kept from earlier.
    if (Faccess_token.empty() || FTokenKey != CredentialKey()) Renew();
    if (Expired()) Renew();
    return Faccess_token;
}

const std::string& TSalesForceAPI::Instance_url() {
    // Called for its effect: a missing, stale or foreign token is renewed, and that also sets the
    // instance address.
    Access_token();
    return FInstance_url;
}

void TSalesForceAPI::Renew() {
    // Cleared before the request, so a failed log-in leaves no token and the next Access_token
    // call logs in again.
    Faccess_token.clear();
    FInstance_url.clear();
    FTokenKey.clear();
    const std::string url = FLoginUrl + "/services/oauth2/token";
    const std::string body = FormBody({{"client_id", FClient_id},
                                       {"client_secret", FClient_Secret},
                                       {"grant_type", "password"},
                                       {"username", FUsername},
                                       {"password", FPassword + FSecurity_Token},
                                       {"format", "urlencoded"}});
    const TWebAnswer answer =
        FHttp.Post(url, {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"}, body);
    CheckAnswer(kService, url, answer);

    std::string token, instance;
    // A body whose first non-blank character is "{" is read as JSON; any other body is read as
    // form pairs "name=value&…".
    const std::size_t start = answer.Body.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && answer.Body[start] == '{') {
        const TJson json = ParseJsonAnswer(kService, "the log-in answer", answer.Body);
        if (!json.is_object()) Fail("the log-in answer is not a JSON object");
        if (const auto it = json.find("access_token"); it != json.end() && it->is_string()) token = *it;
        if (const auto it = json.find("instance_url"); it != json.end() && it->is_string()) instance = *it;
    } else {
        // Split first, then decode: an encoded "&" inside a value stays inside it.
        std::string_view rest = answer.Body;
        while (!rest.empty()) {
            const std::size_t amp = rest.find('&');
            const std::string_view pair = rest.substr(0, amp);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            const std::size_t eq = pair.find('=');
            // A pair without "=" is skipped; when a name repeats, its last value wins.
            if (eq == std::string_view::npos) continue;
            const std::string name = UrlDecode(pair.substr(0, eq));
            const std::string value = UrlDecode(TrimBlanksAndControls(pair.substr(eq + 1)));
            if (name == "access_token") token = value;
            if (name == "instance_url") instance = value;
        }
    }
    if (token.empty()) Fail("the log-in answer holds no access token");
    while (!instance.empty() && instance.back() == '/') instance.pop_back();
    if (instance.rfind("https://", 0) != 0 || instance.size() <= 8 || !IsInstancePath(instance.substr(7)) ||
        instance.find_first_of("/?#", 8) != std::string::npos)
        Fail("the log-in answer names no HTTPS instance address; the token is not sent elsewhere");
    Faccess_token = std::move(token);
    FInstance_url = std::move(instance);
    // The key and time are stored only after every check has passed, so a rejected answer leaves
    // the client logged out.
    FTokenKey = CredentialKey();
    FReqTime = FClock();
}

std::string TSalesForceAPI::AuthorizedGet(const std::string& path) {
    // Instance_url is read before Access_token, so any log-in happens first and both come from the
    // same token.
    const std::string url = Instance_url() + path;
    TWebAnswer answer = FHttp.Get(url, {"Authorization: OAuth " + Access_token(), "Accept: application/json"});
    // Only one retry is made: a second 401 goes to CheckAnswer, and the message names the first
    // address.
    if (answer.Status == 401) {
        // A token the service no longer takes: one new log-in, one more try.
        Renew();
        answer =
            FHttp.Get(Instance_url() + path, {"Authorization: OAuth " + Access_token(), "Accept: application/json"});
    }
    CheckAnswer(kService, url, answer);
    return std::move(answer.Body);
}

std::string TSalesForceAPI::DataPath(const std::string& rest) const {
    // The version is URL-encoded, so a version taken from the environment cannot add path
    // segments.
    return "/services/data/" + UrlEncode(FApiVersion) + "/" + rest;
}

std::string TSalesForceAPI::GetListOfTables() {
    const TJson answer = ParseJsonAnswer(kService, "the object list", AuthorizedGet(DataPath("sobjects/")));
    if (!answer.is_object()) Fail("the object list is not a JSON object");
    // Optional: without it FmaxBatchSize keeps its last value.
    if (const auto it = answer.find("maxBatchSize"); it != answer.end()) {
        if (!it->is_number_integer()) Fail("the object list's \"maxBatchSize\" is not a whole number");
        FmaxBatchSize = static_cast<std::int32_t>(it->get<std::int64_t>());
    }
    const TJson& objects = Member(answer, "sobjects", "the object list");
    if (!objects.is_array()) Fail("the object list's \"sobjects\" is not an array");
    std::string names;
    for (const TJson& object : objects) {
        if (!object.is_object()) Fail("an entry of the object list is not an object");
        const auto name = object.find("name");
        if (name == object.end() || !name->is_string()) Fail("an entry of the object list has no \"name\"");
        // Names are joined in the answer's order, so the list "A;B" comes back split into A and B.
        if (!names.empty()) names += ';';
        names += name->get_ref<const std::string&>();
    }
    return names;
}

THPXFieldDefs TSalesForceAPI::GetFieldsForTable(const std::string& TableName) {
    const std::string what = "the description of " + TableName;
    const TJson answer =
        ParseJsonAnswer(kService, what, AuthorizedGet(DataPath("sobjects/" + UrlEncode(TableName) + "/describe/")));
    if (!answer.is_object()) Fail(what + " is not a JSON object");
    const TJson& fields = Member(answer, "fields", what.c_str());
    if (!fields.is_array()) Fail(what + ": \"fields\" is not an array");
    THPXFieldDefs defs;
    defs.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TJson& field = fields[i];
        const std::string where = what + ", field " + std::to_string(i + 1);
        if (!field.is_object()) Fail(where + " is not an object");
        THPXFieldDef def;
        // Fields are numbered from 1 in the order of the description's array.
        def.FieldNo = static_cast<std::int32_t>(i + 1);
        def.Length = JsonMemberNumber(field, "length", where);
        def.FieldName = JsonMemberText(field, "name");
        if (def.FieldName.empty()) Fail(where + " has no \"name\"");
        // Mandatory unless "nillable" reads "true", so a missing member makes the field mandatory.
        // PK follows "unique" the other way round.
        def.Mandatory = JsonMemberText(field, "nillable") != "true";
        def.PK = JsonMemberText(field, "unique") == "true";
        def.DataType = JsonMemberText(field, "type");
        def.DBDefault = JsonMemberText(field, "defaultValue");
        def.Precision = JsonMemberNumber(field, "precision", where);
        def.Scale = JsonMemberNumber(field, "scale", where);
        defs.push_back(std::move(def));
    }
    return defs;
}

void TSalesForceAPI::StartWalk() {
    // Resets columns, pages seen and paging, so the next ReadQueryAnswer takes its columns from a
    // new first record.
    FColumns.clear();
    FFieldNames.clear();
    FPage.clear();
    FPagesSeen.clear();
    FRecords = 0;
    FDone = true;
    FNextUrl.clear();
    FPagingFault.clear();
}

const TTrValuesA& TSalesForceAPI::GetRecords(const std::string& Sql) {
    StartWalk();
    // The whole query text is URL-encoded into the q parameter of the query path.
    ReadQueryPage(DataPath("query/?q=" + UrlEncode(Sql)));
    return FPage;
}

const TTrValuesA& TSalesForceAPI::GetTableRecords(const std::string& Table) {
    // The object name and each described field name must pass IsApiName, because both are pasted
    // straight into the query text.
    if (!IsApiName(Table)) Fail("\"" + Table + "\" is not an object name (letters, digits and \"_\")");
    const THPXFieldDefs fields = GetFieldsForTable(Table);
    if (fields.empty()) Fail("the object " + Table + " has no fields");
    std::string query = "select ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!IsApiName(fields[i].FieldName))
            Fail("the description of " + Table + " names a field \"" + fields[i].FieldName +
                 "\" that is not a field name");
        // With fields Id and Name of Account this builds "select Id, Name from Account".
        if (i > 0) query += ", ";
        query += fields[i].FieldName;
    }
    query += " from ";
    query += Table;
    return GetRecords(query);
}

const TTrValuesA& TSalesForceAPI::GetMoreData() {
    // After the last page, and before any walk, an empty page is returned rather than a request.
    if (FDone) {
        FPage.clear();
        return FPage;
    }
    // A bad next address found on the previous page is raised only now, after that page's records
    // have been delivered.
    if (!FPagingFault.empty()) Fail(FPagingFault);
    ReadQueryPage(FNextUrl);
    return FPage;
}

void TSalesForceAPI::ReadQueryPage(const std::string& path) {
    // The path is recorded before the fetch, so the first query path also counts as read when a
    // later page links back to it.
    FPagesSeen.insert(path);
    ReadQueryAnswer(AuthorizedGet(path));
}

void TSalesForceAPI::ReadQueryAnswer(const std::string& body) {
    const TJson answer = ParseJsonAnswer(kService, "the query answer", body);
    if (!answer.is_object()) Fail("the query answer is not a JSON object");
    // Every required member is checked before any walk state changes, so a malformed answer leaves
    // the previous page's counts and next address as they were.
    const TJson& total = Member(answer, "totalSize", "the query answer");
    if (!total.is_number_integer() || total.get<std::int64_t>() < 0)
        Fail("the query answer's \"totalSize\" is not a whole number");
    const TJson& done = Member(answer, "done", "the query answer");
    if (!done.is_boolean()) Fail("the query answer's \"done\" is not true or false");
    const TJson& records = Member(answer, "records", "the query answer");
    if (!records.is_array()) Fail("the query answer's \"records\" is not an array");
    FRecords = total.get<std::int64_t>();
    FDone = done.get<bool>();
    FNextUrl.clear();
    FPagingFault.clear();
    if (!FDone) {
        const TJson& next = Member(answer, "nextRecordsUrl", "the query answer");
        if (!next.is_string()) Fail("the query answer's \"nextRecordsUrl\" is not a text");
        // A bad next address ends the walk when the next page is asked for: the records
        // of this page are good and are delivered first.
        const std::string& path = next.get_ref<const std::string&>();
        // The next address is refused if it is not an instance path or has already been read;
        // either way FNextUrl stays empty and the reason waits in FPagingFault.
        if (!IsInstancePath(path))
            FPagingFault = "the next page's address is not a path on the instance: " + path;
        else if (FPagesSeen.count(path) != 0)
            FPagingFault = "the query's paging does not advance: " + path + " was read before";
        else
            FNextUrl = path;
    }

    // The fields come from the walk's first record; later records are matched to them
    // by member name, since members of a JSON object may come in any order.
    const std::size_t count = records.size();
    // Record vectors are reused: one that already has the column count keeps its names and IDs,
    // and only its values are overwritten.
    FPage.resize(count);
    for (std::size_t r = 0; r < count; ++r) {
        const TJson& record = records[r];
        if (!record.is_object()) Fail("record " + std::to_string(r + 1) + " of the query answer is not an object");
        // If the walk's first page has no records, the columns stay empty and come from the first
        // record of a later page.
        if (FColumns.empty()) {
            for (auto it = record.begin(); it != record.end(); ++it) {
                if (it.key() == "attributes") continue;
                FColumns.push_back(it.key());
                FFieldNames.push_back(BracketName(UpperAscii(it.key())));
            }
        }
        const std::size_t columns = FColumns.size();
        TTrValues& values = FPage[r];
        if (values.size() != columns) {
            values.resize(columns);
            for (std::size_t i = 0; i < columns; ++i) {
                values[i].FieldName = FFieldNames[i];
                values[i].FieldID = static_cast<std::int32_t>(i + 1);
            }
        }
        FFilled.assign(columns, 0);
        std::size_t position = 0;
        for (auto it = record.begin(); it != record.end(); ++it) {
            const std::string& key = it.key();
            if (key == "attributes") continue;
            // The member at the same position as its column is tried first, and only otherwise is
            // the column searched for. For columns [Id, Name], a record {Name, Id} misses at
            // position 0, and the search puts Name in slot 1.
            std::size_t slot = position < columns && FColumns[position] == key ? position : columns;
            for (std::size_t i = 0; slot == columns && i < columns; ++i)
                if (FColumns[i] == key) slot = i;
            ++position;
            if (slot == columns) continue;  // a member the first record did not have
            AssignJsonText(it.value(), values[slot].StrValue, values[slot].ValueIsNull);
            FFilled[slot] = 1;
        }
        // A column the record lacked is set to null, so no value is left from the vector's
        // previous use.
        for (std::size_t i = 0; i < columns; ++i)
            if (FFilled[i] == 0) {
                values[i].StrValue.clear();
                values[i].ValueIsNull = true;
            }
    }
}

}  // namespace quillon

// The SalesForce source and client against the local stand-in service: the token by a
// form POST, objects read through their description, query paging, the record limit,
// values of every JSON kind, renewal of the token, and every kind of bad answer.
#include <gtest/gtest.h>

#include "model/source_kind_ids.h"
#include "sources/web/salesforce_api.h"
#include "tests/sources/web/web_read_support.h"
#include "tests/util/env_guard.h"

namespace quillon::test {
namespace {

class SalesForceTest : public ::testing::Test {
protected:
    // login points QUILLON_SALESFORCE_LOGIN_URL at the server, so the token request goes there.
    SalesForceTest() : server(TWebTestServer::Get()), login("QUILLON_SALESFORCE_LOGIN_URL", server.Url()) {
        server.Reset();
        c = WebConnection(dsSalesForce);
        // The client id, secret and password hold &, =, + and %, plus a non-ASCII letter in the
        // password, and each must be percent-encoded in the token form body.
        c.Client_id = "cid&=+%id";
        c.Client_Secret = "s3c&=r+t%";
        c.UserName = "user@example.com";
        c.Password = "p&ss=w+rd%\u00e9";
        c.Security_Token = "TOK";
    }
    void TearDown() override { EXPECT_EQ(server.Log()["faults"], nlohmann::json::array()); }

    // Gives an API object the same server, CA and credentials that a run through the connection
    // would use.
    void Configure(TSalesForceAPI& api) {
        api.setLoginUrl(server.Url());
        THttpOptions options;
        options.CaFile = server.CaFile();
        api.setHttpOptions(options);
        api.setClient_id(c.Client_id);
        api.setClient_Secret(c.Client_Secret);
        api.setUsername(c.UserName);
        api.setPassword(c.Password);
        api.setSecurity_Token(c.Security_Token);
    }
    // IsTable is false, so SelectStatement is sent as the query text exactly as written.
    TWebRun Query(const std::string& soql) {
        c.IsTable = false;
        c.SelectStatement = soql;
        return RunWeb(c);
    }

    TWebTestServer& server;
    TEnvGuard login;
    TReaderConnection c;
};

TEST_F(SalesForceTest, ReadsAnObjectWithEveryValueIntactAndMembersMatchedByName) {
    // With IsTable set, the object named in Tables is read, and its fields come from its
    // description.
    c.IsTable = true;
    c.Tables = "Account";
    const TWebRun run = RunWeb(c);
    EXPECT_EQ(run.Errors(), std::vector<std::string>());
    // The names follow the description's field order, upper-cased and in brackets.
    EXPECT_EQ(run.names, (std::vector<std::string>{"[ID]", "[NAME]", "[NOTE]", "[AMOUNT]", "[ACTIVE]", "[PARENT]",
                                                   "[ADDRESS]", "[TAGS]"}));
    ASSERT_EQ(run.records.size(), 2u);
    // Escapes in JSON strings are decoded, numbers and booleans become their text, null becomes no
    // value, and an object or array is kept as its JSON text.
    EXPECT_EQ(run.records[0],
              (Record{"001", "He said \"hi\" \\ back\nnew line", "caf\u00e9 \u65e5\u672c \U0001F600", "12.5", "true",
                      std::nullopt, R"({"city":"Zürich","zip":"8000"})", R"([1,"two",null])"}));
    // The second record lists its members in reverse order.
    EXPECT_EQ(run.records[1], (Record{"002", "Second", "tab\there", "-3", "false", "001", std::nullopt, "[]"}));
    EXPECT_TRUE(run.Logged("I: Data Source has: 2 Record(s)"));
    // One log-in, by POST, whose body carried the secrets (the server checks their encoding).
    EXPECT_EQ(server.Requests("/services/oauth2/token", "POST"), 1);
    // One description request serves the whole read.
    EXPECT_EQ(server.Requests("/services/data/v20.0/sobjects/Account/describe/"), 1);
}

// A null value is marked by ValueIsNull while StrValue still holds "null"; FieldID counts from 1,
// so column 5 is field 6.
TEST_F(SalesForceTest, NullValuesReadAsNullWithTheTextNull) {
    c.IsTable = true;
    c.Tables = "Account";
    TSalesForceAPI api;
    Configure(api);
    const TTrValuesA& page = api.GetTableRecords("Account");
    ASSERT_EQ(page.size(), 2u);
    EXPECT_TRUE(page[0][5].ValueIsNull);
    EXPECT_EQ(page[0][5].StrValue, "null");
    EXPECT_EQ(page[0][5].FieldName, "[PARENT]");
    EXPECT_EQ(page[0][5].FieldID, 6);
}

TEST_F(SalesForceTest, WalksEveryPageOnceInOrder) {
    // After the first page, the next-page addresses three-2 and three-3 are each requested once,
    // and the six ids arrive in order.
    const TWebRun run = Query("SELECT Id FROM Three");
    EXPECT_EQ(run.Errors(), std::vector<std::string>());
    ASSERT_EQ(run.records.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(run.records[i][0], "ID0000" + std::to_string(i));
    EXPECT_EQ(server.Requests("/services/data/v20.0/query/three-2"), 1);
    EXPECT_EQ(server.Requests("/services/data/v20.0/query/three-3"), 1);

    // 2500 records from Big; the second column of the last record reads "2499".
    const TWebRun big = Query("SELECT Id FROM Big");
    EXPECT_EQ(big.records.size(), 2500u);
    EXPECT_EQ(big.records.back()[1], "2499");
}

// The first page already holds more than 10 records, so the read stops there, logs the limit once,
// and never asks for big-2000.
TEST_F(SalesForceTest, RecordLimitStopsBeforeTheNextPage) {
    c.ReadAllData = false;
    c.NoOfRecordsToRead = 10;
    const TWebRun run = Query("SELECT Id FROM Big");
    EXPECT_EQ(run.records.size(), 10u);
    EXPECT_EQ(run.CountLogged("I: Read first 10 records"), 1) << testing::PrintToString(run.log);
    EXPECT_EQ(server.Requests("/services/data/v20.0/query/big-2000"), 0);
}

// A query with no results defines no field, delivers nothing and still logs a count of 0.
TEST_F(SalesForceTest, EmptyQueryDefinesNoFieldAndDeliversNothing) {
    const TWebRun run = Query("SELECT Id FROM Empty");
    EXPECT_TRUE(run.records.empty());
    EXPECT_TRUE(run.Errors().empty());
    EXPECT_TRUE(run.Logged("I: Data Source has: 0 Record(s)"));
}

TEST_F(SalesForceTest, ListsTheObjectsByMemberName) {
    TSalesForceAPI api;
    Configure(api);
    // Object names are joined with ";".
    EXPECT_EQ(api.GetListOfTables(), "Account;Contact");
    EXPECT_EQ(api.maxBatchSize(), 200);
    const THPXFieldDefs fields = api.GetFieldsForTable("Account");
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[0].FieldName, "Id");
    // Id has length 18 and is both mandatory and the primary key.
    EXPECT_EQ(fields[0].Length, 18);
    EXPECT_TRUE(fields[0].Mandatory);
    EXPECT_TRUE(fields[0].PK);
    EXPECT_EQ(fields[2].FieldName, "Note");  // "NAME" found without regard to case
    EXPECT_FALSE(fields[1].PK);

    RegisterWebSources();
    // The mask Acc* picks Account, whose two records are read.
    c.UseTablesMask = true;
    c.TablesMask = "Acc*";
    c.IsTable = true;
    const TWebRun run = RunWeb(c);
    EXPECT_EQ(run.records.size(), 2u);
}

// 29 minutes after the log-in the token is reused; 31 minutes after, a new log-in happens, and
// ReqTime is the time of that log-in.
TEST_F(SalesForceTest, TokenIsRenewedWhenOldWhenRefusedAndWhenCredentialsChange) {
    std::int64_t now = 1'000'000;
    TSalesForceAPI api;
    Configure(api);
    api.setClock([&] { return now; });
    api.GetListOfTables();
    now += 29 * 60;
    api.GetListOfTables();
    EXPECT_EQ(server.Requests("/services/oauth2/token"), 1);
    now += 2 * 60;  // 31 minutes after the log-in
    api.GetListOfTables();
    EXPECT_EQ(server.Requests("/services/oauth2/token"), 2);
    EXPECT_EQ(api.ReqTime(), now);

    // A 401 logs in once more and repeats the request.
    const TWebRun run = Query("SELECT Id FROM Expire");
    EXPECT_EQ(run.Errors(), std::vector<std::string>());
    EXPECT_EQ(run.records.size(), 4u);
    // This run builds its own client, so the count goes from 2 to 4: one log-in for the read and
    // one more after the 401.
    EXPECT_EQ(server.Requests("/services/oauth2/token"), 4);

    // Other credentials never ride on the token of the last ones.
    api.setPassword("wrong");
    // Changing the password makes the next request log in again, which fails, instead of using the
    // old token.
    EXPECT_THROW(api.GetListOfTables(), TNetError);
}

// One failing query: the SOQL, the start of the expected error, and how many records arrived
// before it.
struct TBadCase {
    const char* soql;
    const char* fault;
    std::size_t delivered;
};

TEST_F(SalesForceTest, BadAnswersEndTheReadWithOneErrorAndKeepWhatWasDelivered) {
    // Loop's next page does not move on, so the read stops after 4 records; Evil and At give
    // next-page addresses starting with "//" or "@", which are not paths on the instance; Latin1's
    // bytes are rejected as invalid JSON.
    const TBadCase cases[] = {
        {"SELECT Id FROM Loop", "SalesForce: the query's paging does not advance", 4},
        {"SELECT Id FROM Evil", "SalesForce: the next page's address is not a path on the instance: //evil", 2},
        {"SELECT Id FROM At", "SalesForce: the next page's address is not a path on the instance: @evil", 2},
        {"SELECT Id FROM Malformed", "SalesForce: the query answer is not valid JSON", 0},
        {"SELECT Id FROM Mistyped", "SalesForce: the query answer's \"totalSize\" is not a whole number", 0},
        {"SELECT Id FROM Latin1", "SalesForce: the query answer is not valid JSON", 0},
        {"SELECT Id FROM Nothing", "SalesForce: HTTP 400 from https://127.0.0.1", 0},
    };
    for (const TBadCase& bad : cases) {
        const TWebRun run = Query(bad.soql);
        ASSERT_EQ(run.Errors().size(), 1u) << bad.soql << testing::PrintToString(run.log);
        // rfind at position 0 matches only at the start, so the error must begin with the expected
        // text.
        EXPECT_EQ(run.Errors()[0].rfind(bad.fault, 0), 0u) << run.Errors()[0];
        EXPECT_EQ(run.records.size(), bad.delivered) << bad.soql;
    }
    // The 400 error also carries the error code and message from the answer body.
    EXPECT_NE(Query("SELECT Id FROM Nothing").Errors()[0].find("MALFORMED_QUERY: unexpected query"), std::string::npos);
}

TEST_F(SalesForceTest, RefusedLogInAndUnsafeInstanceAreErrorsWithoutSecrets) {
    c.Password = "wrong&pw";
    TWebRun run = Query("SELECT Id FROM Three");
    ASSERT_EQ(run.Errors().size(), 1u);
    // The error names the token address and the server's reason, and nothing from the form body
    // that carried the secrets.
    EXPECT_EQ(run.Errors()[0], "SalesForce: HTTP 400 from " + server.Url() +
                                   "/services/oauth2/token: invalid_grant: authentication failure");

    // The token would go to an http:// address: refused, nothing else is asked.
    c.Password = "p&ss=w+rd%\u00e9";
    c.UserName = "plain@example.com";
    // The log is reset so that exactly one request, the log-in, can be counted.
    server.Reset();
    run = Query("SELECT Id FROM Three");
    ASSERT_EQ(run.Errors().size(), 1u);
    EXPECT_NE(run.Errors()[0].find("names no HTTPS instance address"), std::string::npos);
    EXPECT_EQ(server.Log()["log"].size(), 1u);
}

TEST_F(SalesForceTest, NamesAreEncodedAndMistypedNumbersAreErrors) {
    TSalesForceAPI api;
    Configure(api);
    try {
        // The blank and "&" in the name are encoded into the path; the description answer has a
        // "length" that is not an integer in field 1.
        api.GetFieldsForTable("Weird &Name");
        ADD_FAILURE() << "no error";
    } catch (const TNetError& e) {
        EXPECT_STREQ(e.what(), "SalesForce: the description of Weird &Name, field 1: \"length\" is not a whole number");
    }
    // An object name that is not one never reaches the query text.
    c.IsTable = true;
    // Text with a where clause is not an object name and is refused before any request, the log-in
    // included.
    c.Tables = "Account where Name != ''";
    server.Reset();
    const TWebRun run = RunWeb(c);
    ASSERT_EQ(run.Errors().size(), 1u);
    EXPECT_EQ(run.Errors()[0],
              "SalesForce: \"Account where Name != ''\" is not an object name (letters, digits and \"_\")");
    EXPECT_EQ(server.Log()["log"].size(), 0u);
}

TEST_F(SalesForceTest, TransportFailuresNameTheCause) {
    // A one-second timeout against a query that never answers gives an error naming the timeout.
    c.TimeOut = 1;
    TWebRun run = Query("SELECT Id FROM Stall");
    ASSERT_EQ(run.Errors().size(), 1u);
    EXPECT_NE(run.Errors()[0].find("no answer within 1 seconds"), std::string::npos) << run.Errors()[0];

    // Trusting another CA makes the TLS handshake of the token request fail, so the error begins
    // with that request's address.
    c.TimeOut = 0;
    c.SSLCACert = server.OtherCaFile();
    run = Query("SELECT Id FROM Three");
    ASSERT_EQ(run.Errors().size(), 1u);
    EXPECT_EQ(run.Errors()[0].rfind("SalesForce: request to " + server.Url() + "/services/oauth2/token failed: ", 0),
              0u)
        << run.Errors()[0];
}

}  // namespace
}  // namespace quillon::test

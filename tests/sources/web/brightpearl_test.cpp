// The BrightPearl source and client against the local stand-in service: a strict JSON
// log-in, searches of 500 results a page, the resource groups, orders flattened one
// record per row and fetched by an id set, and bad answers.
#include <gtest/gtest.h>

#include <set>

#include "model/source_kind_ids.h"
#include "sources/web/brightpearl_api.h"
#include "tests/sources/web/web_read_support.h"
#include "tests/util/env_guard.h"

namespace quillon::test {
namespace {

// Each test gets the shared HTTPS test server, reset so its request log starts empty, and
// QUILLON_BRIGHTPEARL_URL set to that server's address so the client's requests go there.
class BrightPearlTest : public ::testing::Test {
protected:
    // server is declared before host, and members are initialised in declaration order, so
    // server.Url() already has a valid server when host is built.
    BrightPearlTest() : server(TWebTestServer::Get()), host("QUILLON_BRIGHTPEARL_URL", server.Url()) {
        server.Reset();
        c = WebConnection(dsBrightPearl);
        c.UserName = "acme";
        SetKindSetting(c, "Email", "bp@example.com");
        // The password holds a double quote, a backslash and braces, all of which must be escaped
        // for the log-in body to stay valid JSON.
        c.Password = "pa\"ss\\w{}";
        // Server carries the data centre; the last test shows that this value becomes part of the
        // host name.
        c.Server = "eu1";
    }
    // Every test ends by requiring that the server recorded nothing under "faults" while it ran.
    void TearDown() override { EXPECT_EQ(server.Log()["faults"], nlohmann::json::array()); }

    // SearchString is set even when empty, so the search text of one call never carries into the
    // next on the same connection.
    TWebRun Search(const std::string& service, const std::string& search = "") {
        c.DataBase = service;
        SetKindSetting(c, "SearchString", search);
        return RunWeb(c);
    }
    // Returns, in request order, the query strings the server logged for one path, so a test can
    // check the paging parameters page by page.
    std::vector<std::string> SearchQueries(const std::string& path) {
        std::vector<std::string> queries;
        const nlohmann::json log = server.Log();
        for (const auto& request : log["log"])
            if (request["path"] == path) queries.push_back(request["query"]);
        return queries;
    }

    TWebTestServer& server;
    TEnvGuard host;
    TReaderConnection c;
};

// 1200 contacts at 500 a page take three requests, firstResult 1, 501 and 1001, with the last page
// holding 200.
TEST_F(BrightPearlTest, SearchReadsEveryPageOnce) {
    const TWebRun run = Search("contact");
    EXPECT_EQ(run.Errors(), std::vector<std::string>());
    EXPECT_EQ(run.names, (std::vector<std::string>{"[CONTACTID]", "[FIRSTNAME]"}));
    ASSERT_EQ(run.records.size(), 1200u);
    std::set<std::string> ids;
    // A set of the first column catches a page read twice: only 1200 distinct ids prove that each
    // page came exactly once.
    for (const Record& r : run.records) ids.insert(*r[0]);
    EXPECT_EQ(ids.size(), 1200u);
    EXPECT_EQ(run.records[1199], (Record{"1200", "name 1200"}));
    EXPECT_EQ(SearchQueries("/2.0.0/acme/contact-service/contact-search"),
              (std::vector<std::string>{"pageSize=500&firstResult=1", "pageSize=500&firstResult=501",
                                        "pageSize=500&firstResult=1001"}));
    EXPECT_TRUE(run.Logged("I: Data Source has: 1200 Record(s)"));
    // One log-in serves all three pages.
    EXPECT_EQ(server.Requests("/acme/authorise", "POST"), 1);
}

TEST_F(BrightPearlTest, GroupedServicesAndSearchTextAddressTheRightResource) {
    // brand belongs to the product service, so it is searched under product-service/brand-search;
    // 600 results need two pages, 500 and then 100.
    const TWebRun brands = Search("brand");
    EXPECT_EQ(brands.records.size(), 600u);
    EXPECT_EQ(SearchQueries("/2.0.0/acme/product-service/brand-search").size(), 2u);

    // Blanks, non-ASCII and "#" are encoded; the rest goes in as written.
    const TWebRun found = Search("contact", "firstName=Jos\u00e9 N#1");
    EXPECT_EQ(found.records.size(), 2u);

    // GroupOf gives the service group of a resource; goods-in-note has none, so its group is
    // empty.
    EXPECT_EQ(TBrightPearlAPI::GroupOf("option-value"), "product");
    EXPECT_EQ(TBrightPearlAPI::GroupOf("goods-in-note"), "");
    EXPECT_EQ(TBrightPearlAPI::OrderIdSet({1001}), "1001");
    // OrderIdSet sorts the ids and folds consecutive ones into a range: {1500, 1001, 1002} becomes
    // 1001-1002, then 1500.
    EXPECT_EQ(TBrightPearlAPI::OrderIdSet({1500, 1001, 1002}), "1001-1002,1500");
}

TEST_F(BrightPearlTest, OrdersGiveOneRecordPerRowWithTheOrderRepeated) {
    const TWebRun run = Search("order");
    EXPECT_EQ(run.Errors(), std::vector<std::string>());
    // Orders 1001 (no rows), 1002 (one), 1003 (three), 1005 (one): only those are asked for.
    EXPECT_EQ(server.Requests("/2.0.0/acme/order-service/order/1001-1003,1005"), 1);
    // Six records: an order with no rows still gives one, so 1001 gives 1, 1002 gives 1, 1003
    // gives 3 and 1005 gives 1.
    ASSERT_EQ(run.records.size(), 6u);
    // The order's own columns come first; columns 61 to 76 hold the fields of one order row.
    ASSERT_EQ(run.names.size(), 77u);
    EXPECT_EQ(run.names[0], "[ID]");
    EXPECT_EQ(run.names[25], "[SUPPLIERCONTACTID]");
    EXPECT_EQ(run.names[76], "[PARENTORDERROWID]");

    // Order 1001 has no rows, so its single record carries the order's values with every row
    // column empty.
    const Record& empty = run.records[0];
    EXPECT_EQ(empty[0], "1001");
    EXPECT_EQ(empty[3], "ref \"1001\"");
    EXPECT_EQ(empty[5], "Caf\u00e9 \u65e5\u672c");
    // A nested array is kept as its JSON text, not split into columns.
    EXPECT_EQ(empty[14], R"([{"invoiceReference":"INV1"}])");
    // Numbers arrive as their text, so 1.5 stays "1.5".
    EXPECT_EQ(empty[18], "10");
    EXPECT_EQ(empty[19], "1.5");
    EXPECT_EQ(empty[25], "7");
    EXPECT_EQ(empty[50], std::nullopt);  // billing addressFullName is null
    EXPECT_EQ(empty[60], "b1001@example.com");
    EXPECT_EQ(empty[1], "");  // missing member
    // Row columns of a row-less order are empty strings, not null.
    for (std::size_t i = 61; i < 77; ++i) EXPECT_EQ(empty[i], "") << i;

    // Records 2 to 4 are the three rows of order 1003; n counts them 0 to 2, so columns 61, 65 and
    // 70 read 1, 2, 3 in turn, the last with ".00", while every row repeats the order's columns.
    for (std::size_t r = 2; r <= 4; ++r) {
        const Record& row = run.records[r];
        const int n = static_cast<int>(r) - 2;
        EXPECT_EQ(row[0], "1003");
        EXPECT_EQ(row[60], "b1003@example.com");
        EXPECT_EQ(row[61], std::to_string(n + 1));
        // A character outside the Basic Multilingual Plane passes through the row intact.
        EXPECT_EQ(row[63], "P" + std::to_string(n) + " \U0001F600");
        EXPECT_EQ(row[65], std::to_string(n + 1));
        EXPECT_EQ(row[70], std::to_string(n + 1) + ".00");
        EXPECT_EQ(row[74], "false");
    }
    // The last record belongs to 1005; no record comes from an order outside the requested id set.
    EXPECT_EQ(run.records[5][0], "1005");
}

// ListDatabases gives a fixed list of ten objects; the empty server log shows that no request, not
// even a log-in, was made.
TEST_F(BrightPearlTest, ListsTheTenObjectsWithoutAConnection) {
    const std::unique_ptr<TSource> source = MakeBrightPearlSource();
    TDataReader reader;
    TSourceContext context(reader);
    StringArray names;
    source->ListDatabases(context, names);
    EXPECT_EQ(names, (StringArray{"brand", "brightpearl-category", "contact", "order", "option", "option-value",
                                  "product", "product-type", "goods-in-note", "goods-out-note"}));
    EXPECT_EQ(server.Log()["log"].size(), 0u);
}

// The injected clock lets the test move time: exactly 30 minutes after the log-in the token is
// still used, and 61 seconds later a second log-in happens.
TEST_F(BrightPearlTest, TokenIsRenewedAfterThirtyMinutes) {
    std::int64_t now = 5'000'000;
    TBrightPearlAPI api;
    // The API is set up directly rather than through a connection: the server's address and CA
    // file, the account, the credentials and the resource.
    api.setUrl(server.Url());
    THttpOptions options;
    options.CaFile = server.CaFile();
    api.setHttpOptions(options);
    api.setaccountId("acme");
    api.setEmail("bp@example.com");
    api.setPassword(c.Password);
    api.setService("brand");
    api.setClock([&] { return now; });
    api.GetData();
    now += 30 * 60;
    api.GetMoreData();
    EXPECT_EQ(server.Requests("/acme/authorise"), 1);
    now += 61;
    api.GetData();
    EXPECT_EQ(server.Requests("/acme/authorise"), 2);
}

// One failing read: the resource, the search text, the start of the expected error, and how many
// records were delivered before it.
struct TBadSearch {
    const char* service;
    const char* search;
    const char* error;
    std::size_t delivered;
};

// goods-in-note has no group and draws a 404; option's next page repeats the first, so 500 records
// arrive before the error; product-type's resultsAvailable is not an integer; the badids order
// search returns the id "10a1".
TEST_F(BrightPearlTest, FailuresEndTheReadWithOneError) {
    const TBadSearch cases[] = {
        {"goods-in-note", "", "BrightPearl: HTTP 404 from ", 0},
        {"option", "", "BrightPearl: the search's paging does not advance: last result 500 after 500", 500},
        {"product-type", "", "BrightPearl: the search answer's \"resultsAvailable\" is not a whole number", 0},
        {"order", "kind=badids", "BrightPearl: the order search gave an order id that is not a whole number: \"10a1\"",
         0},
    };
    for (const TBadSearch& bad : cases) {
        const TWebRun run = Search(bad.service, bad.search);
        ASSERT_EQ(run.Errors().size(), 1u) << bad.service << testing::PrintToString(run.log);
        // rfind with position 0 matches only at the start, so this checks that the error begins
        // with the expected text.
        EXPECT_EQ(run.Errors()[0].rfind(bad.error, 0), 0u) << run.Errors()[0];
        EXPECT_EQ(run.records.size(), bad.delivered) << bad.service;
    }
    // The 404 error also carries the error code and message from the answer body.
    EXPECT_NE(Search("goods-in-note").Errors()[0].find("CMNC-404: No such resource"), std::string::npos);

    // A refused log-in is an error, never a token.
    c.Password = "wrong";
    // A refused log-in ends the read at once: one error, no records, and no search request.
    const TWebRun refused = Search("contact");
    ASSERT_EQ(refused.Errors().size(), 1u);
    EXPECT_EQ(refused.Errors()[0], "BrightPearl: log-in refused for account acme: GWYC-000: Invalid credentials");
    EXPECT_TRUE(refused.records.empty());
    EXPECT_EQ(server.Requests("/2.0.0/acme/contact-service/contact-search"), 0);

    // The data centre becomes part of the host name.
    TEnvGuard pattern("QUILLON_BRIGHTPEARL_URL", "https://ws-{DataCentre}.invalid");
    // With a host pattern that takes {DataCentre}, a data centre holding dots and a slash would
    // change the host and path, so the read stops with an error that mentions the data centre.
    c.Server = "eu1.evil.example/x";
    const TWebRun badHost = Search("contact");
    ASSERT_EQ(badHost.Errors().size(), 1u);
    EXPECT_NE(badHost.Errors()[0].find("data centre"), std::string::npos);
}

}  // namespace
}  // namespace quillon::test

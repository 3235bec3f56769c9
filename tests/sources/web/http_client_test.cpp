// The HTTPS client's bounds: answer size, no redirect, HTTPS only, verified peers.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include "sources/web/web_text.h"
#include "tests/sources/web/web_test_server.h"

namespace quillon {
namespace {

class HttpClientTest : public ::testing::Test {
protected:
    // Each test starts from options that trust the test server's CA.
    HttpClientTest() : server(test::TWebTestServer::Get()) { options.CaFile = server.CaFile(); }

    // Runs one GET and CheckAnswer, which turns a status such as 302 into an error, and returns
    // the error text, or an empty string when both pass.
    std::string FailureOf(const std::string& url) {
        THttpClient client("Svc");
        client.setOptions(options);
        try {
            const TWebAnswer answer = client.Get(url, {});
            CheckAnswer("Svc", url, answer);
        } catch (const TNetError& e) {
            return e.what();
        }
        return "";
    }

    test::TWebTestServer& server;
    THttpOptions options;
};

TEST_F(HttpClientTest, RefusesWhatItMustNotTake) {
    options.MaxAnswerBytes = 1000;
    // The error names the address without its query, so "secret=1" never shows up in the message.
    EXPECT_EQ(FailureOf(server.Url() + "/_big?secret=1"),
              "Svc: request to " + server.Url() + "/_big failed: the answer is larger than 1000 bytes");
    // A redirect is an answer, not an address to follow with the credentials.
    EXPECT_EQ(FailureOf(server.Url() + "/_redirect"), "Svc: HTTP 302 from " + server.Url() + "/_redirect");
    // Plain HTTP to a closed port fails at the request itself; only the start of the message is
    // fixed.
    EXPECT_NE(FailureOf("http://127.0.0.1:1/x").find("Svc: request to http://127.0.0.1:1/x failed: "),
              std::string::npos);
    // Trusting another authority's CA makes peer verification fail, and the error says so by
    // mentioning the certificate.
    options.CaFile = server.OtherCaFile();
    EXPECT_NE(FailureOf(server.Url() + "/_big").find("certificate"), std::string::npos);
}

// One client is reused for three POSTs and a GET; each answer arrives whole, 100000 bytes, since
// these options keep MaxAnswerBytes as constructed.
TEST_F(HttpClientTest, OneClientServesManyRequests) {
    THttpClient client("Svc");
    client.setOptions(options);
    for (int i = 0; i < 3; ++i) {
        const TWebAnswer answer = client.Post(server.Url() + "/_big", {"Content-Type: text/plain"}, "body");
        EXPECT_EQ(answer.Status, 200);
        EXPECT_EQ(answer.Body.size(), 100000u);
        EXPECT_EQ(answer.ContentType, "text/plain");
    }
    EXPECT_EQ(client.Get(server.Url() + "/_big", {}).Body.size(), 100000u);
}

}  // namespace
}  // namespace quillon

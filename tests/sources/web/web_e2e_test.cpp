// The web-service kinds from the command line, end to end through the built quillon
// binary against the local stand-in server: hosts from the environment, the test CA
// through SSLCACert.
#include <gtest/gtest.h>

#include "tests/app/e2e_support.h"
#include "tests/sources/web/web_test_server.h"

namespace quillon::e2e {
namespace {

using TRows = std::vector<std::vector<std::string>>;

class QuillonWebKinds : public ::testing::Test {
protected:
    // The server outlives every test in the program, so Reset runs first to clear the requests,
    // faults and tokens left by the tests before.
    QuillonWebKinds() : server(test::TWebTestServer::Get()) {
        server.Reset();
        // env is handed to the child process only; every kind's host variable gets the same URL,
        // since one server answers for all three services.
        env = {{"QUILLON_SALESFORCE_LOGIN_URL", server.Url()},
               {"QUILLON_BRIGHTPEARL_URL", server.Url()},
               {"QUILLON_GOOGLE_LOGIN_URL", server.Url()},
               {"QUILLON_GOOGLE_SPREADSHEETS_URL", server.Url()}};
        // Every run trusts the test CA, writes CSV to out.csv, and, as the assertions show, gets a
        // first row of field names.
        common = "SSLCACert=" + server.CaFile() + ";FIELDS=1;FILE=" + file.string();
    }
    // Any fault the server recorded fails the test here, even when every check in the test body
    // passed.
    void TearDown() override { EXPECT_EQ(server.Log()["faults"], nlohmann::json::array()); }

    test::TWebTestServer& server;
    TTempDir dir;
    // dir is declared before file, so it is built first and file can be formed from its path.
    std::filesystem::path file = dir / "out.csv";
    TEnvChanges env;
    std::string common;
};

TEST_F(QuillonWebKinds, SalesForceQuery) {
    // Both the password and the client settings hold &, =, + and %, so a value sent without
    // encoding would spoil the log-in and the run would exit non-zero.
    env["QUILLON_PASSWORD"] = "p&ss=w+rd%\u00e9";
    const TProcessResult r = RunQuillon(
        "KIND=SalesForce;Client_id=cid&=+%id;Client_Secret=s3c&=r+t%;USER=user@example.com;Security_Token=TOK;"
        "\"SELECT=SELECT Id FROM Three\";" +
            common,
        env);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const TRows rows = ParseCsv(ReadFile(file));
    // Seven rows are the header plus six records; the last, ID00005 with 5, shows the numbering
    // runs from 0 to 5.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"[ID]", "[N]"}));
    EXPECT_EQ(rows[6], (std::vector<std::string>{"ID00005", "5"}));
}

TEST_F(QuillonWebKinds, BrightPearlSearch) {
    // The quote, backslash and braces in this password are characters with a special meaning in
    // JSON text.
    env["QUILLON_PASSWORD"] = "pa\"ss\\w{}";
    const TProcessResult r =
        RunQuillon("KIND=BrightPearl;USER=acme;Email=bp@example.com;DataBase=brand;" + common, env);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const TRows rows = ParseCsv(ReadFile(file));
    // 601 rows are the header plus 600 records, and the last record must be number 600.
    ASSERT_EQ(rows.size(), 601u);
    EXPECT_EQ(rows[600], (std::vector<std::string>{"600", "brand 600"}));
}

TEST_F(QuillonWebKinds, GoogleSheet) {
    env["QUILLON_PASSWORD"] = "g&p=ss+%";
    const TProcessResult r = RunQuillon("KIND=GoogleSpreadsheet;USER=g@example.com;TABLE=Budget=0Abc;" + common, env);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const TRows rows = ParseCsv(ReadFile(file));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Name", "City", "Note"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"Ann", "Oslo", "plain"}));
}

TEST_F(QuillonWebKinds, MissingSettingsAndRefusalsFailWithTheReason) {
    // No client settings and no password: the run must exit with 1 and list the settings it needs.
    TProcessResult r = RunQuillon("KIND=SalesForce;\"SELECT=SELECT Id FROM Three\";" + common, env);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("SalesForce: the connection needs Client_id, Client_Secret, USER, PASSWORD"),
              std::string::npos)
        << r.Err;

    // The server refuses this password; the last check below proves the error text carries no part
    // of it.
    env["QUILLON_PASSWORD"] = "Xyzzy-secret";
    r = RunQuillon("KIND=BrightPearl;USER=acme;Email=bp@example.com;DataBase=contact;" + common, env);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("BrightPearl: log-in refused for account acme: GWYC-000: Invalid credentials"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find("Xyzzy"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace quillon::e2e

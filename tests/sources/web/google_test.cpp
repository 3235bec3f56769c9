// The Google spreadsheet source against the local stand-in service: the log-in by a
// form POST, the spreadsheet feed in both quote styles, the sheet read through the text
// source from a temporary file that never outlives the read.
#include <gtest/gtest.h>

#include <filesystem>

#include "model/source_kind_ids.h"
#include "reader/source_context.h"
#include "sources/web/google_api.h"
#include "tests/sources/web/web_read_support.h"
#include "tests/util/env_guard.h"
#include "tests/util/test_files.h"

namespace quillon::test {
namespace {

class GoogleTest : public ::testing::Test {
protected:
    // The guards point the log-in and spreadsheet addresses at the server and TMPDIR at a fresh
    // directory; temp is declared before the guards, so temp.Path() exists when tmp is built.
    GoogleTest()
        : server(TWebTestServer::Get()),
          login("QUILLON_GOOGLE_LOGIN_URL", server.Url()),
          sheets("QUILLON_GOOGLE_SPREADSHEETS_URL", server.Url()),
          tmp("TMPDIR", temp.Path()) {
        server.Reset();
        // GoogleAuth() is shared between tests, so its cached authorisation is cleared and its
        // clock override removed, keeping a token or clock from an earlier test out of this one.
        GoogleAuth().Clear();
        GoogleAuth().setClock(nullptr);
        c = WebConnection(dsGoogleSpreadsheet);
        c.UserName = "g@example.com";
        // The password holds &, =, + and %, which have meanings in a form body and must be
        // percent-encoded in the log-in POST.
        c.Password = "g&p=ss+%";
        // The table reference is name, "=", key; the key is the text after the first "=".
        c.Table = "Budget & Plan=0Abc";
    }
    // The override is removed again because the clock lambda in the renewal test captures a local
    // variable that no longer exists once that test returns.
    ~GoogleTest() override { GoogleAuth().setClock(nullptr); }
    // An empty temporary directory after each test shows that every read, failed ones included,
    // removed the file it downloaded.
    void TearDown() override {
        EXPECT_EQ(server.Log()["faults"], nlohmann::json::array());
        // No temporary file outlives a read.
        EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
    }
    // Settings for calling ListSpreadsheets directly, without a connection or a reader.
    TGoogleSettings Settings() {
        TGoogleSettings settings;
        settings.LoginUrl = server.Url();
        settings.SpreadsheetsUrl = server.Url();
        settings.Http.CaFile = server.CaFile();
        return settings;
    }

    TWebTestServer& server;
    TTempDir temp;
    TEnvGuard login, sheets, tmp;
    TReaderConnection c;
};

TEST_F(GoogleTest, ReadsTheSheetThroughTheTextSourceIntact) {
    const TWebRun run = RunWeb(c);
    EXPECT_EQ(run.Errors(), std::vector<std::string>());
    EXPECT_TRUE(run.Logged("I: Spreadsheet Name: Budget & Plan=0Abc"));
    // The reference names no sheet, so sheet 0 is read.
    EXPECT_TRUE(run.Logged("I: Spreadsheet Number: 0"));
    // Without fields from the host, the sheet's first line names them.
    EXPECT_EQ(run.names, (std::vector<std::string>{"Name", "City", "Note"}));
    // Three lines in the sheet: the first gives the names, leaving two records.
    ASSERT_EQ(run.records.size(), 2u);
    EXPECT_EQ(run.records[0], (Record{"Jos\u00e9", "Z\u00fcrich", "\u65e5\u672c \U0001F600"}));
    EXPECT_EQ(run.records[1], (Record{"Ann", "Oslo", "plain"}));

    // Fields the host names read every line.
    TFieldMaps fields(3);
    fields[0].FieldName = "A";
    fields[1].FieldName = "B";
    fields[2].FieldName = "C";
    // When the host names the fields, the first line is data too, so all three lines become
    // records.
    const TWebRun named = RunWeb(c, &fields);
    EXPECT_EQ(named.records.size(), 3u);
    EXPECT_EQ(named.names, (std::vector<std::string>{"A", "B", "C"}));
    // One log-in serves both reads.
    EXPECT_EQ(server.Requests("/accounts/ClientLogin", "POST"), 1);
    // Each read downloads the sheet again.
    EXPECT_EQ(server.Requests("/feeds/download/spreadsheets/Export"), 2);
}

TEST_F(GoogleTest, KeyIsTheWholeReferenceWithoutEqualsAndAnEmptySheetGivesNothing) {
    // With no "=", the whole reference is the key.
    c.Table = "whole";
    EXPECT_EQ(RunWeb(c).records, (std::vector<Record>{{"1", "2"}}));
    c.Table = "Budget=0Abc";
    // Sheet 1 of that spreadsheet is empty: no records and no error.
    SetKindSetting(c, "GoogleSpreadSheetNo", "1");
    const TWebRun empty = RunWeb(c);
    EXPECT_TRUE(empty.records.empty());
    EXPECT_TRUE(empty.Errors().empty());
    // Everything after the first "=" is kept, including later "=" signs; the second argument caps
    // the length, so "0Abc" with 2 gives "0A".
    EXPECT_EQ(SpreadsheetKey("Budget=0Abc=x", 1000), "0Abc=x");
    EXPECT_EQ(SpreadsheetKey("0Abc", 2), "0A");
}

TEST_F(GoogleTest, FailedDownloadIsAnErrorNotTheSheet) {
    c.Table = "Missing=nokey";
    const TWebRun run = RunWeb(c);
    EXPECT_TRUE(run.records.empty());
    ASSERT_EQ(run.Errors().size(), 1u);
    // A failed export yields one error and no records; the 404 answer body is never read as sheet
    // lines.
    EXPECT_EQ(run.Errors()[0], "Google: HTTP 404 from " + server.Url() + "/feeds/download/spreadsheets/Export");
}

TEST_F(GoogleTest, RefusedLogInsAreErrors) {
    c.Password = "wrong";
    TWebRun run = RunWeb(c);
    ASSERT_EQ(run.Errors().size(), 1u);
    // The error carries the Error line from the 403 answer.
    EXPECT_EQ(run.Errors()[0],
              "Google: HTTP 403 from " + server.Url() + "/accounts/ClientLogin: Error=BadAuthentication");

    c.UserName = "noauth@example.com";
    // A 200 answer without an Auth line is still a refused log-in.
    run = RunWeb(c);
    ASSERT_EQ(run.Errors().size(), 1u);
    EXPECT_EQ(run.Errors()[0], "Google: log-in refused for noauth@example.com: the answer holds no Auth line");
    EXPECT_TRUE(run.records.empty());
}

TEST_F(GoogleTest, ListsSpreadsheetsFromFeedsOfEitherQuoteStyle) {
    const StringArray list = ListSpreadsheets(Settings(), "g@example.com", "g&p=ss+%");
    // The feed gives three strings per spreadsheet, title, link and key, so three spreadsheets
    // fill nine entries.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[0], "Budget & Plan");
    EXPECT_EQ(list[1], "https://s/feeds/0Abc");
    EXPECT_EQ(list[2], "0Abc");
    EXPECT_EQ(list[3], "Caf\u00e9 \u65e5\u672c");

    // Another account (whose feed quotes with ") logs in again.
    RegisterWebSources();
    c.UserName = "g2@example.com";
    c.Password = "second";
    const std::unique_ptr<TSource> source = MakeGoogleSpreadsheetSource();
    TDataReader reader;
    reader.setConnection(c);
    TSourceContext context(reader);
    StringArray tables;
    source->ListTables(context, tables);
    // ListTables joins each title and key with "=", the form that the table reference takes.
    EXPECT_EQ(tables, (StringArray{"Budget & Plan=0Abc", "Caf\u00e9 \u65e5\u672c=0Def", "Third=0Ghi"}));
    // A different account cannot use the first account's authorisation, so it logs in a second
    // time.
    EXPECT_EQ(server.Requests("/accounts/ClientLogin"), 2);
}

// Exactly 30 minutes after the log-in the authorisation is reused; one second later it is renewed.
TEST_F(GoogleTest, AuthorisationIsRenewedAfterThirtyMinutes) {
    std::int64_t now = 7'000'000;
    GoogleAuth().setClock([&] { return now; });
    ListSpreadsheets(Settings(), "g@example.com", "g&p=ss+%");
    now += 30 * 60;
    ListSpreadsheets(Settings(), "g@example.com", "g&p=ss+%");
    EXPECT_EQ(server.Requests("/accounts/ClientLogin"), 1);
    now += 1;
    ListSpreadsheets(Settings(), "g@example.com", "g&p=ss+%");
    EXPECT_EQ(server.Requests("/accounts/ClientLogin"), 2);
    // The log-in is made with account type GOOGLE for the service "wise".
    EXPECT_EQ(GoogleAuth().AccountType(), "GOOGLE");
    EXPECT_EQ(GoogleAuth().ServiceName(), "wise");
}

TEST_F(GoogleTest, CountFieldsOfAFailedDownloadIsZeroAndLogged) {
    RegisterWebSources();
    c.Table = "Missing=nokey";
    std::vector<std::string> log;
    TDataReader reader;
    reader.setConnection(c);
    reader.setOnWriteToLog([&](const std::string&, const std::string& m) { log.push_back(m); });
    TSourceContext context(reader);
    // CountFields on a failed download writes one log line and returns 0 rather than throwing.
    EXPECT_EQ(MakeGoogleSpreadsheetSource()->CountFields(context), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Google: HTTP 404"), std::string::npos);
    // The reader's connection is its own again after the text source ran on the sheet.
    c.Table = "Budget=0Abc";
    reader.setConnection(c);
    MakeGoogleSpreadsheetSource()->CountFields(context);
    // After the text source has read the downloaded sheet, the reader's connection carries no
    // source file, so the temporary path does not stay on it.
    EXPECT_EQ(reader.Connection().SourceFile, "");
}

TEST(GoogleFeed, BadFeedsAreErrors) {
    // Errors: XML that is not well formed, a root other than feed, and a feed outside the Atom
    // namespace.
    EXPECT_THROW(ParseSpreadsheetFeed("<feed"), TNetError);
    EXPECT_THROW(ParseSpreadsheetFeed("<other xmlns='http://www.w3.org/2005/Atom'/>"), TNetError);
    EXPECT_THROW(ParseSpreadsheetFeed("<feed xmlns='urn:x'/>"), TNetError);
    // An entry without children still gives its three strings, all empty.
    EXPECT_EQ(ParseSpreadsheetFeed("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry/></feed>"),
              (StringArray{"", "", ""}));
    // AuthOfAnswer returns the value of the Auth= line without its line end, or an empty string
    // when there is none.
    EXPECT_EQ(TGoogleAuth::AuthOfAnswer("SID=1\r\nAuth=abc\r\n"), "abc");
    EXPECT_EQ(TGoogleAuth::AuthOfAnswer("SID=1\n"), "");
}

}  // namespace
}  // namespace quillon::test

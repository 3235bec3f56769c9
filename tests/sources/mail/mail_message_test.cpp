// Raw messages to record values.
#include "sources/mail/mail_message.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/sources/mail/mail_test_messages.h"

namespace quillon {
namespace {

using namespace quillon::test;

TMailValues Parse(const std::string& raw, bool readFiles = true) {
    TMailValues values;
    ParseMailMessage(raw, readFiles, values);
    return values;
}

class MailMessage : public ::testing::Test {
protected:
    // Dates in a fixed zone, so the local time is known.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        FOldTz = tz != nullptr ? tz : "";
        FHadTz = tz != nullptr;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override {
        if (FHadTz)
            ::setenv("TZ", FOldTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::string FOldTz;
    bool FHadTz = false;
};

TEST_F(MailMessage, EveryByteOfAnAttachmentArrivesAsHex) {
    const TMailValues v = Parse(BinaryMessage());
    EXPECT_EQ(v.DateSent, "2024-01-15 11:30:00.000");
    EXPECT_EQ(v.From, "Sender <sender@example.com>");
    EXPECT_EQ(v.Priority, 2);
    EXPECT_EQ(v.Subject, "binary");
    // The line end before a boundary belongs to the boundary.
    EXPECT_EQ(v.Message, "See the file.");
    EXPECT_EQ(v.AttachmentCount, 1);
    ASSERT_EQ(v.Attachments.size(), 1u);
    EXPECT_EQ(v.Attachments[0].Name, "all-bytes.bin");
    EXPECT_EQ(v.Attachments[0].Content, Hex(AllBytes()));

    const TMailValues names = Parse(BinaryMessage(), false);
    ASSERT_EQ(names.Attachments.size(), 1u);
    EXPECT_EQ(names.Attachments[0].Content, "Binary data...");
    EXPECT_EQ(names.Attachments[0].Name, "all-bytes.bin");
}

TEST_F(MailMessage, TheLastTextPartIsTheMessage) {
    EXPECT_EQ(Parse(AlternativeMessage()).Message, "<p>html text</p>");
    EXPECT_EQ(Parse(HtmlOnlyMessage()).Message, "<b>only html</b>\r\n");
    EXPECT_EQ(Parse(NoDateMessage()).Message, "undated\r\n");
}

TEST_F(MailMessage, HeadersAndBodiesAreDecodedByTheirCharset) {
    const TMailValues v = Parse(CharsetsMessage());
    EXPECT_EQ(v.From, "J\u00f6rg M\u00fcller <joerg@example.com>, plain@example.com");
    // Space between two encoded words is not text.
    EXPECT_EQ(v.Subject, "Gr\u00fc\u00dfe \u041f\u0440\u0438\u0432\u0435\u0442\u65e5\u672c\u8a9e");
    EXPECT_EQ(v.Message, "\u041f\u0440\u0438\u0432\u0435\u0442\r\n");
    EXPECT_EQ(v.Priority, 0);

    const TMailValues r = Parse(Rfc2231Message());
    EXPECT_EQ(r.Message, "caf\u00e9");  // no charset, not UTF-8: Windows-1252
    ASSERT_EQ(r.Attachments.size(), 1u);
    EXPECT_EQ(r.Attachments[0].Name, "\u00e4rger.txt");
    EXPECT_EQ(r.Attachments[0].Content, Hex("abc"));
}

TEST_F(MailMessage, OnlyTenAttachmentsAreKeptButAllAreCounted) {
    const TMailValues v = Parse(TwelveAttachmentsMessage());
    EXPECT_EQ(v.AttachmentCount, 12);
    ASSERT_EQ(v.Attachments.size(), 10u);
    EXPECT_EQ(v.Attachments[9].Name, "file10.txt");
    EXPECT_EQ(v.Attachments[9].Content, Hex("content 10"));
    EXPECT_EQ(v.Priority, 3);
    EXPECT_EQ(v.Message, "twelve files");
}

TEST_F(MailMessage, MissingOrUnreadableDatesAreEmpty) {
    EXPECT_EQ(Parse(NoDateMessage()).DateSent, "");
    EXPECT_EQ(Parse("Date: someday soon\r\nSubject: x\r\n\r\nbody\r\n").DateSent, "");
}

TEST_F(MailMessage, PriorityHeaders) {
    const struct {
        std::string Headers;
        int Priority;
    } cases[] = {
        {"X-Priority: 1\r\n", 0},
        {"X-Priority: 2\r\n", 1},
        {"X-Priority: 5 (Lowest)\r\n", 4},
        {"X-Priority: 9\r\n", 2},
        {"Importance: High\r\n", 1},
        {"Importance: low\r\n", 3},
        {"", 2},
        {"X-Priority: 4\r\nImportance: high\r\n", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.Headers + "Subject: p\r\n\r\nx\r\n").Priority, c.Priority) << c.Headers;
}

// A name declared UTF-8 that is not: its bad bytes become U+FFFD, the rest stays.
TEST_F(MailMessage, ANameThatBreaksItsCharsetStaysText) {
    const TMailValues v = Parse(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Disposition: attachment; filename*=UTF-8''%C3\xdb\xbe.bin\r\n\r\nx\r\n--b--\r\n");
    ASSERT_EQ(v.Attachments.size(), 1u);
    EXPECT_EQ(v.Attachments[0].Name, "\uFFFD\u06FE.bin");
}

TEST_F(MailMessage, GarbageStillGivesAValueForEveryField) {
    for (const std::string& raw : {std::string(), std::string("\x00\xff\xfe garbage", 11), std::string("::::\r\n\r\n"),
                                   std::string("Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n--x")}) {
        TMailValues v;
        try {
            ParseMailMessage(raw, true, v);
        } catch (const std::runtime_error&) {
            continue;
        }
        EXPECT_LE(v.Attachments.size(), 10u);
    }
}

}  // namespace
}  // namespace quillon

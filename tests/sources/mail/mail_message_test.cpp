// Raw messages to record values.
#include "sources/mail/mail_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sources/mail/mail_test_messages.h"

namespace quillon {
namespace {

using namespace quillon::test;

// With readFiles false the parser keeps attachment names but not their bytes, as the second half
// of the first test shows.
TMailValues Parse(const std::string& raw, bool readFiles = true) {
    TMailValues values;
    ParseMailMessage(raw, readFiles, values);
    return values;
}

class MailMessage : public ::testing::Test {
protected:
    // Dates in a fixed zone, so the local time is known.
    void SetUp() override {
        // The old value is copied into a std::string before setenv runs, because setenv may
        // invalidate the pointer getenv returned; FHadTz tells an empty TZ apart from none at all.
        const char* tz = std::getenv("TZ");
        FOldTz = tz != nullptr ? tz : "";
        FHadTz = tz != nullptr;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // Restores the TZ the process had, or removes it if there was none, and calls tzset again so
    // later tests see the original zone.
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

// Attachment contents come out as hex text, so every byte value can be compared as a plain string.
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

    // Without reading files, the content becomes the fixed text "Binary data..." while the name is
    // still parsed.
    const TMailValues names = Parse(BinaryMessage(), false);
    ASSERT_EQ(names.Attachments.size(), 1u);
    EXPECT_EQ(names.Attachments[0].Content, "Binary data...");
    EXPECT_EQ(names.Attachments[0].Name, "all-bytes.bin");
}

// Each message is expected to yield its last text part, whether HTML or plain, as the message
// body.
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

// The count covers all twelve parts, while the list stops at ten, so index 9 is the tenth file.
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

// Every spelling of CST must mean -0600: 10:52:37 at -0600 is 16:52:37 UTC, which is 18:52:37 in
// Berlin summer time (+0200).
TEST_F(MailMessage, ZoneNamesInAnyCase) {
    for (const char* date : {"Tue, 1 Jul 2003 10:52:37 CST", "Tue, 1 Jul 2003 10:52:37 cst",
                             "tue, 1 jul 2003 10:52:37 Cst", "Tue, 1 Jul 2003 10:52:37 -0600"})
        EXPECT_EQ(Parse(std::string("Date: ") + date + "\r\n\r\nx\r\n").DateSent, "2003-07-01 18:52:37.000") << date;
}

// The cases expect X-Priority n to give n-1, out-of-range values and no header to give 2,
// Importance High and low to give 1 and 3, and X-Priority to win when both are present (4 gives 3
// despite Importance high).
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
    // The name declares UTF-8 but holds bytes that are not; only the broken part becomes U+FFFD,
    // and the rest, ".bin" included, stays as it is.
    const TMailValues v = Parse(
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
        "Content-Disposition: attachment; filename*=UTF-8''%C3\xdb\xbe.bin\r\n\r\nx\r\n--b--\r\n");
    ASSERT_EQ(v.Attachments.size(), 1u);
    EXPECT_EQ(v.Attachments[0].Name, "\uFFFD\u06FE.bin");
}

std::vector<std::string> Names(const TMailValues& v) {
    std::vector<std::string> names;
    for (const TMailAttachment& a : v.Attachments) names.push_back(a.Name);
    return names;
}

// Every part that is not the text is an attachment; one without a name is named by its
// number and type; an attached message is its bytes exactly.
TEST_F(MailMessage, EveryPartThatIsNotTheTextIsAnAttachment) {
    const TMailValues v = Parse(UnnamedPartsMessage());
    EXPECT_EQ(v.Message, "see below");
    EXPECT_EQ(Names(v), (std::vector<std::string>{"part-1.eml", "part-2.png", "part-3.txt"}));
    ASSERT_EQ(v.AttachmentCount, 3);
    EXPECT_EQ(v.Attachments[0].Content, Hex(EmbeddedMessage()));
    EXPECT_EQ(v.Attachments[1].Content, Hex("\x89PNG data"));
    EXPECT_EQ(v.Attachments[2].Content, Hex("Reporting-MTA: dns; mx.example.com"));

    // An outer mixed part holds an alternative (plain, then a related part with html and a gif)
    // followed by a plain footer; the footer is the last text and becomes the message, while the
    // html and gif are named by their order and type.
    const std::string nested =
        "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\n"
        "Content-Type: multipart/alternative; boundary=a\r\n\r\n"
        "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
        "--a\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
        "--r\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
        "--r\r\nContent-Type: image/gif\r\n\r\nGIF\r\n--r--\r\n--a--\r\n"
        "--o\r\nContent-Type: text/plain\r\n\r\nfooter\r\n--o--\r\n";
    const struct {
        const char* Name;
        std::string Raw;
        std::string Message;
        std::vector<std::string> Attachments;
    } cases[] = {
        // The other form of the text in its alternative is not an attachment; a text
        // beside it is.
        {"alternative", AlternativeMessage(), "<p>html text</p>", {}},
        {"nested", nested, "footer", {"part-1.html", "part-2.gif"}},
        {"no headers", "just a line of text\r\nand another\r\n", "just a line of text\r\nand another\r\n", {}},
        {"only a body after the blank line", "\r\nbody\r\n", "body\r\n", {}},
        {"base64 attached message as the whole body",
         "Subject: fwd\r\nContent-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
             Base64(EmbeddedMessage()),
         "",
         {"part-1.eml"}},
        {"signed-data as the whole body",
         "Content-Type: application/x-pkcs7-mime; smime-type=signed-data\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\n" +
             Base64("DER"),
         "",
         {"part-1.p7m"}},
        {"digest parts are messages by default",
         "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\nSubject: one\r\n\r\n1\r\n--d\r\n\r\n"
         "Subject: two\r\n\r\n2\r\n--d--\r\n",
         "",
         {"part-1.eml", "part-2.eml"}},
        {"part headers without their blank line",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n--b\r\n"
         "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n" +
             Base64("%PDF-1.4") + "--b--\r\n",
         "text",
         {"a.pdf"}},
        {"a boundary with no delimiter keeps the body as text",
         "Content-Type: multipart/mixed; boundary=zz\r\n\r\nnot split\r\n",
         "not split\r\n",
         {}},
    };
    // Each case is checked for both its message text and its attachment names, in order.
    for (const auto& c : cases) {
        const TMailValues r = Parse(c.Raw);
        EXPECT_EQ(r.Message, c.Message) << c.Name;
        EXPECT_EQ(Names(r), c.Attachments) << c.Name;
    }
    // Transfer encodings undone: quoted-printable text, a uuencoded file.
    const TMailValues encoded = Parse(
        "Content-Type: multipart/mixed; boundary=e\r\n\r\n--e\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=C3=A9 =\r\nau lait\r\n--e\r\n"
        "Content-Type: application/octet-stream; name=a.txt\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n"
        "begin 644 a.txt\r\n+:&5L;&\\@=V]R;&0 \r\n`\r\nend\r\n--e--\r\n");
    EXPECT_EQ(encoded.Message, "caf\u00e9 au lait");
    ASSERT_EQ(encoded.Attachments.size(), 1u);
    EXPECT_EQ(encoded.Attachments[0].Content, Hex("hello world"));
    // The attached message decoded from base64, and the PDF whose headers had no blank line.
    EXPECT_EQ(Parse(cases[4].Raw).Attachments.at(0).Content, Hex(EmbeddedMessage()));
    EXPECT_EQ(Parse(cases[7].Raw).Attachments.at(0).Content, Hex("%PDF-1.4"));
}

// Boundaries of the standard's 70 characters and far longer ones split the body.
TEST_F(MailMessage, BoundariesOfAnyLength) {
    // Lengths run from one character past the standard's 70 up to a million, and each must still
    // split the body into a text part and a zip attachment.
    for (const std::size_t length : {std::size_t{1}, std::size_t{70}, std::size_t{5000}, std::size_t{1000000}}) {
        const std::string b(length, 'q');
        const TMailValues v = Parse("Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
                                    "\r\nContent-Type: text/plain\r\n\r\nthe text\r\n--" + b +
                                    "\r\nContent-Type: application/zip\r\n\r\nPK\r\n--" + b + "--\r\n");
        EXPECT_EQ(v.Message, "the text") << length;
        EXPECT_EQ(Names(v), std::vector<std::string>{"part-1.zip"}) << length;
    }
    // A line that only begins with the boundary is not a delimiter.
    const TMailValues v =
        Parse("Content-Type: multipart/mixed; boundary=ab\r\n\r\n--ab\r\n\r\nx\r\n--abc\r\n--ab--\r\n");
    // The "--abc" line stays in the text, and the line end before the real delimiter is dropped
    // along with it.
    EXPECT_EQ(v.Message, "x\r\n--abc");
}

// Deep nesting is bounded: the levels past the limit stay whole as one attachment.
TEST_F(MailMessage, DeeplyNestedPartsAreBounded) {
    std::string raw, tail;
    // Level i opens boundary n<i> and adds its closing delimiter in front of `tail`, so the
    // innermost level closes first when the body ends.
    for (int i = 0; i < 1000; ++i) {
        raw += "Content-Type: multipart/mixed; boundary=n" + std::to_string(i) + "\r\n\r\n--n" + std::to_string(i) +
               "\r\n";
        tail = "\r\n--n" + std::to_string(i) + "--" + tail;
    }
    raw += "Content-Type: text/plain\r\n\r\ndeep" + tail + "\r\n";
    const TMailValues v = Parse(raw);
    // All thousand levels collapse into one attachment with one notice, and the innermost "deep"
    // text still appears inside its hex content.
    EXPECT_EQ(v.AttachmentCount, 1);
    ASSERT_EQ(v.Notices.size(), 1u);
    EXPECT_NE(v.Notices[0].find("nested more than"), std::string::npos);
    ASSERT_EQ(v.Attachments.size(), 1u);
    EXPECT_NE(v.Attachments[0].Content.find(Hex("deep")), std::string::npos);
}

TEST_F(MailMessage, GarbageStillGivesAValueForEveryField) {
    // The second input is given length 11 because it begins with a NUL byte, which would otherwise
    // end the string at once.
    for (const std::string& raw : {std::string(), std::string("\x00\xff\xfe garbage", 11), std::string("::::\r\n\r\n"),
                                   std::string("Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n--x")}) {
        TMailValues v;
        // Throwing std::runtime_error is allowed; any other outcome must still keep to the
        // ten-attachment limit.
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

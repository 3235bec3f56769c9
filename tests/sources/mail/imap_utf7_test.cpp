// IMAP modified UTF-7 both ways.
#include "sources/mail/imap_utf7.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Each pair is checked both ways: encoding the UTF-8 name must give the IMAP form, and decoding
// that form must succeed and give the name back.
TEST(ImapUtf7, NamesRoundTrip) {
    const struct {
        std::string Utf8, Utf7;
    } cases[] = {
        {"INBOX", "INBOX"},
        {"Entw\u00fcrfe", "Entw&APw-rfe"},
        {"R&D", "R&-D"},
        {"~peter/mail/\u53f0\u5317/\u65e5\u672c\u8a9e", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"\U0001F600 smile", "&2D3eAA- smile"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeImapUtf7(c.Utf8), c.Utf7) << c.Utf8;
        std::string decoded;
        EXPECT_TRUE(DecodeImapUtf7(c.Utf7, decoded)) << c.Utf7;
        EXPECT_EQ(decoded, c.Utf8);
    }
}

TEST(ImapUtf7, MalformedNamesAreRefused) {
    // A refused decode must also leave its output untouched; the NUL case takes an explicit length
    // of 5 so its trailing zero byte stays in the string.
    const std::string cases[] = {"&APw",      "&AP!-",       "&AEE-",  "&2D3-",
                                 "&3gA-",     "caf\xc3\xa9", "&APw,-", std::string("R&-(\0", 5),
                                 "tab\there", "&APw-&APw-"};
    for (const std::string& bad : cases) {
        std::string decoded = "kept";
        EXPECT_FALSE(DecodeImapUtf7(bad, decoded)) << bad;
        EXPECT_EQ(decoded, "kept");
    }
}

}  // namespace
}  // namespace quillon

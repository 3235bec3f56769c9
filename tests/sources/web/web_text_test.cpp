// Encoding of values sent to the services and the texts of JSON values and errors.
#include "sources/web/web_text.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// UrlEncode writes a space as %20, not +, keeps ~, and escapes a non-ASCII letter as one %XX per
// byte; UrlDecode turns + into a space and leaves the cut-off escape %2 as it is.
TEST(WebText, EncodesEveryReservedByteAndDecodesPairsAfterSplitting) {
    EXPECT_EQ(UrlEncode("a b&c=d+e%f/\u00e9~"), "a%20b%26c%3Dd%2Be%25f%2F%C3%A9~");
    EXPECT_EQ(UrlDecode("a%26b+c%2"), "a&b c%2");
    // Names are encoded like values, and the pairs are joined with = and & in the order given.
    EXPECT_EQ(FormBody({{"user name", "x&y"}, {"p", "="}}), "user%20name=x%26y&p=%3D");
}

TEST(WebText, JsonValuesGiveTheirText) {
    struct TCase {
        const char* json;
        const char* text;
        bool null;
    };
    const TCase cases[] = {
        {R"("a \"q\" \\ \n \u00e9")", "a \"q\" \\ \n \u00e9", false},
        {"12", "12", false},
        {"-7", "-7", false},
        {"18446744073709551615", "18446744073709551615", false},
        {"1.5", "1.5", false},
        {"0.1", "0.1", false},
        {"true", "true", false},
        {"null", "null", true},
        {R"({"b":1,"a":[true,null]})", R"({"b":1,"a":[true,null]})", false},
    };
    // text and null start opposite to the expected result, so each case proves AssignJsonText sets
    // both outputs.
    for (const TCase& c : cases) {
        std::string text = "old";
        bool null = !c.null;
        // A JSON null still yields the text "null", with the null flag set.
        AssignJsonText(TJson::parse(c.json), text, null);
        EXPECT_EQ(text, c.text) << c.json;
        EXPECT_EQ(null, c.null) << c.json;
    }
}

TEST(WebText, ServiceErrorsAreShortAndReadable) {
    EXPECT_EQ(ServiceErrorText(R"({"error":"invalid_grant","error_description":"authentication failure"})"),
              "invalid_grant: authentication failure");
    EXPECT_EQ(ServiceErrorText(R"([{"message":"Bad id","errorCode":"INVALID"}])"), "INVALID: Bad id");
    EXPECT_EQ(ServiceErrorText(R"({"errors":[{"code":"A","message":"x"},{"code":"B","message":"y"}]})"), "A: x; B: y");
    EXPECT_EQ(ServiceErrorText("Error=BadAuthentication\n"), "Error=BadAuthentication");
    EXPECT_EQ(ServiceErrorText("<html>Not found</html>"), "");
    // A 1000-byte body that is neither JSON nor a known form is shortened to 303 characters.
    EXPECT_EQ(ServiceErrorText(std::string(1000, 'x')).size(), 303u);
    // A byte that is not valid UTF-8 inside a JSON string makes the answer fail to parse with
    // TNetError.
    EXPECT_THROW(ParseJsonAnswer("S", "the answer", "{\"a\":\"\xff\"}"), TNetError);
    EXPECT_TRUE(IsWholeNumber("1001"));
    EXPECT_FALSE(IsWholeNumber("10a1"));
    EXPECT_FALSE(IsWholeNumber(""));
}

}  // namespace
}  // namespace quillon

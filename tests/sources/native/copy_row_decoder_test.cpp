// Rows of COPY ... (FORMAT csv) output: values, NULLs, quoting, and every malformed row.
#include "sources/native/copy_row_decoder.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// "~" stands for NULL in the expected fields.
std::vector<std::string> Fields(const TCopyRowDecoder& d) {
    std::vector<std::string> fields;
    // Fields walks the decoder's FieldCount entries and writes "~" for each NULL one, so an
    // unquoted empty field (NULL) and a quoted "" (empty text) stay apart in the expected vectors.
    for (std::size_t i = 0; i < d.FieldCount(); ++i)
        fields.push_back(d.Field(i).Null ? "~" : std::string(d.Field(i).Text));
    return fields;
}

// An unquoted empty field decodes as NULL and a quoted "" as empty text. Inside quotes, a doubled
// quote gives one quote and a line break stays part of the value. Multibyte UTF-8 and backslash
// text pass through as written, and the third row shows that the closing newline is optional.
TEST(CopyRowDecoder, SplitsValuesNullsAndQuotedText) {
    const struct {
        std::string Row;
        std::vector<std::string> Expected;
    } cases[] = {
        {"1,abc,2.5\n", {"1", "abc", "2.5"}},
        {"1,,\n", {"1", "~", "~"}},
        {",\"\",x", {"~", "", "x"}},
        {"\"a,b\",\"say \"\"hi\"\"\",\"\"\"\"\n", {"a,b", "say \"hi\"", "\""}},
        {"\"line\nbreak\",\"\n\",z\n", {"line\nbreak", "\n", "z"}},
        {"\xc3\xa9,\"\xe6\x9d\xb1\",\\x00ff\n", {"\xc3\xa9", "\xe6\x9d\xb1", "\\x00ff"}},
    };
    TCopyRowDecoder d;
    // One decoder set to three fields decodes every case in turn, so each Decode must replace all
    // fields of the row before it.
    d.setFieldCount(3);
    for (const auto& c : cases) {
        ASSERT_TRUE(d.Decode(c.Row)) << c.Row << ": " << d.Error();
        EXPECT_EQ(Fields(d), c.Expected) << c.Row;
    }
}

// A value unquoted in one row keeps no text of the row before (the buffers are reused).
TEST(CopyRowDecoder, BuffersAreReusedWithoutLeftovers) {
    TCopyRowDecoder d;
    d.setFieldCount(1);
    ASSERT_TRUE(d.Decode("\"a long \"\"quoted\"\" value\"\n"));
    EXPECT_EQ(d.Field(0).Text, "a long \"quoted\" value");
    // This value is far shorter than the first one, so any bytes left over from the longer
    // unquoted buffer would show up here.
    ASSERT_TRUE(d.Decode("\"x\"\"\"\n"));
    EXPECT_EQ(d.Field(0).Text, "x\"");
}

// ErrorField is zero-based. "1,2" has two fields, so the first missing one is 2. The empty row
// counts as one NULL field, so its missing field is 1. With "1,2,3,4" the error names field 2, the
// last expected one.
TEST(CopyRowDecoder, MalformedRowsNameTheField) {
    const struct {
        std::string Row;
        std::size_t Field;
        const char* Error;
    } cases[] = {
        {"1,2\n", 2, "fewer fields"},      {"1,2,3,4\n", 2, "more fields"},
        {"1,\"open,3\n", 1, "not closed"}, {"1,\"a\"b,3\n", 1, "followed by more text"},
        {"1,a\"b,3\n", 1, "not quoted"},   {"", 1, "fewer fields"},
    };
    TCopyRowDecoder d;
    d.setFieldCount(3);
    for (const auto& c : cases) {
        EXPECT_FALSE(d.Decode(c.Row)) << c.Row;
        EXPECT_EQ(d.ErrorField(), c.Field) << c.Row;
        // Only a substring of Error() is matched, so the message may carry more text around it.
        EXPECT_NE(d.Error().find(c.Error), std::string::npos) << c.Row << ": " << d.Error();
    }
}

}  // namespace
}  // namespace quillon

// Elapsed-time text of the progress line and masking of secrets in messages.
#include "app/export_run.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(FormatElapsed, ShowsTotalHours) {
    using std::chrono::seconds;
    EXPECT_EQ(FormatElapsed(seconds(0)), "00:00:00");
    EXPECT_EQ(FormatElapsed(seconds(59)), "00:00:59");
    EXPECT_EQ(FormatElapsed(seconds(3 * 3600 + 25 * 60 + 7)), "03:25:07");
    EXPECT_EQ(FormatElapsed(seconds(25 * 3600 + 1)), "25:00:01");
    EXPECT_EQ(FormatElapsed(seconds(100 * 3600 + 61)), "100:01:01");
    EXPECT_EQ(FormatElapsed(std::chrono::milliseconds(1999)), "00:00:01");
}

TEST(TSecretMask, HidesPasswordsAndConnectionStringSecrets) {
    TReaderConnection c;
    c.Password = "s3cret";
    c.Server = "DRIVER={PostgreSQL Unicode};SERVER=db;PWD={a;b}}c};Uid=u;password=other";
    const TSecretMask mask(c);
    EXPECT_EQ(mask.Apply("login s3cret failed; s3cret"), "login ******** failed; ********");
    EXPECT_EQ(mask.Apply("bad a;b}c and other"), "bad ******** and ********");
    EXPECT_EQ(mask.Apply("PWD={a;b}}c};"), "PWD=********;");
    EXPECT_EQ(mask.Apply("nothing here"), "nothing here");
    EXPECT_EQ(TSecretMask(TReaderConnection{}).Apply("text"), "text");
}

}  // namespace
}  // namespace quillon

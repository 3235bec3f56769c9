// Masking of secrets in messages.
#include "app/export_run.h"

#include <gtest/gtest.h>

#include "app/per_table_export.h"

namespace quillon {
namespace {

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
    // PASSWORD added to a connection string: braced, with "}" doubled.
    TReaderConnection added;
    added.Password = "p}w d";
    EXPECT_EQ(TSecretMask(added).Apply("PWD={p}}w d}; p}w d"), "PWD={********}; ********");

    TReaderConnection service;
    service.Client_Secret = "cs-123";
    service.Security_Token = "tok-456";
    EXPECT_EQ(TSecretMask(service).Apply("cs-123 / tok-456"), "******** / ********");
}

// A secret of a few letters is masked where it stands as a value, and nowhere else:
// replacing every "a" of a message would show what the secret is.
TEST(TSecretMask, AShortSecretIsMaskedOnlyAsAValue) {
    TReaderConnection c;
    c.Client_Secret = "a";
    c.Password = "ok";
    const TSecretMask mask(c);
    const struct {
        const char* Text;
        const char* Masked;
    } cases[] = {
        {"client_secret=a&grant_type=password", "client_secret=********&grant_type=password"},
        {"{\"client_secret\": \"a\"}", "{\"client_secret\": \"********\"}"},
        {"Uid=u;PWD=ok;", "Uid=u;PWD=********;"},
        {"PWD={ok}", "PWD={********}"},
        {"invalid_client: a bad request", "invalid_client: a bad request"},
        {"a database named alpha is ok", "a database named alpha is ok"},
        {"key=alpha;token=oka", "key=alpha;token=oka"},
    };
    for (const auto& t : cases) EXPECT_EQ(mask.Apply(t.Text), t.Masked) << t.Text;
}

// A table's name never takes a file out of FILE's folder.
TEST(TableFileName, KeepsTheNameInsideTheFolder) {
    EXPECT_EQ(TableFileName("public.orders"), "public.orders");
    EXPECT_EQ(TableFileName("../etc/passwd"), ".._etc_passwd");
    EXPECT_EQ(TableFileName(".."), "__");
    EXPECT_EQ(TableFileName("a\\b\tc"), "a_b_c");
    EXPECT_EQ(TableFileName("\xE6\x9D\xB1\xE4\xBA\xAC"), "\xE6\x9D\xB1\xE4\xBA\xAC");
}

}  // namespace
}  // namespace quillon

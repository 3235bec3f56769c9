// Masking of secrets in messages.
#include "app/export_run.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillon

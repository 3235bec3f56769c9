// Computer and user name, and the reserved-word list with its file look-up.
#include "util/startup_values.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/util/env_guard.h"
#include "tests/util/test_files.h"

namespace quillon {
namespace {

using test::TEnvGuard;
using test::TTempDir;
using test::WriteBytes;

TEST(StartupValues, ComputerAndUserName) {
    char host[256] = {};
    // One byte is held back so the buffer stays NUL-terminated even if the host name is cut short.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // An empty host name becomes "Unknown", and so does a user id with no passwd entry.
    EXPECT_EQ(LocalComputerName(), host[0] != '\0' ? std::string(host) : "Unknown");
    const passwd* user = ::getpwuid(::geteuid());
    EXPECT_EQ(LocalUserName(), user != nullptr ? std::string(user->pw_name) : "Unknown");
    // Taken once: the same object every time.
    EXPECT_EQ(&LocalComputerName(), &LocalComputerName());
}

TEST(TReservedWords, FileIsReadWordPerLine) {
    TTempDir dir;
    // The file mixes CRLF and LF line ends, blanks around a word and an empty line.
    WriteBytes(dir.File("words.txt"), "SELECT\r\n  from \n\nOrder\nEND-EXEC\n");
    const TReservedWords words = TReservedWords::FromFile(dir.File("words.txt"));
    // Each line is trimmed, empty lines are dropped, and Words keeps the original case.
    EXPECT_EQ(words.Words(), (StringArray{"SELECT", "from", "Order", "END-EXEC"}));
    // Contains ignores case but needs the whole word: prefixes, longer words, a leading blank and
    // the empty string do not match.
    const std::pair<std::string, bool> cases[] = {
        {"select", true},   {"SELECT", true},   {"SeLeCt", true}, {"FROM", true},     {"order", true},
        {"end-exec", true}, {"selects", false}, {"", false},      {" select", false}, {"sel", false},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(words.Contains(word), expected) << word;

    // A missing file gives an empty list instead of an error.
    EXPECT_TRUE(TReservedWords::FromFile(dir.File("missing.txt")).Words().empty());
    EXPECT_FALSE(TReservedWords::FromFile(dir.File("missing.txt")).Contains("select"));
}

// The process-wide list, loaded from the list the project ships.
TEST(IsSqlReservedWord, ShippedList) {
    // QUILLON_SOURCE_DIR is a string literal joined at compile time with "/data", so the data-file
    // search finds the shipped list.
    TEnvGuard data("QUILLON_DATA_DIR", QUILLON_SOURCE_DIR "/data");
    const std::pair<std::string, bool> cases[] = {
        {"select", true},  {"SELECT", true},       {"Table", true},      {"user", true},
        {"limit", true},   {"zerofill", true},     {"rowguidcol", true}, {"analyse", true},
        {"orders", false}, {"customer_id", false}, {"", false},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(IsSqlReservedWord(word), expected) << word;
    // The shipped list holds more than 400 words.
    EXPECT_GT(ReservedWords().size(), 400u);
}

}  // namespace
}  // namespace quillon

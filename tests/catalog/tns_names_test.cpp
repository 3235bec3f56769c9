// Reducing an Oracle names file to its aliases.
#include "catalog/tns_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quillon {
namespace {

TEST(CompactTnsNames, Aliases) {
    const std::pair<std::string, std::string> cases[] = {
        {"A = (DESCRIPTION = (ADDRESS = (HOST = h)(PORT = 1521)))\r\nB = (X = 1)\r\n", "A=B="},
        // Comments end at the end of their line, whatever the line end.
        {"# names file\r\nA = (X)\r\n", "A="},
        {"# names file\nA = (X = (Y))\nB.world =\n  (Z)\n# last", "A=B.world="},
        {"A=(X)#tail", "A="},
        {"\tA = (X)", "\tA="},
        {"A = (unclosed", "A=(unclosed"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(CompactTnsNames(text), expected) << text;
}

}  // namespace
}  // namespace quillon

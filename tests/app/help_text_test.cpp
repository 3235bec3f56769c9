// The help is made from the key and kind tables: every setting, its meaning and its
// readers appear, so a new key cannot be left out of it.
#include "app/help_text.h"

#include <gtest/gtest.h>

#include "app/argument_checks.h"
#include "app/built_sources.h"
#include "app/export_options.h"
#include "model/source_kind_ids.h"
#include "reader/source_kinds.h"

namespace quillon {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The help's text with line breaks and indentation folded into single blanks.
std::string Folded(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        for (const char c : line) {
            if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
            text += c;
        }
        if (!text.empty() && text.back() != ' ') text += ' ';
    }
    return text;
}

// The kinds listed after "read by:" at the start of text; empty when text does not start so.
std::vector<std::string> ReadersAfter(const std::string& text) {
    std::vector<std::string> kinds;
    if (text.rfind(" read by: ", 0) != 0) return kinds;
    std::size_t pos = 10;
    while (true) {
        const std::size_t comma = text.find(", ", pos);
        const std::size_t blank = text.rfind("the ODBC kinds", pos) == pos ? pos + 14 : text.find(' ', pos);
        if (comma != std::string::npos && comma <= blank) {
            kinds.push_back(text.substr(pos, comma - pos));
            pos = comma + 2;
            continue;
        }
        kinds.push_back(text.substr(pos, blank - pos));
        return kinds;
    }
}

// The first name of the setting a key fills (its own name unless it is another name).
std::string_view DescribeFirstName(const TArgumentKey& key) {
    for (const TArgumentKey& row : ArgumentKeys())
        if (row.Apply == key.Apply) return row.Name;
    return key.Name;
}

TEST(HelpText, ListsEveryKeyWithItsMeaningDefaultAndReaders) {
    const std::vector<std::string> lines = UsageLines(true);
    const std::string text = Joined(lines);
    const std::string folded = Folded(lines);
    for (const TArgumentKey& key : ArgumentKeys()) {
        if (!ReadByBuiltKind(key)) {
            // Refused keys are listed as such, not described as if they worked.
            EXPECT_EQ(text.find("\n  " + std::string(key.Name) + " "), std::string::npos) << key.Name;
            EXPECT_NE(folded.find("(refused):"), std::string::npos);
            EXPECT_NE(folded.find(" " + std::string(key.Name)), std::string::npos) << key.Name;
            continue;
        }
        std::string entry = " " + std::string(key.Name) + " " + std::string(key.Description);
        if (!key.Default.empty()) entry += " (default: " + std::string(key.Default) + ")";
        const std::size_t at = folded.find(entry);
        ASSERT_NE(at, std::string::npos) << key.Name << " in\n" << text;
        // The kinds that read it (the ODBC ones named as a group), unless every kind does
        // or the row is another name of a key already shown.
        const std::vector<std::string> readers = ReadersAfter(folded.substr(at + entry.size()));
        std::vector<std::string> expected;
        bool allOdbc = true;
        bool everyKind = true;
        for (const TSourceKind& kind : SourceKinds()) {
            if (!IsBuiltKind(kind.Kind)) continue;
            everyKind = everyKind && key.ReadBy(kind.Kind);
            if (kind.NeedsOdbc) allOdbc = allOdbc && key.ReadBy(kind.Kind);
        }
        if (!everyKind && FindArgumentKey(key.Name) == &key && key.Name == DescribeFirstName(key)) {
            if (allOdbc) expected.emplace_back("the ODBC kinds");
            for (const TSourceKind& kind : SourceKinds())
                if (IsBuiltKind(kind.Kind) && key.ReadBy(kind.Kind) && !(allOdbc && kind.NeedsOdbc))
                    expected.emplace_back(kind.Name);
        }
        EXPECT_EQ(readers, expected) << key.Name;
    }
    for (std::string_view kind : BuiltKindNames()) EXPECT_NE(folded.find(" " + std::string(kind)), std::string::npos);
}

TEST(HelpText, DescribesKeysForOtherRenderings) {
    const std::vector<TKeyHelp> keys = DescribeArgumentKeys();
    ASSERT_EQ(keys.size(), ArgumentKeys().size());
    const auto find = [&keys](std::string_view name) {
        for (const TKeyHelp& key : keys)
            if (key.Name == name) return key;
        ADD_FAILURE() << name;
        return TKeyHelp{};
    };
    EXPECT_TRUE(find("FILE").EveryKind);
    EXPECT_EQ(find("Server").SameAs, "DSN");
    EXPECT_EQ(find("Delimiter").Default, ",");
    EXPECT_EQ(find("XMLTableTag").Kinds, std::vector<std::string_view>{"XML"});
    EXPECT_TRUE(find("CrossTable").Kinds.empty());
}

TEST(HelpText, OneKindsHelpHoldsTheSettingsItReads) {
    const std::string text = Joined(KindHelpLines(dsXML));
    EXPECT_NE(text.find("\n  XMLRecordTag "), std::string::npos) << text;
    EXPECT_NE(text.find("\n  FILE "), std::string::npos) << text;
    EXPECT_EQ(text.find("\n  DSN "), std::string::npos) << text;
    // A kind's own setting is in its help like any other.
    const std::string brightPearl = Joined(KindHelpLines(dsBrightPearl));
    EXPECT_NE(brightPearl.find("\n  SearchString "), std::string::npos) << brightPearl;
}

}  // namespace
}  // namespace quillon

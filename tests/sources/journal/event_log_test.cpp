// TEventLog on its own: open and close, new settings while open, and the count against
// the entries read.
#include "sources/journal/event_log.h"

#include <gtest/gtest.h>

#include "tests/sources/journal/journal_test_files.h"
#include "tests/util/test_files.h"

namespace quillon::test {
namespace {

std::vector<TJournalEntry> Entries(const std::string& prefix, int count, std::uint64_t from) {
    std::vector<TJournalEntry> entries;
    for (int i = 1; i <= count; ++i)
        entries.push_back({from + static_cast<std::uint64_t>(i) * 1000,
                           {{"MESSAGE", prefix + std::to_string(i)}, {"SYSLOG_IDENTIFIER", prefix}}});
    return entries;
}

constexpr std::uint64_t kTime = 1700000000000000ULL;

// The messages ReadEvent gives from here on.
std::vector<std::string> ReadAll(TEventLog& log) {
    std::vector<std::string> messages;
    std::string text;
    while (log.ReadEvent()) {
        log.EventMessageText(text);
        messages.push_back(text);
    }
    return messages;
}

std::string Current(TEventLog& log) {
    std::string text;
    log.EventMessageText(text);
    return text;
}

TEST(EventLog, OpenCloseAndNewSettings) {
    TTempDir dir;
    WriteJournal(dir.File("system.journal"), Entries("a", 3, kTime));
    WriteJournal(dir.File("remote.journal"), Entries("b", 2, kTime + 10000));

    TEventLog log;
    EXPECT_EQ(log.Log(), "Application");
    log.setDirectory(dir.Path());
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.EventCount(), 0);
    EXPECT_FALSE(log.ReadEvent());

    log.Open();
    EXPECT_EQ(log.EventCount(), 5);
    ASSERT_TRUE(log.ReadEvent());
    EXPECT_EQ(Current(log), "b2");
    // Open when open and an unchanged setting leave the position alone.
    log.Open();
    log.setLog("Application");
    log.setDirectory(dir.Path());
    ASSERT_TRUE(log.ReadEvent());
    EXPECT_EQ(Current(log), "b1");

    // A new value closes and opens again, from the newest entry of the new selection.
    log.setLog("System");
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(log.EventCount(), 3);
    EXPECT_EQ(ReadAll(log), (std::vector<std::string>{"a3", "a2", "a1"}));
    log.setLog("b");
    EXPECT_EQ(ReadAll(log), (std::vector<std::string>{"b2", "b1"}));

    log.Close();
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.EventCount(), 0);
    // A new value while closed only stores it.
    log.setServer("elsewhere");
    EXPECT_FALSE(log.IsOpen());
}

TEST(EventLog, CountingDuringAReadKeepsThePosition) {
    TTempDir dir;
    WriteJournal(dir.File("system.journal"), Entries("m", 4, kTime));
    TEventLog log;
    log.setDirectory(dir.Path());
    log.Open();
    ASSERT_TRUE(log.ReadEvent());
    ASSERT_TRUE(log.ReadEvent());
    EXPECT_EQ(log.EventCount(), 4);
    EXPECT_EQ(Current(log), "m3");
    EXPECT_EQ(ReadAll(log), (std::vector<std::string>{"m2", "m1"}));
}

// The count is the total the progress shows and the last record is flagged by: entries
// written after it must not be read.
TEST(EventLog, EntriesWrittenAfterTheCountAreNotRead) {
    TTempDir dir;
    const std::string file = dir.File("system.journal");
    WriteJournal(file, Entries("old", 3, kTime));
    TEventLog log;
    log.setDirectory(dir.Path());
    log.Open();
    EXPECT_EQ(log.EventCount(), 3);
    WriteJournal(file, Entries("new", 2, kTime + 100000));
    EXPECT_EQ(ReadAll(log), (std::vector<std::string>{"old3", "old2", "old1"}));
    // Opened again, the new entries are there.
    log.Close();
    log.Open();
    EXPECT_EQ(log.EventCount(), 5);
}

}  // namespace
}  // namespace quillon::test

// The EventLog kind from the command line: KIND=EventLog with Directory, DataBase and
// Server, end to end through the built quillon binary.
#include <gtest/gtest.h>

#include "tests/app/e2e_support.h"
#include "tests/sources/journal/journal_test_files.h"

namespace quillon::e2e {
namespace {

TEST(QuillonEventLog, ExportsTheNewestEntriesOfTheSystemJournal) {
    const TTempDir dir;
    std::vector<test::TJournalEntry> entries;
    // 25 entries one second apart. Even ones have PRIORITY 4, every fifth is on db1, and the
    // newest has a two-line message.
    for (int i = 1; i <= 25; ++i)
        entries.push_back({1700000000123456ULL + static_cast<std::uint64_t>(i) * 1000000,
                           {{"MESSAGE", "event " + std::to_string(i) + (i == 25 ? "\nsecond line" : "")},
                            {"PRIORITY", i % 2 == 0 ? "4" : "6"},
                            {"SYSLOG_IDENTIFIER", "app"},
                            {"_HOSTNAME", i % 5 == 0 ? "db1" : "web1"},
                            {"SYSLOG_FACILITY", "3"}}});
    test::WriteJournal((dir / "system.journal").string(), entries);
    // A journal from another machine, which DataBase=System must leave out.
    test::WriteJournal((dir / "remote-web2.journal").string(),
                       {{1700000100000000ULL, {{"MESSAGE", "not in the system journal"}}}});

    const auto file = dir / "events.csv";
    const std::string folder = "Directory=" + dir.Path().string() + ";";
    TProcessResult r =
        RunQuillon("KIND=EventLog;" + folder + "DataBase=System;NoOfRecordsToRead=20;FIELDS=1;FILE=" + file.string(),
                   {{"TZ", "UTC0"}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto rows = ParseCsv(ReadFile(file));
    // A header plus the 20 newest entries, newest first, so the rows hold entries 25 down to 6.
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"[LogName]", "[ID]", "[Type]", "[DateTime]", "[Source]", "[Computer]",
                                                 "[User]", "[Category]", "[RecNo]", "[Message]"}));
    // Entry 25 is odd, so priority 6 gives Information. It is a multiple of 5, so its host is db1.
    // 1700000025.123456 s is 22:13:45.123 UTC.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"System", "", "Information", "2023-11-14 22:13:45.123", "app", "db1",
                                                 "-", "3", "25", "event 25\nsecond line"}));
    EXPECT_EQ(rows[20][8], "6");

    // Server keeps the entries of one computer.
    r = RunQuillon("KIND=eventlog;" + folder + "Server=db1;FILE=" + file.string(), {{"TZ", "UTC0"}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto db1 = ParseCsv(ReadFile(file));
    ASSERT_EQ(db1.size(), 5u);
    for (const auto& row : db1) EXPECT_EQ(row[5], "db1");

    // A folder that cannot be opened: the message names it and says why; status 1.
    r = RunQuillon("KIND=EventLog;Directory=" + (dir / "missing").string() + ";FILE=" + file.string());
    // A folder that cannot be opened makes the process exit with 1, and the message includes the
    // system's reason.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("Cannot open the journal folder " + (dir / "missing").string()), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("No such file or directory"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace quillon::e2e

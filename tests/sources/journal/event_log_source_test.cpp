// The EventLog source read through ReadData from journal files made by the tests: which
// entries a setting selects, how each field is filled, the limit, cancel, and bad input.
#include <gtest/gtest.h>
#include <pwd.h>
#include <systemd/sd-id128.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "sources/journal/event_log.h"
#include "tests/sources/journal/journal_read_support.h"
#include "tests/util/env_guard.h"
#include "tests/util/test_files.h"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

// 2023-11-14 22:13:20.123456 UTC.
constexpr std::uint64_t kTime = 1700000000123456ULL;

// Positions of the fields in each delivered row, in the order the source gives them.
enum : std::size_t { LogName, ID, Type, DateTime, Source, Computer, User, Category, RecNo, Message };

TJournalEntry Entry(std::uint64_t time, std::vector<std::pair<std::string, std::string>> fields) {
    return TJournalEntry{time, std::move(fields)};
}

// `count` entries a millisecond apart, "message <n>" from 1 (oldest).
std::vector<TJournalEntry> NumberedEntries(int count) {
    std::vector<TJournalEntry> entries;
    for (int i = 1; i <= count; ++i)
        entries.push_back(
            Entry(kTime + static_cast<std::uint64_t>(i) * 1000, {{"MESSAGE", "message " + std::to_string(i)}}));
    return entries;
}

// Record numbers as the text that the RecNo column holds.
std::vector<std::string> Numbers(std::initializer_list<int> numbers) {
    std::vector<std::string> texts;
    for (const int n : numbers) texts.push_back(std::to_string(n));
    return texts;
}

TEST(EventLogSource, EveryFieldOfEveryEntry) {
    // The n/a expected for _UID 3999999999 depends on that ID naming no account on this machine.
    ASSERT_EQ(::getpwuid(3999999999u), nullptr) << "the test needs a user ID that names no account";
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        // [ID] [Type] [Source] [Computer] [User] [Category] [Message]
        std::vector<std::string> expected;
    };
    const std::string multiLine = "first line\nsecond line\n\tindented\n";
    const std::string zeroByte("a\0b", 3);
    // Each case pairs journal fields with seven expected texts. User is "-" without _UID, "User :
    // root" for 0, and n/a for -1 or an unknown ID. Source takes SYSLOG_IDENTIFIER before _COMM.
    // Category reads SYSLOG_FACILITY as a number, so 03 gives 3 and abc gives nothing. A leading
    // space makes PRIORITY " 3" unreadable.
    const Case cases[] = {
        // A bare entry, read after the full one below: every field gets its empty value.
        {{{"MESSAGE", "bare"}}, {"", "", "", "", "-", "", "bare"}},
        {{{"MESSAGE_ID", "8d45620c1a4348dbb17410da57c60c66"},
          {"PRIORITY", "3"},
          {"SYSLOG_IDENTIFIER", "sshd"},
          {"_COMM", "sshd-bin"},
          {"_HOSTNAME", "web1"},
          {"_UID", "0"},
          {"SYSLOG_FACILITY", "4"},
          {"MESSAGE", multiLine}},
         {"8d45620c1a4348dbb17410da57c60c66", "Error", "sshd", "web1", "User : root", "4", multiLine}},
        // PRIORITY: 0-3 Error, 4 Warning, 5-7 Information, anything else empty.
        {{{"PRIORITY", "0"}, {"_COMM", "cron"}}, {"", "Error", "cron", "", "-", "", ""}},
        {{{"PRIORITY", "2"}}, {"", "Error", "", "", "-", "", ""}},
        {{{"PRIORITY", "4"}}, {"", "Warning", "", "", "-", "", ""}},
        {{{"PRIORITY", "5"}}, {"", "Information", "", "", "-", "", ""}},
        {{{"PRIORITY", "7"}}, {"", "Information", "", "", "-", "", ""}},
        {{{"PRIORITY", "8"}}, {"", "", "", "", "-", "", ""}},
        {{{"PRIORITY", "abc"}, {"_UID", "-1"}, {"SYSLOG_FACILITY", "abc"}}, {"", "", "", "", "n/a", "", ""}},
        {{{"PRIORITY", " 3"}, {"_UID", "3999999999"}, {"SYSLOG_FACILITY", "03"}}, {"", "", "", "", "n/a", "3", ""}},
        // Audit entries: the message tells failure from success, PRIORITY does not count.
        {{{"_TRANSPORT", "audit"}, {"MESSAGE", "op=login acct=\"bob\" res=failed"}},
         {"", "Audit Failure", "", "", "-", "", "op=login acct=\"bob\" res=failed"}},
        {{{"_TRANSPORT", "audit"}, {"MESSAGE", "op=PAM:auth success=no"}},
         {"", "Audit Failure", "", "", "-", "", "op=PAM:auth success=no"}},
        {{{"_TRANSPORT", "audit"}, {"PRIORITY", "3"}, {"MESSAGE", "op=login res=success"}},
         {"", "Audit Success", "", "", "-", "", "op=login res=success"}},
        // Bytes that are not UTF-8 come out as hexadecimal; a zero byte does not end a value.
        {{{"MESSAGE", "caf\xe9"}, {"_HOSTNAME", "h\xff"}, {"MESSAGE_ID", "\xc3\x28"}},
         {"c328", "", "", "68ff", "-", "", "636166e9"}},
        {{{"MESSAGE", zeroByte}, {"SYSLOG_IDENTIFIER", "Zoë"}}, {"", "", "Zoë", "", "-", "", zeroByte}},
    };
    TTempDir dir;
    std::vector<TJournalEntry> entries;
    // Case i is written at kTime plus i milliseconds, so its DateTime ends in .123 + i and its
    // RecNo is i + 1.
    for (std::size_t i = 0; i < std::size(cases); ++i) entries.push_back(Entry(kTime + i * 1000, cases[i].fields));
    WriteJournal(dir.File("system.journal"), entries);

    // Local time is UTC while the guard lives, which fixes the expected DateTime texts.
    TEnvGuard tz("TZ", "UTC0");
    // Application selects every entry here, and that name is echoed in the LogName column.
    TJournalRead r(dir.Path(), "Application");
    r.Read();
    EXPECT_EQ(r.names, (std::vector<std::string>{"[LogName]", "[ID]", "[Type]", "[DateTime]", "[Source]", "[Computer]",
                                                 "[User]", "[Category]", "[RecNo]", "[Message]"}));
    ASSERT_EQ(r.rows.size(), std::size(cases)) << r.LogText();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const auto& row = r.rows[std::size(cases) - 1 - i];  // newest first
        const auto& want = cases[i].expected;
        char time[32];
        std::snprintf(time, sizeof time, "2023-11-14 22:13:20.%03zu", 123 + i);
        EXPECT_EQ(row[LogName], "Application");
        EXPECT_EQ(row[ID], want[0]);
        EXPECT_EQ(row[Type], want[1]);
        EXPECT_EQ(row[DateTime], time);
        EXPECT_EQ(row[Source], want[2]);
        EXPECT_EQ(row[Computer], want[3]);
        EXPECT_EQ(row[User], want[4]);
        EXPECT_EQ(row[Category], want[5]);
        EXPECT_EQ(row[RecNo], std::to_string(i + 1));
        EXPECT_EQ(row[Message], want[6]);
    }
    EXPECT_EQ(r.reader.FieldDescs.size(), 10u);
    // Field 9, Message, is described as WIDESTRING.
    EXPECT_EQ(r.reader.FieldDescs[9].DataType, "WIDESTRING");
}

TEST(EventLogSource, DataBaseAndServerSelectTheEntries) {
    TTempDir dir;
    WriteJournal(
        dir.File("system.journal"),
        {
            Entry(kTime + 1000, {{"_SYSTEMD_UNIT", "cron.service"}, {"SYSLOG_IDENTIFIER", "CRON"}, {"_HOSTNAME", "a"}}),
            Entry(kTime + 2000, {{"_SYSTEMD_UNIT", "ssh.service"}, {"SYSLOG_IDENTIFIER", "sshd"}, {"_HOSTNAME", "b"}}),
            Entry(kTime + 3000, {{"SYSLOG_IDENTIFIER", "myapp"}, {"_HOSTNAME", "a"}}),
            Entry(kTime + 4000, {{"_TRANSPORT", "audit"}, {"_HOSTNAME", "b"}, {"MESSAGE", "res=success"}}),
            Entry(kTime + 5000, {{"_SYSTEMD_UNIT", "logrotate.timer"}, {"_HOSTNAME", "a"}}),
        });
    struct Case {
        std::string database, server;
        std::vector<std::string> recNos;
    };
    // RecNo lists are newest first. Empty and Application select everything, and Security selects
    // audit entries. Any other name matches a systemd unit, with or without its suffix, or a
    // SYSLOG_IDENTIFIER. Server further keeps only that _HOSTNAME.
    const Case cases[] = {
        {"", "", Numbers({5, 4, 3, 2, 1})},
        {"Application", "", Numbers({5, 4, 3, 2, 1})},
        {"", "a", Numbers({5, 3, 1})},
        {"Security", "", Numbers({4})},
        {"Security", "a", {}},
        {"cron", "", Numbers({1})},         // the unit cron.service
        {"CRON", "", Numbers({1})},         // the program CRON
        {"ssh.service", "", Numbers({2})},  // a unit name with its suffix
        {"sshd", "b", Numbers({2})},        // the program, on that computer
        {"cron", "b", {}},                  // unit or program, and the computer
        {"myapp", "a", Numbers({3})},
        {"logrotate.timer", "", Numbers({5})},
        {"nothing-here", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("DataBase=" + c.database + " Server=" + c.server);
        TJournalRead r(dir.Path(), c.database);
        r.connection.Server = c.server;
        r.Read();
        EXPECT_EQ(r.Column(RecNo), c.recNos);
        // The Information total is the number of entries selected, not the number in the file.
        EXPECT_TRUE(r.Logged("Information|Data Source has: " + std::to_string(c.recNos.size()) + " Record(s)"))
            << r.LogText();
        // The source is reported as Server:DataBase, so it is just ":" when both are empty.
        EXPECT_TRUE(r.Logged("Information|Source Event Log is: " + c.server + ":" + c.database)) << r.LogText();
        for (const auto& name : r.Column(LogName)) EXPECT_EQ(name, c.database);
        EXPECT_EQ(r.reader.StatusInfo().Source, c.server + ":" + c.database);
        // noData is 1 exactly when nothing was selected.
        EXPECT_EQ(r.noData, c.recNos.empty() ? 1 : 0);
    }
}

TEST(EventLogSource, SystemInAFolderReadsTheSystemFilesAndOtherwiseAllMerged) {
    TTempDir dir;
    // The system journal, one rotated file of it, and a journal collected from elsewhere,
    // their entries interleaved in time.
    WriteJournal(dir.File("system@0001.journal"), {Entry(kTime + 1000, {{"MESSAGE", "s1"}})});
    WriteJournal(dir.File("remote-web1.journal"),
                 {Entry(kTime + 2000, {{"MESSAGE", "r2"}}), Entry(kTime + 4000, {{"MESSAGE", "r4"}})});
    WriteJournal(dir.File("system.journal"),
                 {Entry(kTime + 3000, {{"MESSAGE", "s3"}}), Entry(kTime + 5000, {{"MESSAGE", "s5"}})});
    struct Case {
        std::string database;
        std::vector<std::string> messages;
    };
    // System, in any case, reads only the system files, rotated ones included. An empty DataBase
    // reads every file and merges their entries newest first.
    const Case cases[] = {
        {"System", {"s5", "s3", "s1"}},
        {"system", {"s5", "s3", "s1"}},
        {"", {"s5", "r4", "s3", "r2", "s1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        TJournalRead r(dir.Path(), c.database);
        r.Read();
        EXPECT_EQ(r.Column(Message), c.messages) << r.LogText();
    }
}

TEST(EventLogSource, DateTimeIsLocalTimeWithTheRealMilliseconds) {
    TTempDir dir;
    WriteJournal(dir.File("system.journal"),
                 {Entry(kTime, {{"MESSAGE", "a"}}), Entry(1700000000999999ULL + 60000000, {{"MESSAGE", "b"}})});
    struct Case {
        const char* tz;
        std::vector<std::string> times;
    };
    // In POSIX TZ strings the offset is subtracted from UTC. -5:30 puts local time 5 h 30 min
    // ahead, so 22:13:20 UTC becomes 03:43:20 the next day, and 8 puts it 8 h behind at 14:13:20.
    const Case cases[] = {
        {"UTC0", {"2023-11-14 22:14:20.999", "2023-11-14 22:13:20.123"}},
        {"QST-5:30", {"2023-11-15 03:44:20.999", "2023-11-15 03:43:20.123"}},
        {"XST8", {"2023-11-14 14:14:20.999", "2023-11-14 14:13:20.123"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        TEnvGuard tz("TZ", c.tz);
        TJournalRead r(dir.Path());
        r.Read();
        EXPECT_EQ(r.Column(DateTime), c.times);
    }
}

TEST(EventLogSource, EmptyJournalsDeliverNothingAndRaiseNothing) {
    TTempDir empty;
    TTempDir emptyFile;
    // A journal file with no entries, next to a folder with no file at all. Both must read as zero
    // records with noData set and no warning.
    WriteJournal(emptyFile.File("system.journal"), {});
    for (const std::string& folder : {empty.Path(), emptyFile.Path()}) {
        TJournalRead r(folder);
        r.Read();
        EXPECT_TRUE(r.rows.empty());
        EXPECT_EQ(r.noData, 1);
        EXPECT_TRUE(r.Logged("Information|Data Source has: 0 Record(s)")) << r.LogText();
        EXPECT_TRUE(r.Logged("Information|Read: 0 Records/Lines/Messages (in total)")) << r.LogText();
        EXPECT_FALSE(r.LoggedPart("Warning", "")) << r.LogText();
    }
}

TEST(EventLogSource, LimitReadsTheNewestAndTheLastRecordIsFlagged) {
    TTempDir dir;
    WriteJournal(dir.File("system.journal"), NumberedEntries(10));
    {
        TJournalRead r(dir.Path());
        // Limit 5 of 10: the five newest, 10 down to 6, with the last of them flagged. Max still
        // reports the 10 records in the source.
        r.connection.ReadAllData = false;
        r.connection.NoOfRecordsToRead = 5;
        r.Read();
        EXPECT_EQ(r.Column(RecNo), Numbers({10, 9, 8, 7, 6}));
        EXPECT_EQ(r.lastFlags, (std::vector<int>{0, 0, 0, 0, 1}));
        EXPECT_TRUE(r.Logged("Information|Read first 5 records")) << r.LogText();
        EXPECT_EQ(r.reader.StatusInfo().Max, 10);
    }
    {
        // With no limit all ten are read, exactly one of them is flagged last, and Position ends
        // at 10.
        TJournalRead r(dir.Path());
        r.Read();
        EXPECT_EQ(r.rows.size(), 10u);
        EXPECT_EQ(r.lastFlags.back(), 1);
        EXPECT_EQ(std::count(r.lastFlags.begin(), r.lastFlags.end(), 1), 1);
        EXPECT_FALSE(r.LoggedPart("Information", "Read first")) << r.LogText();
        EXPECT_EQ(r.reader.StatusInfo().Position, 10);
    }
}

TEST(EventLogSource, CancelStopsAfterTheRecord) {
    TTempDir dir;
    WriteJournal(dir.File("system.journal"), NumberedEntries(6));
    TJournalRead r(dir.Path());
    // With cancelAfter at 2 the read ends with the two newest entries, 6 and 5, and the total line
    // counts only those.
    r.cancelAfter = 2;
    r.Read();
    EXPECT_EQ(r.Column(RecNo), Numbers({6, 5}));
    EXPECT_TRUE(r.Logged("Information|Read: 2 Records/Lines/Messages (in total)")) << r.LogText();
}

TEST(EventLogSource, AFolderThatCannotBeOpenedRaisesWithTheFolderAndTheReason) {
    TTempDir dir;
    const std::string missing = dir.File("no-such-folder");
    // The whole-folder read and the System read must fail the same way. Code() gives the system
    // error, ENOENT for a missing folder.
    for (const std::string database : {"", "System"}) {
        TJournalRead r(missing, database);
        try {
            r.Read();
            ADD_FAILURE() << "no exception";
        } catch (const EEventLog& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot open the journal folder " + missing), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
            EXPECT_EQ(e.Code(), ENOENT);
        }
        EXPECT_TRUE(r.rows.empty());
    }
}

TEST(EventLogSource, DamagedFilesAreReportedAndTheOthersRead) {
    TTempDir dir, scratch;
    WriteJournal(dir.File("system.journal"), NumberedEntries(3));
    WriteJournal(scratch.File("other.journal"), {Entry(kTime, {{"MESSAGE", "lost"}})});
    const std::string whole = ReadBytes(scratch.File("other.journal"));
    // Two copies of a valid journal cut to 5000 bytes, one named as a rotated system file, plus a
    // file of random bytes, all beside a good system journal.
    WriteBytes(dir.File("truncated.journal"), whole.substr(0, 5000));
    WriteBytes(dir.File("system@truncated.journal"), whole.substr(0, 5000));
    std::string noise(100000, '\0');
    // A shift-and-xor sequence from a fixed seed, so the noise bytes are the same on every run.
    std::uint64_t state = 88172645463325252ULL;
    for (char& c : noise) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        c = static_cast<char>(state);
    }
    WriteBytes(dir.File("x.journal"), noise);
    // notes.txt is not a .journal file, so it must draw no warning.
    WriteBytes(dir.File("notes.txt"), "not a journal");

    struct Case {
        std::string database;
        std::vector<std::string> warnedFiles;
    };
    // In both cases the three good records are still read.
    const Case cases[] = {
        {"", {"system@truncated.journal", "truncated.journal", "x.journal"}},
        // The system journal is opened by file names, where one bad file would fail them all.
        {"System", {"system@truncated.journal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        TJournalRead r(dir.Path(), c.database);
        r.Read();
        EXPECT_EQ(r.Column(RecNo), Numbers({3, 2, 1}));
        std::size_t warnings = 0;
        // Exactly one warning per damaged file and no other warnings.
        for (const std::string& line : r.log) warnings += line.starts_with("Warning|") ? 1 : 0;
        EXPECT_EQ(warnings, c.warnedFiles.size()) << r.LogText();
        for (const std::string& file : c.warnedFiles)
            EXPECT_TRUE(r.LoggedPart("Warning", "Journal file " + dir.File(file) + " cannot be read and is left out: "))
                << file << "\n"
                << r.LogText();
    }
}

// A real journal whose one zstd-compressed MESSAGE has its data object cut to the first
// bytes of the frame: the file opens, then libsystemd 252 aborts the process on an
// assertion while reading it. Each file is read whole in a child first, so only that file
// is lost, named in a warning; alone, it is an error, not an empty read.
// The bytes of a journal whose one data object claims a size that makes libsystemd abort
// when it reads the entry (fails the test and returns "" when the file is not as expected).
std::string JournalOnWhichLibsystemdAborts() {
    TTempDir scratch;
    std::string text;
    // 2000 repetitive bytes, so that the message is stored compressed; the check below fails the
    // test when it is not.
    for (int i = 0; i < 200; ++i) text += "abcdefghij";
    WriteJournal(scratch.File("big.journal"), {Entry(kTime, {{"MESSAGE", text}})});
    std::string damaged = ReadBytes(scratch.File("big.journal"));
    // Where the compressed payload's frame begins.
    const std::size_t frame = damaged.find(std::string("\x28\xb5\x2f\xfd", 4));
    if (frame == std::string::npos) {
        ADD_FAILURE() << "the long MESSAGE was not stored with zstd";
        return {};
    }
    // The data object's header (type 1, flags 4: zstd) starts 64 bytes before its payload,
    // or 72 in the compact format; its size is the 64-bit number at byte 8.
    std::size_t object = std::string::npos;
    // 72 is tried before 64. A match at 64 overwrites, so if both offsets match, the 64-byte
    // position wins.
    for (const std::size_t before : {72u, 64u})
        if (damaged[frame - before] == 1 && damaged[frame - before + 1] == 4) object = frame - before;
    if (object == std::string::npos) {
        ADD_FAILURE() << "no zstd data object before the frame";
        return {};
    }
    // The new size covers the header and only 12 bytes of the frame, for example 64 + 12 = 76. It
    // is written low byte first.
    std::uint64_t size = frame - object + 12;
    for (int i = 0; i < 8; ++i, size >>= 8) damaged[object + 8 + static_cast<std::size_t>(i)] = static_cast<char>(size);

    return damaged;
}

TEST(EventLogSource, AFileOnWhichLibsystemdAbortsIsLeftOutAndAloneIsAnError) {
    const std::string damaged = JournalOnWhichLibsystemdAborts();
    ASSERT_FALSE(damaged.empty());
    TTempDir dir, alone;
    WriteJournal(dir.File("system.journal"), NumberedEntries(3));
    WriteBytes(dir.File("damaged.journal"), damaged);
    // The same damaged bytes once next to a good journal and once alone in a folder.
    WriteBytes(alone.File("damaged.journal"), damaged);
    TJournalRead r(dir.Path());
    r.Read();
    EXPECT_EQ(r.Column(RecNo), Numbers({3, 2, 1}));
    EXPECT_TRUE(r.LoggedPart("Warning", "Journal file " + dir.File("damaged.journal") +
                                            " is damaged and is left out: libsystemd stopped on SIGABRT"))
        << r.LogText();

    TJournalRead only(alone.Path());
    try {
        only.Read();
        ADD_FAILURE() << "a folder whose only file cannot be read gave no error\n" << only.LogText();
    } catch (const EEventLog& e) {
        // Alone, the read raises with a message naming the folder, the log and how many files were
        // tried.
        EXPECT_EQ(std::string(e.what()), "Cannot read the journal folder " + alone.Path() +
                                             " (log \"Application\"): none of its 1 journal file(s) can be read "
                                             "(each is named above)");
    }
    EXPECT_TRUE(only.rows.empty());
}

// Random bytes over the entries of a journal: libsystemd skips what it cannot read, and may
// skip other entries stepping forwards than backwards. No crash or hang, and the count
// is the number of records delivered, or the read raises with the records delivered kept.
TEST(EventLogSource, EntriesDamagedInsideAFileNeitherCrashNorMiscount) {
    std::vector<TJournalEntry> entries;
    // 1500 entries with messages of varying length and all eight priorities, so the written
    // objects reach far past the file header.
    for (int i = 0; i < 1500; ++i)
        entries.push_back(
            Entry(kTime + static_cast<std::uint64_t>(i) * 1000,
                  {{"MESSAGE", "message " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), 'x')},
                   {"PRIORITY", std::to_string(i % 8)}}));
    TTempDir clean;
    WriteJournal(clean.File("system.journal"), entries);
    const std::string whole = ReadBytes(clean.File("system.journal"));
    // The objects end where the zero fill of the preallocated file starts.
    const std::size_t used = whole.find_last_not_of('\0') + 1;
    std::uint64_t headerSize = 0;  // little-endian at offset 88 of the file header
    for (int i = 7; i >= 0; --i) headerSize = headerSize << 8 | static_cast<unsigned char>(whole.at(88 + i));
    // At least 4096 bytes of objects follow the header, so there is room for the damage to land
    // among the entries.
    ASSERT_GT(used, headerSize + 4096);

    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TTempDir dir;
        std::string damaged = whole;
        // Each seed gives a different starting state, so the twelve runs damage different bytes.
        std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL;
        for (int flip = 0; flip < 300; ++flip) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            // Each of the 300 positions falls in [headerSize, used), so only bytes after the
            // header are overwritten.
            const std::size_t at = headerSize + state % (used - headerSize);
            damaged[at] = static_cast<char>(state >> 32);
        }
        WriteBytes(dir.File("system.journal"), damaged);
        TJournalRead r(dir.Path());
        try {
            r.Read();
            // A read that completes must report a total equal to the rows delivered; a read that
            // raises must name the folder.
            EXPECT_TRUE(r.Logged("Information|Data Source has: " + std::to_string(r.rows.size()) + " Record(s)"))
                << r.LogText();
            if (!r.rows.empty()) {
                EXPECT_EQ(r.lastFlags.back(), 1);
            }
        } catch (const EEventLog& e) {
            EXPECT_NE(std::string(e.what()).find(dir.Path()), std::string::npos) << e.what();
        }
        // Either way, no more rows may arrive than entries were written.
        EXPECT_LE(r.rows.size(), entries.size());
    }
}

TEST(EventLogSource, LongAndBinaryMessagesAreDeliveredWhole) {
    TTempDir dir;
    // 10 MiB of text with a newline every 4096 bytes, then 1 MiB of binary.
    std::string text(10 << 20, 'm');
    for (std::size_t i = 0; i < text.size(); i += 4096) text[i] = '\n';
    std::string binary(1 << 20, '\0');
    // Byte 0 is (0 * 7919) >> 3 = 0 and byte 1 is then set to ff, so the hex starts with 00ff.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) >> 3);
    binary[1] = '\xff';  // never valid UTF-8
    WriteJournal(dir.File("system.journal"), {Entry(kTime, {{"MESSAGE", text}, {"PRIORITY", "abc"}, {"_UID", "-1"}}),
                                              Entry(kTime + 1000, {{"MESSAGE", binary}})});
    TJournalRead r(dir.Path());
    r.Read();
    ASSERT_EQ(r.rows.size(), 2u);
    const std::string& hex = r.rows[0][Message];
    // Two hex digits per byte, so the 1 MiB message arrives as 2 MiB of text.
    ASSERT_EQ(hex.size(), 2 * binary.size());
    EXPECT_EQ(hex.substr(0, 4), "00ff");
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Newest first, so the text entry is row 1. EXPECT_TRUE keeps a failure from printing 10 MiB.
    EXPECT_TRUE(r.rows[1][Message] == text) << "the 10 MiB message differs, length " << r.rows[1][Message].size();
    EXPECT_EQ(r.rows[1][Type], "");
    EXPECT_EQ(r.rows[1][User], "n/a");
}

bool LocalJournalExists() {
    for (const char* root : {"/var/log/journal", "/run/log/journal"}) {
        std::error_code ec;
        // A missing or unreadable root sets ec, which ends the search of that root without an
        // exception.
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".journal") return true;
    }
    return false;
}

TEST(EventLogSource, LocalJournalsWhereTheMachineHasThem) {
    if (!LocalJournalExists()) GTEST_SKIP() << "no journal under /var/log/journal or /run/log/journal (no journald)";
    for (const std::string database : {"", "System"}) {
        // An empty folder reads this machine's own journals, whose content is unknown, so only the
        // limit and a filled DateTime are checked.
        TJournalRead r("", database);
        r.connection.ReadAllData = false;
        r.connection.NoOfRecordsToRead = 5;
        r.Read();
        EXPECT_LE(r.rows.size(), 5u);
        for (const auto& row : r.rows) EXPECT_FALSE(row[DateTime].empty());
    }
}

// This machine's own journals (here stand-in root folders) go through the same check as
// a folder: the damaged file is named and left out, the good ones in a root folder and in
// this machine's folder are read, another machine's folder is not.
TEST(EventLogSource, ALocalJournalFileOnWhichLibsystemdAbortsIsLeftOut) {
    const std::string damaged = JournalOnWhichLibsystemdAborts();
    ASSERT_FALSE(damaged.empty());
    sd_id128_t id;
    // The machine ID names this machine's folder under the var root; the folder named with another
    // ID must not be read.
    ASSERT_GE(sd_id128_get_machine(&id), 0) << "no machine ID here";
    char machine[SD_ID128_STRING_MAX];
    sd_id128_to_string(id, machine);
    TTempDir run, var;
    fs::create_directory(var.File(machine));
    fs::create_directory(var.File("0123456789abcdef0123456789abcdef"));
    WriteJournal(run.File("system.journal"), NumberedEntries(2));
    // A file journald put aside as not closed cleanly.
    WriteJournal(var.File("rotated.journal"), {Entry(kTime + 5000, {{"MESSAGE", "message 5"}})});
    fs::rename(var.File("rotated.journal"), var.File(std::string(machine) + "/system@0001.journal~"));
    WriteJournal(var.File("0123456789abcdef0123456789abcdef/system.journal"),
                 {Entry(kTime + 9000, {{"MESSAGE", "another machine"}})});
    WriteBytes(var.File(std::string(machine) + "/system.journal"), damaged);
    // The colon-separated list replaces the standard journal roots with these two folders.
    TEnvGuard roots("QUILLON_JOURNAL_ROOTS", run.Path() + ":" + var.Path());
    for (const std::string database : {"", "System"}) {
        SCOPED_TRACE("log \"" + database + "\"");
        TJournalRead r("", database);
        r.Read();
        // Message 5 from the file with the tilde name, then messages 2 and 1 from the run root.
        // Nothing comes from the other machine's folder, and the damaged system file is named in a
        // warning.
        EXPECT_EQ(r.Column(Message), (std::vector<std::string>{"message 5", "message 2", "message 1"}));
        EXPECT_TRUE(r.LoggedPart("Warning", "Journal file " + var.File(std::string(machine) + "/system.journal") +
                                                " is damaged and is left out: libsystemd stopped on SIGABRT"))
            << r.LogText();
    }

    TTempDir alone;
    WriteBytes(alone.File("system.journal"), damaged);
    // A root whose only file is the damaged one must raise rather than read nothing.
    TEnvGuard only("QUILLON_JOURNAL_ROOTS", alone.Path());
    TJournalRead r("");
    EXPECT_THROW(r.Read(), EEventLog);
    EXPECT_TRUE(r.rows.empty());
}

// On a machine without journals (a container), an empty read says why instead of an
// unexplained "0 records".
TEST(EventLogSource, NoLocalJournalIsAWarningNotASilentEmptyRead) {
    if (LocalJournalExists()) GTEST_SKIP() << "this machine has journals";
    TJournalRead r("", "System");
    r.Read();
    EXPECT_TRUE(r.rows.empty());
    // Exactly one warning, and it tells the user to set Directory to a folder.
    EXPECT_EQ(std::count_if(r.log.begin(), r.log.end(),
                            [](const std::string& line) {
                                return line.rfind("Warning|This machine keeps no journal", 0) == 0 &&
                                       line.find("Directory=<folder>") != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(r.log);
}

}  // namespace
}  // namespace quillon::test

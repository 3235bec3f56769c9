// TEventLog: one selection of systemd journal entries, read newest first, one entry at
// a time, with each part of the current entry as the text of an event record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sd_journal;

namespace quillon {

class TUserNames;

// A journal that cannot be opened or read; Code is the system's error number.
class EEventLog : public std::runtime_error {
public:
    EEventLog(const std::string& message, int code) : std::runtime_error(message), FCode(code) {}
    int Code() const { return FCode; }

private:
    int FCode;
};

// Which entries are read:
//   Directory  empty: the local journals; else the journal files of that folder.
//   Log        empty or "Application": every entry; "System": the system journal;
//              "Security": audit entries; any other name: that unit (".service" added
//              when the name has no unit suffix) or program (SYSLOG_IDENTIFIER).
//   Server     when set, only the entries whose _HOSTNAME is this name.
// A new value of any of them closes the journal and opens it again when it was open.
class TEventLog {
public:
    TEventLog();
    ~TEventLog();
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    // Opens the selection; does nothing when open. Throws EEventLog naming the folder or
    // selection and the system's reason. In a folder, each journal file is first read
    // whole on its own, in a child process: libsystemd leaves out a file it cannot open
    // without a word, and aborts the process on some damage inside one (a cut zstd
    // frame), so each such file is left out and reported to onWarning with the reason,
    // and the others are read. A folder none of whose journal files can be read throws.
    void Open();
    // Does nothing when closed.
    void Close();
    bool IsOpen() const { return FJournal != nullptr; }

    const std::string& Log() const { return FLog; }
    void setLog(const std::string& value);
    const std::string& Server() const { return FServer; }
    void setServer(const std::string& value);
    const std::string& Directory() const { return FDirectory; }
    void setDirectory(const std::string& value);
    void setOnWarning(std::function<void(const std::string&)> value) { FOnWarning = std::move(value); }

    // The number of selected entries, counted in one pass on the first call after Open
    // (on a handle of its own, so a read under way keeps its place); 0 while closed.
    // Entries written after the count are not read, so the count matches what ReadEvent
    // gives when it is taken before the first ReadEvent.
    std::int64_t EventCount();
    // Moves to the next older entry (the newest on the first call); false when there is
    // none. Throws EEventLog when the journal cannot be stepped.
    bool ReadEvent();

    // The parts of the current entry. Text goes into `out` in place; a part the entry
    // lacks gives its empty value. Throws EEventLog when a field cannot be read.
    void EventIDString(std::string& out);
    std::string_view EventTypeString();
    // Microseconds since 1970-01-01 00:00:00 UTC.
    std::uint64_t EventTime();
    void EventSource(std::string& out);
    void EventComputer(std::string& out);
    void EventUser(std::string& out);
    void EventCategory(std::string& out);
    std::uint64_t EventRecordNumber();
    void EventMessageText(std::string& out);

    // "the journal folder /x" or "the local journals", with the log and server, for messages.
    std::string Describe() const;

private:
    // The value of one field of the current entry, valid until the next call.
    std::optional<std::string_view> Field(const char* name);
    // A new handle on the selection; checkFiles: report the unreadable files it would take.
    sd_journal* OpenSelection(bool checkFiles);
    void CheckFiles(bool systemOnly);
    // One journal file read whole in a child process: started, then its outcome,
    // which is why the file cannot be read, or empty when it reads to its end.
    struct TProbe {
        pid_t Child = -1;
        int Channel = -1;
    };
    TProbe StartProbe(const std::string& file) const;
    static std::string FinishProbe(const TProbe& probe);
    void AddMatches(sd_journal* journal);
    [[noreturn]] void Fail(const char* what, int error) const;
    void Changed(std::string& setting, const std::string& value);

    sd_journal* FJournal = nullptr;
    std::string FLog;
    std::string FServer;
    std::string FDirectory;
    std::function<void(const std::string&)> FOnWarning;
    std::int64_t FCount = -1;  // -1: not counted since Open
    std::string FNewest;       // cursor of the newest entry counted
    std::uint64_t FNewestTime = 0;
    // The files of the folder, or local ones, that read whole (of the system journal only,
    // for "System").
    std::vector<std::string> FFiles;
    // The folder (or this machine) has no journal file of the selection at all.
    bool FNoFiles = false;
    bool FReading = false;  // ReadEvent has positioned on an entry
    std::unique_ptr<TUserNames> FUsers;
};

}  // namespace quillon

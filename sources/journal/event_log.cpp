// TEventLog over libsystemd's sd-journal: which entries a setting selects, the count,
// stepping from the newest entry back, and each part of the current entry as text.
#include "sources/journal/event_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "sources/journal/journal_text_internal.h"
#include "util/ascii_text.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) {
    return std::generic_category().message(error);
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Files read whole in children at the same time.
constexpr std::size_t kParallelProbes = 4;

bool IsJournalFileName(std::string_view name) {
    return EndsWith(name, ".journal") || EndsWith(name, ".journal~");
}

// Folders named by a machine ID (32 hexadecimal digits) hold that machine's journals,
// as under /var/log/journal; a folder read takes their files too.
bool IsMachineFolderName(std::string_view name) {
    return name.size() == 32 && std::all_of(name.begin(), name.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The journal files of a folder, sorted; throws (with the system's reason) when the
// folder cannot be listed.
std::vector<std::string> JournalFilesOf(const std::string& folder, const std::function<void(int)>& fail) {
    std::vector<std::string> files;
    std::error_code ec;
    std::vector<fs::path> folders{fs::path(folder)};
    for (std::size_t i = 0; i < folders.size(); ++i) {
        fs::directory_iterator it(folders[i], ec);
        if (ec) {
            if (i == 0) fail(ec.value());
            continue;  // a machine folder that cannot be listed gives no files to check
        }
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code typeError;
            if (i == 0 && IsMachineFolderName(name) && it->is_directory(typeError))
                folders.push_back(it->path());
            else if (IsJournalFileName(name) && it->is_regular_file(typeError))
                files.push_back(it->path().string());
        }
        if (ec && i == 0) fail(ec.value());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The folders this machine keeps its journals in, where sd_journal_open looks. Test hook:
// QUILLON_JOURNAL_ROOTS (folders separated by ':') stands in for them, so a test can give
// the local read journal files of its own without touching the real ones.
std::vector<std::string> LocalJournalRoots() {
    const char* roots = std::getenv("QUILLON_JOURNAL_ROOTS");
    if (roots == nullptr) return {"/run/log/journal", "/var/log/journal"};
    std::vector<std::string> folders;
    for (std::string_view rest = roots; !rest.empty();) {
        const std::size_t colon = std::min(rest.find(':'), rest.size());
        if (colon > 0) folders.emplace_back(rest.substr(0, colon));
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return folders;
}

// The journal files a local read takes, sorted: those in each root folder and in its
// folder named by this machine's ID (other machines' folders are not local), of those
// this user may read (sd_journal_open passes over the others without a word).
std::vector<std::string> LocalJournalFiles() {
    std::string machine;
    if (sd_id128_t id; sd_id128_get_machine(&id) >= 0) {
        char text[SD_ID128_STRING_MAX];
        machine = sd_id128_to_string(id, text);
    }
    std::vector<std::string> files;
    std::vector<fs::path> folders;
    for (const std::string& root : LocalJournalRoots()) folders.emplace_back(root);
    const std::size_t roots = folders.size();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        std::error_code ec;
        fs::directory_iterator it(folders[i], ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code typeError;
            if (i < roots && !machine.empty() && name == machine && it->is_directory(typeError))
                folders.push_back(it->path());
            else if (IsJournalFileName(name) && it->is_regular_file(typeError) &&
                     ::access(it->path().c_str(), R_OK) == 0)
                files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The system journal's files: "system.journal" and the rotated "system@....journal".
bool IsSystemJournalFile(const std::string& path) {
    return fs::path(path).filename().string().starts_with("system");
}

// A unit name as journald records it in _SYSTEMD_UNIT: "cron" stands for "cron.service".
std::string UnitName(const std::string& name) {
    static constexpr std::array<std::string_view, 11> suffixes{".service",   ".socket", ".device", ".mount",
                                                               ".automount", ".swap",   ".target", ".path",
                                                               ".timer",     ".slice",  ".scope"};
    for (const std::string_view suffix : suffixes)
        if (EndsWith(name, suffix) && name.size() > suffix.size()) return name;
    return name + ".service";
}

}  // namespace

TEventLog::TEventLog() : FLog("Application"), FUsers(std::make_unique<TUserNames>()) {}

TEventLog::~TEventLog() {
    Close();
}

void TEventLog::Changed(std::string& setting, const std::string& value) {
    if (setting == value) return;
    const bool wasOpen = IsOpen();
    Close();
    setting = value;
    if (wasOpen) Open();
}

void TEventLog::setLog(const std::string& value) {
    Changed(FLog, value);
}
void TEventLog::setServer(const std::string& value) {
    Changed(FServer, value);
}
void TEventLog::setDirectory(const std::string& value) {
    Changed(FDirectory, value);
}

std::string TEventLog::Describe() const {
    std::string text = FDirectory.empty() ? "the local journals" : "the journal folder " + FDirectory;
    text += FLog.empty() ? " (every entry" : " (log \"" + FLog + "\"";
    if (!FServer.empty()) text += ", computer \"" + FServer + "\"";
    text += ")";
    return text;
}

void TEventLog::Fail(const char* what, int error) const {
    throw EEventLog(std::string("Cannot ") + what + " " + Describe() + ": " + Reason(error), error);
}

namespace {

struct TJournalCloser {
    void operator()(sd_journal* journal) const { sd_journal_close(journal); }
};
using TJournalHandle = std::unique_ptr<sd_journal, TJournalCloser>;

}  // namespace

void TEventLog::Open() {
    if (FJournal != nullptr) return;
    FJournal = OpenSelection(true);
    FCount = -1;
    FNewest.clear();
    FReading = false;
}

sd_journal* TEventLog::OpenSelection(bool checkFiles) {
    const bool systemOnly = EqualsIgnoringCase(FLog, "System");
    sd_journal* opened = nullptr;
    int r = 0;
    if (checkFiles) CheckFiles(systemOnly);
    if (FNoFiles && FDirectory.empty()) {
        // No local journal file to check: libsystemd finds what there is (or nothing).
        r = sd_journal_open(&opened, SD_JOURNAL_LOCAL_ONLY | (systemOnly ? SD_JOURNAL_SYSTEM : 0));
    } else if (FNoFiles && !systemOnly) {
        r = sd_journal_open_directory(&opened, FDirectory.c_str(), 0);
    } else {
        // The files that read whole, by name (a folder has no flag for the system journal either).
        std::vector<const char*> paths;
        for (const std::string& file : FFiles) paths.push_back(file.c_str());
        paths.push_back(nullptr);
        r = sd_journal_open_files(&opened, paths.data(), 0);
    }
    if (r < 0) Fail("open", -r);
    TJournalHandle journal(opened);
    // 0: no limit, so a long MESSAGE is never cut at libsystemd's default 64 KiB.
    r = sd_journal_set_data_threshold(journal.get(), 0);
    if (r < 0) Fail("open", -r);
    AddMatches(journal.get());
    return journal.release();
}

// libsystemd leaves out a file it cannot open without a word, and aborts the process on
// some damage it finds only while reading: each file the read takes (of the folder, or
// this machine's own) is opened alone, then read whole in a child process, so a damaged
// one is reported and left out.
void TEventLog::CheckFiles(bool systemOnly) {
    FFiles.clear();
    const std::vector<std::string> files = FDirectory.empty()
                                               ? LocalJournalFiles()
                                               : JournalFilesOf(FDirectory, [this](int error) { Fail("open", error); });
    std::size_t selected = 0;
    std::vector<std::string> opened;
    for (const std::string& file : files) {
        if (systemOnly && !IsSystemJournalFile(file)) continue;
        ++selected;
        const char* paths[] = {file.c_str(), nullptr};
        sd_journal* one = nullptr;
        const int r = sd_journal_open_files(&one, paths, 0);
        if (r < 0) {
            if (FOnWarning) FOnWarning("Journal file " + file + " cannot be read and is left out: " + Reason(-r));
            continue;
        }
        sd_journal_close(one);
        opened.push_back(file);
    }
    // A few files at a time, each in a child of its own.
    for (std::size_t first = 0; first < opened.size(); first += kParallelProbes) {
        const std::size_t end = std::min(opened.size(), first + kParallelProbes);
        std::vector<TProbe> probes;
        for (std::size_t i = first; i < end; ++i) probes.push_back(StartProbe(opened[i]));
        for (std::size_t i = first; i < end; ++i) {
            if (const std::string problem = FinishProbe(probes[i - first]); !problem.empty()) {
                if (FOnWarning) FOnWarning("Journal file " + opened[i] + " is damaged and is left out: " + problem);
                continue;
            }
            FFiles.push_back(opened[i]);
        }
    }
    FNoFiles = selected == 0;
    if (selected > 0 && FFiles.empty())
        throw EEventLog("Cannot read " + Describe() + ": none of its " + std::to_string(selected) +
                            " journal file(s) can be read (each is named above)",
                        EBADMSG);
}

TEventLog::TProbe TEventLog::StartProbe(const std::string& file) const {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return {};  // no check possible: the file is read as it is
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {};
    }
    if (child == 0) {
        // The selection of this one file, counted and read as the export reads it; only
        // the outcome goes back (with what libsystemd writes to standard error before it
        // aborts), and the child ends without running any exit code.
        ::close(channel[0]);
        ::dup2(channel[1], STDERR_FILENO);
        std::string problem;
        try {
            TEventLog probe;
            probe.FLog = FLog;
            probe.FServer = FServer;
            probe.FDirectory = FDirectory;
            probe.FFiles = {file};
            probe.FJournal = probe.OpenSelection(false);
            probe.EventCount();
            std::string text;
            while (probe.ReadEvent()) {
                probe.EventIDString(text);
                probe.EventTypeString();
                probe.EventTime();
                probe.EventSource(text);
                probe.EventComputer(text);
                probe.EventUser(text);
                probe.EventCategory(text);
                probe.EventRecordNumber();
                probe.EventMessageText(text);
            }
        } catch (const std::exception& e) {
            problem = e.what();
            if (problem.empty()) problem = "it cannot be read";
        }
        for (std::size_t done = 0; done < problem.size();) {
            const ssize_t n = ::write(channel[1], problem.data() + done, problem.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(problem.empty() ? 0 : 1);
    }
    ::close(channel[1]);
    return TProbe{child, channel[0]};
}

std::string TEventLog::FinishProbe(const TProbe& probe) {
    if (probe.Child < 0) return {};
    std::string problem;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(probe.Channel, buffer, sizeof buffer);
        if (n > 0) {
            problem.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(probe.Channel);
    int status = 0;
    while (::waitpid(probe.Child, &status, 0) < 0 && errno == EINTR) {
    }
    for (char& c : problem)
        if (c == '\n' || c == '\r') c = ' ';
    while (!problem.empty() && problem.back() == ' ') problem.pop_back();
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        std::string text =
            std::string("libsystemd stopped on SIG") + (name != nullptr ? name : "?") + " while reading it";
        return problem.empty() ? text : text + " (" + problem + ")";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    return problem.empty() ? std::string("it cannot be read") : problem;
}

void TEventLog::AddMatches(sd_journal* journal) {
    auto add = [&](const std::string& match) {
        const int r = sd_journal_add_match(journal, match.data(), match.size());
        if (r < 0) Fail("select the entries of", -r);
    };
    auto addHost = [&] {
        if (!FServer.empty()) add("_HOSTNAME=" + FServer);
    };
    if (FLog.empty() || EqualsIgnoringCase(FLog, "Application") || EqualsIgnoringCase(FLog, "System")) {
        addHost();
    } else if (EqualsIgnoringCase(FLog, "Security")) {
        add("_TRANSPORT=audit");
        addHost();
    } else {
        // (unit or program) and host, written as (unit and host) or (program and host).
        add("_SYSTEMD_UNIT=" + UnitName(FLog));
        addHost();
        const int r = sd_journal_add_disjunction(journal);
        if (r < 0) Fail("select the entries of", -r);
        add("SYSLOG_IDENTIFIER=" + FLog);
        addHost();
    }
}

void TEventLog::Close() {
    if (FJournal == nullptr) return;
    sd_journal_close(FJournal);
    FJournal = nullptr;
    FCount = -1;
    FNewest.clear();
    FReading = false;
}

// Counted on a handle of its own, from the newest entry back as the read goes: in a
// damaged file libsystemd may skip other entries stepping forwards than backwards, and
// after one pass a handle may not find the same entries again.
std::int64_t TEventLog::EventCount() {
    if (FJournal == nullptr) return 0;
    if (FCount >= 0) return FCount;
    const TJournalHandle counter(OpenSelection(false));
    int r = sd_journal_seek_tail(counter.get());
    if (r < 0) Fail("count the entries of", -r);
    std::int64_t count = 0;
    FNewest.clear();
    while ((r = sd_journal_previous(counter.get())) > 0) {
        if (count == 0) {
            char* cursor = nullptr;
            r = sd_journal_get_cursor(counter.get(), &cursor);
            if (r < 0) Fail("count the entries of", -r);
            FNewest = cursor;
            std::free(cursor);
            r = sd_journal_get_realtime_usec(counter.get(), &FNewestTime);
            if (r < 0) Fail("count the entries of", -r);
        }
        ++count;
    }
    if (r < 0) Fail("count the entries of", -r);
    FCount = count;
    return count;
}

bool TEventLog::ReadEvent() {
    if (FJournal == nullptr) return false;
    int r = 0;
    if (!FReading) {
        if (FCount == 0) return false;
        FReading = true;
        r = sd_journal_seek_tail(FJournal);
        if (r < 0) Fail("read", -r);
        r = sd_journal_previous(FJournal);
        // Entries written since the count are newer than the newest one counted: passed over.
        while (r > 0 && !FNewest.empty() && sd_journal_test_cursor(FJournal, FNewest.c_str()) <= 0 &&
               EventTime() > FNewestTime)
            r = sd_journal_previous(FJournal);
    } else {
        r = sd_journal_previous(FJournal);
    }
    if (r < 0) Fail("read", -r);
    return r > 0;
}

std::optional<std::string_view> TEventLog::Field(const char* field) {
    const std::string_view name(field);
    const void* data = nullptr;
    std::size_t length = 0;
    const int r = sd_journal_get_data(FJournal, field, &data, &length);
    if (r == -ENOENT) return std::nullopt;
    if (r < 0) {
        const std::string what = "read the field " + std::string(name) + " of an entry of";
        Fail(what.c_str(), -r);
    }
    const std::string_view item(static_cast<const char*>(data), length);
    // "NAME=value"; libsystemd has matched the name already.
    if (item.size() <= name.size() || item[name.size()] != '=') return std::string_view();
    return item.substr(name.size() + 1);
}

void TEventLog::EventIDString(std::string& out) {
    AssignJournalText(Field("MESSAGE_ID"), out);
}

std::string_view TEventLog::EventTypeString() {
    if (IsAuditTransport(Field("_TRANSPORT"))) return AuditTypeText(Field("MESSAGE"));
    return PriorityTypeText(Field("PRIORITY"));
}

std::uint64_t TEventLog::EventTime() {
    std::uint64_t microseconds = 0;
    const int r = sd_journal_get_realtime_usec(FJournal, &microseconds);
    if (r < 0) Fail("read the time of an entry of", -r);
    return microseconds;
}

void TEventLog::EventSource(std::string& out) {
    if (const auto identifier = Field("SYSLOG_IDENTIFIER")) {
        AssignJournalText(identifier, out);
        return;
    }
    AssignJournalText(Field("_COMM"), out);
}

void TEventLog::EventComputer(std::string& out) {
    AssignJournalText(Field("_HOSTNAME"), out);
}

void TEventLog::EventUser(std::string& out) {
    FUsers->Assign(Field("_UID"), out);
}

void TEventLog::EventCategory(std::string& out) {
    AssignFacility(Field("SYSLOG_FACILITY"), out);
}

std::uint64_t TEventLog::EventRecordNumber() {
    char* cursor = nullptr;
    const int r = sd_journal_get_cursor(FJournal, &cursor);
    if (r < 0) Fail("read the cursor of an entry of", -r);
    std::uint64_t number = 0;
    const bool ok = CursorSequenceNumber(cursor, number);
    std::free(cursor);
    if (!ok) Fail("read the sequence number of an entry of", EBADMSG);
    return number;
}

void TEventLog::EventMessageText(std::string& out) {
    AssignJournalText(Field("MESSAGE"), out);
}

}  // namespace quillon

// The EventLog source: one pass over the selected journal entries, newest first, each
// entry one record of ten text fields.
#include "sources/journal/event_log_source.h"

#include <time.h>
#include <unistd.h>

#include <filesystem>

#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/journal/event_log.h"
#include "sources/journal/event_log_settings.h"
#include "sources/journal/journal_text_internal.h"

namespace quillon {

namespace {

enum TEventField : std::size_t {
    efLogName,
    efID,
    efType,
    efDateTime,
    efSource,
    efComputer,
    efUser,
    efCategory,
    efRecNo,
    efMessage,
    efCount
};

constexpr const char* kFieldNames[efCount] = {"[LogName]",  "[ID]",   "[Type]",     "[DateTime]", "[Source]",
                                              "[Computer]", "[User]", "[Category]", "[RecNo]",    "[Message]"};

// Why this machine's journals gave no entry at all, when the reason is that none can be
// read: there are no journal files (no journald, a container), or none this user may
// read. Empty when a journal file is readable, so an empty result is the entries' own.
std::string NoLocalJournalHint() {
    bool found = false;
    for (const char* root : {"/var/log/journal", "/run/log/journal"}) {
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".journal") continue;
            if (::access(it->path().c_str(), R_OK) == 0) return {};
            found = true;
        }
    }
    if (found)
        return "No journal file of this machine is readable by this user: the system journal needs root or the "
               "systemd-journal group (sudo usermod -aG systemd-journal $USER, then log in again)";
    return "This machine keeps no journal (no journal files under /var/log/journal or /run/log/journal, as in a "
           "container without journald): give Directory=<folder> to read journal files from elsewhere";
}

class TEventLogSource final : public TSource {
public:
    void Read(TSourceContext& context) override { ReadEventLog(context); }

private:
    static void ReadEventLog(TSourceContext& context);
};

void TEventLogSource::ReadEventLog(TSourceContext& context) {
    std::vector<TFieldDeclaration> declarations(efCount);
    for (std::size_t i = 0; i < efCount; ++i) declarations[i] = {kFieldNames[i], "WIDESTRING", 20};
    context.DefineFields(declarations, TFieldNaming{TFieldNames::Kept, false, 0});
    TTrValues& record = context.Record();

    const TEventLogSettings s = EventLogSettingsOf(context.Connection());
    // Closed on every way out, an exception included.
    TEventLog log;
    log.setOnWarning([&context](const std::string& text) { context.Log(TLogLevel::Warning, text); });
    log.setLog(s.Log);
    log.setServer(s.Server);
    log.setDirectory(s.Directory);
    log.Open();

    context.SetPosition(0);
    const std::string source = s.Server + ":" + s.Log;
    context.SetSourceName(source);
    const std::int64_t count = log.EventCount();
    context.SetTotal(count, true);
    context.LogRecordCount(count);
    if (count == 0 && s.Directory.empty())
        if (const std::string hint = NoLocalJournalHint(); !hint.empty()) context.Log(TLogLevel::Warning, hint);
    context.Log(TLogLevel::Information, "Source Event Log is: " + source);

    for (TTrValue& value : record) value.ValueIsNull = false;
    record[efLogName].StrValue = s.Log;
    context.SetFirstRecordInFile();

    // Local time by the zone rules in force now ($TZ may have changed since the last read).
    ::tzset();
    TLocalTimeText time;
    std::int64_t position = 0;
    while (log.ReadEvent()) {
        // Every field is assigned for every entry: a part the entry lacks gets its empty
        // value, never the previous entry's.
        log.EventIDString(record[efID].StrValue);
        record[efType].StrValue.assign(log.EventTypeString());
        time.Assign(log.EventTime(), record[efDateTime].StrValue);
        log.EventSource(record[efSource].StrValue);
        log.EventComputer(record[efComputer].StrValue);
        log.EventUser(record[efUser].StrValue);
        log.EventCategory(record[efCategory].StrValue);
        AssignDecimal(log.EventRecordNumber(), record[efRecNo].StrValue);
        log.EventMessageText(record[efMessage].StrValue);
        const bool more = context.Deliver();
        context.SetPosition(++position);
        if (!more) break;
    }
}

}  // namespace

std::unique_ptr<TSource> MakeEventLogSource() {
    return std::make_unique<TEventLogSource>();
}

}  // namespace quillon

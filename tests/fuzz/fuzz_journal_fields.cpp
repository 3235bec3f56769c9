// Fuzzes the mapping from a journal entry's raw field bytes to the ten fields of an event
// record. The input is the entry's fields separated by 0x1E, in the order MESSAGE_ID,
// PRIORITY, _TRANSPORT, SYSLOG_IDENTIFIER, _COMM, _HOSTNAME, _UID, SYSLOG_FACILITY, the
// cursor, MESSAGE and the time (up to 8 bytes, little-endian microseconds); a field that
// is missing from the input, or is the single byte 0x1F, is absent from the entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sources/journal/journal_text_internal.h"
#include "util/utf8_tools.h"

namespace {

using quillon::TJournalValue;

enum : std::size_t { MessageId, Priority, Transport, Identifier, Comm, Hostname, Uid, Facility, Cursor, Message, Time };

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Text from the journal is delivered as UTF-8: as it stands, or as two hex digits a byte.
void CheckText(TJournalValue value, const std::string& text) {
    Check(quillon::IsValidUtf8(text));
    if (!value)
        Check(text.empty());
    else
        Check(text == *value || text.size() == 2 * value->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<TJournalValue> fields(Time + 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i < fields.size() && start <= input.size(); ++i) {
        std::size_t end = input.find('\x1e', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view piece = input.substr(start, end - start);
        if (piece != "\x1f") fields[i] = piece;
        start = end + 1;
    }

    static quillon::TUserNames users;
    quillon::TLocalTimeText time;
    std::string record[10];
    quillon::AssignJournalText(fields[MessageId], record[1]);
    CheckText(fields[MessageId], record[1]);
    record[2] = quillon::IsAuditTransport(fields[Transport]) ? quillon::AuditTypeText(fields[Message])
                                                             : quillon::PriorityTypeText(fields[Priority]);
    std::uint64_t microseconds = 0;
    if (fields[Time])
        for (std::size_t i = 0; i < fields[Time]->size() && i < 8; ++i)
            microseconds |= std::uint64_t{static_cast<unsigned char>((*fields[Time])[i])} << (8 * i);
    time.Assign(microseconds, record[3]);
    Check(record[3].empty() || record[3].size() >= 23);
    const TJournalValue source = fields[Identifier] ? fields[Identifier] : fields[Comm];
    quillon::AssignJournalText(source, record[4]);
    CheckText(source, record[4]);
    quillon::AssignJournalText(fields[Hostname], record[5]);
    CheckText(fields[Hostname], record[5]);
    users.Assign(fields[Uid], record[6]);
    Check(record[6] == "-" || record[6] == "n/a" || record[6].starts_with("User : "));
    quillon::AssignFacility(fields[Facility], record[7]);
    Check(record[7].find_first_not_of("0123456789") == std::string::npos);
    std::uint64_t number = 0;
    if (fields[Cursor] && quillon::CursorSequenceNumber(*fields[Cursor], number))
        quillon::AssignDecimal(number, record[8]);
    quillon::AssignJournalText(fields[Message], record[9]);
    CheckText(fields[Message], record[9]);
    return 0;
}

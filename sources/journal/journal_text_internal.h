// How the raw bytes of a journal entry's fields become the text of an event record.
// Nothing here knows libsystemd: the callers hand in a field's value bytes (without the
// "NAME=" prefix), and every function writes into the caller's string in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/date_time_text.h"

namespace quillon {

// A field's value, or nothing when the entry lacks the field.
using TJournalValue = std::optional<std::string_view>;

// The journal stores bytes: valid UTF-8 is delivered as it stands (line breaks and zero
// bytes included), anything else as lowercase hexadecimal, two digits a byte.
void AssignJournalText(TJournalValue value, std::string& out);

// "[Type]" from PRIORITY: 0-3 "Error", 4 "Warning", 5-7 "Information"; empty when the
// field is absent or not one of those digits.
std::string_view PriorityTypeText(TJournalValue priority);
// The entry came in through the kernel's audit interface (_TRANSPORT=audit).
bool IsAuditTransport(TJournalValue transport);
// "[Type]" of an audit entry: "Audit Failure" when the message says the action failed
// ("res=failed" or "success=no"), else "Audit Success".
std::string_view AuditTypeText(TJournalValue message);

// "[Category]": SYSLOG_FACILITY as a decimal number; empty when absent or not a number.
void AssignFacility(TJournalValue facility, std::string& out);

// The sequence number of an entry from its cursor ("s=...;i=<hex>;b=..."); false when the
// cursor has no well-formed "i=" part.
bool CursorSequenceNumber(std::string_view cursor, std::uint64_t& number);

void AssignDecimal(std::uint64_t value, std::string& out);

// "YYYY-MM-DD HH:NN:SS.ZZZ" in local time from microseconds since 1970 (UTC), with the
// real milliseconds. The text up to the seconds is kept for the next call, since entries
// come in bursts within one second.
class TLocalTimeText {
public:
    void Assign(std::uint64_t microseconds, std::string& out);

private:
    std::int64_t FSeconds = 0;
    std::size_t FLength = 0;  // 0: nothing kept
    char FText[kLocalDateTimeRoom + 1] = {};
};

// "[User]" from _UID: "User : " and the account name from the local user database,
// "n/a" when the value is no user ID or names no account, "-" when absent. Names are
// kept per ID (up to a bound), so a read does not ask the user database per entry.
class TUserNames {
public:
    void Assign(TJournalValue uid, std::string& out);

private:
    void Lookup(std::uint32_t uid, std::string& out);

    static constexpr std::size_t MaxKept = 4096;
    std::unordered_map<std::uint32_t, std::string> FKept;
    std::vector<char> FBuffer;
};

}  // namespace quillon

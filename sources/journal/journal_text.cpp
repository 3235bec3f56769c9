// How the raw bytes of a journal entry's fields become the text of an event record.
#include <pwd.h>

#include <cerrno>
#include <charconv>

#include "sources/journal/journal_text_internal.h"
#include "util/utf8_tools.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// Only these go through from_chars: a sign, blank or "0x" is no number here.
bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Rejects any non-digit before from_chars runs, then requires every byte consumed; a value too
// large for T gives result_out_of_range, so "4294967296" fails for a uint32_t.
template <typename T>
bool ParseDecimal(std::string_view text, T& value) {
    if (!AllDigits(text)) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// A missing field clears out, valid UTF-8 is copied as is, and any other bytes are replaced by the
// hex text AppendHexText writes.
void AssignJournalText(TJournalValue value, std::string& out) {
    if (!value) {
        out.clear();
        return;
    }
    if (IsValidUtf8(*value)) {
        out.assign(*value);
        return;
    }
    out.clear();
    AppendHexText(reinterpret_cast<const unsigned char*>(value->data()), value->size(), out);
}

// Only a one-character priority is mapped: "2" gives "Error", "4" "Warning", "6" "Information";
// "10", "8" or a missing value give empty.
std::string_view PriorityTypeText(TJournalValue priority) {
    if (!priority || priority->size() != 1) return {};
    switch ((*priority)[0]) {
        case '0':
        case '1':
        case '2':
        case '3':
            return "Error";
        case '4':
            return "Warning";
        case '5':
        case '6':
        case '7':
            return "Information";
        default:
            return {};
    }
}

bool IsAuditTransport(TJournalValue transport) {
    return transport && *transport == "audit";
}

// Failure when "res=failed" or "success=no" appears anywhere in the message; a missing message
// counts as success.
std::string_view AuditTypeText(TJournalValue message) {
    const bool failed = message && (message->find("res=failed") != std::string_view::npos ||
                                    message->find("success=no") != std::string_view::npos);
    return failed ? "Audit Failure" : "Audit Success";
}

// Written back through AssignDecimal, so "007" becomes "7"; a missing, signed or out-of-range
// facility gives empty.
void AssignFacility(TJournalValue facility, std::string& out) {
    std::uint32_t number = 0;
    if (!facility || !ParseDecimal(*facility, number)) {
        out.clear();
        return;
    }
    AssignDecimal(number, out);
}

// Parts are split on ';' and the first one starting "i=" decides: 1 to 16 hex digits, so
// "x=1;i=1a" gives 26; a cursor with no such part gives false.
bool CursorSequenceNumber(std::string_view cursor, std::uint64_t& number) {
    while (!cursor.empty()) {
        const std::size_t semicolon = cursor.find(';');
        const std::string_view part = cursor.substr(0, semicolon);
        if (part.starts_with("i=")) {
            const std::string_view hex = part.substr(2);
            if (hex.empty() || hex.size() > 16) return false;
            const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), number, 16);
            return ec == std::errc() && end == hex.data() + hex.size();
        }
        if (semicolon == std::string_view::npos) break;
        cursor.remove_prefix(semicolon + 1);
    }
    return false;
}

void AssignDecimal(std::uint64_t value, std::string& out) {
    // 24 bytes hold the 20 digits of the largest uint64, so to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.assign(digits, end);
}

// The text up to and including the dot is kept per whole second, so entries within one second
// reuse it and only the milliseconds change: 1500123 microseconds is second 1 and ".500".
void TLocalTimeText::Assign(std::uint64_t microseconds, std::string& out) {
    const auto seconds = static_cast<std::int64_t>(microseconds / 1000000);
    if (FLength == 0 || seconds != FSeconds) {
        FLength = 0;
        char* p = PutLocalDateTime(FText, seconds);
        // FLength stays 0 after a failed conversion, so the next call converts again instead of
        // reusing stale text.
        if (p == nullptr) {
            out.clear();
            return;
        }
        *p++ = '.';
        FSeconds = seconds;
        FLength = static_cast<std::size_t>(p - FText);
    }
    const auto milliseconds = static_cast<int>(microseconds / 1000 % 1000);
    out.assign(FText, FLength);
    const char digits[3] = {static_cast<char>('0' + milliseconds / 100),
                            static_cast<char>('0' + milliseconds / 10 % 10),
                            static_cast<char>('0' + milliseconds % 10)};
    out.append(digits, 3);
}

// A missing uid gives "-", one that is not a plain decimal gives "n/a"; lookups are kept up to
// MaxKept ids, after which new ids are looked up every time.
void TUserNames::Assign(TJournalValue uid, std::string& out) {
    if (!uid) {
        out.assign("-");
        return;
    }
    std::uint32_t id = 0;
    if (!ParseDecimal(*uid, id)) {
        out.assign("n/a");
        return;
    }
    if (const auto kept = FKept.find(id); kept != FKept.end()) {
        out.assign(kept->second);
        return;
    }
    Lookup(id, out);
    if (FKept.size() < MaxKept) FKept.emplace(id, out);
}

void TUserNames::Lookup(std::uint32_t uid, std::string& out) {
    if (FBuffer.empty()) FBuffer.resize(4096);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = 0;
    // The buffer doubles on ERANGE from 4096 up to 1 MiB; an ERANGE at that size falls through to
    // "n/a".
    while ((error = ::getpwuid_r(static_cast<uid_t>(uid), &entry, FBuffer.data(), FBuffer.size(), &found)) == ERANGE &&
           FBuffer.size() < (std::size_t{1} << 20))
        FBuffer.resize(FBuffer.size() * 2);
    if (error != 0 || found == nullptr || found->pw_name == nullptr) {
        out.assign("n/a");
        return;
    }
    std::string name;
    // The name goes through AssignJournalText, so a name that is not UTF-8 is shown as hex.
    AssignJournalText(std::string_view(found->pw_name), name);
    out.assign("User : ");
    out.append(name);
}

}  // namespace quillon

// The masked protocol log in an unlinked temporary file.
#include "sources/mail/protocol_log.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "util/ascii_text.h"
#include "util/write_all.h"

namespace quillon {

namespace {

std::string_view TrimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The next space-separated word of text from pos.
std::string_view Word(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ') ++pos;
    return text.substr(start, pos - start);
}

bool IsImapTag(std::string_view word) {
    // Command tags are letters and digits ("A001", "Q3"); POP3 verbs are letters only.
    bool digit = false;
    for (const char c : word) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return digit;
}

}  // namespace

std::string MaskCommand(std::string_view line, bool& inSasl) {
    line = TrimLineEnd(line);
    std::size_t pos = 0;
    std::string_view first = Word(line, pos);
    std::string prefix;
    std::string_view verb = first;
    if (IsImapTag(first)) {
        prefix = std::string(first) + " ";
        verb = Word(line, pos);
    } else if (inSasl) {
        // A line without a tag or command while authenticating is SASL data.
        return "***";
    }
    const std::string upper = UpperAscii(verb);
    if (upper == "LOGIN" || upper == "PASS") return prefix + upper + " ***";
    if (upper == "APOP") return prefix + upper + " " + std::string(Word(line, pos)) + " ***";
    if (upper == "AUTHENTICATE" || upper == "AUTH") {
        const std::string_view mechanism = Word(line, pos);
        inSasl = true;
        std::string masked = prefix + upper;
        if (!mechanism.empty()) masked += " " + std::string(mechanism);
        if (pos < line.size() && !Word(line, pos).empty()) masked += " ***";
        return masked;
    }
    inSasl = false;
    if (upper.empty()) return "***";  // a bare SASL line outside a known exchange
    return std::string(line);
}

TProtocolLog::~TProtocolLog() {
    if (FFd >= 0) ::close(FFd);
}

void TProtocolLog::Start() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FInSasl = false;
    const char* dir = ::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/quillon-mail-XXXXXX";
    FFd = ::mkstemp(pattern.data());
    if (FFd < 0)
        throw std::runtime_error("Could not make the protocol log in " + pattern + ": " + std::strerror(errno));
    // Nobody else can open it, and nothing is left behind.
    ::unlink(pattern.c_str());
}

void TProtocolLog::Write(std::string_view prefix, std::string_view line) {
    if (FFd < 0) return;
    std::string text(prefix);
    text.append(TrimLineEnd(line));
    text += '\n';
    // A log that cannot be written only loses log lines.
    (void)WriteAll(FFd, text.data(), text.size());
}

void TProtocolLog::Sent(std::string_view line) {
    Write("C: ", MaskCommand(line, FInSasl));
}

void TProtocolLog::Received(std::string_view line) {
    line = TrimLineEnd(line);
    // A status ends a SASL exchange; a continuation ("+ ...") keeps it going.
    const bool continuation = line == "+" || line.substr(0, 2) == "+ ";
    if (FInSasl && !continuation) FInSasl = false;
    Write("S: ", line);
}

std::vector<std::string> TProtocolLog::Stop() {
    std::vector<std::string> lines;
    if (FFd < 0) return lines;
    std::string text;
    char buffer[8192];
    ::lseek(FFd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = ::read(FFd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(FFd);
    FFd = -1;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

}  // namespace quillon

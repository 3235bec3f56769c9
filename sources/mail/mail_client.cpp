// The POP3 and IMAP clients on a logged-in connection.
#include "sources/mail/mail_client.h"

#include <charconv>
#include <cstdint>
#include <functional>

#include "sources/mail/imap_utf7.h"
#include "util/ascii_text.h"

namespace quillon {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// A message count announced by the server, refused when no message number can reach it.
int CheckedCount(long long count) {
    if (count > INT32_MAX)
        throw TNetError("the server announced " + std::to_string(count) + " messages, more than " +
                        std::to_string(INT32_MAX) + " can be numbered");
    return static_cast<int>(count);
}

// ---- POP3 ---------------------------------------------------------------------------

class TPop3Client final : public TMailClient {
public:
    TPop3Client(const TMailServer& server, TProtocolLog& log) : FConnection(server, log) {}

    void Open(const std::string&) override {
        FConnection.Open();
        // "+OK count size": the count is all that is kept; identifiers come one by one.
        FConnection.SendLine("STAT");
        const std::string status = FConnection.ReadLine();
        if (!StartsWith(status, "+OK")) throw TNetError("the server refused STAT: " + status);
        std::string_view rest = std::string_view(status).substr(3);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        const std::string_view count = rest.substr(0, rest.find(' '));
        long long n = -1;
        if (!ParseNumber(count, n) || n < 0) throw TNetError("the server gave no message count: " + status);
        FCount = CheckedCount(n);
    }

    void Retrieve(int n, std::string& raw, std::string& uid) override {
        raw.clear();
        uid.clear();
        // "+OK n uid"; a server without UIDL gives no identifiers.
        if (FHasUidl) {
            FConnection.SendLine("UIDL " + std::to_string(n));
            const std::string line = FConnection.ReadLine();
            if (StartsWith(line, "+OK")) {
                std::string_view rest = std::string_view(line).substr(3);
                while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
                const std::size_t space = rest.find(' ');
                if (space != std::string_view::npos) {
                    rest.remove_prefix(space + 1);
                    uid.assign(rest.substr(0, rest.find(' ')));
                }
            } else if (n == 1) {
                FHasUidl = false;
            }
        }
        // TOP with more lines than any body is the whole message, and unlike RETR it
        // marks nothing as seen on servers that share flags with IMAP. RETR only where
        // the server has no TOP.
        std::string status;
        if (FHasTop) {
            FConnection.SendLine("TOP " + std::to_string(n) + " 2147483647");
            status = FConnection.ReadLine();
            FHasTop = StartsWith(status, "+OK");
        }
        if (!FHasTop) {
            FConnection.SendLine("RETR " + std::to_string(n));
            status = FConnection.ReadLine();
        }
        if (!StartsWith(status, "+OK"))
            throw TNetError("the server refused message " + std::to_string(n) + ": " + status);
        for (;;) {
            const std::string line = FConnection.ReadLine(false);
            if (line == ".") break;
            // Lines that begin with "." come with one more.
            raw.append(line, line.size() >= 1 && line[0] == '.' ? 1 : 0);
            raw += "\r\n";
            if (raw.size() > kMaxMessageBytes)
                throw TNetError("message " + std::to_string(n) + " is larger than " + std::to_string(kMaxMessageBytes) +
                                " bytes");
        }
    }

    std::vector<std::string> ListMailboxes() override { return {"INBOX"}; }
    bool Encrypted() const override { return FConnection.Encrypted(); }

private:
    TMailConnection FConnection;
    bool FHasTop = true;
    bool FHasUidl = true;
};

// ---- IMAP ---------------------------------------------------------------------------

// A quoted string for an IMAP command.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One untagged response: its text with each literal left as "{N}", and the literals.
struct TUntagged {
    std::string Text;
    std::vector<std::string> Literals;
};

// The size of a literal announced at the end of a line ("... {123}"), or -1.
long long LiteralSize(std::string_view line) {
    if (line.empty() || line.back() != '}') return -1;
    const std::size_t open = line.rfind('{');
    if (open == std::string_view::npos) return -1;
    std::string_view digits = line.substr(open + 1, line.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
    long long size = 0;
    return ParseNumber(digits, size) ? size : -1;
}

// The next IMAP string (atom, quoted string or literal marker) of text from pos; a
// literal is moved out of the response.
std::string ImapString(TUntagged& response, std::size_t& pos, std::size_t& literal) {
    const std::string& text = response.Text;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
        for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
            if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
            value += text[pos];
        }
        ++pos;
    } else if (pos < text.size() && text[pos] == '{') {
        pos = text.find('}', pos);
        pos = pos == std::string::npos ? text.size() : pos + 1;
        if (literal < response.Literals.size()) value = std::move(response.Literals[literal++]);
    } else {
        while (pos < text.size() && text[pos] != ' ') value += text[pos++];
    }
    return value;
}

class TImapClient final : public TMailClient {
public:
    TImapClient(const TMailServer& server, TProtocolLog& log) : FConnection(server, log) {}

    void Open(const std::string& mailbox) override {
        FConnection.Open();
        const std::string name = mailbox.empty() ? std::string("INBOX") : mailbox;
        long long exists = -1;
        const std::string status = Run("EXAMINE " + Quoted(EncodeImapUtf7(name)), true, [&](TUntagged& r) {
            // "* 23 EXISTS"
            const std::string& t = r.Text;
            const std::size_t space = t.find(' ', 2);
            if (space != std::string::npos && t.compare(space, 7, " EXISTS") == 0)
                ParseNumber(std::string_view(t).substr(2, space - 2), exists);
        });
        if (!StartsWith(status, "OK")) throw TMailboxError(status);
        if (exists < 0) throw TNetError("the server did not say how many messages " + name + " holds");
        FCount = CheckedCount(exists);
    }

    void Retrieve(int n, std::string& raw, std::string& uid) override {
        raw.clear();
        uid.clear();
        bool found = false;
        const std::string prefix = "* " + std::to_string(n) + " FETCH ";
        const std::string status = Run("FETCH " + std::to_string(n) + " (UID BODY.PEEK[])", true, [&](TUntagged& r) {
            if (!StartsWith(r.Text, prefix)) return;
            // "* 3 FETCH (UID 17 BODY[] {123}...)", the items in any order.
            const std::size_t uidAt = r.Text.find("UID ", prefix.size());
            if (uidAt != std::string::npos) {
                const std::size_t end = r.Text.find_first_of(" )", uidAt + 4);
                uid = r.Text.substr(uidAt + 4, (end == std::string::npos ? r.Text.size() : end) - uidAt - 4);
            }
            const std::size_t body = r.Text.find("BODY[] ");
            if (body == std::string::npos) return;
            // The literals before BODY[] (none in practice) come first.
            std::size_t literal = 0;
            for (std::size_t at = r.Text.find('{'); at != std::string::npos && at < body; at = r.Text.find('{', at + 1))
                ++literal;
            std::size_t pos = body + 7;
            raw = ImapString(r, pos, literal);
            found = true;
        });
        if (!StartsWith(status, "OK"))
            throw TNetError("the server refused message " + std::to_string(n) + ": " + status);
        if (!found) throw TNetError("the server sent no content for message " + std::to_string(n));
    }

    bool Encrypted() const override { return FConnection.Encrypted(); }

    std::vector<std::string> ListMailboxes() override {
        std::vector<std::string> names;
        const std::string status = Run("LIST \"\" \"*\"", true, [&](TUntagged& r) {
            // "* LIST (\HasNoChildren) "/" "Entw&APw-rfe""
            if (!StartsWith(r.Text, "* LIST ")) return;
            const std::size_t close = r.Text.find(')');
            if (close == std::string::npos) return;
            if (LowerAscii(r.Text.substr(0, close)).find("\\noselect") != std::string::npos) return;
            std::size_t pos = close + 1;
            std::size_t literal = 0;
            ImapString(r, pos, literal);  // the hierarchy delimiter
            const std::string encoded = ImapString(r, pos, literal);
            std::string name;
            if (names.size() >= kMaxMailboxes)
                throw TNetError("the server listed more than " + std::to_string(kMaxMailboxes) + " mailboxes");
            names.push_back(DecodeImapUtf7(encoded, name) ? name : encoded);
        });
        if (!StartsWith(status, "OK")) throw TNetError("the server refused to list the mailboxes: " + status);
        return names;
    }

private:
    // Sends a command and reads its responses up to the tagged one, whose status text
    // ("OK ...", "NO ...", "BAD ...") it returns; each untagged response goes to handle.
    std::string Run(const std::string& command, bool logUntagged, const std::function<void(TUntagged&)>& handle) {
        const std::string tag = "Q" + std::to_string(++FTag);
        FConnection.SendLine(tag + " " + command);
        TUntagged response;
        // What one response holds, literals included, is bounded before it is read.
        std::size_t held = 0;
        auto hold = [&](std::size_t bytes) {
            held += bytes;
            if (held > kMaxResponseBytes)
                throw TNetError("the server's response to " + command.substr(0, command.find(' ')) +
                                " holds more than " + std::to_string(kMaxResponseBytes) + " bytes");
        };
        for (;;) {
            std::string line = FConnection.ReadLine(false);
            const bool tagged = StartsWith(line, tag + " ");
            if (tagged || logUntagged) FConnection.LogReceived(line);
            if (tagged) return line.substr(tag.size() + 1);
            hold(line.size());
            response.Text += line;
            const long long size = LiteralSize(line);
            if (size >= 0) {
                if (static_cast<unsigned long long>(size) > kMaxMessageBytes)
                    throw TNetError("the server announced " + std::to_string(size) + " bytes, more than " +
                                    std::to_string(kMaxMessageBytes));
                hold(static_cast<std::size_t>(size));
                // No room is taken for what is only announced: the literal grows as it comes.
                std::string literal;
                FConnection.ReadBytes(static_cast<std::size_t>(size), literal);
                response.Literals.push_back(std::move(literal));
                continue;  // the response goes on after its literal
            }
            handle(response);
            response.Text.clear();
            response.Literals.clear();
            held = 0;
        }
    }

    TMailConnection FConnection;
    int FTag = 0;
};

}  // namespace

std::unique_ptr<TMailClient> MakeMailClient(const TMailServer& server, TProtocolLog& log) {
    if (server.Protocol == TMailProtocol::Pop3) return std::make_unique<TPop3Client>(server, log);
    return std::make_unique<TImapClient>(server, log);
}

}  // namespace quillon

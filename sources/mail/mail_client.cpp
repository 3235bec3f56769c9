// The POP3 and IMAP clients on a logged-in connection.
#include "sources/mail/mail_client.h"

#include <charconv>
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

// ---- POP3 ---------------------------------------------------------------------------

class TPop3Client final : public TMailClient {
public:
    TPop3Client(const TMailServer& server, TProtocolLog& log) : FConnection(server, log) {}

    void Open(const std::string&) override {
        FConnection.Open();
        FConnection.SendLine("UIDL");
        std::string status = FConnection.ReadLine();
        if (!StartsWith(status, "+OK")) throw TNetError("the server refused UIDL: " + status);
        for (;;) {
            const std::string line = FConnection.ReadLine(false);
            if (line == ".") break;
            // "n uid"
            const std::size_t space = line.find(' ');
            FUids.push_back(space == std::string::npos ? std::string() : line.substr(space + 1));
        }
    }

    void Retrieve(int n, std::string& raw) override {
        raw.clear();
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

private:
    TMailConnection FConnection;
    bool FHasTop = true;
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
        FUids.assign(static_cast<std::size_t>(exists), std::string());
        if (exists == 0) return;
        const std::string fetched = Run("FETCH 1:* (UID)", false, [&](TUntagged& r) {
            // "* 3 FETCH (UID 17)"
            const std::string& t = r.Text;
            const std::size_t fetch = t.find(" FETCH ");
            const std::size_t uid = t.find("UID ");
            std::size_t n = 0;
            if (fetch == std::string::npos || uid == std::string::npos ||
                !ParseNumber(std::string_view(t).substr(2, fetch - 2), n) || n < 1 || n > FUids.size())
                return;
            std::size_t end = t.find_first_of(" )", uid + 4);
            if (end == std::string::npos) end = t.size();
            FUids[n - 1] = t.substr(uid + 4, end - uid - 4);
        });
        if (!StartsWith(fetched, "OK")) throw TNetError("the server refused to list the UIDs: " + fetched);
    }

    void Retrieve(int n, std::string& raw) override {
        raw.clear();
        bool found = false;
        const std::string prefix = "* " + std::to_string(n) + " FETCH ";
        const std::string status = Run("FETCH " + std::to_string(n) + " (BODY.PEEK[])", true, [&](TUntagged& r) {
            if (!StartsWith(r.Text, prefix)) return;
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
        for (;;) {
            std::string line = FConnection.ReadLine(false);
            const bool tagged = StartsWith(line, tag + " ");
            if (tagged || logUntagged) FConnection.LogReceived(line);
            if (tagged) return line.substr(tag.size() + 1);
            response.Text += line;
            const long long size = LiteralSize(line);
            if (size >= 0) {
                if (static_cast<unsigned long long>(size) > kMaxMessageBytes)
                    throw TNetError("the server announced " + std::to_string(size) + " bytes, more than " +
                                    std::to_string(kMaxMessageBytes));
                std::string literal;
                literal.reserve(static_cast<std::size_t>(size));
                FConnection.ReadBytes(static_cast<std::size_t>(size), literal);
                response.Literals.push_back(std::move(literal));
                continue;  // the response goes on after its literal
            }
            handle(response);
            response.Text.clear();
            response.Literals.clear();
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

// The conversation with a mail server, for the reader's log: commands and replies only
// (no message content), every credential masked. It lives in a private temporary file
// (mkstemp, mode 0600) whose name is removed at once, so it never stays behind, whatever
// happens to the read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

class TProtocolLog {
public:
    TProtocolLog() = default;
    ~TProtocolLog();
    TProtocolLog(const TProtocolLog&) = delete;
    TProtocolLog& operator=(const TProtocolLog&) = delete;

    // Starts an empty log; throws when no temporary file can be made.
    void Start();
    bool Active() const { return FFd >= 0; }
    // A line the client sent: masked when it carries a credential (see MaskCommand).
    void Sent(std::string_view line);
    // A line the server sent.
    void Received(std::string_view line);
    // Ends the log and returns its lines.
    std::vector<std::string> Stop();

private:
    void Write(std::string_view prefix, std::string_view line);
    int FFd = -1;
    // Set after an AUTHENTICATE/AUTH command: the client's next lines are SASL data.
    bool FInSasl = false;
};

// The client line as it may be logged: LOGIN, PASS, APOP arguments and AUTHENTICATE/AUTH
// initial responses become "***"; inSasl (in and out) tracks the SASL exchange, whose
// client lines become "***" until the server answers with a status.
std::string MaskCommand(std::string_view line, bool& inSasl);

}  // namespace quillon

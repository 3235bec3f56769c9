// What the protocol log keeps of the client's lines: no credential in any form.
#include "sources/mail/protocol_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon {
namespace {

// Each case feeds client and server lines in order and compares the log with the masked form:
// passwords, APOP digests and whole base64 answers to "+" continuations become ***.
TEST(ProtocolLog, CredentialsAreMasked) {
    const struct {
        std::vector<std::string> Lines;  // sent in order; "S:" lines come from the server
        std::vector<std::string> Logged;
    } cases[] = {
        {{"A001 LOGIN user \"p&ss\"", "A002 SELECT INBOX"}, {"C: A001 LOGIN ***", "C: A002 SELECT INBOX"}},
        {{"A001 AUTHENTICATE PLAIN AHVzZXIAcGFzcw=="}, {"C: A001 AUTHENTICATE PLAIN ***"}},
        {{"A001 AUTHENTICATE LOGIN", "S:+ VXNlcm5hbWU6", "dXNlcg==", "S:+ UGFzc3dvcmQ6", "cGFzcw2", "S:A001 OK",
          "A002 LIST"},
         {"C: A001 AUTHENTICATE LOGIN", "S: + VXNlcm5hbWU6", "C: ***", "S: + UGFzc3dvcmQ6", "C: ***", "S: A001 OK",
          "C: A002 LIST"}},
        {{"USER bob", "PASS secret", "UIDL"}, {"C: USER bob", "C: PASS ***", "C: UIDL"}},
        {{"AUTH PLAIN", "S:+ ", "AHVzZXIAcGFzcw", "S:+OK", "STAT"},
         {"C: AUTH PLAIN", "S: + ", "C: ***", "S: +OK", "C: STAT"}},
        {{"APOP bob 0123456789abcdef"}, {"C: APOP bob ***"}},
    };
    for (const auto& c : cases) {
        TProtocolLog log;
        log.Start();
        for (const std::string& line : c.Lines) {
            // Lines starting with "S:" go to Received without that prefix and the rest go to Sent,
            // each with CRLF appended. Stop returns them with "C: " or "S: " in front and no CRLF.
            if (line.rfind("S:", 0) == 0)
                log.Received(line.substr(2) + "\r\n");
            else
                log.Sent(line + "\r\n");
        }
        // LOGIN hides the user as well as the password, while POP3 USER keeps the name and masks
        // only what follows PASS or APOP's user.
        EXPECT_EQ(log.Stop(), c.Logged);
    }
}

}  // namespace
}  // namespace quillon

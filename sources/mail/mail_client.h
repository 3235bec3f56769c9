// What the mail source asks of a mailbox, over POP3 or IMAP: open it (connect, log in,
// and for IMAP examine the mailbox read-only), count its messages, give each one's
// unique identifier and raw bytes, and list the mailboxes (IMAP). Nothing on the server
// changes: POP3 deletes nothing and fetches with TOP, IMAP examines the mailbox and
// fetches with BODY.PEEK.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/curl_session.h"
#include "sources/mail/mail_connection.h"

namespace quillon {

// The mailbox could not be opened (IMAP); the text is the server's reason.
class TMailboxError : public TNetError {
public:
    using TNetError::TNetError;
};

class TMailClient {
public:
    virtual ~TMailClient() = default;
    // Connects, logs in and opens `mailbox` (IMAP; "" is INBOX). Throws TNetError, or
    // TMailboxError when only the mailbox failed.
    virtual void Open(const std::string& mailbox) = 0;
    // Messages in the mailbox.
    int Count() const { return static_cast<int>(FUids.size()); }
    // The unique identifier of message n (from 1): POP3 UIDL, IMAP UID.
    const std::string& Uid(int n) const { return FUids.at(static_cast<std::size_t>(n - 1)); }
    // The raw bytes of message n (from 1).
    virtual void Retrieve(int n, std::string& raw) = 0;
    // The mailboxes the server offers, as UTF-8 names (IMAP; POP3 has only its one).
    virtual std::vector<std::string> ListMailboxes() = 0;

protected:
    std::vector<std::string> FUids;
};

// Messages over this size are refused rather than held in memory.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{256} * 1024 * 1024;

std::unique_ptr<TMailClient> MakeMailClient(const TMailServer& server, TProtocolLog& log);

}  // namespace quillon

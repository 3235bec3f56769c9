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
    // Whether the connection is encrypted.
    virtual bool Encrypted() const = 0;
    // Messages in the mailbox, as the server announced them.
    int Count() const { return FCount; }
    // The raw bytes of message n (from 1) and its unique identifier (POP3 UIDL, IMAP UID),
    // asked together: no list of every message is ever held.
    virtual void Retrieve(int n, std::string& raw, std::string& uid) = 0;
    // The mailboxes the server offers, as UTF-8 names (IMAP; POP3 has only its one).
    virtual std::vector<std::string> ListMailboxes() = 0;

protected:
    int FCount = 0;
};

// Messages over this size are refused rather than held in memory; one IMAP response may
// hold a line of 1 MiB besides.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{256} * 1024 * 1024;
inline constexpr std::size_t kMaxResponseBytes = kMaxMessageBytes + 1024 * 1024;
// More mailboxes than this in a list is a server that does not stop.
inline constexpr std::size_t kMaxMailboxes = 100000;

std::unique_ptr<TMailClient> MakeMailClient(const TMailServer& server, TProtocolLog& log);

}  // namespace quillon

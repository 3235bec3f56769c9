// What the mail sources read of the connection, taken from it in one place.
#pragma once

#include <cstdint>
#include <string>

#include "model/connection.h"
#include "sources/mail/mail_connection.h"

namespace quillon {

struct TMailSettings {
    // The server, the log-in, TLS and the network options.
    TMailServer Server;
    // The IMAP mailbox (DataBase); empty: INBOX.
    std::string Mailbox;
    // Every message, else at most MessageLimit of them (0: no limit).
    bool ReadAll = false;
    std::uint32_t MessageLimit = 0;
};

TMailSettings MailSettingsOf(const TReaderConnection& connection, TMailProtocol protocol);

}  // namespace quillon

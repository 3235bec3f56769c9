// The mail sources: the messages of a POP3 mailbox (Email) or of an IMAP mailbox (Imap),
// one record of 28 fields per message.
#pragma once

#include <memory>

namespace quillon {

class TSource;

std::unique_ptr<TSource> MakePop3Source();
std::unique_ptr<TSource> MakeImapSource();

}  // namespace quillon

// The mail settings of a connection.
#include "sources/mail/mail_settings.h"

namespace quillon {

// Copies the connection's fields into mail settings: DataBase becomes the mailbox, ReadAllTables
// and NoOfTablesToRead bound the messages, and TimeOut and SSLCACert become network options.
TMailSettings MailSettingsOf(const TReaderConnection& c, TMailProtocol protocol) {
    TMailSettings s;
    s.Server.Protocol = protocol;
    s.Server.Host = c.Server;
    s.Server.Port = c.Port;
    s.Server.UserName = c.UserName;
    s.Server.Password = c.Password;
    s.Server.TLS = c.TLS;
    s.Server.Net.TimeOutSeconds = c.TimeOut;
    s.Server.Net.CaFile = c.SSLCACert;
    s.Mailbox = c.DataBase;
    s.ReadAll = c.ReadAllTables;
    s.MessageLimit = c.NoOfTablesToRead;
    return s;
}

}  // namespace quillon

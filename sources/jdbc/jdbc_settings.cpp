// The JDBC settings of a connection.
#include "sources/jdbc/jdbc_settings.h"

#include "util/ascii_text.h"

namespace quillon {

TJdbcSettings JdbcSettingsOf(const TReaderConnection& c) {
    TJdbcSettings s;
    s.Url = c.Server;
    s.TimeOut = c.TimeOut;
    // A blank user name passes neither user nor password.
    if (!TrimBlanks(c.UserName).empty()) {
        s.UserName = c.UserName;
        s.Password = c.Password;
    }
    return s;
}

}  // namespace quillon

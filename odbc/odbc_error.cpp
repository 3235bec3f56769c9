// The text of an ODBC failure.
#include "odbc/odbc_error.h"

namespace quillon {

std::string TOdbcError::Text() const {
    std::string text = Failure;
    for (const TOdbcDiagnostic& record : Diagnostics) {
        text += ' ';
        text += record.SqlState;
        text += ' ';
        text += record.Message;
    }
    return text;
}

}  // namespace quillon

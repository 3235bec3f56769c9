// The text settings of a connection.
#include "sources/text/text_settings.h"

#include "util/ascii_text.h"

namespace quillon {

// Copies each setting straight from the connection; only Quote is changed, trimmed of the blanks
// and control characters around it, so a Quote of blanks only becomes empty and values are then
// read unquoted.
TTextSettings TextSettingsOf(const TReaderConnection& c) {
    TTextSettings s;
    s.SourceFile = c.SourceFile;
    s.HeaderLines = c.HeaderLines;
    s.FooterLines = c.FooterLines;
    s.Encoding = c.FileEncoding;
    s.CodePage = c.FileCodePage;
    s.LineTerminator = c.LineTerminator;
    s.Delimited = c.Delimited;
    s.Delimiter = c.Delimiter;
    s.Quote = std::string(TrimBlanksAndControls(c.Quote));
    return s;
}

}  // namespace quillon

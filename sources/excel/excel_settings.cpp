// The Excel settings of a connection.
#include "sources/excel/excel_settings.h"

#include "util/path_tools.h"

namespace quillon {

TExcelSettings ExcelSettingsOf(const TReaderConnection& c) {
    TExcelSettings s;
    s.SourceFile = c.SourceFile;
    s.Path = ExpandPath(c.SourceFile);
    s.Table = UnquotePath(c.Table);
    s.HeaderLines = c.HeaderLines;
    s.FooterLines = c.FooterLines;
    // RecordLimit keeps -1, every record, when ReadAllData is set; otherwise NoOfRecordsToRead
    // caps the records read of a sheet.
    if (!c.ReadAllData) s.RecordLimit = c.NoOfRecordsToRead;
    return s;
}

}  // namespace quillon

// The facts of the one file a connection names.
#include "reader/source_file_info.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "util/date_time_text.h"
#include "util/file_error.h"
#include "util/path_tools.h"

namespace quillon {

// The path is expanded before stat, so both the date and the size refer to the expanded name. A
// failed stat throws with errno. The date takes the modification time in whole seconds, with 0
// milliseconds.
void UpdateSourceFileInfo(TReaderConnection& Connection) {
    Connection.SourceFile = ExpandCommonDocumentsDir(Connection.SourceFile);
    struct stat info {};
    if (::stat(Connection.SourceFile.c_str(), &info) != 0)
        ThrowFileError("read the date of", Connection.SourceFile, errno);
    Connection.SourceFileCreationDate = FormatDateTimeMs(static_cast<std::int64_t>(info.st_mtim.tv_sec), 0);
    Connection.SourceFileSize = FileSizeOf(Connection.SourceFile);
}

}  // namespace quillon

// The facts of the one file a connection names, which the reader shows and hands on.
#pragma once

#include "model/connection.h"

namespace quillon {

// Expands SourceFile and sets SourceFileCreationDate (last write, local time) and
// SourceFileSize; the reader calls it for the kinds whose SourceFile names one file.
// Throws std::runtime_error naming the file when it has vanished.
void UpdateSourceFileInfo(TReaderConnection& Connection);

}  // namespace quillon

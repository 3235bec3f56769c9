// What the file-system source reads of the connection: the file the reader's folder
// listing gives this read.
#pragma once

#include <string>

#include "model/connection.h"

namespace quillon {

struct TFileSystemSettings {
    std::string SourceFile;
};

inline TFileSystemSettings FileSystemSettingsOf(const TReaderConnection& connection) {
    return {connection.SourceFile};
}

}  // namespace quillon

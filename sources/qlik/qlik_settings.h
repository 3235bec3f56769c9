// What the QVX and QVD sources read of the connection: the file of the current read.
#pragma once

#include <string>

#include "model/connection.h"

namespace quillon {

struct TQlikSettings {
    std::string SourceFile;
};

inline TQlikSettings QlikSettingsOf(const TReaderConnection& connection) {
    return {connection.SourceFile};
}

}  // namespace quillon

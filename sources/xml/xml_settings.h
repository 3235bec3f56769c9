// What the XML source reads of the connection, taken from it in one place.
#pragma once

#include <string>

#include "model/connection.h"

namespace quillon {

struct TXmlSettings {
    // The file as the connection names it (for the progress) and the path opened.
    std::string SourceFile;
    std::string Path;
    // The elements that hold the records and each record.
    std::string TableTag;
    std::string RecordTag;
    TXMLTransformationType Transformation = xttNone;
    // The style sheet's text; when empty, the file it is read from (as named, and opened).
    std::string StyleSheet;
    std::string StyleSheetFile;
    std::string StyleSheetPath;
};

TXmlSettings XmlSettingsOf(const TReaderConnection& connection);

}  // namespace quillon

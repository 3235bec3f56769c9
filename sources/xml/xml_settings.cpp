// The XML settings of a connection.
#include "sources/xml/xml_settings.h"

#include "util/path_tools.h"

namespace quillon {

// Copies the connection's XML fields; only Path and StyleSheetPath are expanded, and
// StyleSheetPath stays empty when no XSLT file is named.
TXmlSettings XmlSettingsOf(const TReaderConnection& c) {
    TXmlSettings s;
    s.SourceFile = c.SourceFile;
    s.Path = ExpandPath(c.SourceFile);
    s.TableTag = c.XMLTableTag;
    s.RecordTag = c.XMLRecordTag;
    s.Transformation = c.XMLTransformationType;
    s.StyleSheet = c.XMLTransformation;
    s.StyleSheetFile = c.XSLTFile;
    if (!c.XSLTFile.empty()) s.StyleSheetPath = ExpandPath(c.XSLTFile);
    return s;
}

}  // namespace quillon

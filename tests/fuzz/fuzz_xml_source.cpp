// Fuzzes the XML source: the input is a whole XML file read through the reader with the
// table tag "rows" and the record tag "row" (both passes, every record delivered).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "sources/xml/xml_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz_xml_source", 0);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        quillon::RegisterSource(quillon::dsXML, quillon::MakeXmlSource);
        quillon::TDataReader reader;
        std::size_t values = 0;
        reader.setOnSetData([&values](const quillon::TTrValues& record) {
            for (const quillon::TTrValue& v : record) values += v.StrValue.size();
        });
        quillon::TReaderConnection c;
        c.ConnectionType = quillon::dsXML;
        c.SourceFile = "/proc/self/fd/" + std::to_string(fd);
        c.XMLTableTag = "rows";
        c.XMLRecordTag = "row";
        c.ReadAllData = true;
        reader.setConnection(c);
        reader.ReadData();
    }
    ::close(fd);
    return 0;
}

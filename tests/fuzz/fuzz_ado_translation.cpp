// ADO connection strings turned into ODBC ones, and names files reduced to their
// aliases, on arbitrary text: an answer or a clear error, never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "catalog/tns_names.h"
#include "sources/odbc/ado_connection_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const quillon::StringArray dataSources = {"quillon_sqlite"};
    static const quillon::StringArray drivers = {"Oracle 21 ODBC driver"};
    try {
        const std::string odbc = quillon::AdoToOdbcConnectionString(text, dataSources, drivers);
        if (odbc.empty()) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    static_cast<void>(quillon::CompactTnsNames(text));
    return 0;
}

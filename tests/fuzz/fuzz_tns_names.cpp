// Fuzzes the Oracle names file as the server list reads it: the bytes become
// tnsnames.ora in a folder named by TNS_ADMIN, and the alias list is taken from it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "catalog/catalog_services.h"
#include "catalog/tns_names.h"

namespace {

const std::string& NamesFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/quillon_fuzz_tns_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) std::abort();
        ::setenv("TNS_ADMIN", made, 1);
        return std::string(made);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string compact = quillon::CompactTnsNames(text);
    if (compact.size() > text.size()) std::abort();
    if (compact.find_first_of(" \r\n") != std::string::npos) std::abort();

    {
        std::ofstream file(NamesFolder() + "/tnsnames.ora", std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    quillon::StringArray aliases;
    quillon::ImpDM().GetServersList(quillon::kServersOracle, aliases);
    std::size_t total = 0;
    for (const std::string& alias : aliases) {
        if (alias.find('=') != std::string::npos) std::abort();
        total += alias.size() + 1;
    }
    if (total > compact.size()) std::abort();
    return 0;
}

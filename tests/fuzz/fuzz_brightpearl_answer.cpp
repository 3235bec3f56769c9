// Fuzzes the reading of BrightPearl answers. The first byte chooses: even, a search
// answer (two in a row, split at the first 0x00, as two pages); odd, an order answer.
// Any bytes either fail with the client's error or give records of one value per field,
// every value valid UTF-8, and orders records of 77 fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_client.h"
#include "sources/web/brightpearl_api.h"
#include "util/utf8_tools.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckData(const quillon::TBrightPearlAPI& api) {
    for (const quillon::TTrValues& record : api.Data) {
        Check(record.size() == api.Fields.size());
        for (const quillon::TTrValue& value : record) Check(quillon::IsValidUtf8(value.StrValue));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    quillon::TBrightPearlAPI api;
    try {
        if (data[0] % 2 == 1) {
            api.ParseOrders(input);
            Check(api.Fields.size() == quillon::kBrightPearlOrderFieldCount);
            CheckData(api);
            return 0;
        }
        const std::size_t split = input.find('\0');
        api.ReadSearchAnswer(input.substr(0, split));
        CheckData(api);
        if (split == std::string::npos) return 0;
        const std::int64_t last = api.lastResult;
        api.ReadSearchAnswer(input.substr(split + 1));
        // A second page is only taken when it goes beyond the first.
        Check(api.resultsReturned == 0 || api.lastResult > last);
        CheckData(api);
    } catch (const quillon::TNetError&) {
    }
    return 0;
}

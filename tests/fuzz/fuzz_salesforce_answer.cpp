// Fuzzes the reading of a SalesForce query answer: any bytes either fail with the
// client's error or give a page whose every record has one value per field, each value
// valid UTF-8. Two answers in a row (split at the first 0x00) read as two pages of one walk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_client.h"
#include "sources/web/salesforce_api.h"
#include "util/utf8_tools.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

void ReadOne(quillon::TSalesForceAPI& api, const std::string& answer) {
    try {
        api.ReadQueryAnswer(answer);
    } catch (const quillon::TNetError&) {
        return;
    }
    const std::size_t fields = api.FieldNames().size();
    for (const quillon::TTrValues& record : api.Page()) {
        Check(record.size() == fields);
        for (const quillon::TTrValue& value : record) {
            Check(quillon::IsValidUtf8(value.StrValue));
            Check(!value.ValueIsNull || value.StrValue.empty() || value.StrValue == "null");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    quillon::TSalesForceAPI api;
    api.StartWalk();
    ReadOne(api, input.substr(0, split));
    if (split != std::string::npos) ReadOne(api, input.substr(split + 1));
    return 0;
}

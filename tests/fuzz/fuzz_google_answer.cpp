// Fuzzes the reading of Google answers. The first byte chooses: even, a log-in answer of
// name=value lines; odd, a spreadsheet feed. Any bytes either fail with the client's
// error or give an authorisation string of one line, or three texts per spreadsheet.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/http_client.h"
#include "sources/web/google_api.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        const std::string auth = quillon::TGoogleAuth::AuthOfAnswer(input);
        Check(auth.find('\n') == std::string::npos);
        return 0;
    }
    try {
        const quillon::StringArray list = quillon::ParseSpreadsheetFeed(input);
        Check(list.size() % 3 == 0);
        for (std::size_t i = 2; i < list.size(); i += 3) Check(list[i].size() <= 2000);
    } catch (const quillon::TNetError&) {
    }
    return 0;
}

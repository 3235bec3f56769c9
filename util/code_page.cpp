// Code-page text to UTF-8 through iconv.
#include "util/code_page.h"

#include <iconv.h>

#include <cerrno>

#include "util/utf8_tools.h"

namespace quillon {

namespace {

iconv_t Handle(void* h) {
    return static_cast<iconv_t>(h);
}

// iconv_open reports failure as (iconv_t)-1, while FHandle uses nullptr to mean no conversion is
// open.
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);

}  // namespace

std::string CodePageName(int codePage) {
    switch (codePage) {
        case 20127:
            return "ASCII";
        case 28591:
        case 28592:
        case 28593:
        case 28594:
        case 28595:
        case 28596:
        case 28597:
        case 28598:
        case 28599:
            // The ISO-8859 pages are numbered 28590 plus their part, e.g. 28592 - 28590 = 2 gives
            // "ISO-8859-2".
            return "ISO-8859-" + std::to_string(codePage - 28590);
        case 28603:
            return "ISO-8859-13";
        case 28605:
            return "ISO-8859-15";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 936:
            return "GBK";
        case 950:
            return "BIG5";
        case 54936:
            return "GB18030";
        case 51932:
            return "EUC-JP";
        case 51949:
            return "EUC-KR";
        case 50220:
            return "ISO-2022-JP";
        case 10000:
            return "MACINTOSH";
        case 12000:
            return "UTF-32LE";
        case 12001:
            return "UTF-32BE";
        case 65000:
            return "UTF-7";
        default:
            // Other numbers become "CP" plus the number, e.g. 1252 gives "CP1252"; Open finds out
            // whether iconv knows that name.
            return "CP" + std::to_string(codePage);
    }
}

TCodePageDecoder::~TCodePageDecoder() {
    if (FHandle != nullptr) iconv_close(Handle(FHandle));
}

bool TCodePageDecoder::Open(int codePage) {
    // A second Open closes the earlier conversion first, so one decoder can be reused for another
    // page.
    if (FHandle != nullptr) {
        iconv_close(Handle(FHandle));
        FHandle = nullptr;
    }
    const iconv_t h = iconv_open("UTF-8", CodePageName(codePage).c_str());
    if (h == kNoHandle) return false;
    FHandle = h;
    return true;
}

bool TCodePageDecoder::Append(std::string& Target, std::string_view Bytes) {
    if (FHandle == nullptr) return false;
    const iconv_t h = Handle(FHandle);
    // Resets the conversion state, so each Append starts in the initial shift state whatever an
    // earlier call left.
    iconv(h, nullptr, nullptr, nullptr, nullptr);
    bool whole = true;
    char* in = const_cast<char*>(Bytes.data());
    std::size_t inLeft = Bytes.size();
    std::size_t used = Target.size();
    // Most pages take at most 3 UTF-8 bytes per input byte; the buffer grows when not.
    Target.resize(used + 3 * inLeft + 16);
    while (inLeft > 0) {
        char* out = Target.data() + used;
        std::size_t outLeft = Target.size() - used;
        const std::size_t rc = iconv(h, &in, &inLeft, &out, &outLeft);
        // iconv advances out even when it stops early, so used is rebuilt from out; out is also
        // rebuilt each round because resize may move the buffer.
        used = static_cast<std::size_t>(out - Target.data());
        // A call that does not fail has consumed all the input (inLeft is 0), so the loop ends.
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            // Out of room: grows by 4 bytes per unconverted input byte plus 16, and the next round
            // continues where iconv stopped.
            Target.resize(Target.size() + 4 * inLeft + 16);
        } else {
            // EILSEQ: a byte the page does not define; EINVAL: the text ends inside a
            // character. One U+FFFD for the byte, then on with the next.
            whole = false;
            // Keeps at least 4 free bytes for the replacement character, plus room for the rest of
            // the input.
            if (Target.size() - used < 4) Target.resize(used + 4 + 3 * inLeft + 16);
            used = static_cast<std::size_t>(PutUtf8(Target.data() + used, kReplacementCharacter) - Target.data());
            ++in;
            --inLeft;
            // Resets the state after the skipped byte, so the next byte is read from the initial
            // shift state.
            iconv(h, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Flush a stateful encoding's shift back to its initial state.
    char* out = Target.data() + used;
    std::size_t outLeft = Target.size() - used;
    // With no input, iconv writes only the bytes that return a stateful encoding to its initial
    // state.
    iconv(h, nullptr, nullptr, &out, &outLeft);
    used = static_cast<std::size_t>(out - Target.data());
    // Cuts off the unused room, so Target ends exactly at the converted text.
    Target.resize(used);
    return whole;
}

}  // namespace quillon

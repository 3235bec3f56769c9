// Text in a Windows code page, given by its number, turned into UTF-8 through the C
// library's iconv: single-byte pages (1252, 28591, 866, ...) and the multi-byte ones the
// system knows (932, 936, 54936, ...).
#pragma once

#include <string>
#include <string_view>

namespace quillon {

class TCodePageDecoder {
public:
    TCodePageDecoder() = default;
    ~TCodePageDecoder();
    TCodePageDecoder(const TCodePageDecoder&) = delete;
    TCodePageDecoder& operator=(const TCodePageDecoder&) = delete;

    // Prepares the conversion from codePage; false when the system knows none for it.
    bool Open(int codePage);
    // Appends Bytes as UTF-8. A byte sequence the code page does not define (or that the
    // text ends inside) becomes U+FFFD; returns false when something was replaced.
    bool Append(std::string& Target, std::string_view Bytes);

private:
    void* FHandle = nullptr;  // iconv_t
};

// The iconv name of a Windows code page number ("CP1252", "ISO-8859-2", ...).
std::string CodePageName(int codePage);

}  // namespace quillon

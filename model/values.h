// Typed values and value types as the QVX/QVD formats and the service clients carry them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quillon {

enum THpxFieldType : std::uint8_t {
    dftUnknown = 0,
    dftInteger = 1,
    dftFloat = 2,
    dftString = 3,
    dftWideString = 4,
    dftSmallInt = 5,
    dftTinyInt = 6,
    dftDate = 7,
    dftSmallDateTime = 8,
    dftTimeStamp = 9,
    dftBinary = 10,
    dftTime = 11,
};

struct TSQLTimeStamp {
    std::uint16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint32_t Fractions = 0;
};

using TVariant = std::variant<std::monostate, std::int64_t, double, std::string>;

}  // namespace quillon

// Spreadsheet number formats: a format code compiled once, then used to turn a cell's
// number (or text) into the text the spreadsheet shows in a wide enough column, with
// fixed settings ("." decimal, "," thousands, English month and day names).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The day a workbook counts its date serials from.
enum class TDateSystem : std::uint8_t { Excel1900, Excel1904 };

class TNumberFormat {
public:
    // The General format.
    TNumberFormat();
    // Compiles a format code; a code that cannot be understood shows its literal parts
    // and General numbers, never fails.
    explicit TNumberFormat(std::string_view code);
    ~TNumberFormat();
    TNumberFormat(const TNumberFormat&);
    TNumberFormat(TNumberFormat&&) noexcept;
    TNumberFormat& operator=(const TNumberFormat&);
    TNumberFormat& operator=(TNumberFormat&&) noexcept;

    // Appends the display text of a number to out.
    void FormatNumber(double value, TDateSystem system, std::string& out) const;
    // Appends the display text of a text value (the text section, "@", literals).
    void FormatText(std::string_view text, std::string& out) const;
    // The first section shows a date or a time.
    bool IsDateTime() const;

    struct TToken;
    struct TSection;

private:
    std::vector<TSection> FSections;
};

// The code of a built-in number format id, or "" when the id has none (shown General).
std::string_view BuiltInFormatCode(int id);

// Appends the General text of value: at most 15 significant digits, no trailing zeros,
// scientific notation for very large and very small magnitudes.
void FormatGeneral(double value, std::string& out);

// The date serial of an ISO 8601 date, date-time or time text ("2024-02-29",
// "2024-02-29T13:45:00", "13:45:00"); false when the text is not one.
bool SerialFromIsoText(std::string_view text, TDateSystem system, double& serial);

}  // namespace quillon

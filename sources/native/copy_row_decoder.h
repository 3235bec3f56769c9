// Splits one row of PostgreSQL's COPY ... TO STDOUT (FORMAT csv) output into its fields:
// fields separated by ",", a field in double quotes may hold ",", line breaks and a
// doubled quote, an empty field without quotes is NULL and "" is the empty text. The
// fields point into the row, or into per-column buffers when a doubled quote had to be
// undone, so a row costs no allocation once the buffers have grown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct TCopyField {
    std::string_view Text;
    bool Null = false;
};

class TCopyRowDecoder {
public:
    // The number of fields every row must have.
    void setFieldCount(std::size_t count);
    std::size_t FieldCount() const { return FFields.size(); }

    // Splits `row` (one COPY data message, its final line feed included or not). False
    // for a malformed row: Error() says why and ErrorField() which field (0-based).
    bool Decode(std::string_view row);

    const TCopyField& Field(std::size_t index) const { return FFields[index]; }
    const std::string& Error() const { return FError; }
    std::size_t ErrorField() const { return FErrorField; }

private:
    bool Fail(std::size_t field, const char* reason);

    std::vector<TCopyField> FFields;
    std::vector<std::string> FUnquoted;
    std::string FError;
    std::size_t FErrorField = 0;
};

}  // namespace quillon

// COPY rows into records.
#include "sources/native/copy_row_values.h"

#include "sources/native/native_client.h"
#include "util/utf8_tools.h"

namespace quillon {

// Splits the row with the decoder and checks UTF-8. It then converts each non-NULL field into the
// record's value at the same index, using that column's converter.
void CopyRowToRecord(TCopyRowDecoder& decoder, const std::vector<TValueConverter>& converters, std::string_view row,
                     TTrValues& record, std::vector<std::size_t>* unconverted) {
    // A malformed row throws before any value of the record is touched.
    if (!decoder.Decode(row)) throw ENativeValueError(static_cast<int>(decoder.ErrorField()), decoder.Error());
    const std::size_t count = converters.size();
    // One check of the whole row; the field is looked for only when it fails.
    if (!IsValidUtf8(row)) {
        // Because quotes and commas are ASCII, a row that is no UTF-8 always holds at least one
        // bad field, and the loop throws at the first.
        for (std::size_t i = 0; i < count; ++i)
            if (!IsValidUtf8(decoder.Field(i).Text))
                throw ENativeValueError(static_cast<int>(i), "the value holds bytes that are no UTF-8");
    }
    for (std::size_t i = 0; i < count; ++i) {
        const TCopyField& field = decoder.Field(i);
        TTrValue& value = record[i];
        value.ValueIsNull = field.Null;
        // A NULL keeps empty text so no earlier row's value leaks through. A failed conversion is
        // only recorded and does not stop the row.
        if (field.Null)
            value.StrValue.clear();
        else if (!converters[i](field.Text, value.StrValue) && unconverted != nullptr)
            unconverted->push_back(i);
    }
}

// Converts the fields of the decoder's current row in column order. It stops at the first value
// its converter rejects.
void BinaryRowToRecord(const TPgBinaryCopyDecoder& decoder, const std::vector<TBinaryConverter>& converters,
                       TTrValues& record) {
    const std::size_t count = converters.size();
    for (std::size_t i = 0; i < count; ++i) {
        const TBinaryField& field = decoder.Field(i);
        TTrValue& value = record[i];
        value.ValueIsNull = field.Null;
        if (field.Null) {
            value.StrValue.clear();
            continue;
        }
        // The converter returns null on success, or a text that names the fault.
        if (const char* fault = converters[i](field.Bytes, value.StrValue))
            throw ENativeValueError(static_cast<int>(i), fault);
    }
}

}  // namespace quillon

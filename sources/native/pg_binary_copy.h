// Splits PostgreSQL's COPY ... TO STDOUT (FORMAT binary) stream into rows and fields:
// an 11-byte signature, 32-bit flags and a header extension first; then per row a
// 16-bit field count and, per field, a 32-bit length (-1 for NULL) and that many bytes;
// a field count of -1 ends the data. Every number is in network byte order.
//
// The server sends one row per data message (the header rides with the first), so a row
// normally lies whole in one message and its fields point into it. A row cut across
// messages is gathered in one buffer that is kept, so no row costs an allocation once it
// has grown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct TBinaryField {
    std::string_view Bytes;
    bool Null = false;
};

class TPgBinaryCopyDecoder {
public:
    enum class TStep { Row, NeedData, End, Error };

    // A new stream whose rows all have `count` fields.
    void Start(std::size_t count);
    std::size_t FieldCount() const { return FFields.size(); }

    // The next data message. The fields of a row found in it point into it, so it must
    // stay as it is until the next call of Take.
    void Take(std::string_view message);
    // The next row of what was taken (Row, its fields in Field), NeedData when the rest
    // is no whole row, End after the end marker, Error for a malformed stream (Error()
    // says why, ErrorField() in which field).
    TStep Next();
    // Whether the end marker was seen.
    bool Ended() const { return FEnded; }

    const TBinaryField& Field(std::size_t index) const { return FFields[index]; }
    const std::string& Error() const { return FError; }
    std::size_t ErrorField() const { return FErrorField; }

private:
    TStep Fail(std::size_t field, const char* reason);
    // The bytes not parsed yet: the rest of the message, or of the gathered buffer.
    std::string_view Unparsed() const;
    void Consume(std::size_t size);

    std::vector<TBinaryField> FFields;
    std::string_view FMessage;
    std::size_t FMessageUsed = 0;
    // Bytes of a row cut across messages, while FGathering.
    std::string FGather;
    std::size_t FGatherUsed = 0;
    bool FGathering = false;
    bool FHeaderRead = false;
    bool FEnded = false;
    std::string FError;
    std::size_t FErrorField = 0;
};

}  // namespace quillon

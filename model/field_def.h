// The full description of one field, as the service clients describe what they return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/values.h"

namespace quillon {

enum TFieldMapingType : std::uint8_t {
    fmtNotMapped = 0,
    fmtMappedTo = 1,
    fmtSqlFunction = 2,
    fmtCalculation = 3,
    fmtScript = 4,
};

// The type of IfNull; a new THPXFieldDef starts at inIgnore, ordinal 0.
enum TIfNull : std::uint8_t { inIgnore = 0, inDefault = 1, inReject = 2, inAbort = 3 };

// The type of IfError; a new THPXFieldDef starts at oeReject, ordinal 0.
enum TOnErrorType : std::uint8_t {
    oeReject = 0,
    oeSetToNull = 1,
    oeSetToDefault = 2,
    oeSetToSysdate = 3,
    oeDiscard = 4,
    oeAbort = 5,
};

// A plain aggregate with member defaults, so a value-initialised THPXFieldDef is unmapped, of
// unknown value and field type, not null, with every number zero and every string empty;
// THPXFieldDefs copies it member by member.
struct THPXFieldDef {
    std::int32_t FieldNo = 0;
    bool PK = false;
    bool Key = false;
    bool Mandatory = false;
    bool QuoteValue = false;
    std::string FieldName;
    std::string DataType;
    std::int32_t Length = 0;
    std::int32_t Scale = 0;
    // Starts as std::monostate, the variant's first alternative; the struct itself keeps no link
    // between it, StrValue, AnsiStrValue, TimeStampValue and ValueIsNull.
    TVariant VarValue;
    std::string StrValue;
    bool ValueIsNull = false;
    std::string AnsiStrValue;
    TSQLTimeStamp TimeStampValue;
    // Every enumerator above has an explicit ordinal on a one-byte base, so a value keeps its
    // number even if the list is reordered.
    TFieldMapingType MappingType = fmtNotMapped;
    std::string MappedTo;
    std::int32_t MappedToId = 0;
    std::string Expression;
    std::string Format;
    std::string DBDefault;
    std::string Remark;
    std::string Default;
    TIfNull IfNull = inIgnore;
    TOnErrorType IfError = oeReject;
    std::string ErrorMessage;
    std::int32_t ODBCDataType = 0;
    std::int16_t ValueType = 0;
    std::int16_t ParamType = 0;
    std::int32_t Precision = 0;
    std::int32_t Size = 0;
    std::int32_t BufferLength = 0;
    // A raw pointer with no owner in this struct: copying or moving a THPXFieldDef, as a growing
    // THPXFieldDefs does, copies the address, not the data it points to.
    void* PValue = nullptr;
    std::int32_t tag1 = 0;
    THpxFieldType ValFieldType = dftUnknown;
    THpxFieldType FieldType = dftUnknown;
    std::string SQLFormat;
    bool IsBlob = false;
    std::int32_t InsertPID = 0;
    std::int32_t UpdatePID = 0;
    std::int32_t DeletePID = 0;
    std::int32_t CountPID = 0;
};

using THPXFieldDefs = std::vector<THPXFieldDef>;

}  // namespace quillon

// One result column of a statement (ODBC columns, or fields defined by a source).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

struct TODBCFieldDesc {
    std::int32_t FieldNo = 0;
    bool PK = false;
    bool Key = false;
    bool Mandatory = false;
    std::string FieldName;
    std::string DataType;
    std::string MappingType;
    std::string Expression;
    std::string Default;
    std::string Remark;
    std::int32_t ODBCDataType = 0;
    std::int16_t ValueType = 0;
    std::int16_t ParamType = 0;
    std::int32_t Length = 0;
    std::int32_t Precision = 0;
    std::int32_t Scale = 0;
    std::int32_t Size = 0;
    // The driver's length indicator for the last fetched value (bytes, or the null marker).
    std::int64_t BufferLength = 0;
    std::string StrValue;
};

using TODBCFieldDescs = std::vector<TODBCFieldDesc>;

}  // namespace quillon

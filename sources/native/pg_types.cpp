// The table of PostgreSQL's built-in types the native client knows by OID.
#include "sources/native/pg_types.h"

namespace quillon {

namespace {

struct TPgType {
    unsigned Oid;
    const char* Name;
    TValueConverter Convert;
};

constexpr TPgType kPgTypes[] = {
    {16, "BOOL", PgBooleanValue},
    {17, "BYTEA", PgByteaValue},
    {18, "CHAR", KeepText},
    {19, "NAME", KeepText},
    {20, "INT8", KeepText},
    {21, "INT2", KeepText},
    {23, "INT4", KeepText},
    {25, "TEXT", KeepText},
    {26, "OID", KeepText},
    {114, "JSON", KeepText},
    {142, "XML", KeepText},
    {700, "FLOAT4", FloatValue},
    {701, "FLOAT8", FloatValue},
    {790, "MONEY", KeepText},
    {1042, "BPCHAR", KeepText},
    {1043, "VARCHAR", KeepText},
    {1082, "DATE", DateTimeValue},
    {1083, "TIME", TimeValue},
    {1114, "TIMESTAMP", DateTimeValue},
    {1184, "TIMESTAMPTZ", ZonedDateTimeValue},
    {1186, "INTERVAL", KeepText},
    {1266, "TIMETZ", KeepText},
    {1560, "BIT", KeepText},
    {1562, "VARBIT", KeepText},
    {1700, "NUMERIC", DecimalValue},
    {2950, "UUID", UpperCaseValue},
    {3802, "JSONB", KeepText},
};

const TPgType* FindPgType(unsigned oid) {
    for (const TPgType& type : kPgTypes)
        if (type.Oid == oid) return &type;
    return nullptr;
}

}  // namespace

const char* PgTypeName(unsigned oid) {
    const TPgType* type = FindPgType(oid);
    return type != nullptr ? type->Name : nullptr;
}

TValueConverter PgValueConverter(unsigned oid) {
    const TPgType* type = FindPgType(oid);
    return type != nullptr ? type->Convert : KeepText;
}

}  // namespace quillon

// The table of PostgreSQL's built-in types the native client knows by OID.
#include "sources/native/pg_types.h"

namespace quillon {

namespace {

struct TPgType {
    unsigned Oid;
    const char* Name;
    TValueConverter Convert;
    // Null for a type whose text is left to the server (it depends on settings such as
    // lc_monetary, or is rare enough not to be worth a conversion of its own).
    TBinaryConverter Binary;
};

constexpr TPgType kPgTypes[] = {
    {16, "BOOL", PgBooleanValue, BinaryBool},
    {17, "BYTEA", PgByteaValue, BinaryBytea},
    {18, "CHAR", KeepText, nullptr},
    {19, "NAME", KeepText, BinaryText},
    {20, "INT8", KeepText, BinaryInt64},
    {21, "INT2", KeepText, BinaryInt16},
    {23, "INT4", KeepText, BinaryInt32},
    {25, "TEXT", KeepText, BinaryText},
    {26, "OID", KeepText, BinaryOid},
    {114, "JSON", KeepText, BinaryText},
    {142, "XML", KeepText, nullptr},
    {700, "FLOAT4", FloatValue, BinaryFloat4},
    {701, "FLOAT8", FloatValue, BinaryFloat8},
    {790, "MONEY", KeepText, nullptr},
    {1042, "BPCHAR", KeepText, BinaryText},
    {1043, "VARCHAR", KeepText, BinaryText},
    {1082, "DATE", DateTimeValue, BinaryDate},
    {1083, "TIME", TimeValue, BinaryTime},
    {1114, "TIMESTAMP", DateTimeValue, BinaryTimestamp},
    {1184, "TIMESTAMPTZ", ZonedDateTimeValue, BinaryTimestampUtc},
    {1186, "INTERVAL", KeepText, BinaryInterval},
    {1266, "TIMETZ", KeepText, BinaryTimeTz},
    {1560, "BIT", KeepText, nullptr},
    {1562, "VARBIT", KeepText, nullptr},
    {1700, "NUMERIC", DecimalValue, BinaryNumeric},
    {2950, "UUID", UpperCaseValue, BinaryUuid},
    {3802, "JSONB", KeepText, BinaryJsonb},
};

constexpr unsigned kTimestampTzOid = 1184;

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

TBinaryConverter PgBinaryConverter(unsigned oid, bool utcSession) {
    // A timestamptz's text is the local time of the session's zone, whose rules only the
    // server knows, unless that zone is UTC.
    if (oid == kTimestampTzOid && !utcSession) return nullptr;
    const TPgType* type = FindPgType(oid);
    return type != nullptr ? type->Binary : nullptr;
}

}  // namespace quillon

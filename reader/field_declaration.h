// What a source says about its fields, for TSourceContext::DefineFields: each field's
// name and column facts, and the rule that turns the names into the record's.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

// One field as the source gives it; the column description the writers read types from
// (Parquet, JSON Lines, CSV quoting of numbers) is made from it.
struct TFieldDeclaration {
    std::string Name;
    std::string DataType;
    std::int32_t Length = 0;
    std::int32_t Precision = 0;
    std::int32_t Scale = 0;
    bool Mandatory = false;
    // The ODBC SQL type code, when the client knows one (0: none); a type whose name the
    // writers do not know is typed by it.
    std::int32_t ODBCDataType = 0;
};

// How the record's field names come from the given names.
enum class TFieldNames : std::uint8_t {
    // As given, repeats and all.
    Kept,
    // A repeated name takes "_" and its position ("a", "a_2").
    Unique,
    // In brackets (unless already), then made unique ("[A]", "[A_2]").
    Bracketed,
};

struct TFieldNaming {
    TFieldNames Names = TFieldNames::Kept;
    // Upper-cased (ASCII) before they are bracketed and made unique.
    bool UpperCase = false;
    // The FieldID of the first field; the next ones count on by one.
    std::int32_t FirstId = 1;
    // The column descriptions carry the names as given, not the record's names (a
    // database column keeps its own name in a Parquet schema).
    bool DescribeGivenNames = false;
};

// Bracketed names, or the names kept when the host asks for plain names.
inline TFieldNaming BracketedUnlessKept(bool keepNames, std::int32_t firstId) {
    return TFieldNaming{keepNames ? TFieldNames::Kept : TFieldNames::Bracketed, false, firstId, false};
}

}  // namespace quillon

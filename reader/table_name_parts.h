// The parts of a table name as users write it ("schema.table", quoted with "", `` or
// []), and texts as SQL string literals, for the catalog questions about a table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon {

// text as an SQL string literal: a quote inside is doubled.
std::string SqlLiteral(std::string_view text);

// Where a name quoted as "a.b", `a`.`b` or [a].[b] ends: the first character at or after
// from that stands outside quotes and is stop, or the end.
std::size_t FindOutsideQuotes(std::string_view name, char stop, std::size_t from = 0);

// One part of a name as the catalog stores it: without its quotes, a doubled quote
// inside made single.
std::string Unquoted(std::string_view part);

struct TTableNameParts {
    std::string Schema;  // empty when the name has none
    std::string Name;
};
// The schema (before the first dot outside quotes) and the table's own name, unquoted.
TTableNameParts SplitTableName(std::string_view table);

}  // namespace quillon

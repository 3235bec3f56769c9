// Field and identifier names: unique field names, brackets, quoting, table masks.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace quillon {

// Name with "_" and Index + 1 appended (inside the closing bracket of a bracketed name):
// the name a field at the 0-based Index takes when an earlier field has its name.
std::string NumberedFieldName(const std::string& Name, int Index);

// Unique names for a whole list in one pass: the names given so far are kept in a
// hash table, so naming n fields takes time in n, not n squared (a line of 200,000
// values would otherwise take a minute to name).
class TUniqueFieldNames {
public:
    // Name, or NumberedFieldName(Name, Index) when one of the fields before Index this
    // object was told of through Take holds Name.
    std::string Unique(int Index, const std::string& Name) const;
    // The field at Index (0-based) now holds Name.
    void Take(int Index, const std::string& Name);
    // The name for the next field of a list named in order: Unique, then Take.
    std::string Next(const std::string& Name);
    void Clear();

private:
    // Each name, with the lowest index that holds it.
    std::unordered_map<std::string, int> FFirstIndex;
    int FNext = 0;
};

// Name with "[" in front and "]" behind, each unless already there.
std::string BracketName(const std::string& Name);

// Name between open and close, every close character inside doubled, so the quoted
// form always reads back as Name and no name can end the quotes early: QuoteName("a\"b",
// '"', '"') is "a""b", QuoteName("x]y", '[', ']') is [x]]y].
std::string QuoteName(std::string_view Name, char Open, char Close);

// A table name as catalog lists give it, so that it reads back in a statement: between
// two `quote` characters (a double quote, or the backquote of MySQL and MariaDB), each
// one inside doubled, when it holds a blank, "$", "-", a double quote or the quote
// character, or is an SQL reserved word; otherwise unchanged.
std::string ListedName(std::string_view name, char quote = '"');

// Name in double quotes when it holds an upper-case letter, a blank or a double quote
// (each doubled inside the quotes), else unchanged.
std::string QuoteIdentifierIfNeeded(const std::string& Name);

// True when the whole of Name matches Mask: "*" matches any run of characters (also
// none), "?" exactly one character (code point), anything else itself, case significant.
bool MatchesMask(std::string_view Name, std::string_view Mask);

}  // namespace quillon

// Values taken once per process: computer and user name, and the SQL reserved words.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "util/runtime_files.h"
#include "util/string_array.h"

namespace quillon {

// The host name; "Unknown" when the system gives none.
const std::string& LocalComputerName();

// The login name of the effective user; "Unknown" when it has no passwd entry.
const std::string& LocalUserName();

// SQL reserved words, looked up by word without regard to ASCII case.
class TReservedWords {
public:
    TReservedWords() = default;
    explicit TReservedWords(StringArray Words);

    // One word a line; blanks around a word and empty lines are ignored. A file that is
    // missing or cannot be read gives an empty list.
    static TReservedWords FromFile(const std::string& Path);

    const StringArray& Words() const { return FWords; }
    bool Contains(std::string_view Word) const;

private:
    struct TNoCaseHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view Text) const noexcept;
    };
    struct TNoCaseEqual {
        using is_transparent = void;
        bool operator()(std::string_view A, std::string_view B) const noexcept;
    };

    StringArray FWords;
    std::unordered_set<std::string, TNoCaseHash, TNoCaseEqual> FSet;
};

// The file "sql_reserved_words.txt" used for ReservedWords(), looked for in
// DataFileDirectories() (util/runtime_files.h).
TRuntimeFile ReservedWordsFile();

// The process-wide list, loaded on first use from ReservedWordsFile(). Throws
// std::runtime_error naming every directory looked at when there is no such file: a
// list that quietly came out empty would leave reserved names unquoted.
const TReservedWords& ReservedWordList();
const StringArray& ReservedWords();

// True when Word is in ReservedWords(), compared without regard to ASCII case. Throws as
// ReservedWordList() does.
bool IsSqlReservedWord(std::string_view Word);

}  // namespace quillon

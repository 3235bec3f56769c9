// Values taken once per process: computer and user name, and the SQL reserved words.
#include "util/startup_values.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "util/ascii_text.h"

namespace quillon {

namespace {

constexpr const char* ReservedWordsFileName = "sql_reserved_words.txt";

std::string OrUnknown(std::string value) {
    return value.empty() ? std::string("Unknown") : value;
}

}  // namespace

const std::string& LocalComputerName() {
    static const std::string name = [] {
        // The buffer has one byte more than the longest host name, and that byte is never handed
        // to gethostname, so the text stays NUL-terminated even after truncation.
        char buffer[HOST_NAME_MAX + 1] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0) return OrUnknown({});
        return OrUnknown(buffer);
    }();
    return name;
}

const std::string& LocalUserName() {
    static const std::string name = [] {
        // getpwuid_r uses this scratch space for the entry's strings. An entry that does not fit
        // makes the call fail, and the name becomes "Unknown".
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        // Uses the effective user id, so the name is that of the user the process runs as.
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
            found->pw_name == nullptr)
            return OrUnknown({});
        return OrUnknown(found->pw_name);
    }();
    return name;
}

// Upper-casing the bytes before hashing makes words that differ only in ASCII case hash alike,
// which TNoCaseEqual needs.
std::size_t TReservedWords::TNoCaseHash::operator()(std::string_view Text) const noexcept {
    // FNV-1a over the upper-cased bytes.
    std::size_t hash = 14695981039346656037ull;
    for (const char c : Text) {
        hash ^= static_cast<unsigned char>(AsciiUpper(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

// Compares lengths first, then each byte ignoring ASCII case, so "select" equals "SELECT".
bool TReservedWords::TNoCaseEqual::operator()(std::string_view A, std::string_view B) const noexcept {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (AsciiUpper(A[i]) != AsciiUpper(B[i])) return false;
    return true;
}

TReservedWords::TReservedWords(StringArray Words) : FWords(std::move(Words)) {
    FSet.reserve(FWords.size());
    for (const std::string& word : FWords) FSet.insert(word);
}

// A file that cannot be opened reads as empty, so the result is an empty list rather than an
// error.
TReservedWords TReservedWords::FromFile(const std::string& Path) {
    StringArray words;
    std::ifstream file(Path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        std::string_view word = line;
        while (!word.empty() && static_cast<unsigned char>(word.back()) <= ' ') word.remove_suffix(1);
        while (!word.empty() && static_cast<unsigned char>(word.front()) <= ' ') word.remove_prefix(1);
        if (!word.empty()) words.emplace_back(word);
    }
    return TReservedWords(std::move(words));
}

bool TReservedWords::Contains(std::string_view Word) const {
    return FSet.find(Word) != FSet.end();
}

TRuntimeFile ReservedWordsFile() {
    return FindDataFile(ReservedWordsFileName, "The SQL reserved-word list");
}

// The search runs once. If it failed, every call throws the saved error again, and the list is
// never loaded, because its static is reached only after a path was found.
const TReservedWords& ReservedWordList() {
    static const TRuntimeFile file = ReservedWordsFile();
    if (file.Path.empty()) throw std::runtime_error(file.Error);
    static const TReservedWords list = TReservedWords::FromFile(file.Path);
    return list;
}

// Like IsSqlReservedWord, this loads the list on first use and throws when the file was not found.
const StringArray& ReservedWords() {
    return ReservedWordList().Words();
}

bool IsSqlReservedWord(std::string_view Word) {
    return ReservedWordList().Contains(Word);
}

}  // namespace quillon

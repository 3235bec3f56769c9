// Reducing an Oracle names file (tnsnames.ora) to its list of aliases.
#include "catalog/tns_names.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "util/path_tools.h"

namespace quillon {

// Keeps only the text outside parentheses and drops spaces and line ends: for A=(X=(Y=1)) followed
// by a line B = (Z), the result is A=B=, each outermost group cut away when its last ')' closes
// it.
std::string CompactTnsNames(std::string_view Text) {
    std::string result;
    result.reserve(Text.size());
    std::size_t opening = 0, closing = 0, groupStart = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        switch (c) {
            case '\n':
            case '\r':
            case ' ':
                break;
            case '#': {
                // A comment runs to the end of its line, whatever the line end is (names
                // files written on Linux end lines with LF alone).
                const std::size_t end = Text.find_first_of("\r\n", i);
                // A comment with no line end after it ends the text; what was gathered so far is
                // returned.
                if (end == std::string_view::npos) return result;
                // Stepping to just before the line end lets the loop's ++i land on it, and it is
                // then dropped as a blank.
                i = end - 1;
                break;
            }
            case '(':
                // Only the outermost '(' marks where the group starts in the result.
                if (++opening == 1) groupStart = result.size();
                result += c;
                break;
            case ')':
                result += c;
                // Closing the outermost group cuts the result back to where it began and resets
                // the counters.
                if (++closing == opening) {
                    result.resize(groupStart);
                    opening = closing = groupStart = 0;
                }
                break;
            default:
                result += c;
                break;
        }
    }
    return result;
}

namespace {

// 64 << 20 = 67,108,864 bytes.
constexpr std::int64_t kMaxNamesFileBytes = std::int64_t{64} << 20;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

bool IsExistingFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string OracleHomePath() {
    return Environment("ORACLE_HOME");
}

std::string ListOracleAliases() {
    std::string chosen;
    // TNS_ADMIN comes first; the home folders are searched only when it gives no regular file.
    if (const std::string admin = Environment("TNS_ADMIN"); !admin.empty()) {
        if (IsExistingFile(admin + "/tnsnames.ora")) chosen = admin + "/tnsnames.ora";
    }
    const std::string home = OracleHomePath();
    if (chosen.empty() && !home.empty()) {
        for (const char* folder : {"/network/admin", "/net8/admin", "/net80/admin", "/net81/admin"}) {
            const std::string candidate = home + folder + "/tnsnames.ora";
            if (IsExistingFile(candidate)) {
                chosen = candidate;
                break;
            }
        }
    }
    if (chosen.empty()) return {};
    // The path goes through ExpandPath and is checked again, so the expanded path must also name a
    // regular file.
    chosen = ExpandPath(chosen);
    if (!IsExistingFile(chosen)) return {};
    if (FileSizeOf(chosen) > kMaxNamesFileBytes)
        throw std::runtime_error("Oracle names file " + chosen + " is larger than 64 MiB");
    return CompactTnsNames(LoadAnsiTextFile(chosen));
}

}  // namespace quillon

// Reading a statement or a list of tables named by "@file".
#include "app/value_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/ascii_text.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// A statement or list longer than this is not one: the file is something else.
constexpr std::size_t kMaxValueFileBytes = 16 * 1024 * 1024;

// Appends the file's bytes to content, which callers pass empty, and returns the whole error
// message, or empty on success; the file is always closed before any message about it is returned.
std::string ReadWhole(std::string_view key, const std::string& path, std::string& content) {
    const std::string name = std::string(key) + " file \"" + path + "\"";
    if (path.empty()) return "Error: " + std::string(key) + "=@ names no file: write " + std::string(key) + "=@path";
    // O_NOCTTY keeps a path that names a terminal from becoming the controlling terminal;
    // O_CLOEXEC keeps the descriptor from being inherited by child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "Error: " + name + " cannot be opened: " + std::strerror(errno);
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0)
        error = "Error: " + name + " cannot be read: " + std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        error = "Error: " + name + " is a folder, not a file";
    else if (st.st_size > static_cast<off_t>(kMaxValueFileBytes))
        error = "Error: " + name + " is larger than 16 MiB";
    char buffer[65536];
    // The loop runs only while no error is set, so a failed fstat or a refused file is never read;
    // a read that returns 0 ends it.
    while (error.empty()) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = "Error: " + name + " cannot be read: " + std::strerror(errno);
        if (n <= 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        // content may exceed the limit by up to one buffer of 64 KiB before the loop stops.
        if (content.size() > kMaxValueFileBytes) error = "Error: " + name + " is larger than 16 MiB";
    }
    ::close(fd);
    if (!error.empty()) return error;
    // A byte-order mark some editors write first is not part of the statement.
    if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
    // The byte-order mark is removed before the UTF-8 check.
    if (!IsValidUtf8(content)) return "Error: " + name + " is not UTF-8 text";
    return {};
}

std::string ReadStatement(std::string& value) {
    // value holds "@path"; a bare "@" gives an empty path, which ReadWhole reports.
    const std::string path = value.substr(1);
    std::string text;
    if (std::string error = ReadWhole("SELECT", path, text); !error.empty()) return error;
    std::string_view statement = TrimBlanksAndControls(text);
    // "select ...;" as a script ends it: the count puts the statement inside another.
    if (!statement.empty() && statement.back() == ';')
        statement = TrimBlanksAndControls(statement.substr(0, statement.size() - 1));
    if (statement.empty()) return "Error: SELECT file \"" + path + "\" holds no statement";
    value.assign(statement);
    // A "-- comment" on the last line would swallow what the count puts after the
    // statement: the line end stays (harmless where there is no comment).
    const std::size_t lastLine = value.rfind('\n');
    // The search starts at the last line feed: "select *\nfrom t -- all" gets a final "\n"; a "--"
    // inside a literal on that line adds one too, which does no harm.
    if (value.find("--", lastLine == std::string::npos ? 0 : lastLine) != std::string::npos) value += '\n';
    return {};
}

std::string ReadTableList(std::string_view key, std::string& value, std::string* first) {
    const std::string path = value.substr(1);
    std::string text;
    if (std::string error = ReadWhole(key, path, text); !error.empty()) return error;
    std::string list;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // std::min turns npos into text.size(), so a last line without a line feed is still read.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = TrimBlanksAndControls(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        // ";" separates the tables in the joined value, so a name that contains one would split
        // into two tables.
        if (line.find(';') != std::string_view::npos)
            return "Error: " + std::string(key) + " file \"" + path + "\" names a table with \";\" (" +
                   std::string(line) + "): one table per line";
        if (first != nullptr && list.empty()) first->assign(line);
        if (!list.empty()) list += ';';
        // Example: "a\n# old\n\n b \n" gives "a;b", and first, when given, receives "a".
        list += line;
    }
    if (list.empty()) return "Error: " + std::string(key) + " file \"" + path + "\" names no table";
    value = std::move(list);
    return {};
}

}  // namespace

std::string ReadValueFiles(TExportSettings& settings) {
    TReaderConnection& c = settings.ExportConnection;
    if (c.SelectStatement.rfind('@', 0) == 0)
        if (std::string error = ReadStatement(c.SelectStatement); !error.empty()) return error;
    // The comparison is made before either value is replaced: when TABLE and Tables hold the same
    // "@path", messages name TABLE and Table receives the first listed table; otherwise Table
    // keeps its own value.
    const bool sameList = c.Table == c.Tables;
    if (c.Tables.rfind('@', 0) == 0) {
        if (std::string error = ReadTableList(sameList ? "TABLE" : "Tables", c.Tables, sameList ? &c.Table : nullptr);
            !error.empty())
            return error;
    }
    return {};
}

}  // namespace quillon

// Paths and whole-file routines: placeholders in paths, sizes, temporary files, copying.
#include "util/path_tools.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "util/file_error.h"
#include "util/write_all.h"

namespace quillon {

namespace {

// The text that ExpandCommonDocumentsDir replaces with CommonDocumentsDir().
constexpr std::string_view kCommonDocumentsPlaceholder = "<CommonDocumentsDir>";

// Closes its descriptor once, when it goes out of scope.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    int get() const { return FFd; }
    // Closes now and returns the error of close (0 when none).
    int Close() {
        // FFd is set to -1 before the close, so the destructor does not close the descriptor a
        // second time.
        const int fd = FFd;
        FFd = -1;
        // errno is read right after close, before any other call can change it.
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int FFd;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    // O_CLOEXEC keeps the descriptor from passing to programs started by exec; an open interrupted
    // by a signal (EINTR) is retried.
    do fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeDirectory() {
    // HOME, when set and not empty, wins over the password database.
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A buffer too small for the entry makes getpwuid_r fail, and the result is then empty.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// XDG_DOCUMENTS_DIR from the environment or from user-dirs.dirs, where it is written as
// XDG_DOCUMENTS_DIR="$HOME/Documents" (a path relative to $HOME, or absolute).
std::string XdgDocumentsDir(const std::string& home) {
    std::string value = EnvironmentValue("XDG_DOCUMENTS_DIR");
    if (value.empty()) {
        std::string config = EnvironmentValue("XDG_CONFIG_HOME");
        if (config.empty()) {
            if (home.empty()) return {};
            config = home + "/.config";
        }
        // A missing file leaves the stream failed, so the loop does not run and value stays empty.
        std::ifstream file(config + "/user-dirs.dirs");
        std::string line;
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        // Each matching line overwrites value, so the last one in the file wins.
        while (std::getline(file, line)) {
            std::string_view text = line;
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
            if (!text.starts_with(key)) continue;
            text.remove_prefix(key.size());
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
                text.remove_suffix(1);
            // Drops one pair of surrounding double quotes, e.g. "$HOME/Docs" in quotes gives
            // $HOME/Docs.
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
            value = text;
        }
    }
    if (value.starts_with("$HOME")) {
        if (home.empty()) return {};
        // substr(5) drops "$HOME", e.g. home "/home/u" and "$HOME/Documents" give
        // "/home/u/Documents".
        value = home + value.substr(5);
    }
    // An empty or relative value is rejected, so the caller falls back to home + "/Documents".
    if (!value.starts_with('/')) return {};
    return WithoutTrailingSlash(value);
}

}  // namespace

std::string CommonDocumentsDir() {
    std::string dir = EnvironmentValue("QUILLON_COMMON_DOCUMENTS_DIR");
    // The QUILLON_COMMON_DOCUMENTS_DIR variable wins, then the XDG documents directory, then the
    // home directory's Documents.
    if (!dir.empty()) return WithoutTrailingSlash(dir);
    const std::string home = HomeDirectory();
    dir = XdgDocumentsDir(home);
    if (!dir.empty()) return dir;
    // Empty when no home directory is known.
    return home.empty() ? std::string() : WithoutTrailingSlash(home) + "/Documents";
}

std::string ExpandCommonDocumentsDir(const std::string& Text) {
    std::size_t pos = Text.find(kCommonDocumentsPlaceholder);
    // Text without the placeholder comes back unchanged, and the directory is not looked up.
    if (pos == std::string::npos) return Text;
    const std::string dir = CommonDocumentsDir();
    std::string result;
    std::size_t from = 0;
    // from moves past each placeholder, so every occurrence is replaced and the inserted directory
    // is never searched again.
    for (; pos != std::string::npos; pos = Text.find(kCommonDocumentsPlaceholder, from)) {
        result.append(Text, from, pos - from);
        result += dir;
        from = pos + kCommonDocumentsPlaceholder.size();
    }
    result.append(Text, from);
    return result;
}

std::string UnquotePath(const std::string& Text) {
    std::string_view path = Text;
    // Each end is stripped on its own, so a path quoted on one side only also loses that quote.
    if (path.ends_with('"')) path.remove_suffix(1);
    if (path.starts_with('"')) path.remove_prefix(1);
    return std::string(path);
}

std::string ExpandPath(const std::string& Path) {
    return ExpandCommonDocumentsDir(UnquotePath(Path));
}

std::string ProgramDirectory() {
    // Worked out once, on the first call; later calls return the stored copy.
    static const std::string directory = [] {
        std::vector<char> buffer(4096);
        for (;;) {
            const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (length < 0) return std::string(".");
            // readlink does not end the text with a NUL and silently cuts a path that does not
            // fit, so a length equal to the buffer size may be cut: the buffer doubles and the
            // read is tried again.
            if (static_cast<std::size_t>(length) < buffer.size()) {
                const std::string path(buffer.data(), static_cast<std::size_t>(length));
                const std::size_t slash = path.rfind('/');
                if (slash == std::string::npos) return std::string(".");
                // A program in the root directory gives "/", not an empty string.
                return slash == 0 ? std::string("/") : path.substr(0, slash);
            }
            buffer.resize(buffer.size() * 2);
        }
    }();
    return directory;
}

std::int64_t FileSizeOf(const std::string& Path) {
    // Non-blocking, so that a named pipe does not hang the caller.
    const int fd = OpenRetrying(Path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        // A path that does not exist counts as size 0, not as an error.
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        ThrowFileError("open", Path, errno);
    }
    TFileDescriptor file(fd);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) ThrowFileError("read the size of", Path, errno);
    // Pipes, devices and directories report 0, as only a regular file's size is meaningful.
    return S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
}

std::string TempFileName(const std::string& Extension) {
    std::string dir = EnvironmentValue("TMPDIR");
    if (dir.empty()) dir = "/tmp";
    dir = WithoutTrailingSlash(dir);
    // The suffix length given to mkostemps keeps the extension after the six X characters it
    // replaces.
    std::string path = dir + "/~~XXXXXX" + Extension;
    int fd;
    do fd = ::mkostemps(path.data(), static_cast<int>(Extension.size()), O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    // The message shows the template, since mkostemps may have changed path.
    if (fd < 0) ThrowFileError("create a temporary", dir + "/~~XXXXXX" + Extension, errno);
    ::close(fd);
    return path;
}

std::string LoadAnsiTextFile(const std::string& Path) {
    const int fd = OpenRetrying(Path.c_str(), O_RDONLY);
    if (fd < 0) ThrowFileError("open", Path, errno);
    TFileDescriptor file(fd);
    std::string content;
    struct stat info {};
    // The size only reserves room; the loop reads until end of file, so a file that grows or
    // shrinks meanwhile is still read whole.
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("read", Path, errno);
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

void AppendFileContents(const std::string& SourceFile, const std::string& TargetFile) {
    const std::string source = ExpandPath(SourceFile);
    const std::string target = ExpandPath(TargetFile);
    // The target is opened first and created when missing (mode 0666, narrowed by the umask), so
    // it exists afterwards even when the source does not.
    const int targetFd = OpenRetrying(target.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (targetFd < 0) ThrowFileError("open", target, errno);
    TFileDescriptor output(targetFd);
    const int sourceFd = OpenRetrying(source.c_str(), O_RDONLY);
    if (sourceFd < 0) {
        if (errno != ENOENT) ThrowFileError("open", source, errno);
        // Close errors are reported, since a failed write can show up only at close.
        if (const int error = output.Close(); error != 0) ThrowFileError("write", target, error);
        return;
    }
    TFileDescriptor input(sourceFd);
    struct stat sourceInfo {
    }, targetInfo{};
    // Appending a file to itself would never reach the end of the source.
    if (::fstat(input.get(), &sourceInfo) == 0 && ::fstat(output.get(), &targetInfo) == 0 &&
        sourceInfo.st_dev == targetInfo.st_dev && sourceInfo.st_ino == targetInfo.st_ino)
        throw std::runtime_error("Cannot append file \"" + source + "\" to itself");
    // The 64 KiB buffer is taken from the heap instead of the stack.
    auto buffer = std::make_unique<char[]>(65536);
    for (;;) {
        const ssize_t got = ::read(input.get(), buffer.get(), 65536);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("read", source, errno);
        }
        if (got == 0) break;
        // WriteAll returns 0 when all bytes were written, else the error number reported here.
        if (const int error = WriteAll(output.get(), buffer.get(), static_cast<std::size_t>(got)); error != 0)
            ThrowFileError("write", target, error);
    }
    // Closed explicitly so a close error is reported; the destructor would not report it.
    if (const int error = output.Close(); error != 0) ThrowFileError("write", target, error);
}

}  // namespace quillon

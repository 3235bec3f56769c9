// The output's temporary file, its lock and its replacement of FILE.
#include "app/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quillon {

namespace {

std::string Reason(int error) {
    return std::strerror(error);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Makes the folder's entries (a rename) durable. A folder that cannot be opened or
// synced (some network file systems) is not an error: the data itself is on disk.
void SyncFolder(const std::string& path) {
    const int dir = OpenRetrying(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

// The process that holds a lock on the file, from the kernel's list of locks; 0 when
// it is not found.
pid_t LockHolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (device numbers in hex).
        std::istringstream in(line);
        std::string number, type, mode, access, id;
        long pid = 0;
        if (!(in >> number >> type >> mode >> access >> pid >> id)) continue;
        if (type != "FLOCK") continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(id.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode == st.st_ino && major == ::major(st.st_dev) && minor == ::minor(st.st_dev))
            return static_cast<pid_t>(pid);
    }
    return 0;
}

std::string RandomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i % 4 * 8));
    }
    std::string suffix;
    for (const unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

TOutputFile::TOutputFile(const std::string& fileName) : FFileName(fileName) {
    if (fileName == "-") {
        FFd = STDOUT_FILENO;
        // Standard output redirected to a file: lock it too, so that two exports into
        // one file stop instead of writing over each other.
        struct stat st {};
        if (::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode)) Lock(FFd, "standard output");
        return;
    }
    std::string path = fileName;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The link stays; the file it names is replaced.
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            path = resolved;
            std::free(resolved);
        }
    }
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A pipe, a terminal, /dev/null: nothing to replace, written as it is.
        FFd = OpenRetrying(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (FFd < 0) throw std::runtime_error("Cannot create file " + Quoted(fileName) + ". " + Reason(errno));
        FOwnsFd = true;
        return;
    }
    OpenReplacement(path);
}

void TOutputFile::OpenReplacement(const std::string& path) {
    FTargetPath = path;
    // The lock lives on the target itself, so every export of this file meets it. The
    // target is opened for writing, as it would be to empty it: a file that may not be
    // written is refused as before. After the lock, the name must still lead to the
    // locked file: another export may have replaced it in between.
    for (int attempt = 0;; ++attempt) {
        FCreatedTarget = false;
        FLockFd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FLockFd >= 0) {
            FCreatedTarget = true;
        } else if (errno == EEXIST) {
            FLockFd = OpenRetrying(path.c_str(), O_WRONLY | O_CLOEXEC);
        }
        if (FLockFd < 0) throw std::runtime_error("Cannot create file " + Quoted(FFileName) + ". " + Reason(errno));
        Lock(FLockFd, "FILE " + Quoted(FFileName));
        struct stat locked {
        }, named{};
        ::fstat(FLockFd, &locked);
        if ((::stat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) ||
            attempt == 3) {
            FTargetDevice = locked.st_dev;
            FTargetInode = locked.st_ino;
            break;
        }
        ReleaseLock();
    }

    struct stat target {};
    ::fstat(FLockFd, &target);
    for (int attempt = 0; FFd < 0; ++attempt) {
        FTempPath = path + ".quillon-" + RandomSuffix();
        FFd = OpenRetrying(FTempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FFd < 0 && (errno != EEXIST || attempt == 10)) {
            const int error = errno;
            FTempPath.clear();
            ReleaseLock();
            throw std::runtime_error("Cannot create file " + Quoted(FFileName) + ". " + Reason(error));
        }
    }
    FOwnsFd = true;
    // The new file takes the old one's permissions (and owner, where that is allowed).
    if (!FCreatedTarget) {
        ::fchmod(FFd, target.st_mode & 07777);
        if (::fchown(FFd, target.st_uid, target.st_gid) != 0) {
            // Only the owner's own group or root may give the file away: keep ours.
        }
    }
}

void TOutputFile::Lock(int fd, const std::string& shownPath) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return;
    const int error = errno;
    if (error != EWOULDBLOCK) return;  // a file system without locks: written unlocked
    const pid_t holder = LockHolder(fd);
    if (fd != STDOUT_FILENO) ReleaseLock();
    throw EOutputBusy(
        "Error: " + shownPath + " is being written by " +
        (holder > 0 ? "another process (" + std::to_string(holder) + ")" : std::string("another process")) +
        "; two exports must not write one file. Wait for it to end or choose another FILE.");
}

void TOutputFile::ReleaseLock() {
    if (FLockFd < 0) return;
    if (FCreatedTarget) {
        // Remove the empty file this export made, if the name still leads to it.
        struct stat named {};
        if (::stat(FTargetPath.c_str(), &named) == 0 && named.st_dev == FTargetDevice && named.st_ino == FTargetInode &&
            named.st_size == 0)
            ::unlink(FTargetPath.c_str());
    }
    ::close(FLockFd);
    FLockFd = -1;
}

TOutputFile::~TOutputFile() {
    if (!FDone && Replaces()) KeepPartial();
    if (FOwnsFd && FFd >= 0) ::close(FFd);
    if (FLockFd >= 0) {
        ::close(FLockFd);
        FLockFd = -1;
    }
}

void TOutputFile::Commit() {
    struct stat st {};
    const bool regular = FFd >= 0 && ::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && ::fsync(FFd) != 0 && errno != EINVAL && errno != EROFS)
        throw std::runtime_error("Cannot write to " + Named() + ". " + Reason(errno) + " (while syncing it to disk).");
    if (!Replaces()) {
        FDone = true;
        return;
    }
    if (::close(FFd) != 0 && errno != EINTR) {
        FFd = -1;
        throw std::runtime_error("Cannot write to " + Named() + ". " + Reason(errno) + ".");
    }
    FFd = -1;
    if (::rename(FTempPath.c_str(), FTargetPath.c_str()) != 0)
        throw std::runtime_error("Cannot replace " + Named() + " with the new output. " + Reason(errno) + ".");
    FDone = true;
    FCreatedTarget = false;  // the name now leads to the new file: it stays
    SyncFolder(FTargetPath);
    ReleaseLock();
}

std::string TOutputFile::KeepPartial() {
    if (!Replaces() || FDone) return Shown();
    FDone = true;
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    const std::string partial = FTargetPath + ".partial";
    if (::rename(FTempPath.c_str(), partial.c_str()) == 0) {
        FPartialPath = partial;
        SyncFolder(partial);
    } else {
        FPartialPath = FTempPath;
    }
    ReleaseLock();
    return Quoted(FPartialPath);
}

std::string TOutputFile::Named() const {
    return IsStandardOutput() ? std::string("standard output") : "file " + Quoted(FFileName);
}

std::string TOutputFile::Shown() const {
    if (IsStandardOutput()) return "standard output";
    if (!FPartialPath.empty()) return Quoted(FPartialPath);
    return Quoted(FFileName);
}

void OpenMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is the closed one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

}  // namespace quillon

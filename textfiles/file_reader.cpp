// File descriptor reader: open, seek, size and read with the operating system's calls.
#include "textfiles/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon {

namespace {
std::string Reason(int error) {
    return std::strerror(error);
}
}  // namespace

TFileReader::TFileReader(const std::string& fileName, TFileReaderAccessHint accessHint) : FFileName(fileName) {
    // O_CLOEXEC keeps the descriptor from passing to programs started through exec.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFileReader("File open error: " + fileName + ": " + Reason(errno));
    struct stat st {};
    // Opening a directory read-only succeeds on POSIX, so it is refused here with EISDIR; if fstat
    // fails, st stays zeroed, S_ISDIR is false, and errno from fstat is reported.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw EFileReader("File open error: " + fileName + ": " + Reason(error));
    }
    FHandle = fd;
    FHandleOwner = true;
    // Access hints are advisory only; their result is ignored.
    if (accessHint == frahSequentialAccess)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    else if (accessHint == frahRandomAccess)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

// The adopted descriptor has no file name, so error messages from this reader show an empty name.
TFileReader::TFileReader(int handle, bool handleOwner) : FHandle(handle), FHandleOwner(handleOwner) {}

TFileReader::~TFileReader() {
    if (FHandleOwner && FHandle >= 0) ::close(FHandle);
}

std::int64_t TFileReader::GetPosition() {
    // The position is the descriptor's own offset, shared with any other user of the same
    // descriptor.
    const off_t pos = ::lseek(FHandle, 0, SEEK_CUR);
    if (pos < 0) throw EFileReader("File error: " + FFileName + ": " + Reason(errno));
    return pos;
}

void TFileReader::SetPosition(std::int64_t position) {
    // A negative position is refused as EINVAL without calling lseek.
    if (position < 0 || ::lseek(FHandle, static_cast<off_t>(position), SEEK_SET) < 0)
        throw EFileReader("File seek error: " + FFileName + ": " + Reason(position < 0 ? EINVAL : errno));
}

std::int64_t TFileReader::GetSize() {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) throw EFileReader("File error: " + FFileName + ": " + Reason(errno));
    return st.st_size;
}

std::int64_t TFileReader::Read(void* buffer, std::int64_t size) {
    if (size <= 0) return 0;
    for (;;) {
        // A read interrupted by a signal is retried; 0 from read means end of file and is returned
        // as is.
        const ssize_t got = ::read(FHandle, buffer, static_cast<std::size_t>(size));
        if (got >= 0) return got;
        if (errno != EINTR) throw EFileReader("File read error: " + FFileName + ": " + Reason(errno));
    }
}

bool TFileReader::Eof() {
    // Compares the descriptor's offset with the size fstat reports, so a file that grows after
    // reaching its end is no longer at Eof.
    return GetPosition() >= GetSize();
}

}  // namespace quillon

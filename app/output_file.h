// Where the export's bytes go: a temporary file beside FILE that replaces it only when
// the export succeeded, standard output, or a special file (a pipe, a device) written
// directly. While it is written the output is locked, so that two exports never write
// one file.
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace quillon {

// Another process holds the output's lock: the export must not start.
class EOutputBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TOutputFile {
public:
    // Opens the output for FILE (or "-" for standard output). A regular file (or a name
    // that does not exist yet) is written to a new temporary file in the same folder,
    // with the old file's permissions; a link is followed to the file it names. Raises
    // EOutputBusy when another process writes the same output, std::runtime_error with
    // the file name and the system's reason when the output cannot be created.
    explicit TOutputFile(const std::string& fileName);
    // Keeps what was written as FILE.partial when neither Commit nor KeepPartial ran.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    int Fd() const { return FFd; }
    const std::string& FileName() const { return FFileName; }
    bool IsStandardOutput() const { return FFileName == "-"; }
    // The output goes to a temporary file that replaces FILE at the end.
    bool Replaces() const { return !FTempPath.empty(); }
    // The temporary file, the file it replaces, and whether that one was made only to
    // hold the lock: for the crash report, which keeps the records as FILE.partial itself.
    const std::string& TempPath() const { return FTempPath; }
    const std::string& TargetPath() const { return FTargetPath; }
    bool CreatedTarget() const { return FCreatedTarget; }

    // The export succeeded: the data reaches the disk (fsync), the temporary file
    // replaces FILE, and the folder's entry reaches the disk too. Raises on a failure
    // of any of these; FILE then stays as it was and the data is kept as FILE.partial.
    void Commit();
    // The export failed or was cancelled: FILE stays as it was and what was written
    // becomes FILE.partial (replacing an older one). Returns where the data now is.
    std::string KeepPartial();
    // Where the records are, as the closing message names them.
    std::string Shown() const;
    // The output as an error message names it: file "x", or standard output.
    std::string Named() const;

private:
    void OpenReplacement(const std::string& path);
    void Lock(int fd, const std::string& shownPath);
    void ReleaseLock();

    std::string FFileName;
    // The file that is replaced at the end (the link's target when FILE is a link).
    std::string FTargetPath;
    std::string FTempPath;
    std::string FPartialPath;
    int FFd = -1;
    bool FOwnsFd = false;
    // An open descriptor of the target that holds the lock while the export runs.
    int FLockFd = -1;
    // The target did not exist: an empty file was made to hold the lock, removed again
    // when the export fails.
    bool FCreatedTarget = false;
    dev_t FTargetDevice = 0;
    ino_t FTargetInode = 0;
    bool FDone = false;
};

// Descriptors 0, 1 and 2 that are closed at start are opened on /dev/null, so that no
// file the program opens later takes one of them (messages written to standard error
// would otherwise land inside the output).
void OpenMissingStandardDescriptors();

}  // namespace quillon

// Where the program finds the files it reads at run time besides its input.
#include "util/runtime_files.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "util/path_tools.h"

namespace quillon {

namespace {

// Skips an empty directory and one already listed, so a directory keeps its first place. The test
// compares text, so "/a" and "/a/" both stay.
void AddDirectory(StringArray& directories, std::string directory) {
    if (directory.empty()) return;
    if (std::find(directories.begin(), directories.end(), directory) == directories.end())
        directories.push_back(std::move(directory));
}

}  // namespace

StringArray DataFileDirectories() {
    StringArray directories;
    const std::string program = ProgramDirectory();
    AddDirectory(directories, program);
#ifdef QUILLON_DATA_RELATIVE_DIR
    // The path is joined by string-literal concatenation, so the macro must expand to a literal.
    // With /opt/q/bin and "share/quillon" this gives /opt/q/bin/../share/quillon.
    AddDirectory(directories, program + "/../" QUILLON_DATA_RELATIVE_DIR);
#endif
#ifdef QUILLON_DATA_DIR
    AddDirectory(directories, QUILLON_DATA_DIR);
#endif
    // The environment's directory is searched last, so any earlier directory that holds the file
    // shadows it.
    if (const char* fromEnvironment = std::getenv("QUILLON_DATA_DIR"); fromEnvironment != nullptr)
        AddDirectory(directories, fromEnvironment);
    return directories;
}

TRuntimeFile FindRuntimeFile(const std::string& Name, const StringArray& Directories, const std::string& What) {
    std::string looked;
    for (const std::string& directory : Directories) {
        const std::string path = directory + "/" + Name;
        if (::access(path.c_str(), F_OK) != 0) {
            looked += (looked.empty() ? "" : ", ") + directory;
            continue;
        }
        // errno is saved at once, because building the message allocates memory and may change it.
        if (::access(path.c_str(), R_OK) != 0) {
            const int error = errno;
            return {{}, What + " " + path + " cannot be read: " + ::strerror(error)};
        }
        return {path, {}};
    }
    // looked lists only the directories where Name did not exist; if the list is empty, the
    // message says "no directory".
    return {{}, What + " " + Name + " was not found in " + (looked.empty() ? "no directory" : looked)};
}

TRuntimeFile FindDataFile(const std::string& Name, const std::string& What) {
    TRuntimeFile file = FindRuntimeFile(Name, DataFileDirectories(), What);
    // Only a failed search made while the variable is unset gets this hint.
    if (file.Path.empty() && std::getenv("QUILLON_DATA_DIR") == nullptr)
        file.Error += " (QUILLON_DATA_DIR, the last place looked at, is not set)";
    return file;
}

}  // namespace quillon

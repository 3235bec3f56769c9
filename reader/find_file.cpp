// Folder enumeration for the file search. Linux has no file attributes of the Windows
// kind, so they are derived: hidden = the name starts with "."; read-only = the user may
// not write it; archive = a regular file. Devices, pipes and sockets are never listed:
// they hold no file data and opening one may block.
#include "reader/find_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "util/name_tools.h"

namespace quillon {

namespace {

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "*.*" stands for every name, as users of such masks expect, also names without a dot.
bool NameMatches(const std::string& name, const std::string& mask) {
    return mask == "*.*" || mask == "*" || MatchesMask(name, mask);
}

// Sorted names of a folder's entries, "." and ".." included; false when it cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names, std::string& problem) {
    names.clear();
    std::unique_ptr<DIR, TDirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        problem = "Cannot read folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
    if (errno != 0) problem = "Cannot read folder " + folder + ": " + std::strerror(errno);
    std::sort(names.begin(), names.end());
    return true;
}

}  // namespace

TFindFile::TFindFile() {
    char buffer[4096];
    fPath = ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
    if (fPath.back() != '/') fPath += '/';
}

void TFindFile::SetPath(const std::string& value) {
    std::string path;
    path.reserve(value.size());
    for (char c : value)
        if (c != '"') path += c;
    if (path.empty()) return;
    if (path.back() != '/') path += '/';
    FPathIsValid = IsDirectory(path);
    fPath = std::move(path);
}

void TFindFile::SearchForFiles() {
    FItems.clear();
    FProblems.clear();
    if (!FPathIsValid) return;
    SearchFolder(fPath, static_cast<std::int64_t>(std::time(nullptr)));
}

void TFindFile::SearchFolder(const std::string& folder, std::int64_t now) {
    std::vector<std::string> names;
    std::string problem;
    if (!ListFolder(folder, names, problem)) {
        FProblems.push_back(problem);
        return;
    }
    if (!problem.empty()) FProblems.push_back(problem);

    const bool anyFile = fAttr.Has(ffaAnyFile);
    std::vector<std::string> subFolders;
    bool countReached = false;
    for (const std::string& name : names) {
        const std::string full = folder + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) != 0) continue;
        const bool directory = S_ISDIR(st.st_mode);
        const bool hidden = name[0] == '.';
        if (name == "." || name == "..") {
            if (fIncludeDirectory && (anyFile || fAttr.Has(ffaDirectory)) && NameMatches(name, fFileMask))
                FItems.push_back(full);
            continue;
        }
        if (directory && fSubFolder) {
            // Folders reached through a link are not descended into, so a link loop
            // cannot make the search endless.
            struct stat own {};
            if (::lstat(full.c_str(), &own) == 0 && S_ISDIR(own.st_mode) &&
                (!hidden || anyFile || fAttr.Has(ffaHidden)))
                subFolders.push_back(full + "/");
        }
        if (countReached) continue;
        if (!directory && !S_ISREG(st.st_mode)) continue;
        if (directory && !anyFile && !fAttr.Has(ffaDirectory)) continue;
        if (hidden && !anyFile && !fAttr.Has(ffaHidden)) continue;
        if (!NameMatches(name, fFileMask)) continue;
        const std::int64_t days = (now > st.st_mtime ? now - st.st_mtime : st.st_mtime - now) / 86400;
        switch (FWhichFile) {
            case 0:
                FItems.push_back(full);
                break;
            case 1:
                if (days <= FFileAge) FItems.push_back(full);
                break;
            case 2:
                if (days > FFileAge) FItems.push_back(full);
                break;
            default:
                if (Count() >= FFileAge)
                    countReached = true;
                else
                    FItems.push_back(full);
                break;
        }
    }
    for (const std::string& sub : subFolders) SearchFolder(sub, now);
}

}  // namespace quillon

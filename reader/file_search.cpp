// The reader's file search: which files a file-based read covers, and the log of it.
#include <sys/stat.h>
#include <unistd.h>

#include "reader/data_reader.h"
#include "reader/find_file.h"
#include "reader/read_limits_internal.h"
#include "reader/source_kinds.h"

namespace quillon {

// Creates the finder on first use and sets only its folder, its mask and the exclusion of folder
// entries. Whether subfolders are searched, and the search itself, are left to the caller.
void TDataReader::PrepareFileSearch(const std::string& directory, const std::string& mask) {
    if (!FFindBuffer) FFindBuffer = std::make_unique<TFindFile>();
    // A source named without a folder lies in the current one, not in whichever folder
    // an earlier search of this reader used.
    FFindBuffer->SetPath(directory.empty() ? std::string("./") : directory);
    FFindBuffer->setFileMask(mask);
    FFindBuffer->setIncludeDirectory(false);
}

// Sets lastIndex to the index of the last file to read, or to -1 and returns false when nothing
// was found. On the way it logs unreadable folders, skipped output files, the path, the mask and
// the count.
bool TDataReader::SearchSourceFiles(std::int64_t& lastIndex) {
    if (!FFindBuffer) FFindBuffer = std::make_unique<TFindFile>();
    TFindFile& finder = *FFindBuffer;
    // A list fixed by FixSourceFiles is used as it stands, because a new search would bring back
    // the output file that it took out.
    if (!FFilesFixed) {
        finder.setInSubFolders(FConnection.SearchInSubdirectories);
        finder.SearchForFiles();
    }
    for (const std::string& problem : finder.Problems()) Log(TLogLevel::Warning, problem);
    for (const std::string& skipped : FSkippedFiles)
        Log(TLogLevel::Information, "Skipped: " + skipped + " is the output file of this export");

    const std::int64_t count = finder.Count();
    if (count == 0) {
        lastIndex = -1;
        Log(TLogLevel::Error, std::string("Could not find any") + " File(s)" + " to read");
        Log(TLogLevel::Information, "Path: " + finder.Path());
        Log(TLogLevel::Information, "Mask: " + finder.FileMask());
        return false;
    }
    Log(TLogLevel::Information, "Path: " + finder.Path());
    Log(TLogLevel::Information, "Mask: " + finder.FileMask());
    Log(TLogLevel::Information, "Found: " + std::to_string(count) + " files" + " to read");
    // The log below reports lastIndex + 1 files, so a lastIndex of 2 gives "Reading first 3
    // files".
    lastIndex = LastIndexToRead(FConnection, static_cast<std::size_t>(count));
    if (FConnection.ReadAllTables)
        Log(TLogLevel::Information, std::string("Reading all") + " files");
    else
        Log(TLogLevel::Information, "Reading first " + std::to_string(lastIndex + 1) + " files");
    return true;
}

// Searches with a finder of its own, so the reader's list and settings stay as they are. A fixed
// list is cut to the files a read would take, and a kind that reads no files gets an empty list.
StringArray TDataReader::SourceFilesToRead() const {
    if (!Kind().IsFileKind()) return {};
    if (FFilesFixed) {
        // A fixed list with no files gives last = -1, so the range below runs from begin to begin
        // + 0 and is empty.
        const std::int64_t last =
            FFindBuffer->Count() == 0 ? -1 : LastIndexToRead(FConnection, FFindBuffer->Items().size());
        return StringArray(FFindBuffer->Items().begin(), FFindBuffer->Items().begin() + (last + 1));
    }
    std::string directory, mask;
    SourceFileSearch(FConnection, directory, mask);
    TFindFile finder;
    finder.SetPath(directory.empty() ? std::string("./") : directory);
    finder.setFileMask(mask);
    finder.setIncludeDirectory(false);
    finder.setInSubFolders(FConnection.SearchInSubdirectories);
    finder.SearchForFiles();
    const std::int64_t last = finder.Count() == 0 ? -1 : LastIndexToRead(FConnection, finder.Items().size());
    StringArray files;
    for (std::int64_t i = 0; i <= last; ++i) files.push_back(finder[i]);
    return files;
}

// Searches once and keeps the result for SearchSourceFiles, leaving out any found file that is the
// output file itself.
void TDataReader::FixSourceFiles(const std::string& output) {
    // Cleared first, so a kind that reads no files leaves later reads searching afresh and logs no
    // skips from an earlier call.
    FFilesFixed = false;
    FSkippedFiles.clear();
    if (Kind().Shape == TSourceShape::Directory) {
        // The file-system kind lists (and may read) every file of its folder.
        PrepareFileSearch(FConnection.Directory, FConnection.UseFilesMask ? FConnection.FilesMask : "*.*");
    } else if (Kind().IsFileKind()) {
        std::string directory, mask;
        SourceFileSearch(FConnection, directory, mask);
        PrepareFileSearch(directory, mask);
    } else {
        return;
    }
    FFindBuffer->setInSubFolders(FConnection.SearchInSubdirectories);
    FFindBuffer->SearchForFiles();
    FFilesFixed = true;

    struct stat target {};
    // Nothing is skipped when no output is named or it does not exist yet. Files are matched by
    // device and inode, so the output is caught even when reached through another path or a link.
    if (output.empty() || ::stat(output.c_str(), &target) != 0) return;
    StringArray kept;
    for (const std::string& file : FFindBuffer->Items()) {
        struct stat found {};
        if (::stat(file.c_str(), &found) == 0 && found.st_dev == target.st_dev && found.st_ino == target.st_ino)
            FSkippedFiles.push_back(file);
        else
            kept.push_back(file);
    }
    // The finder's list is rebuilt only when something was skipped, and the rebuilt list keeps the
    // found order.
    if (FSkippedFiles.empty()) return;
    FFindBuffer->Clear();
    for (std::string& file : kept) FFindBuffer->Add(std::move(file));
}

// Gives an empty name for a negative or too large index, or before any search has been made.
std::string TDataReader::FoundFile(std::int64_t index) const {
    if (!FFindBuffer || index < 0 || index >= FFindBuffer->Count()) return {};
    return (*FFindBuffer)[index];
}

}  // namespace quillon

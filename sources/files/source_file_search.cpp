// The reader's file search: which files a file-based read covers, and the log of it.
#include <unistd.h>

#include <algorithm>

#include "reader/data_reader.h"
#include "sources/files/find_file.h"

namespace quillon {

void TDataReader::PrepareFileSearch(const std::string& directory, const std::string& mask) {
    if (!FFindBuffer) FFindBuffer = MakeOwned<TFindFile>();
    // A source named without a folder lies in the current one, not in whichever folder
    // an earlier search of this reader used.
    FFindBuffer->SetPath(directory.empty() ? std::string("./") : directory);
    FFindBuffer->setFileMask(mask);
    FFindBuffer->setIncludeDirectory(false);
}

bool TDataReader::SearchSourceFiles(std::int64_t& lastIndex) {
    if (!FFindBuffer) FFindBuffer = MakeOwned<TFindFile>();
    TFindFile& finder = *FFindBuffer;
    finder.setInSubFolders(FConnection.SearchInSubdirectories);
    finder.SearchForFiles();
    for (const std::string& problem : finder.Problems()) AddToLog("W", problem);

    const std::int64_t count = finder.Count();
    if (count == 0) {
        lastIndex = -1;
        AddToLog("E", std::string("Could not find any") + " File(s)" + " to read");
        AddToLog("I", "Path: " + finder.Path());
        AddToLog("I", "Mask: " + finder.FileMask());
        return false;
    }
    AddToLog("I", "Path: " + finder.Path());
    AddToLog("I", "Mask: " + finder.FileMask());
    AddToLog("I", "Found: " + std::to_string(count) + " files" + " to read");
    if (FConnection.ReadAllTables) {
        lastIndex = count - 1;
        AddToLog("I", std::string("Reading all") + " files");
    } else {
        // One less than the limit, as an unsigned 32-bit number: a limit of 0 covers all.
        const std::uint32_t limit = FConnection.NoOfTablesToRead - 1u;
        lastIndex = std::min<std::int64_t>(limit, count - 1);
        AddToLog("I", "Reading first " + std::to_string(lastIndex + 1) + " files");
    }
    return true;
}

std::string TDataReader::FoundFile(std::int64_t index) const {
    if (!FFindBuffer || index < 0 || index >= FFindBuffer->Count()) return {};
    return (*FFindBuffer)[index];
}

}  // namespace quillon

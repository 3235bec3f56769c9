// A list of the files in a folder (and optionally its subfolders) that match a mask and
// a set of attributes, optionally filtered by age or count.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quillon {

enum TFileAttrKind : std::uint8_t {
    ffaReadOnly,
    ffaHidden,
    ffaSysFile,
    ffaVolumeID,
    ffaDirectory,
    ffaArchive,
    ffaAnyFile,
};

struct TFileAttr {
    std::uint8_t Bits = 0;

    constexpr bool Has(TFileAttrKind kind) const { return (Bits >> static_cast<unsigned>(kind)) & 1u; }
    constexpr void Add(TFileAttrKind kind) {
        Bits = static_cast<std::uint8_t>(Bits | (1u << static_cast<unsigned>(kind)));
    }
    static constexpr TFileAttr Of(std::initializer_list<TFileAttrKind> kinds) {
        TFileAttr set;
        for (TFileAttrKind k : kinds) set.Add(k);
        return set;
    }
};

class TFindFile {
public:
    TFindFile();

    // The list of full names found by the last search.
    std::int64_t Count() const { return static_cast<std::int64_t>(FItems.size()); }
    const std::string& operator[](std::int64_t index) const { return FItems[static_cast<std::size_t>(index)]; }
    const std::vector<std::string>& Items() const { return FItems; }
    void Add(std::string name) { FItems.push_back(std::move(name)); }
    void Clear() { FItems.clear(); }

    bool InSubFolders() const { return fSubFolder; }
    void setInSubFolders(bool value) { fSubFolder = value; }
    TFileAttr FileAttr() const { return fAttr; }
    void setFileAttr(TFileAttr value) { fAttr = value; }
    // The folder searched, always with a trailing "/".
    const std::string& Path() const { return fPath; }
    // Removes double quotes; an empty result changes nothing; otherwise adds the
    // trailing "/" and notes whether the folder exists.
    void SetPath(const std::string& value);
    const std::string& FileMask() const { return fFileMask; }
    void setFileMask(const std::string& value) { fFileMask = value; }
    bool PathIsValid() const { return FPathIsValid; }
    bool IncludeDirectory() const { return fIncludeDirectory; }
    void setIncludeDirectory(bool value) { fIncludeDirectory = value; }
    std::int32_t FileAge() const { return FFileAge; }
    void setFileAge(std::int32_t value) { FFileAge = value; }
    // 0 all; 1 files at most FileAge days old; 2 files older than FileAge days; any
    // other value: the first FileAge files.
    std::int32_t WhichFile() const { return FWhichFile; }
    void setWhichFile(std::int32_t value) { FWhichFile = value; }

    // Empties the list and, when the path is valid, searches it. Each folder's entries
    // are taken in byte order of their names, so every run lists the same order.
    void SearchForFiles();
    // Folders the last search could not read, each as a message with the reason.
    const std::vector<std::string>& Problems() const { return FProblems; }

private:
    void SearchFolder(const std::string& folder, std::int64_t now);

    std::vector<std::string> FItems;
    bool fSubFolder = false;
    TFileAttr fAttr = TFileAttr::Of({ffaReadOnly, ffaHidden, ffaSysFile, ffaArchive});
    std::string fPath;
    std::string fFileMask = "*.*";
    bool FPathIsValid = true;
    bool fIncludeDirectory = false;
    std::int32_t FFileAge = 30;
    std::int32_t FWhichFile = 0;
    std::vector<std::string> FProblems;
};

}  // namespace quillon

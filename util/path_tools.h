// Paths and whole-file routines: placeholders in paths, sizes, temporary files, copying.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

// The shared documents folder that "<CommonDocumentsDir>" stands for, without a trailing
// "/": $QUILLON_COMMON_DOCUMENTS_DIR when set, else the user's XDG documents folder, else
// $HOME/Documents.
std::string CommonDocumentsDir();

// Text with every "<CommonDocumentsDir>" (exact case) replaced by CommonDocumentsDir().
std::string ExpandCommonDocumentsDir(const std::string& Text);

// Text less one double quote at its end, then less one at its start.
std::string UnquotePath(const std::string& Text);

// UnquotePath, then ExpandCommonDocumentsDir.
std::string ExpandPath(const std::string& Path);

// The directory of the running program (of /proc/self/exe), without a trailing "/".
std::string ProgramDirectory();

// The size of a regular file in bytes; 0 when the file does not exist or is no regular
// file. Throws std::runtime_error when the file exists but cannot be opened.
std::int64_t FileSizeOf(const std::string& Path);

// A new, empty file in $TMPDIR (else /tmp) named "~~" + a unique part + Extension (given
// with its dot, ".tab"), created atomically and readable by its owner only; returns its
// full path. The caller overwrites and removes it.
std::string TempFileName(const std::string& Extension);

// The whole content of a file, byte for byte.
std::string LoadAnsiTextFile(const std::string& Path);

// Appends every byte of SourceFile to TargetFile (both through ExpandPath). The target is
// created when missing; a missing source leaves the target as it is.
void AppendFileContents(const std::string& SourceFile, const std::string& TargetFile);

}  // namespace quillon

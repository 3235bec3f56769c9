// Where the program finds the files it reads at run time besides its input (the SQL
// reserved-word list, the JDBC bridge jar, the source modules), so that a copy installed
// under any prefix finds its own files and a missing one is an error naming every place
// looked at, never a quiet fallback.
#pragma once

#include <string>

#include "util/string_array.h"

namespace quillon {

// Directories a data file is looked for in, in order: beside the program (a build
// tree), the installed data directory relative to the program (<bin>/../share/quillon),
// the data directory compiled in, then $QUILLON_DATA_DIR when set. Duplicates are dropped.
StringArray DataFileDirectories();

// The outcome of a search: Path of the first file found, or an empty Path and Error.
struct TRuntimeFile {
    std::string Path;
    std::string Error;
};

// The first directory of Directories that holds Name. A file found but not readable
// stops the search with an error naming it (a copy further down the list would be a
// different file than the one the user put there). What names the file for the user
// ("The SQL reserved-word list").
TRuntimeFile FindRuntimeFile(const std::string& Name, const StringArray& Directories, const std::string& What);

// FindRuntimeFile over DataFileDirectories().
TRuntimeFile FindDataFile(const std::string& Name, const std::string& What);

}  // namespace quillon

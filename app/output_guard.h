// The output file must never be one the export reads: opening it for writing empties it
// before a single record is read.
#pragma once

#include <string>

#include "app/export_options.h"

namespace quillon {

class TDataReader;

// The message that stops the export ("Error: FILE ... is ..."), or empty. FILE names a
// source when it is the same file (device and inode, through links) as a file the read
// takes (the files a text, QVX, QVD, ... SourceFile finds; after FixSourceFiles, when it
// is the only file found), or as the database file an
// ODBC data source names in its Database (or DBQ) attribute, in the connection string or
// in the odbc.ini definition of its DSN. reader holds the export's connection.
std::string OutputNamesASource(const TExportSettings& settings, const TDataReader& reader);

}  // namespace quillon

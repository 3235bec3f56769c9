// The table of source kinds: one row per kind of TDataSourceType with every fact the
// reader and the command line need about it. Questions such as "is this a file kind?"
// or "does it need the ODBC driver manager?" read the row, never a switch of their own.
#pragma once

#include <span>
#include <string_view>

#include "model/source_kind.h"

namespace quillon {

// How a read of the kind walks its source.
enum class TSourceShape : std::uint8_t {
    Tables,      // the table loop over Tables (or one select statement)
    Files,       // the file loop over the files SourceFile (or FilesMask) finds
    FileTables,  // the file loop, and in each file the table loop (workbooks, Access files)
    Directory,   // the file-system loop: one record per file found
    Stream,      // one pass, no table
};

// The connection field that names the source. DataBase: the database file of an
// embedded database (SQLite, Interbase). Host is the Server of a kind without tables (a
// mail server); Port is a setting that must be given, 0 included.
enum class TSourceSetting : std::uint8_t { None, Server, SourceFile, Directory, DataBase, Host, Port };

// A setting of the connection that names a file (or a folder of files) the read takes.
enum class TFileSetting : std::uint8_t {
    SourceFile,
    DataBase,
    Server,
    Directory,
    XSLTFile,
    ResponseFile,
    SSLCACert,
    SSLCert,
    SSLKey
};

// How a setting's text names what is read.
enum class TFileNaming : std::uint8_t {
    Path,            // the file itself
    OdbcConnection,  // a DSN or a connection string: its Database (DBQ) file, or its DSN's
    FirebirdFile,    // a Firebird database: a local file unless it names a server ("host:path")
    JdbcUrl,         // a JDBC URL: the files of an embedded H2 or SQLite database
    JournalFolder,   // the journal files of the folder (and of its machine-ID folders)
};

struct TFileRead {
    TFileSetting Setting;
    TFileNaming Naming;
};

struct TSourceKind {
    TDataSourceType Kind;
    // The name KIND= takes: the enumerator without "ds".
    std::string_view Name;
    TSourceShape Shape;
    // What the command line requires: Server (with TABLE or SELECT), SourceFile, Directory.
    TSourceSetting Required;
    // The field shown before ":" and the table in StatusInfo.Source.
    TSourceSetting ShownAs;
    // The read goes through the ODBC driver manager.
    bool NeedsOdbc;
    // SourceFile (or DataBase) names one file whose date and size the connection carries.
    bool NamesOneFile;
    // The source connects before any table is read; a failure ends the read.
    bool ConnectsFirst;
    // Streams: the host's onNoData is asked after the pass.
    bool ReportsNoData;
    // Progress is reported after every record (each record is slow to make).
    bool ProgressEveryRecord;
    // "Table" or "Sheet", for the table loop's log lines.
    std::string_view TableWord;
    // What a build without the kind's folder lacks, for the "not available" line.
    std::string_view Feature;
    // Every setting besides the files of the file loop that names a file the read takes,
    // so that the output (which is emptied when opened) is never one of them.
    std::span<const TFileRead> FilesRead{};

    bool IsFileKind() const { return Shape == TSourceShape::Files || Shape == TSourceShape::FileTables; }
};

// The row of a kind; an ordinal outside the enumeration gets the row of dsNone.
const TSourceKind& SourceKind(TDataSourceType kind);
// Every row, in ordinal order.
std::span<const TSourceKind> SourceKinds();

}  // namespace quillon

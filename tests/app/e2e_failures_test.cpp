// Exports that must not destroy data or pass as success: an output that names a source,
// a full disk, damaged files, reads that fail part-way, and text that is not UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "qlik/qvd_file.h"
#include "qlik/qvx_file.h"

namespace quillon::e2e {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// The second column holds a double quote, a comma and a non-ASCII letter, so CSV quoting is
// exercised. Both writers below store these rows, and partial outputs are compared against
// prefixes of this list.
const TRows kRows = {{"1", "Ann"}, {"2", "Zoë \"Zee\""}, {"3", "comma, inside"}};

// Writes kRows as a QVX file in a fixed order: field count and names, every field typed as string,
// the header, then one WriteRecord per row after assigning each column. FinishWriting comes last.
void WriteQvx(const std::filesystem::path& path) {
    TQVXFile out;
    out.FileName = path.string();
    out.setNumberOfFields(2);
    out.Fields[0].FieldName = "id";
    out.Fields[1].FieldName = "name";
    for (auto& field : out.Fields) field.ValFieldType = dftString;
    out.setDualType(true);
    out.WriteHeader();
    for (const auto& row : kRows) {
        for (std::size_t i = 0; i < row.size(); ++i) out.AssignFieldValue(static_cast<int>(i), TVariant(row[i]));
        out.WriteRecord();
    }
    out.FinishWriting();
}

// Writes kRows as a QVD file. StartWriting precedes the values, which are assigned column by
// column with no per-row write call. The record count is set by hand before FinishWriting.
void WriteQvd(const std::filesystem::path& path) {
    TQvdFile out;
    out.setFileName(path.string());
    out.setNumberOfFields(2);
    out.Fields[0].FieldName = "id";
    out.Fields[1].FieldName = "name";
    out.StartWriting();
    for (const auto& row : kRows)
        for (std::size_t i = 0; i < row.size(); ++i)
            out.AssignFieldValue(static_cast<int>(i), std::string_view(row[i]));
    out.NoOfRecords = static_cast<std::int64_t>(kRows.size());
    out.FinishWriting();
}

// The last line of a text.
std::string LastLine(const std::string& text) {
    // Trailing newlines are trimmed first, so a text ending in blank lines still yields its last
    // non-empty line.
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    // With no newline left, rfind returns npos and npos + 1 wraps to 0, so the whole text comes
    // back. Example: "a\nb\n\n" trims to "a\nb" and yields "b".
    return t.substr(t.rfind('\n') + 1);
}

// The exact line standard error must end with after a failed export. It gives the count of
// complete records, the partial file beside FILE that holds them, and says that FILE itself is
// unchanged.
std::string FailureLine(std::size_t records, const std::filesystem::path& file) {
    return "Export failed: " + std::to_string(records) + " complete record(s) are in \"" + PartialOf(file).string() +
           "\" (\"" + file.string() + "\" is left as it was); the errors above say what went wrong";
}

// Fixture with a temporary folder, an ODBC sandbox, and a SQLite database reachable through the
// data source "shop".
class FailingExports : public testing::Test {
protected:
    void SetUp() override {
        // Stops the test at once if the SQLite ODBC driver is not installed, since every export
        // here goes through it.
        ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
        db_ = dir_ / "shop.db";
        // Table t gets six rows. Rows 2 to 5 hold byte sequences cast from blobs to TEXT, which
        // the UTF-8 test counts as four bad values. Row 6 holds valid non-ASCII text.
        SqliteExec(db_,
                   "CREATE TABLE t (id INTEGER, note TEXT);"
                   "INSERT INTO t VALUES (1, 'plain'), (2, CAST(x'61FFFE62' AS TEXT)), (3, CAST(x'C3' AS TEXT)),"
                   " (4, CAST(x'EDA080' AS TEXT)), (5, CAST(x'C0AF' AS TEXT)), (6, 'Zoë');");
        // Registers "shop" in the sandbox's configuration with the SQLite3 driver and this
        // database file.
        odbc_.AddDataSource("shop", "SQLite3", {{"Database", db_.string()}});
    }

    // Runs with the sandbox's environment, so DSN=shop resolves to the database in the test
    // folder.
    TProcessResult Export(const std::string& items) { return RunQuillon(items, odbc_.Env()); }

    // Declared first, so it is built before and destroyed after the other two members.
    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::filesystem::path db_;
};

// Each case names as FILE something the export would read: a source through a link or a mask, a
// database behind a DSN or connection string, or a side file of another kind. The run must stop
// with exit 2, and every source must still hold its bytes afterwards.
TEST_F(FailingExports, AnOutputThatNamesASourceStopsBeforeItIsOpened) {
    const std::string text = "a,b\r\nc,d\r\n";
    WriteFile(dir_ / "in.csv", text);
    std::filesystem::create_symlink(dir_ / "in.csv", dir_ / "link.csv");
    WriteQvd(dir_ / "t.qvd");
    const std::string qvd = ReadFile(dir_ / "t.qvd");
    std::filesystem::create_symlink(db_, dir_ / "db-link");
    const std::string db = ReadFile(db_);
    // The JDBC case names h2db without a suffix, so the program must map that name to this .mv.db
    // file for the check to fire.
    WriteFile(dir_ / "h2db.mv.db", "H2");
    // A 32-character folder name under j. The event-log case is given only the folder j and must
    // still find the journal file inside it.
    const std::string machine = "0123456789abcdef0123456789abcdef";
    std::filesystem::create_directories(dir_ / "j" / machine);
    WriteFile(dir_ / "j" / machine / "system.journal", "LPKSHHRH");
    const struct {
        const char* name;
        std::string items;
        std::filesystem::path source;
        std::string what;
    } cases[] = {
        {"a text file through a link", "KIND=TEXT;SourceFile=" + (dir_ / "in.csv").string() + ";FIELDNAMES=a,b",
         dir_ / "link.csv", "the source file \"" + (dir_ / "in.csv").string() + "\" of this export"},
        {"a text file among those a mask finds",
         "KIND=TEXT;SourceFile=" + (dir_ / "i?.csv").string() + ";FIELDNAMES=a,b", dir_ / "in.csv",
         "the source file \"" + (dir_ / "in.csv").string() + "\" of this export"},
        {"a QVD file", "KIND=QVD;SourceFile=" + (dir_ / "t.qvd").string(), dir_ / "t.qvd",
         "the source file \"" + (dir_ / "t.qvd").string() + "\" of this export"},
        {"the SQLite database of a DSN", "DSN=shop;TABLE=t", dir_ / "db-link",
         "the database file \"" + db_.string() + "\" of data source \"shop\""},
        {"the SQLite database of a connection string", "\"DSN=DRIVER={SQLite3};Database=" + db_.string() + "\";TABLE=t",
         db_, "the database file \"" + db_.string() + "\" named in the connection string"},
        {"the database of the native SQLite client", "KIND=SqLite;DataBase=" + db_.string() + ";TABLE=t", db_,
         "the file \"" + db_.string() + "\" this export reads (DataBase)"},
        {"an embedded Firebird database", "KIND=Interbase;DataBase=" + db_.string() + ";TABLE=t", db_,
         "the database file \"" + db_.string() + "\" (DataBase)"},
        {"an H2 database of a JDBC URL", "KIND=JDBC;Server=jdbc:h2:file:" + (dir_ / "h2db").string() + ";TABLE=t",
         dir_ / "h2db.mv.db", "the database file \"" + (dir_ / "h2db.mv.db").string() + "\" of the JDBC URL"},
        {"the style sheet of an XML read",
         "KIND=XML;SourceFile=" + (dir_ / "t.qvd").string() +
             ";XMLTransformationType=XSLT;XSLTFILE=" + (dir_ / "in.csv").string(),
         dir_ / "in.csv", "the file \"" + (dir_ / "in.csv").string() + "\" this export reads (XSLTFILE)"},
        {"the answer file of the socket", "KIND=Socket;Port=0;ResponseFile=" + (dir_ / "in.csv").string(),
         dir_ / "in.csv", "the file \"" + (dir_ / "in.csv").string() + "\" this export reads (ResponseFile)"},
        {"a journal file of the event log's folder", "KIND=EventLog;Directory=" + (dir_ / "j").string(),
         dir_ / "j" / machine / "system.journal",
         "a journal file of the folder \"" + (dir_ / "j").string() + "\" (Directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // FILE is appended last, and it is always the path that the case says is read.
        const TProcessResult r = Export(c.items + ";FILE=" + c.source.string());
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        // Links are named by their target: in the link case the message quotes in.csv even though
        // FILE is link.csv.
        EXPECT_EQ(r.Err, "Error: FILE \"" + c.source.string() + "\" is " + c.what +
                             "; writing it would destroy that data before it is read. Choose another FILE.\n");
    }
    // Each source must be byte-identical to what was written before the loop.
    EXPECT_EQ(ReadFile(dir_ / "in.csv"), text);
    EXPECT_EQ(ReadFile(dir_ / "t.qvd"), qvd);
    EXPECT_EQ(ReadFile(db_), db);
    EXPECT_EQ(ReadFile(dir_ / "h2db.mv.db"), "H2");
    EXPECT_EQ(ReadFile(dir_ / "j" / machine / "system.journal"), "LPKSHHRH");
    // Another file in the same folder is no source.
    const TProcessResult r = Export("KIND=TEXT;SourceFile=" + (dir_ / "in.csv").string() +
                                    ";FIELDNAMES=a,b;FILE=" + (dir_ / "out.txt").string());
    // A different file in the source's folder must pass the check and export with exit 0.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

// A second export writing the same FILE is detected through an exclusive flock on that file.
TEST_F(FailingExports, TwoExportsNeverWriteOneFile) {
    const auto file = dir_ / "shared.csv";
    WriteFile(file, "\"theirs\"\r\n");
    // This test stands for the other export: it holds the lock while it writes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A read-only descriptor is enough to hold the lock. This process plays the other writer, so
    // the expected message carries getpid().
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const TProcessResult r = Export("DSN=shop;TABLE=t;FILE=" + file.string());
    // Refused as a usage error: the file keeps its content and no partial file appears beside it.
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_EQ(r.Err, "Error: FILE \"" + file.string() + "\" is being written by another process (" +
                         std::to_string(::getpid()) +
                         "); two exports must not write one file. Wait for it to end or choose another FILE.\n");
    EXPECT_EQ(ReadFile(file), "\"theirs\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(PartialOf(file)));
    ::close(fd);
    // Once the lock is gone the export runs, and through a link it replaces the file the
    // link names while the link stays.
    std::filesystem::create_symlink(file, dir_ / "link.csv");
    // Once close releases the lock, the same export through a symlink succeeds. The link stays a
    // link, and its target now holds all six rows of table t.
    const TProcessResult after = Export("DSN=shop;TABLE=t;FILE=" + (dir_ / "link.csv").string());
    EXPECT_EQ(after.ExitCode, 0) << after.Err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.csv"));
    EXPECT_EQ(ParseCsv(ReadFile(file)).size(), 6u);
}

// bash replaces itself with the program after closing the named standard streams; $0 and $1 carry
// the binary path and the items.
TEST_F(FailingExports, ClosedStandardStreamsNeverBecomeTheOutput) {
    const auto file = dir_ / "t.csv";
    for (const char* closing : {">&-", "2>&-", ">&- 2>&- <&-"}) {
        SCOPED_TRACE(closing);
        // Removing the file first means each variant's checks see only its own run's output.
        std::filesystem::remove(file);
        const TProcessResult r = RunProcess({"/bin/bash", "-c", std::string("exec \"$0\" \"$1\" ") + closing,
                                             QuillonBinary().string(), "DSN=shop;TABLE=t;FILE=" + file.string()},
                                            odbc_.Env());
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        // If the output reused a closed stream's descriptor, progress or warning text would land
        // in it. The file must hold only the six CSV records, starting with the first row.
        const std::string text = ReadFile(file);
        EXPECT_TRUE(text.starts_with("\"1\",\"plain\"\r\n")) << text;
        EXPECT_EQ(text.find("Completed"), std::string::npos) << text;
        EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
        EXPECT_EQ(ParseCsv(text).size(), 6u) << text;
    }
}

// The files a wildcard finds are fixed before the output is opened: a new output that
// matches is never read (it would be read while written, until the disk is full), and an
// existing one is left out with a line that says so.
TEST_F(FailingExports, AWildcardNeverReadsTheOutput) {
    // The sort order puts a.csv before b.csv, so the expected rows come in that order.
    WriteFile(dir_ / "a.csv", "1,x\r\n2,y\r\n");
    WriteFile(dir_ / "b.csv", "3,z\r\n");
    // Every run uses the mask *.csv in the same folder that receives the output.
    const std::string source = "KIND=TEXT;SourceFile=" + (dir_ / "*.csv").string() + ";LOG=1;FILE=";
    const TRows expected{{"1", "x"}, {"2", "y"}, {"3", "z"}};
    // "0.csv" sorts first: the field count would come from the empty output too.
    const auto fresh = dir_ / "0.csv";
    // First run: 0.csv does not exist yet, so only a.csv and b.csv are read and no Skipped line
    // appears.
    TProcessResult r = Export(source + fresh.string());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ParseCsv(ReadFile(fresh)), expected);
    EXPECT_EQ(r.Err.find("Skipped"), std::string::npos) << r.Err;

    // Second run: 0.csv now exists and matches the mask. It must be left out with an Information
    // line, the count stays at two files, and the output holds the same three rows, not doubled
    // ones.
    r = Export(source + fresh.string());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ParseCsv(ReadFile(fresh)), expected);
    EXPECT_NE(r.Err.find("Information: Skipped: " + fresh.string() + " is the output file of this export\n"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("Found: 2 files to read"), std::string::npos) << r.Err;
}

// A table of values with line breaks and quotes inside, bigger than the limits below.
void FillBigTable(const std::filesystem::path& db) {
    // A recursive count fills 40000 rows. Each note holds a CRLF, quotes and a comma, so every
    // record spans two lines and needs quoting.
    SqliteExec(
        db,
        "CREATE TABLE big (id INTEGER, note TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)"
        " INSERT INTO big SELECT i, 'line one of ' || i || char(13, 10) || 'line \"two\", and more text' FROM n;");
}

// Shared checks for an output cut short by the system: exit 1, an error naming FILE and the
// system's reason, FILE never created, and a partial file ending on a complete record.
void ExpectWholeLinesOnly(const TProcessResult& r, const std::filesystem::path& db, const std::filesystem::path& file,
                          const std::string& reason) {
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("Error: Cannot write to file \"" + file.string() + "\". " + reason +
                         ". The file was cut back to the end of its last complete line."),
              std::string::npos)
        << r.Err;
    EXPECT_FALSE(std::filesystem::exists(file)) << "a failed export made FILE";
    const std::string text = ReadFile(PartialOf(file));
    // An ASSERT here returns only from this helper, not from the calling test.
    ASSERT_FALSE(text.empty());
    // A complete record ends with its closing quote and CRLF. On failure only the last 80
    // characters are shown.
    EXPECT_TRUE(text.ends_with("\"\r\n")) << text.substr(text.size() - std::min<std::size_t>(text.size(), 80));
    const TRows rows = ParseCsv(text);
    // The count in the final line must match the records actually parsed from the partial file.
    EXPECT_EQ(LastLine(r.Err), FailureLine(rows.size(), file));
    // The partial records must be exactly the first N rows of big in id order, with nothing
    // skipped and nothing half-written.
    EXPECT_EQ(rows, SqliteQuery(db, "SELECT id, note FROM big ORDER BY id LIMIT " + std::to_string(rows.size())));
    EXPECT_EQ(r.Out.find("Completed"), std::string::npos);
}

TEST_F(FailingExports, AFullFileSizeLimitLeavesWholeLines) {
    FillBigTable(db_);
    const auto file = dir_ / "big.csv";
    // A limit of 600 KiB: the third buffer of 256 KiB reaches it part-way.
    const TProcessResult r = RunProcess({"/bin/bash", "-c", "ulimit -f 600 && exec \"$0\" \"$1\"",
                                         QuillonBinary().string(), "DSN=shop;TABLE=big;FILE=" + file.string()},
                                        odbc_.Env());
    // bash counts ulimit -f in 1024-byte blocks, so 600 means 614400 bytes. Two 256 KiB buffers
    // make 524288 bytes and fit; the third crosses the limit.
    ExpectWholeLinesOnly(r, db_, file, "File too large");
    // The kept part never exceeds the limit.
    EXPECT_LE(std::filesystem::file_size(PartialOf(file)), 600u * 1024);
}

TEST_F(FailingExports, AFullDiskLeavesWholeLines) {
    // Runs only as root. A failed mount is also a skip, not a failure.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; the file size limit test covers the rest";
    FillBigTable(db_);
    const auto mountPoint = dir_ / "small";
    std::filesystem::create_directory(mountPoint);
    // A 1 MiB tmpfs fills long before 40000 two-line records are written.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const auto file = mountPoint / "big.csv";
    const TProcessResult r = Export("DSN=shop;TABLE=big;FILE=" + file.string());
    // An ASSERT failing inside the helper returns only from the helper, so the unmount below still
    // runs.
    ExpectWholeLinesOnly(r, db_, file, "No space left on device");
    ::umount(mountPoint.c_str());
}

// Each damaged source must fail with exit 1 and leave the existing FILE alone. Exactly the records
// read before the damage go into the partial file.
TEST_F(FailingExports, ReadsThatFailSayHowManyRecordsTheFileHolds) {
    WriteQvx(dir_ / "whole.qvx");
    const std::string bytes = ReadFile(dir_ / "whole.qvx");
    // Cutting before </Fields> ends the file inside the header, so no record is read.
    WriteFile(dir_ / "header.qvx", bytes.substr(0, bytes.find("</Fields>")));
    // Dropping the last three bytes cuts the third record, leaving two complete ones.
    WriteFile(dir_ / "data.qvx", bytes.substr(0, bytes.size() - 3));
    // A QVD header whose bit offset does not fit 31 bits.
    WriteQvd(dir_ / "whole.qvd");
    // The valid QVD is reread so that a single tag can be altered.
    std::string qvd = ReadFile(dir_ / "whole.qvd");
    const std::string offset = "<BitOffset>0</BitOffset>";
    // find returns the first match, which belongs to field 1 ("id"). The expected error adds 11,
    // the length of <BitOffset>, so the position points at the value's first digit.
    const std::size_t at = qvd.find(offset);
    // 2147483648 is 2^31, one past the largest value the message allows, 2147483647.
    qvd.replace(at, offset.size(), "<BitOffset>2147483648</BitOffset>");
    WriteFile(dir_ / "offset.qvd", qvd);
    const struct {
        const char* name;
        std::string items;
        std::size_t records;
        std::string error;
    } cases[] = {
        {"a QVX file cut inside its header", "KIND=QVX;SourceFile=" + (dir_ / "header.qvx").string(), 0,
         "Error: QVX file " + (dir_ / "header.qvx").string() + ": the table header is damaged: the file ends at byte "},
        {"a QVX file cut inside its third record", "KIND=QVX;SourceFile=" + (dir_ / "data.qvx").string(), 2,
         "Error: QVX file " + (dir_ / "data.qvx").string() + ": Read error at byte "},
        {"a QVD header whose bit offset does not fit", "KIND=QVD;SourceFile=" + (dir_ / "offset.qvd").string(), 0,
         "Error: QVD file " + (dir_ / "offset.qvd").string() + ": the table header is damaged at byte " +
             std::to_string(at + 11) +
             ": <BitOffset> of field 1 (\"id\") is \"2147483648\", not a whole number from 0 to 2147483647"},
        {"a table that does not exist", "DSN=shop;TABLE=no_such_table", 0, "no_such_table"},
    };
    // The last good export stays as it was; this run's complete records go beside it.
    const auto file = dir_ / "out.csv";
    // An earlier good export, given mode 0640, that every failure below must leave as it was.
    const std::string lastGood = "\"last\",\"good\"\r\n";
    WriteFile(file, lastGood);
    ::chmod(file.c_str(), 0640);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same FILE path is used for every case, so the last-good check covers repeated
        // failures.
        const TProcessResult r = Export(c.items + ";ENCODING=UTF8;FILE=" + file.string());
        EXPECT_EQ(r.ExitCode, 1) << r.Err;
        EXPECT_NE(r.Err.find(c.error), std::string::npos) << r.Err;
        EXPECT_EQ(LastLine(r.Err), FailureLine(c.records, file)) << r.Err;
        EXPECT_EQ(r.Out.find("Completed"), std::string::npos) << r.Out;
        EXPECT_EQ(ReadFile(file), lastGood);
        // The partial file holds the first c.records rows of kRows, so a count of 0 means it
        // parses to no rows.
        EXPECT_EQ(ParseCsv(ReadFile(PartialOf(file))),
                  TRows(kRows.begin(), kRows.begin() + static_cast<long>(c.records)));
    }
    // A success replaces it, with its permissions, and leaves no temporary file behind.
    {
        // A success replaces FILE but keeps its 0640 mode. No file whose name contains .quillon-
        // may remain in the folder.
        const TProcessResult r =
            Export("KIND=QVX;SourceFile=" + (dir_ / "whole.qvx").string() + ";ENCODING=UTF8;FILE=" + file.string());
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(ParseCsv(ReadFile(file)), kRows);
        EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_write |
                                                                   std::filesystem::perms::group_read);
        for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".quillon-"), std::string::npos) << entry.path();
    }
    // The whole file still completes.
    const TProcessResult r = Export("KIND=QVX;SourceFile=" + (dir_ / "whole.qvx").string() + ";FILE=-;ENCODING=UTF8");
    // With FILE=- the summary on standard error must report the three records after a blank line.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("\n\nCompleted: 3 records in "), std::string::npos) << r.Err;
}

TEST_F(FailingExports, TextThatIsNotUtf8BecomesReplacementCharactersAndIsCounted) {
    const auto file = dir_ / "t.csv";
    const TProcessResult r = Export("DSN=shop;TABLE=t;ENCODING=UTF8;FILE=" + file.string());
    // All six rows are exported; the bad bytes are replaced, not dropped and not fatal.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // FF FE, a lone C3, an encoded surrogate and an overlong form: one U+FFFD for each
    // byte that starts no character.
    EXPECT_EQ(ReadFile(file),
              "\"1\",\"plain\"\r\n\"2\",\"a\uFFFD\uFFFDb\"\r\n\"3\",\"\uFFFD\"\r\n\"4\",\"\uFFFD\uFFFD\uFFFD\"\r\n"
              "\"5\",\"\uFFFD\uFFFD\"\r\n\"6\",\"Zoë\"\r\n");
    // Each of rows 2 to 5 counts once, however many replacement characters it gets, hence 4 values
    // and one warning line.
    EXPECT_EQ(r.Err,
              "Warning: 4 values had bytes that are not UTF-8; each such byte sequence was written as U+FFFD (the "
              "replacement character), so the file is valid UTF-8.\n");
}

// A failure is one line: the first, most specific error with what was being read, not
// the same error again from the count and from each step after it.
TEST(FailureLines, OneLinePerFailureNamingTheSource) {
    // Builds its own folder, database and sandbox instead of using the fixture.
    const TTempDir dir;
    const std::string db = (dir / "shop.db").string();
    SqliteExec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    // Only checked for presence; the sandbox refers to the driver by the name SQLite3.
    const std::string driver = FindOdbcDriver("libsqlite3odbc.so");
    ASSERT_FALSE(driver.empty()) << "the libsqliteodbc package is missing";
    TOdbcSandbox odbc;
    odbc.AddDataSource("shop", "SQLite3", {{"Database", db}});
    const struct {
        std::string argument;
        std::string error;  // the one error line, up to its end
    } cases[] = {
        {"DSN=nowhere;TABLE=orders", "Error: SQLConnect Failed: IM002 "},
        {"DSN=shop;TABLE=missing", "Error: SQLExecDirect("},
    };
    // Each run must print exactly one Error line, first on standard error, with no Warning and one
    // Export failed line after it.
    for (const auto& c : cases) {
        const TProcessResult run =
            RunProcess({QuillonBinary().string(), "-q", c.argument + ";FILE=" + (dir / "o.csv").string()}, odbc.Env());
        EXPECT_EQ(run.ExitCode, 1) << run.Err;
        EXPECT_EQ(CountOf(run.Err, "Error:"), 1u) << run.Err;
        EXPECT_EQ(CountOf(run.Err, "Warning:"), 0u) << "the count's failure is the same one: " << run.Err;
        // rfind from position 0 checks that the error line is the first thing on standard error.
        EXPECT_EQ(run.Err.rfind(c.error, 0), 0u) << run.Err;
        EXPECT_EQ(CountOf(run.Err, "\nExport failed: "), 1u) << run.Err;
    }
    // The data source and the table are named when the driver's message does not.
    const TProcessResult missing = RunProcess(
        {QuillonBinary().string(), "-q", "DSN=nowhere;TABLE=orders;FILE=" + (dir / "o.csv").string()}, odbc.Env());
    // Only the first line of standard error is searched for the data source and table names.
    const std::string first = missing.Err.substr(0, missing.Err.find('\n'));
    EXPECT_NE(first.find("(data source \"nowhere\", table \"orders\")"), std::string::npos) << first;
}

// A driver that crashes inside SQLFetch: one line names the signal, the driver, the
// table and the complete records the file holds, and the exit status is its own.
TEST(DriverCrash, OneLineSaysWhereAndWhatTheFileHolds) {
    // The driver path comes from a build-time macro. The two files written below define one driver
    // and one DSN inside this folder.
    const TTempDir dir;
    WriteFile(dir / "odbcinst.ini", std::string("[Crashing]\nDriver=") + QUILLON_TEST_CRASHING_DRIVER + "\n");
    WriteFile(dir / "odbc.ini", "[crash]\nDriver=Crashing\n");
    const auto file = dir / "out.csv";
    // An abort is raised inside the C library: the driver is found on the stack.
    for (const auto& [signal, aborts] :
         {std::pair{"SIGSEGV (invalid memory access)", false}, std::pair{"SIGABRT (the library aborted)", true}}) {
        // One pass lets the driver take a memory fault, the other makes it abort.
        SCOPED_TRACE(signal);
        // ODBCSYSINI and ODBCINI point the driver manager at those files; the abort pass also sets
        // CRASHING_DRIVER_ABORTS.
        TEnvChanges env = {{"ODBCSYSINI", dir.Path().string()}, {"ODBCINI", (dir / "odbc.ini").string()}};
        if (aborts) env["CRASHING_DRIVER_ABORTS"] = "1";
        const TProcessResult r = RunQuillon("DSN=crash;TABLE=t;FILE=" + file.string(), env);
        // Exit 3 is distinct from the usage status 2 and the failure status 1.
        EXPECT_EQ(r.ExitCode, 3) << r.Err;
        // As after any failure, the records are kept beside FILE, which was never there.
        EXPECT_FALSE(std::filesystem::exists(file));
        const TRows rows = ParseCsv(ReadFile(PartialOf(file)));
        ASSERT_FALSE(rows.empty());
        // Every record is a single field counting up from 1, so the rows kept are complete and in
        // order.
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i], std::vector<std::string>{std::to_string(i + 1)});
        // The final line names the signal, the driver by its canonical path, the table and source,
        // the record count and the partial path.
        EXPECT_EQ(LastLine(r.Err), "Error: " + std::string(signal) + " in " +
                                       std::filesystem::canonical(QUILLON_TEST_CRASHING_DRIVER).string() +
                                       " while reading table \"t\" of the ODBC source \"crash\"; the export stopped, " +
                                       std::to_string(rows.size()) + " complete record(s) are in \"" +
                                       PartialOf(file).string() + "\" (\"" + file.string() + "\" is left as it was)");
        // No file whose name contains .quillon- may be left in the folder, even after the crash.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_EQ(entry.path().filename().string().find(".quillon-"), std::string::npos) << entry.path();
        EXPECT_EQ(r.Out.find("Completed"), std::string::npos);
    }
}

}  // namespace
}  // namespace quillon::e2e

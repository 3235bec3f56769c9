// Every built source kind through the command line: KIND and the connection's own keys,
// the fields of text files, records on standard output, and bad keys and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "qlik/qvd_file.h"
#include "qlik/qvx_file.h"

namespace quillon::e2e {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Shared by both Qlik writers and the expected texts below. The values hold a doubled-quote case,
// a comma and a non-ASCII letter, so the CSV writer's quoting and UTF-8 output are both exercised.
const TRows kQlikRows = {{"1", "Ann"}, {"2", "Zoë \"Zee\""}, {"3", "comma, inside"}};

// Builds a two-field QVX file in the order the writer's calls are made here: field count, then
// names and types, then the header, then one WriteRecord per row after all of its fields are
// assigned, and FinishWriting last.
void WriteQvx(const std::filesystem::path& path) {
    TQVXFile out;
    out.FileName = path.string();
    out.UsesSeparatorByte = true;
    out.setNumberOfFields(2);
    out.Fields[0].FieldName = "id";
    out.Fields[1].FieldName = "name";
    // Both fields get dftString before the header is written, so every value is passed in as a
    // TVariant holding the row's string.
    for (auto& field : out.Fields) field.ValFieldType = dftString;
    out.setDualType(true);
    out.WriteHeader();
    for (const auto& row : kQlikRows) {
        for (std::size_t i = 0; i < row.size(); ++i) out.AssignFieldValue(static_cast<int>(i), TVariant(row[i]));
        out.WriteRecord();
    }
    out.FinishWriting();
}

// Unlike the QVX writer, records are not written one by one here: values are assigned in row order
// after StartWriting, and the record count is set by hand before FinishWriting.
void WriteQvd(const std::filesystem::path& path) {
    TQvdFile out;
    out.setFileName(path.string());
    out.setNumberOfFields(2);
    out.Fields[0].FieldName = "id";
    out.Fields[1].FieldName = "name";
    out.StartWriting();
    for (const auto& row : kQlikRows)
        for (std::size_t i = 0; i < row.size(); ++i)
            out.AssignFieldValue(static_cast<int>(i), std::string_view(row[i]));
    // Three, from kQlikRows; it is set after every value is assigned and before FinishWriting.
    out.NoOfRecords = static_cast<std::int64_t>(kQlikRows.size());
    out.FinishWriting();
}

// A data source named shop is registered in the sandbox's own ODBC configuration, so no
// system-wide setup is read.
TEST(QuillonSourceKinds, OdbcWithSelect) {
    ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
    const TTempDir dir;
    const auto db = dir / "shop.db";
    SqliteExec(db, "CREATE TABLE t (id INTEGER, name TEXT); INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c; d');");
    TOdbcSandbox odbc;
    odbc.AddDataSource("shop", "SQLite3", {{"Database", db.string()}, {"StepAPI", "1"}});
    // The same output is expected with and without KIND, so a connection naming a DSN is read
    // through ODBC when no KIND is given.
    for (const std::string kind : {"", "KIND=odbc;"}) {
        const auto file = dir / "out.csv";
        const TProcessResult r = RunQuillon(
            kind + "DSN=shop;\"SELECT=SELECT id, name FROM t WHERE id > 1 ORDER BY id\";FIELDS=1;FILE=" + file.string(),
            odbc.Env());
        ASSERT_EQ(r.ExitCode, 0) << kind << r.Err;
        // Names from a database are the reader's own: upper case, in brackets.
        EXPECT_EQ(ReadFile(file), "\"[ID]\",\"[NAME]\"\r\n\"2\",\"b\"\r\n\"3\",\"c; d\"\r\n") << kind;
    }
}

// A Latin-1 file exported as it stands: read as Windows-1252 (one warning says so) and
// written as UTF-8, every character intact.
TEST(QuillonSourceKinds, EightBitTextFile) {
    // Latin-1 bytes, not valid UTF-8. The literal is split after \xE9 because "\xE9e" would be
    // read as the single hex escape E9E.
    const TTempDir dir;
    WriteFile(dir / "latin1.txt",
              "Ren\xE9"
              "e,M\xFCller\nZo\xEB,\xA3 5\n");
    const auto file = dir / "out.csv";
    // No header lines are read from the file; FIELDNAMES names the two columns and FIELDS is not
    // set, so no header row is written.
    const TProcessResult r = RunQuillon("kind=TEXT;SourceFile=" + (dir / "latin1.txt").string() +
                                        ";FIELDNAMES=first,last;ENCODING=UTF8;FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadFile(file),
              "\"Ren\xC3\xA9"
              "e\",\"M\xC3\xBCller\"\r\n\"Zo\xC3\xAB\",\"\xC2\xA3 5\"\r\n");
    EXPECT_NE(r.Err.find("Warning: File " + (dir / "latin1.txt").string() +
                         " is not valid UTF-8 (line 1); it is read as Windows-1252"),
              std::string::npos)
        << r.Err;
}

// Quoting rules of the delimited reader, traced row by row against the expected CSV below.
TEST(QuillonSourceKinds, DelimitedTextWithFieldNames) {
    const TTempDir dir;
    // The first line is skipped by HeaderLines=1, so code and label come only from FIELDNAMES;
    // "a;1" keeps its delimiter because it is quoted, c; ends in an empty value and d;"" in an
    // empty quoted one.
    WriteFile(dir / "in.txt", "code;label\n\"a;1\";first\nb;\"say \"\"hi\"\"\"\nc;\nd;\"\"\n\"e\nf\";g\n");
    const auto file = dir / "out.csv";
    // Delimiter=; is wrapped in quotes so its semicolon is not taken as the end of the item.
    // NULLS=UNQUOTED is what lets the NULL after "c" be written with no quotes at all.
    const TProcessResult r = RunQuillon("kind=TEXT;SourceFile=" + (dir / "in.txt").string() +
                                        ";\"Delimiter=;\";HeaderLines=1;FIELDNAMES=code,label;FIELDS=1;LOG=yes;"
                                        "ENCODING=UTF8;NULLS=UNQUOTED;FILE=" +
                                        file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // A doubled quote inside a quoted value is one quote (written doubled again); an
    // empty value is NULL and "" the empty string; a line break inside quotes stays LF.
    EXPECT_EQ(ReadFile(file),
              "\"code\",\"label\"\r\n\"a;1\",\"first\"\r\n\"b\",\"say \"\"hi\"\"\"\r\n\"c\",\r\n\"d\",\"\"\r\n"
              "\"e\nf\",\"g\"\r\n");
    // LOG shows the reader's Information lines on standard error.
    EXPECT_NE(r.Err.find("Information: Source File: " + (dir / "in.txt").string()), std::string::npos) << r.Err;
}

// Columns are 1-based and inclusive: name takes characters 1 to 5 ("AAA  " with its spaces), qty 6
// to 7 ("12"), and the x at 8 is outside every column. The short line "C" gives an empty quoted
// qty, not NULL, and no warning.
TEST(QuillonSourceKinds, FixedWidthTextWithColumns) {
    const TTempDir dir;
    WriteFile(dir / "in.txt", "AAA  12x\nBBBB 7\nC\n");
    const auto file = dir / "out.csv";
    const TProcessResult r = RunQuillon("KIND=Text;SourceFile=" + (dir / "in.txt").string() +
                                        ";COLUMNS=name:1-5,qty:6-7;FIELDS=1;FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(ReadFile(file), "\"name\",\"qty\"\r\n\"AAA  \",\"12\"\r\n\"BBBB \",\"7\"\r\n\"C\",\"\"\r\n");
}

// Each row's second field is the file name and its third the file's size in bytes: "1" is one byte
// and "22" two.
TEST(QuillonSourceKinds, FolderThroughFileSystem) {
    const TTempDir dir;
    std::filesystem::create_directory(dir / "in");
    std::filesystem::create_directory(dir / "in" / "sub");
    WriteFile(dir / "in" / "one.txt", "1");
    WriteFile(dir / "in" / "two.log", "22");
    WriteFile(dir / "in" / "sub" / "three.txt", "333");
    const auto file = dir / "out.csv";
    const std::string folder = (dir / "in").string();

    // Without a mask or SearchInSubdirectories only the top folder is listed, and the folder sub
    // gives no row of its own.
    TProcessResult r = RunQuillon("KIND=FILESYSTEM;Directory=" + folder + ";FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    TRows rows = ParseCsv(ReadFile(file));
    std::vector<std::string> names;
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 3u);
        names.push_back(row[1] + "=" + row[2]);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt=1", "two.log=2"}));

    // The mask keeps the .txt files, and the subfolder search adds three.txt while two.log drops
    // out.
    r = RunQuillon("KIND=FileSystem;Directory=" + folder +
                   ";UseFilesMask=true;FilesMask=*.txt;SearchInSubdirectories=1;FILE=" + file.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    names.clear();
    for (const auto& row : ParseCsv(ReadFile(file))) names.push_back(row.at(1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "three.txt"}));

    // An output inside the folder is never listed: the folder is searched before it is
    // made, and an existing one is left out.
    const auto inside = dir / "in" / "out.csv";
    // Run 0 starts with no out.csv in the folder; run 1 finds the one run 0 left there and must
    // still leave it out.
    for (int run = 0; run < 2; ++run) {
        r = RunQuillon("KIND=FileSystem;Directory=" + folder + ";FILE=" + inside.string());
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        names.clear();
        for (const auto& row : ParseCsv(ReadFile(inside))) names.push_back(row.at(1));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two.log"})) << "run " << run;
    }
}

// Both formats must give the same text, with field names in brackets as from the ODBC reader.
TEST(QuillonSourceKinds, QvxAndQvdFiles) {
    const TTempDir dir;
    WriteQvx(dir / "t.qvx");
    WriteQvd(dir / "t.qvd");
    const std::string expected =
        "\"[id]\",\"[name]\"\r\n\"1\",\"Ann\"\r\n\"2\",\"Zoë \"\"Zee\"\"\"\r\n\"3\",\"comma, inside\"\r\n";
    for (const std::string name : {"t.qvx", "t.qvd"}) {
        // The kind is the extension: "t.qvx".substr(2) is "qvx".
        const std::string kind = name.substr(2);
        const auto file = dir / (name + ".csv");
        const TProcessResult r = RunQuillon("KIND=" + kind + ";SourceFile=" + (dir / name).string() +
                                            ";FIELDS=1;ENCODING=UTF8;FILE=" + file.string());
        ASSERT_EQ(r.ExitCode, 0) << name << r.Err;
        EXPECT_EQ(ReadFile(file), expected) << name;
    }
}

// FILE=- sends the records to standard output; there is no FIELDS, so no header line.
TEST(QuillonSourceKinds, RecordsOnStandardOutput) {
    const TTempDir dir;
    WriteQvd(dir / "t.qvd");
    // A file kind needs no ODBC driver manager.
    const TProcessResult r = RunQuillon("KIND=QVD;SourceFile=" + (dir / "t.qvd").string() + ";ENCODING=UTF8;FILE=-",
                                        {{"QUILLON_ODBC_LIBRARY", "/nonexistent/libodbc.so"}});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, "\"1\",\"Ann\"\r\n\"2\",\"Zoë \"\"Zee\"\"\"\r\n\"3\",\"comma, inside\"\r\n");
    // The banner and the closing line move to standard error.
    EXPECT_EQ(r.Err.rfind("Quillon Export Utility", 0), 0u) << r.Err;
    EXPECT_NE(r.Err.find("Completed: "), std::string::npos) << r.Err;
}

// 200000 lines make the output far larger than what head reads before it exits.
TEST(QuillonSourceKinds, PipeClosedEarlyEndsQuietly) {
    const TTempDir dir;
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + ",some more text to make it longer\n";
    WriteFile(dir / "big.txt", text);
    // head takes three lines and goes; everything quillon writes after that meets a
    // closed pipe.
    const TProcessResult r = RunProcess(
        {"/bin/bash", "-c", "\"$0\" \"$1\" | head -n 3; echo \"status=${PIPESTATUS[0]}\" >&2", QuillonBinary().string(),
         "KIND=TEXT;SourceFile=" + (dir / "big.txt").string() + ";FIELDNAMES=a,b;FILE=-"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "\"line 0\",\"some more text to make it longer\"\r\n"
              "\"line 1\",\"some more text to make it longer\"\r\n"
              "\"line 2\",\"some more text to make it longer\"\r\n");
    EXPECT_NE(r.Err.find("status=0\n"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Error"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Broken pipe"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("Completed"), std::string::npos) << r.Err;
}

// Every case must exit with 2, print exactly one line that starts with its message and leave FILE
// uncreated.
TEST(QuillonSourceKinds, BadKindsKeysAndValuesAreUsageErrors) {
    const TTempDir dir;
    const std::string out = (dir / "never.csv").string();
    const std::string in = (dir / "in.txt").string();
    WriteFile(in, "a\n");
    const std::string text = "KIND=TEXT;SourceFile=" + in + ";FIELDNAMES=a;FILE=" + out;
    const struct {
        std::string argument;
        std::string message;
    } cases[] = {
        {"KIND=Nope;FILE=" + out, "Error: Unknown KIND \"Nope\": use one of Text, ODBC, "},
        {"KIND=0;FILE=" + out, "Error: Unknown KIND \"0\""},
        {"KIND=Nope", "Error: Target file name is missing"},
        {"KIND=TEXT;FILE=" + out, "Error: Source File Name is missing"},
        {"KIND=TEXT;SourceFile=" + in + ";Delimited=0;FILE=" + out,
         "Error: Field Names are missing (FIELDNAMES or COLUMNS)"},
        {"KIND=QVD;FILE=" + out, "Error: Source File Name is missing"},
        {"KIND=FileSystem;FILE=" + out, "Error: Source Directory is missing"},
        {"KIND=ODBC;SELECT=;DSN=d;FILE=" + out, "Error: Source Table Name is missing"},
        {text + ";HeaderLines=-1",
         "Error: Invalid value \"-1\" for HeaderLines: expected a whole number from 0 to 4294967295"},
        {text + ";headerlines=4294967296", "Error: Invalid value \"4294967296\" for HeaderLines"},
        {text + ";Port=12x", "Error: Invalid value \"12x\" for Port: expected a whole number from -2147483648"},
        {text + ";Delimited=maybe",
         "Error: Invalid value \"maybe\" for Delimited: expected 1, 0, true, false, yes or no"},
        {text + ";FileEncoding=EBCDIC", "Error: Invalid value \"EBCDIC\" for FileEncoding: expected one of Auto, "},
        {text + ";FileEncoding=9", "Error: Invalid value \"9\" for FileEncoding"},
        {text + ";LOG=2", "Error: Invalid value \"2\" for LOG"},
        {"KIND=TEXT;SourceFile=" + in + ";COLUMNS=a:3-1;FILE=" + out,
         "Error: Invalid value \"a:3-1\" for COLUMNS: expected name:start-end,... with 1 <= start <= end"},
        {"KIND=TEXT;SourceFile=" + in + ";COLUMNS=a:0-1;FILE=" + out, "Error: Invalid value \"a:0-1\" for COLUMNS"},
        {"KIND=TEXT;SourceFile=" + in + ";COLUMNS=:1-2;FILE=" + out, "Error: Invalid value \":1-2\" for COLUMNS"},
        {"KIND=TEXT;SourceFile=" + in + ";FIELDNAMES=a,,b;FILE=" + out, "Error: Invalid value \"a,,b\" for FIELDNAMES"},
    };
    for (const auto& c : cases) {
        const TProcessResult r = RunQuillon(c.argument);
        EXPECT_EQ(r.ExitCode, 2) << c.argument;
        // rfind with position 0 matches only at the start, so this checks that the message is a
        // prefix.
        EXPECT_EQ(r.Err.rfind(c.message, 0), 0u) << c.argument << "\n" << r.Err;
        // The first newline being the last character means standard error holds exactly one line.
        EXPECT_EQ(r.Err.find('\n'), r.Err.size() - 1) << "one line: " << r.Err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.argument;
    }
    // Valid forms of the same keys are accepted.
    const TProcessResult r = RunQuillon(text + ";HeaderLines=0;Delimited=YES;FileEncoding=utf8;LOG=false;Port=-1");
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

// Exit code 1, not 2: the arguments are valid and the failure comes at connect time.
TEST(QuillonSourceKinds, SqlServerCompactFilesAreRefusedWithTheReason) {
    const TTempDir dir;
    // SQL Server Compact has no reader on Linux: the read ends with a connect error
    // naming the file (a build without a kind refuses it the same way, see the reader's tests).
    const TProcessResult r = RunQuillon("KIND=sqlserverce;DataBase=x.sdf;TABLE=t;FILE=" + (dir / "out.csv").string());
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("SQL Server Compact files cannot be read on Linux: "), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("x.sdf"), std::string::npos) << r.Err;
}

// XML is a kind loaded from a module, so the first run needs the module beside the built program.
TEST(QuillonSourceKinds, LoadableKindsLoadTheirModuleOrSayWhyNot) {
    const TTempDir dir;
    WriteFile(dir / "in.xml", "<t><r><a>1</a><b>x</b></r><r><a>2</a><b>y</b></r></t>");
    const std::string read =
        "KIND=XML;SourceFile=" + (dir / "in.xml").string() + ";XMLTableTag=t;XMLRecordTag=r;FIELDS=1;FILE=-";
    TProcessResult r = RunQuillon(read);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("\"1\",\"x\"\r\n\"\",\"\",\"2\",\"y\"\r\n"), std::string::npos) << r.Out;

    // The program alone, without the modules beside it: one error line naming the module
    // and where it was looked for, and a non-zero exit.
    const std::filesystem::path alone = dir / "quillon";
    std::filesystem::copy_file(QuillonBinary(), alone);
    r = RunProcess({alone.string(), read});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("The XML source could not be loaded: the module quillon-source-xml.so was not found in " +
                         dir.Path().string() + "/quillon-modules"),
              std::string::npos)
        << r.Err;
    // Nothing at all reaches standard output when the module is missing.
    EXPECT_EQ(r.Out, "");
}

// Each key must start a help line after two spaces and be followed by a space, so a key that only
// appears inside another word is not counted.
TEST(QuillonSourceKinds, HelpListsTheNewKeys) {
    const TProcessResult r = RunQuillon("help");
    EXPECT_EQ(r.ExitCode, 0);
    for (const char* key : {"KIND", "SELECT", "FIELDNAMES", "COLUMNS", "LOG", "SourceFile", "HeaderLines",
                            "XMLTableTag", "NoOfRecordsToRead"})
        EXPECT_NE(r.Out.find(std::string("\n  ") + key + " "), std::string::npos) << key;
}

}  // namespace
}  // namespace quillon::e2e

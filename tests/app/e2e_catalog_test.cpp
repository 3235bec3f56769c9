// LIST and TEST end to end: the built program asked for the tables, data sources,
// drivers and field counts of real sources, and every listed table read back by a mask.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "e2e_support.h"
#include "qlik/qvd_file.h"
#include "qlik/qvx_file.h"

namespace quillon::e2e {
namespace {

// Splits on '\n' only. A final newline adds no empty line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One item of the argument, quoted so that blanks, ";" and quotes in it survive.
std::string Item(const std::string& key, const std::string& value) {
    // Each quote in the value is doubled, so a value a"b becomes "PASSWORD=a""b", which the
    // argument splitter reads back as one item holding a"b.
    std::string item = "\"" + key + "=";
    for (const char c : value) item += c == '"' ? std::string("\"\"") : std::string(1, c);
    return item + "\"";
}

// Reads the one table a mask names and returns the exported rows.
std::vector<std::vector<std::string>> ReadByMask(const std::string& connection, const std::string& entry,
                                                 const TEnvChanges& env) {
    // FILE=- puts the export on standard output, where ParseCsv reads it. The mask entry goes
    // through Item so that blanks, ";" and quotes in a listed name arrive unchanged.
    const TProcessResult r =
        RunQuillon(connection + ";LOG=1;UseTablesMask=1;" + Item("TablesMask", entry) + ";ENCODING=UTF8;FILE=-", env);
    EXPECT_EQ(r.ExitCode, 0) << entry << "\n" << r.Err;
    // Requiring exactly one table found means a mask that matches several tables, or none, fails
    // here even if the rows look right.
    EXPECT_NE(r.Err.find("Found: 1 Table(s) to read"), std::string::npos) << entry << "\n" << r.Err;
    return ParseCsv(r.Out);
}

struct TTableCase {
    std::string Entry;  // as listed
    std::string Value;  // the one value of its one row
};

// ---- SQLite through its ODBC driver -----------------------------------------------------

class SqliteCatalog : public testing::Test {
protected:
    void SetUp() override {
        // Fails instead of skipping, so a test machine without the SQLite ODBC driver is noticed.
        ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
        db_ = dir_ / "cat.db";
        // The names cover a blank, a reserved word, an embedded quote, quotes with a blank, and
        // non-ASCII text. The view yields a computed value, so reading it back proves the view
        // itself was read.
        SqliteExec(db_, R"SQL(
            CREATE TABLE plain (v TEXT);            INSERT INTO plain VALUES ('p');
            CREATE TABLE "my table" (v TEXT);       INSERT INTO "my table" VALUES ('blank');
            CREATE TABLE "order" (v TEXT);          INSERT INTO "order" VALUES ('reserved');
            CREATE TABLE "a""b" (v TEXT);           INSERT INTO "a""b" VALUES ('quote');
            CREATE TABLE "say ""hi""" (v TEXT);     INSERT INTO "say ""hi""" VALUES ('quotes and blank');
            CREATE TABLE "größe_東京" (v TEXT);      INSERT INTO "größe_東京" VALUES ('non-ascii');
            CREATE VIEW v_plain AS SELECT v || '!' AS v FROM plain;
        )SQL");
        // Registered only in the sandbox. Each run gets it through odbc_.Env().
        odbc_.AddDataSource("cat", "SQLite3", {{"Database", db_.string()}, {"StepAPI", "1"}});
    }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::filesystem::path db_;
};

TEST_F(SqliteCatalog, TablesAreListedQuotedAndEachReadsBackByMask) {
    // In the order expected on standard output. Names that need quoting are listed in double
    // quotes with inner quotes doubled; the plain and non-ASCII names are listed bare.
    const std::vector<TTableCase> cases = {
        {"plain", "p"},
        {"\"my table\"", "blank"},
        {"\"order\"", "reserved"},
        {"\"a\"\"b\"", "quote"},
        {"\"say \"\"hi\"\"\"", "quotes and blank"},
        {"größe_東京", "non-ascii"},
        {"v_plain", "p!"},
    };
    const TProcessResult r = RunQuillon("DSN=cat;LIST=tables", odbc_.Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::string> expected;
    for (const TTableCase& c : cases) expected.push_back(c.Entry);
    // The internal sqlite_ tables are not listed, and the banner is on standard error.
    EXPECT_EQ(Lines(r.Out), expected) << r.Out;
    EXPECT_NE(r.Err.find("Quillon Export Utility"), std::string::npos);

    // Every listed entry, fed back unchanged as the mask, must read exactly its own table's one
    // row.
    for (const TTableCase& c : cases) {
        const auto rows = ReadByMask("DSN=cat", c.Entry, odbc_.Env());
        ASSERT_EQ(rows.size(), 1u) << c.Entry;
        EXPECT_EQ(rows[0], std::vector<std::string>{c.Value}) << c.Entry;
    }
}

TEST_F(SqliteCatalog, DriversAndDataSourcesAreListedExactly) {
    // A second data source whose name holds a blank, listed as it is.
    odbc_.AddDataSource("second source", "SQLite3", {{"Database", db_.string()}});
    // A lower-case key, a mixed-case value, and LIST=servers under KIND=ODBC must all give the
    // same data source names, in the sandbox's order.
    for (const std::string list : {"LIST=datasources", "list=DataSources", "KIND=ODBC;LIST=servers"}) {
        const TProcessResult r = RunQuillon(list, odbc_.Env());
        ASSERT_EQ(r.ExitCode, 0) << list << "\n" << r.Err;
        EXPECT_EQ(Lines(r.Out), (std::vector<std::string>{"cat", "second source"})) << list;
    }
    // An empty sandbox gives success with empty output, not an error.
    const TOdbcSandbox none;
    const TProcessResult empty = RunQuillon("LIST=datasources", none.Env());
    EXPECT_EQ(empty.ExitCode, 0) << empty.Err;
    EXPECT_EQ(empty.Out, "");

    const TProcessResult drivers = RunQuillon("LIST=drivers", odbc_.Env());
    ASSERT_EQ(drivers.ExitCode, 0) << drivers.Err;
    // Every section of the sandbox's odbcinst.ini, in its order.
    std::vector<std::string> sections;
    for (const std::string& line : Lines(ReadFile(odbc_.Dir() / "odbcinst.ini")))
        if (line.starts_with('[')) sections.push_back(line.substr(1, line.size() - 2));
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(Lines(drivers.Out), sections) << drivers.Out;
}

TEST_F(SqliteCatalog, HostileNames) {
    // A 1000-character name must come through whole.
    const std::string longName(1000, 'n');
    SqliteExec(db_, "CREATE TABLE " + longName +
                        " (v TEXT); CREATE TABLE \"line\nbreak\" (v TEXT);"
                        "CREATE TABLE \"bad\xff\" (v TEXT);");
    const TProcessResult r = RunQuillon("DSN=cat;LIST=tables", odbc_.Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const auto lines = Lines(r.Out);
    // Each entry stays on its one line: a line break or bytes that are not UTF-8 are
    // written as U+FFFD, and the user is told.
    EXPECT_NE(std::find(lines.begin(), lines.end(), longName), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "line\xEF\xBF\xBD"
                        "break"),
              lines.end())
        << r.Out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "bad\xEF\xBF\xBD"), lines.end()) << r.Out;
    // The count of entries reported as holding a line break is checked on standard error.
    EXPECT_NE(r.Err.find("2 entr(ies) held a line break"), std::string::npos) << r.Err;

    // A name longer than the list takes fails the list: no shorter list passes as whole.
    SqliteExec(db_, "CREATE TABLE " + std::string(5000, 'x') + " (v TEXT);");
    const TProcessResult cut = RunQuillon("DSN=cat;LIST=tables", odbc_.Env());
    EXPECT_EQ(cut.ExitCode, 1);
    EXPECT_EQ(cut.Out, "");
    EXPECT_NE(cut.Err.find("Listing failed: a name is longer than the list allows:"), std::string::npos) << cut.Err;
}

TEST_F(SqliteCatalog, ConnectionTest) {
    const TProcessResult ok = RunQuillon("DSN=cat;TEST=1", odbc_.Env());
    EXPECT_EQ(ok.ExitCode, 0) << ok.Err;
    // The success message is the only thing on standard output.
    EXPECT_EQ(ok.Out, "Connection OK\n");

    // An unknown data source yields the driver manager's own message. The password given must not
    // appear anywhere in the error text.
    const TProcessResult missing = RunQuillon("DSN=nowhere;USER=u;PASSWORD=Secret-77;TEST=1", odbc_.Env());
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_EQ(missing.Out, "");
    EXPECT_NE(missing.Err.find("Data source name not found"), std::string::npos) << missing.Err;
    EXPECT_EQ(missing.Err.find("Secret-77"), std::string::npos) << missing.Err;
}

// A driver that refuses without a diagnostic record still fails the test, naming the
// data source.
TEST(OdbcConnectionTest, RefusalWithoutReasonFails) {
    const TTempDir dir;
    // QUILLON_TEST_SILENT_DRIVER is the path of a test driver that refuses to connect and gives no
    // diagnostic record. ODBCSYSINI and ODBCINI point unixODBC at this directory's files alone.
    WriteFile(dir / "odbcinst.ini", std::string("[Silent]\nDriver=") + QUILLON_TEST_SILENT_DRIVER + "\n");
    WriteFile(dir / "odbc.ini", "[quiet]\nDriver=Silent\n");
    const TEnvChanges env = {{"ODBCSYSINI", dir.Path().string()}, {"ODBCINI", (dir / "odbc.ini").string()}};
    const TProcessResult r = RunQuillon("DSN=quiet;PASSWORD=Secret-77;TEST=1", env);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("Error: Failed to connect to data source quiet: the driver gave no reason"), std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find("Secret-77"), std::string::npos) << r.Err;
}

TEST_F(SqliteCatalog, RequestsWithoutAnAnswerAreUsageErrors) {
    // A request that cannot be answered exits with 2 and writes nothing to standard output, unlike
    // a connection or read failure, which exits with 1 in these tests.
    const struct {
        std::string argument;
        std::string message;
    } cases[] = {
        {"DSN=cat;LIST=everything", "Error: Invalid value \"everything\" for LIST"},
        {"DSN=cat;LIST=tables;TEST=1", "Error: LIST and TEST cannot be given together"},
        {"DSN=cat;TEST=yes", "Error: Invalid value \"yes\" for TEST"},
        {"DSN=cat;LIST=databases",
         "Error: LIST=databases has no answer for KIND ODBC: the kinds with one are SqlServer, "
         "MySql, PostgreSQL, Imap, BrightPearl"},
        {"KIND=Text;SourceFile=x.csv;LIST=tables",
         "Error: LIST=tables has no answer for KIND Text: the kinds with "
         "one are ODBC, "},
        {"KIND=QVD;LIST=servers", "Error: LIST=servers has no answer for KIND QVD: use KIND ODBC, Oracle or SqlServer"},
        {"LIST=tables", "Error: Odbc DSN Name is missing"},
        {"KIND=QVX;LIST=tables", "Error: Source File Name is missing"},
        {"KIND=SqLite;DSN=x;LIST=tables", "Error: Database file is missing (DataBase)"},
        {"KIND=QVX;SourceFile=/tmp/*.qvx;LIST=tables", "Error: SourceFile must name one file for LIST and TEST"},
    };
    for (const auto& c : cases) {
        const TProcessResult r = RunQuillon(c.argument, odbc_.Env());
        EXPECT_EQ(r.ExitCode, 2) << c.argument << "\n" << r.Err;
        EXPECT_EQ(r.Out, "") << c.argument;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.argument << "\n" << r.Err;
    }
}

// ---- files: field counts and the QVX table -------------------------------------------------

void WriteQvx(const std::filesystem::path& path, int fields) {
    // The table name holds quotes, so LIST=tables can show it unescaped. Each of the fields f0, f1
    // and so on gets one string record "x".
    TQVXFile out;
    out.FileName = path.string();
    out.TableName = "people \"and\" more";
    out.setNumberOfFields(fields);
    for (int i = 0; i < fields; ++i) {
        out.Fields[static_cast<std::size_t>(i)].FieldName = "f" + std::to_string(i);
        out.Fields[static_cast<std::size_t>(i)].ValFieldType = dftString;
    }
    out.setDualType(true);
    out.WriteHeader();
    for (int i = 0; i < fields; ++i) out.AssignFieldValue(i, TVariant(std::string("x")));
    out.WriteRecord();
    out.FinishWriting();
}

void WriteQvd(const std::filesystem::path& path, int fields) {
    TQvdFile out;
    out.setFileName(path.string());
    out.setNumberOfFields(fields);
    for (int i = 0; i < fields; ++i) out.Fields[static_cast<std::size_t>(i)].FieldName = "f" + std::to_string(i);
    out.StartWriting();
    for (int i = 0; i < fields; ++i) out.AssignFieldValue(i, std::string_view("x"));
    // The record count is set by hand before FinishWriting writes the file.
    out.NoOfRecords = 1;
    out.FinishWriting();
}

TEST(FileCatalog, FieldCounts) {
    const TTempDir dir;
    // The count comes from the first line: a.csv has 3 names, even though its second line has 2
    // values.
    WriteFile(dir / "a.csv", "x,y,z\n1,2\n");
    WriteFile(dir / "b.csv", "1,2,3,4,5,6\n");
    // A quoted comma does not separate fields, so "a,b",c counts as 2.
    WriteFile(dir / "quoted.csv", "\"a,b\",c\n\"d\",,\n");
    WriteFile(dir / "empty_lines.csv", "\n\n,,\n");
    WriteFile(dir / "tabs.txt", "a\tb\n");
    WriteQvx(dir / "t.qvx", 3);
    WriteQvd(dir / "t.qvd", 5);
    // An unterminated header, which must fail as an unreadable file rather than report a count.
    WriteFile(dir / "broken.qvx", "<QvxTableHeader><Fields>");
    const struct {
        std::string argument;
        std::string count;
    } cases[] = {
        {"KIND=Text;SourceFile=" + (dir / "a.csv").string(), "3"},
        {"KIND=Text;SourceFile=" + (dir / "quoted.csv").string(), "2"},
        {"KIND=Text;SourceFile=" + (dir / "empty_lines.csv").string(), "4"},
        {"KIND=Text;Delimiter=TAB;SourceFile=" + (dir / "tabs.txt").string(), "2"},
        {"KIND=Text;Delimited=0;SourceFile=" + (dir / "a.csv").string(), "4"},
        // A wildcard counts the first file it matches, by name.
        {"KIND=Text;SourceFile=" + (dir / "?.csv").string(), "3"},
        {"KIND=QVX;SourceFile=" + (dir / "t.qvx").string(), "3"},
        {"KIND=QVD;SourceFile=" + (dir / "t.qvd").string(), "5"},
    };
    for (const auto& c : cases) {
        const TProcessResult r = RunQuillon(c.argument + ";LIST=fieldcount");
        EXPECT_EQ(r.ExitCode, 0) << c.argument << "\n" << r.Err;
        EXPECT_EQ(r.Out, c.count + "\n") << c.argument;
    }
    const struct {
        std::string argument;
        std::string message;
    } failures[] = {
        {"KIND=QVX;SourceFile=" + (dir / "broken.qvx").string(), "Cannot open source file"},
        {"KIND=Text;SourceFile=" + (dir / "*.none").string(), "Cannot open source file"},
        {"KIND=QVD;SourceFile=" + (dir / "none.qvd").string(), "none.qvd does not exist"},
    };
    for (const auto& c : failures) {
        const TProcessResult r = RunQuillon(c.argument + ";LIST=fieldcount");
        EXPECT_EQ(r.ExitCode, 1) << c.argument << "\n" << r.Err;
        EXPECT_EQ(r.Out, "") << c.argument;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.argument << "\n" << r.Err;
    }
}

TEST(FileCatalog, QvxTableNameIsItsList) {
    const TTempDir dir;
    WriteQvx(dir / "t.qvx", 2);
    const TProcessResult r = RunQuillon("KIND=QVX;LIST=tables;SourceFile=" + (dir / "t.qvx").string());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The name is written exactly as stored in the header, with its quotes not doubled.
    EXPECT_EQ(r.Out, "people \"and\" more\n");
    const TProcessResult missing = RunQuillon("KIND=QVX;LIST=tables;SourceFile=" + (dir / "gone.qvx").string());
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Err.find("gone.qvx does not exist"), std::string::npos) << missing.Err;
}

TEST(FileCatalog, DelimitedTextWithoutFieldNamesIsNamedByItsCount) {
    const TTempDir dir;
    WriteFile(dir / "in.csv", "1,\"two, three\",4\n5\n");
    const TProcessResult r = RunQuillon("KIND=Text;SourceFile=" + (dir / "in.csv").string() + ";FIELDS=1;FILE=-");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The generated names F1 to F3 come first. The quoted comma stays inside one value, and the
    // short second line is padded with empty values.
    EXPECT_EQ(ParseCsv(r.Out),
              (std::vector<std::vector<std::string>>{{"F1", "F2", "F3"}, {"1", "two, three", "4"}, {"5", "", ""}}));
    const TProcessResult gone = RunQuillon("KIND=Text;SourceFile=" + (dir / "gone.csv").string() + ";FILE=-");
    EXPECT_EQ(gone.ExitCode, 1);
    EXPECT_NE(gone.Err.find("Cannot open source file"), std::string::npos) << gone.Err;
}

// ---- PostgreSQL and MariaDB through their ODBC drivers ----------------------------------------

struct TServer {
    const char* PortVariable;
    const char* Driver;
    const char* DriverFile;
};

// The entries of the list that belong to the schema (or database) made for the test, in
// the order listed.
std::vector<std::string> EntriesOf(const std::string& out, const std::string& marker) {
    // Matches by substring, because a shared server also lists tables that belong to others.
    std::vector<std::string> mine;
    for (const std::string& line : Lines(out))
        if (line.find(marker) != std::string::npos) mine.push_back(line);
    return mine;
}

class ServerCatalog : public testing::Test {
protected:
    bool Available(const char* portVariable) {
        // The variable is set when test servers are running. Under CI a missing variable is a
        // failure; elsewhere the caller skips the test.
        if (!Env(portVariable).empty()) return true;
        if (!Env("CI").empty()) ADD_FAILURE() << portVariable << " is not set: start scripts/test-servers";
        return false;
    }
    TOdbcSandbox odbc_;
};

TEST_F(ServerCatalog, PostgresTablesAndConnectionTest) {
    if (!Available("QUILLON_PG_PORT")) GTEST_SKIP() << "no PostgreSQL test server";
    // The process id makes the schema name unique among runs sharing one server. DROP IF EXISTS
    // clears a schema left behind by an earlier run.
    const std::string schema = "cat_" + std::to_string(::getpid());
    odbc_.AddDataSource("pg", "PostgreSQL Unicode",
                        {{"Servername", Env("QUILLON_PG_HOST")},
                         {"Port", Env("QUILLON_PG_PORT")},
                         {"Database", Env("QUILLON_PG_DATABASE")}});
    const std::vector<std::string> psql = PsqlArgs();
    const TEnvChanges psqlEnv = PsqlEnv();
    const TProcessResult made = RunProcess(psql, psqlEnv,
                                           "DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema +
                                               "; SET search_path = " + schema + R"SQL(;
        CREATE TABLE plain (v text);        INSERT INTO plain VALUES ('p');
        CREATE TABLE "my table" (v text);   INSERT INTO "my table" VALUES ('blank');
        CREATE TABLE "order" (v text);      INSERT INTO "order" VALUES ('reserved');
        CREATE TABLE "a""b" (v text);       INSERT INTO "a""b" VALUES ('quote');
        CREATE TABLE "größe" (v text);      INSERT INTO "größe" VALUES ('non-ascii');
        CREATE VIEW v_plain AS SELECT v || '!' AS v FROM plain;
    )SQL");
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    const std::string connection =
        "DSN=pg;USER=" + Env("QUILLON_PG_USER") + ";" + Item("PASSWORD", Env("QUILLON_PG_PASSWORD"));
    // PostgreSQL entries are listed as database.schema.table, so each expected entry carries that
    // prefix.
    const std::string prefix = Env("QUILLON_PG_DATABASE") + "." + schema + ".";
    const std::vector<TTableCase> cases = {
        {prefix + "\"a\"\"b\"", "quote"},   {prefix + "größe", "non-ascii"}, {prefix + "\"my table\"", "blank"},
        {prefix + "\"order\"", "reserved"}, {prefix + "plain", "p"},         {prefix + "v_plain", "p!"},
    };
    const TProcessResult r = RunQuillon(connection + ";LIST=tables", odbc_.Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::string> listed = EntriesOf(r.Out, "." + schema + ".");
    // Both sides are sorted because this test does not fix the server's listing order.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const TTableCase& c : cases) expected.push_back(c.Entry);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected) << r.Out;
    // No system table unless asked for.
    EXPECT_EQ(r.Out.find(".pg_catalog."), std::string::npos);

    for (const TTableCase& c : cases) {
        const auto rows = ReadByMask(connection, c.Entry, odbc_.Env());
        ASSERT_EQ(rows.size(), 1u) << c.Entry;
        EXPECT_EQ(rows[0], std::vector<std::string>{c.Value}) << c.Entry;
    }

    const TProcessResult ok = RunQuillon(connection + ";TEST=1", odbc_.Env());
    EXPECT_EQ(ok.ExitCode, 0) << ok.Err;
    EXPECT_EQ(ok.Out, "Connection OK\n");
    const std::string wrong = "Wr0ng-Pa55word";
    const TProcessResult bad =
        RunQuillon("DSN=pg;USER=" + Env("QUILLON_PG_USER") + ";PASSWORD=" + wrong + ";TEST=1", odbc_.Env());
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_EQ(bad.Out, "");
    EXPECT_NE(bad.Err.find("password authentication failed"), std::string::npos) << bad.Err;
    // The wrong password must not be echoed in the driver's error.
    EXPECT_EQ(bad.Err.find(wrong), std::string::npos) << bad.Err;

    // Cleanup's result is ignored. A failed ASSERT above returns before this point and leaves the
    // schema behind.
    RunProcess(psql, psqlEnv, "DROP SCHEMA " + schema + " CASCADE;");
}

TEST_F(ServerCatalog, MariaDbTablesAndConnectionTest) {
    if (!Available("QUILLON_MARIADB_PORT")) GTEST_SKIP() << "no MariaDB test server";
    const std::string database = Env("QUILLON_MARIADB_DATABASE");
    odbc_.AddDataSource(
        "maria", "MariaDB Unicode",
        {{"Server", Env("QUILLON_MARIADB_HOST")}, {"Port", Env("QUILLON_MARIADB_PORT")}, {"Database", database}});
    const std::vector<std::string> client = {"/usr/bin/mariadb",
                                             "--protocol=TCP",
                                             "-h",
                                             Env("QUILLON_MARIADB_HOST"),
                                             "-P",
                                             Env("QUILLON_MARIADB_PORT"),
                                             "-u",
                                             Env("QUILLON_MARIADB_USER"),
                                             "--default-character-set=utf8mb4",
                                             database};
    // MYSQL_PWD gives the client the password through its environment rather than on its command
    // line.
    const TEnvChanges clientEnv = {{"MYSQL_PWD", Env("QUILLON_MARIADB_PASSWORD")}};
    const std::string tag = "cat" + std::to_string(::getpid());
    // In MariaDB's own quotes (a double-quoted name would be a string there), so that each
    // entry reads back.
    const std::vector<TTableCase> cases = {
        {"`" + tag + " blank`", "blank"}, {"`" + tag + "-dash`", "dash"}, {"`" + tag + "_a``b`", "backquote"},
        {tag + "_größe", "non-ascii"},    {tag + "_plain", "p"},          {tag + "_view", "p!"},
    };
    const TProcessResult made = RunProcess(client, clientEnv,
                                           "CREATE TABLE `" + tag + " blank` (v text); INSERT INTO `" + tag +
                                               " blank` VALUES ('blank');"
                                               "CREATE TABLE `" +
                                               tag + "-dash` (v text); INSERT INTO `" + tag +
                                               "-dash` VALUES ('dash');"
                                               "CREATE TABLE `" +
                                               tag + "_a``b` (v text); INSERT INTO `" + tag +
                                               "_a``b` VALUES ('backquote');"
                                               "CREATE TABLE `" +
                                               tag + "_größe` (v text); INSERT INTO `" + tag +
                                               "_größe` VALUES ('non-ascii');"
                                               "CREATE TABLE `" +
                                               tag + "_plain` (v text); INSERT INTO `" + tag +
                                               "_plain` VALUES ('p');"
                                               "CREATE VIEW `" +
                                               tag + "_view` AS SELECT CONCAT(v, '!') AS v FROM `" + tag + "_plain`;");
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    const std::string connection =
        "DSN=maria;USER=" + Env("QUILLON_MARIADB_USER") + ";" + Item("PASSWORD", Env("QUILLON_MARIADB_PASSWORD"));
    const TProcessResult r = RunQuillon(connection + ";LIST=tables", odbc_.Env());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The process-id tag picks out this run's tables among everything in the shared database.
    std::vector<std::string> listed = EntriesOf(r.Out, tag);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const TTableCase& c : cases) expected.push_back(c.Entry);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected) << r.Out;
    for (const TTableCase& c : cases) {
        const auto rows = ReadByMask(connection, c.Entry, odbc_.Env());
        ASSERT_EQ(rows.size(), 1u) << c.Entry;
        EXPECT_EQ(rows[0], std::vector<std::string>{c.Value}) << c.Entry;
    }

    const TProcessResult bad =
        RunQuillon("DSN=maria;USER=" + Env("QUILLON_MARIADB_USER") + ";PASSWORD=Wr0ng-Pa55word;TEST=1", odbc_.Env());
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_EQ(bad.Out, "");
    EXPECT_NE(bad.Err.find("Access denied"), std::string::npos) << bad.Err;
    EXPECT_EQ(bad.Err.find("Wr0ng-Pa55word"), std::string::npos) << bad.Err;

    // Cleanup is skipped if an ASSERT above fails, because the ASSERT returns from the test first.
    RunProcess(client, clientEnv,
               "DROP VIEW `" + tag + "_view`; DROP TABLE `" + tag + " blank`, `" + tag + "-dash`, `" + tag +
                   "_a``b`, `" + tag + "_größe`, `" + tag + "_plain`;");
}

}  // namespace
}  // namespace quillon::e2e

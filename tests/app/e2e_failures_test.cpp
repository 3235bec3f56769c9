// Exports that must not destroy data or pass as success: an output that names a source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "qlik/qvd_file.h"

namespace quillon::e2e {
namespace {

using TRows = std::vector<std::vector<std::string>>;

const TRows kRows = {{"1", "Ann"}, {"2", "Zoë \"Zee\""}, {"3", "comma, inside"}};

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

class FailingExports : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FindOdbcDriver("libsqlite3odbc.so").empty()) << "the libsqliteodbc package is missing";
        db_ = dir_ / "shop.db";
        SqliteExec(db_,
                   "CREATE TABLE t (id INTEGER, note TEXT);"
                   "INSERT INTO t VALUES (1, 'plain'), (2, CAST(x'61FFFE62' AS TEXT)), (3, CAST(x'C3' AS TEXT)),"
                   " (4, CAST(x'EDA080' AS TEXT)), (5, CAST(x'C0AF' AS TEXT)), (6, 'Zoë');");
        odbc_.AddDataSource("shop", "SQLite3", {{"Database", db_.string()}});
    }

    TProcessResult Export(const std::string& items) { return RunQuillon(items, odbc_.Env()); }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::filesystem::path db_;
};

TEST_F(FailingExports, AnOutputThatNamesASourceStopsBeforeItIsOpened) {
    const std::string text = "a,b\r\nc,d\r\n";
    WriteFile(dir_ / "in.csv", text);
    std::filesystem::create_symlink(dir_ / "in.csv", dir_ / "link.csv");
    WriteQvd(dir_ / "t.qvd");
    const std::string qvd = ReadFile(dir_ / "t.qvd");
    std::filesystem::create_symlink(db_, dir_ / "db-link");
    const std::string db = ReadFile(db_);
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TProcessResult r = Export(c.items + ";FILE=" + c.source.string());
        EXPECT_EQ(r.ExitCode, 2) << r.Err;
        EXPECT_EQ(r.Err, "Error: FILE \"" + c.source.string() + "\" is " + c.what +
                             "; writing it would destroy that data before it is read. Choose another FILE.\n");
    }
    EXPECT_EQ(ReadFile(dir_ / "in.csv"), text);
    EXPECT_EQ(ReadFile(dir_ / "t.qvd"), qvd);
    EXPECT_EQ(ReadFile(db_), db);
    // Another file in the same folder is no source.
    const TProcessResult r = Export("KIND=TEXT;SourceFile=" + (dir_ / "in.csv").string() +
                                    ";FIELDNAMES=a,b;FILE=" + (dir_ / "out.txt").string());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

}  // namespace
}  // namespace quillon::e2e

// The facts of the one file a connection names, read from real files.
#include "reader/source_file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "model/source_kind_ids.h"
#include "tests/util/env_guard.h"
#include "tests/util/test_files.h"
#include "util/date_time_text.h"

namespace quillon {
namespace {

using test::TEnvGuard;
using test::TTempDir;
using test::WriteBytes;

// Checks UpdateSourceFileInfo against real files in a temporary directory that the fixture owns.
// The function expands the <CommonDocumentsDir> placeholder, then fills in the connection's size
// and creation date. The date is the file's modification time, formatted with zero milliseconds. A
// missing file throws a runtime_error that names the quoted path and adds the system's error text.
class SourceFileInfo : public ::testing::Test {
protected:
    TTempDir dir;
};

TEST_F(SourceFileInfo, UpdateSourceFileInfo) {
    // The guard sets the variable to the temporary directory for this test only.
    TEnvGuard docsHere("QUILLON_COMMON_DOCUMENTS_DIR", dir.Path());
    WriteBytes(dir.File("in.csv"), "a,b\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("in.csv").c_str(), &info), 0);

    TReaderConnection connection;
    connection.ConnectionType = dsText;
    connection.SourceFile = "<CommonDocumentsDir>/in.csv";
    UpdateSourceFileInfo(connection);
    EXPECT_EQ(connection.SourceFile, dir.File("in.csv"));
    // The file holds five bytes: "a,b" plus CR and LF.
    EXPECT_EQ(connection.SourceFileSize, 5);
    EXPECT_EQ(connection.SourceFileCreationDate, FormatDateTimeMs(info.st_mtim.tv_sec, 0));
}

TEST_F(SourceFileInfo, UpdateSourceFileInfoOfVanishedFileNamesIt) {
    TReaderConnection connection;
    connection.ConnectionType = dsXML;
    connection.SourceFile = dir.File("gone.xml");
    try {
        UpdateSourceFileInfo(connection);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot read the date of file \"" + dir.File("gone.xml") + "\": No such file or directory");
    }
}

}  // namespace
}  // namespace quillon

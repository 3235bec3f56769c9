// Finding the files the program reads at run time: order of the directories, and errors
// that name every place looked at.
#include "util/runtime_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/util/env_guard.h"
#include "tests/util/test_files.h"
#include "util/path_tools.h"

namespace quillon {
namespace {

using test::TEnvGuard;
using test::TTempDir;
using test::WriteBytes;

TEST(FindRuntimeFile, FirstDirectoryHoldingTheFileWins) {
    TTempDir root;
    // The blank in the second directory name must survive into the returned path unchanged.
    const std::string a = root.File("a"), b = root.File("b with blank"), c = root.File("c");
    for (const std::string& dir : {a, b, c}) ::mkdir(dir.c_str(), 0755);
    WriteBytes(b + "/words.txt", "b");
    WriteBytes(c + "/words.txt", "c");

    // Directories are tried in list order. a has no file, so b wins even though c also holds one.
    const TRuntimeFile found = FindRuntimeFile("words.txt", {a, b, c}, "The list");
    EXPECT_EQ(found.Path, b + "/words.txt");
    EXPECT_TRUE(found.Error.empty());

    const TRuntimeFile missing = FindRuntimeFile("other.txt", {a, b, c}, "The list");
    EXPECT_TRUE(missing.Path.empty());
    // When no directory holds the file, Path is empty and Error joins the label, the file name and
    // every directory tried, comma-separated in search order.
    EXPECT_EQ(missing.Error, "The list other.txt was not found in " + a + ", " + b + ", " + c);
}

TEST(FindRuntimeFile, UnreadableFileStopsTheSearch) {
    // Root can read the file despite mode 0, so the test would not show the error.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TTempDir root;
    const std::string a = root.File("a"), b = root.File("b");
    for (const std::string& dir : {a, b}) ::mkdir(dir.c_str(), 0755);
    WriteBytes(a + "/words.txt", "a");
    WriteBytes(b + "/words.txt", "b");
    ::chmod((a + "/words.txt").c_str(), 0);
    // A file that exists but cannot be read ends the search at once. The error names its full path
    // and the system error text, and b is never tried.
    const TRuntimeFile found = FindRuntimeFile("words.txt", {a, b}, "The list");
    EXPECT_TRUE(found.Path.empty());
    EXPECT_EQ(found.Error, "The list " + a + "/words.txt cannot be read: Permission denied");
}

TEST(DataFileDirectories, BesideTheProgramFirstEnvironmentLast) {
    TTempDir dir;
    TEnvGuard data("QUILLON_DATA_DIR", dir.Path());
    // The order is the program directory, then share/quillon next to it, then QUILLON_DATA_DIR
    // last. Any entries in between are not fixed by this test.
    const StringArray directories = DataFileDirectories();
    ASSERT_GE(directories.size(), 4u);
    EXPECT_EQ(directories.front(), ProgramDirectory());
    EXPECT_EQ(directories[1], ProgramDirectory() + "/../share/quillon");
    EXPECT_EQ(directories.back(), dir.Path());

    // A file found only in $QUILLON_DATA_DIR is taken from there.
    WriteBytes(dir.File("only_here.txt"), "x");
    // The directory from the environment is still searched even though it comes last.
    EXPECT_EQ(FindDataFile("only_here.txt", "The file").Path, dir.File("only_here.txt"));
}

TEST(FindDataFile, MissingFileSaysTheEnvironmentIsUnset) {
    TEnvGuard data("QUILLON_DATA_DIR", std::nullopt);
    const TRuntimeFile missing = FindDataFile("no_such_file.txt", "The file");
    EXPECT_NE(missing.Error.find("The file no_such_file.txt was not found in " + ProgramDirectory() + ", "),
              std::string::npos)
        << missing.Error;
    // When QUILLON_DATA_DIR is unset, the error ends with a note saying so.
    EXPECT_NE(missing.Error.find("(QUILLON_DATA_DIR, the last place looked at, is not set)"), std::string::npos);
}

}  // namespace
}  // namespace quillon

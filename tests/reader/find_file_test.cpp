// File search over real folders: order, masks, attributes, subfolders, age and count.
#include "reader/find_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/util/test_files.h"

namespace quillon {
namespace {

using test::TTempDir;
using test::WriteBytes;

class FindFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"b.csv", "a.csv", ".hidden.csv", "notes.txt", "README", "sub/c.csv",
                                 "sub/deeper/d.csv", "sub2/e.csv", "sub2/f.txt", ".git/g.csv"}) {
            std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
            WriteBytes(dir.File(name), name);
        }
        std::filesystem::create_directory(dir.File("x.csv"));
        ::mkfifo(dir.File("pipe.csv").c_str(), 0600);
    }

    std::vector<std::string> Search(const std::string& mask, bool subFolders = false) {
        finder.SetPath(dir.Path());
        finder.setFileMask(mask);
        finder.setInSubFolders(subFolders);
        finder.SearchForFiles();
        std::vector<std::string> names;
        // The folder prefix and its separator are cut off, so "<dir>/sub/c.csv" comes back as
        // "sub/c.csv".
        for (const std::string& full : finder.Items()) names.push_back(full.substr(dir.Path().size() + 1));
        return names;
    }

    TTempDir dir;
    TFindFile finder;
};

using Names = std::vector<std::string>;

TEST_F(FindFileTest, MasksInByteOrderWithSubfoldersDepthFirst) {
    // Unreadable and read-only files are listed like any other; the pipe never is.
    ::chmod(dir.File("b.csv").c_str(), 0);
    ::chmod(dir.File("a.csv").c_str(), 0444);
    // Names sort by bytes, so '.' comes before lowercase letters. A folder's own files are listed
    // before its subfolders, and each subfolder is finished before the next one starts. '?'
    // matches one character, so ".hidden.csv" drops out. Matching is case-sensitive, so "A.csv"
    // finds nothing.
    EXPECT_EQ(Search("*.csv"), (Names{".hidden.csv", "a.csv", "b.csv"}));
    EXPECT_EQ(Search("*.csv", true),
              (Names{".hidden.csv", "a.csv", "b.csv", ".git/g.csv", "sub/c.csv", "sub/deeper/d.csv", "sub2/e.csv"}));
    EXPECT_EQ(Search("?.csv", true),
              (Names{"a.csv", "b.csv", ".git/g.csv", "sub/c.csv", "sub/deeper/d.csv", "sub2/e.csv"}));
    EXPECT_EQ(Search("*.*"), (Names{".hidden.csv", "README", "a.csv", "b.csv", "notes.txt"}));
    EXPECT_EQ(Search("*"), Search("*.*"));
    EXPECT_EQ(Search("A.csv"), Names{});
    EXPECT_EQ(Search("no*.t?t"), Names{"notes.txt"});
}

TEST_F(FindFileTest, AttributesDecideHiddenEntriesAndFolders) {
    finder.setFileAttr(TFileAttr::Of({ffaReadOnly, ffaArchive}));
    // Without ffaHidden, both .hidden.csv and everything under .git disappear.
    EXPECT_EQ(Search("*.csv", true), (Names{"a.csv", "b.csv", "sub/c.csv", "sub/deeper/d.csv", "sub2/e.csv"}));
    finder.setFileAttr(TFileAttr::Of({ffaDirectory, ffaHidden}));
    EXPECT_EQ(Search("*.csv"), (Names{".hidden.csv", "a.csv", "b.csv", "x.csv"}));
    finder.setIncludeDirectory(true);
    // With directories included, "." and ".." are listed too, in byte order with the rest.
    EXPECT_EQ(Search("*"), (Names{".", "..", ".git", ".hidden.csv", "README", "a.csv", "b.csv", "notes.txt", "sub",
                                  "sub2", "x.csv"}));
}

TEST_F(FindFileTest, PathIsUnquotedAndGetsItsDelimiter) {
    // Surrounding quotes are removed and a trailing "/" is added.
    finder.SetPath("\"" + dir.Path() + "\"");
    EXPECT_EQ(finder.Path(), dir.Path() + "/");
    EXPECT_TRUE(finder.PathIsValid());
    finder.SetPath("\"\"");
    EXPECT_EQ(finder.Path(), dir.Path() + "/");
    finder.SetPath(dir.File("missing"));
    EXPECT_FALSE(finder.PathIsValid());
    // A search on a path that does not exist still empties the list, dropping the item added
    // before it.
    finder.Add("stale");
    finder.SearchForFiles();
    EXPECT_EQ(finder.Count(), 0);
}

TEST_F(FindFileTest, AgeAndCountFilters) {
    const std::time_t old = std::time(nullptr) - 40 * 86400;
    const timeval times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimes(dir.File("a.csv").c_str(), times), 0);
    ASSERT_EQ(::utimes(dir.File("sub/c.csv").c_str(), times), 0);
    finder.setFileAge(30);
    finder.setWhichFile(1);
    // a.csv and sub/c.csv are 40 days old. Mode 1 keeps the files younger than 30 days, and mode 2
    // keeps the older ones.
    EXPECT_EQ(Search("?.csv", true), (Names{"b.csv", ".git/g.csv", "sub/deeper/d.csv", "sub2/e.csv"}));
    finder.setWhichFile(2);
    EXPECT_EQ(Search("?.csv", true), (Names{"a.csv", "sub/c.csv"}));
    // The count limit stops each folder's own listing; subfolders are still visited but
    // add nothing once the list is full.
    finder.setWhichFile(7);
    // In mode 7 the value set with setFileAge caps the list at 3 entries. The third entry comes
    // from .git, the first subfolder visited.
    finder.setFileAge(3);
    EXPECT_EQ(Search("?.csv", true), (Names{"a.csv", "b.csv", ".git/g.csv"}));
}

TEST_F(FindFileTest, UnreadableFolderIsReportedAndSkipped) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ::chmod(dir.File("sub").c_str(), 0);
    EXPECT_EQ(Search("?.csv", true), (Names{"a.csv", "b.csv", ".git/g.csv", "sub2/e.csv"}));
    // The folder that cannot be read adds exactly one message, holding the system's error text,
    // and the search goes on with sub2.
    ASSERT_EQ(finder.Problems().size(), 1u);
    EXPECT_NE(finder.Problems()[0].find("Permission denied"), std::string::npos);
    ::chmod(dir.File("sub").c_str(), 0700);
}

}  // namespace
}  // namespace quillon

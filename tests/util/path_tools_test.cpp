// Paths and whole-file routines on real files in a temporary directory.
#include "util/path_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/util/env_guard.h"
#include "tests/util/test_files.h"
#include "util/date_time_text.h"

namespace quillon {
namespace {

using test::ReadBytes;
using test::TEnvGuard;
using test::TTempDir;
using test::WriteBytes;

// Documents folder fixed for every test of this file.
class PathTools : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, which is removed with everything in it when the
    // test ends.
    TTempDir dir;
    // The blank inside the value shows that the directory is spliced into the text exactly as
    // given, with no quoting or escaping added.
    TEnvGuard docs{"QUILLON_COMMON_DOCUMENTS_DIR", "/srv/shared docs"};
};

TEST_F(PathTools, ExpandAndUnquote) {
    // The placeholder is matched with its exact case and every occurrence is replaced. Text
    // without the placeholder, the empty string included, comes back unchanged.
    const std::pair<std::string, std::string> expand[] = {
        {"<CommonDocumentsDir>/a.csv", "/srv/shared docs/a.csv"},
        {"x<CommonDocumentsDir>y<CommonDocumentsDir>", "x/srv/shared docsy/srv/shared docs"},
        {"<commondocumentsdir>/a", "<commondocumentsdir>/a"},
        {"/plain/path", "/plain/path"},
        {"", ""},
    };
    for (const auto& [text, expected] : expand) EXPECT_EQ(ExpandCommonDocumentsDir(text), expected) << text;

    // One leading and one trailing quote are removed, each on its own. A lone quote therefore
    // becomes empty, and three quotes leave only the middle one.
    const std::pair<std::string, std::string> unquote[] = {
        {"\"a b\"", "a b"}, {"\"a", "a"}, {"a\"", "a"}, {"\"", ""}, {"\"\"\"", "\""}, {"a", "a"}, {"", ""},
    };
    for (const auto& [text, expected] : unquote) EXPECT_EQ(UnquotePath(text), expected) << text;

    // ExpandPath does both steps: the quotes around the whole text are stripped and the
    // placeholder inside is replaced.
    EXPECT_EQ(ExpandPath("\"<CommonDocumentsDir>/data/x.txt\""), "/srv/shared docs/data/x.txt");
}

TEST(CommonDocumentsDir, FallsBackToXdgThenHome) {
    TTempDir home;
    // With the override unset, the function has to fall back to the XDG sources and HOME.
    TEnvGuard noOverride("QUILLON_COMMON_DOCUMENTS_DIR", std::nullopt);
    TEnvGuard noXdgVar("XDG_DOCUMENTS_DIR", std::nullopt);
    TEnvGuard homeVar("HOME", home.Path());
    // The config directory does not exist yet, so the first lookup finds no user-dirs file and
    // yields $HOME/Documents.
    TEnvGuard config("XDG_CONFIG_HOME", home.File("cfg"));
    EXPECT_EQ(CommonDocumentsDir(), home.Path() + "/Documents");

    std::filesystem::create_directory(home.File("cfg"));
    // Only the XDG_DOCUMENTS_DIR line decides the result; the comment and desktop lines are
    // ignored, and $HOME inside the quoted value is replaced by the HOME variable.
    WriteBytes(home.File("cfg/user-dirs.dirs"),
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(CommonDocumentsDir(), home.Path() + "/Dokumente");

    // The XDG_DOCUMENTS_DIR variable wins over the config file, and its trailing slash is dropped:
    // "/data/docs/" gives "/data/docs".
    TEnvGuard xdgVar("XDG_DOCUMENTS_DIR", "/data/docs/");
    EXPECT_EQ(CommonDocumentsDir(), "/data/docs");
}

TEST_F(PathTools, FileSizeOf) {
    // A missing file, or a path below a missing directory, gives 0 instead of an error.
    EXPECT_EQ(FileSizeOf(dir.File("missing")), 0);
    EXPECT_EQ(FileSizeOf(dir.File("missing/below")), 0);
    WriteBytes(dir.File("f"), "12345");
    EXPECT_EQ(FileSizeOf(dir.File("f")), 5);
    // A directory also reports size 0.
    EXPECT_EQ(FileSizeOf(dir.Path()), 0);

    // A sparse file past 4 GiB keeps its true size.
    const std::string big = dir.File("big");
    WriteBytes(big, "");
    // truncate grows the empty file to 5,000,000,000 bytes without writing any data. A size kept
    // in 32 bits would wrap to 705,032,704, which this check would catch.
    ASSERT_EQ(::truncate(big.c_str(), 5'000'000'000LL), 0);
    EXPECT_EQ(FileSizeOf(big), 5'000'000'000LL);
}

TEST_F(PathTools, FileSizeOfUnopenableFileRaises) {
    // A symbolic link loop cannot be opened, not even by root.
    const std::string path = dir.File("loop");
    // The link points at itself, so opening it fails with too many levels of symbolic links.
    // Unlike a missing file, which gives 0, this failure raises.
    ASSERT_EQ(::symlink(path.c_str(), path.c_str()), 0);
    try {
        FileSizeOf(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The message puts the path in quotes and then adds the system's text for the error.
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\": Too many levels of symbolic links");
    }
}

TEST_F(PathTools, TempFileNameCreatesPrivateFiles) {
    // TMPDIR is given with a trailing slash, but the expected prefix below has a single slash, so
    // the name must not contain a doubled separator.
    TEnvGuard tmp("TMPDIR", dir.Path() + "/");
    const std::string first = TempFileName(".tab");
    const std::string second = TempFileName(".tab");
    // Two calls in a row must return different names for the same extension.
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(path.rfind(dir.Path() + "/~~", 0), 0u) << path;
        EXPECT_TRUE(path.ends_with(".tab")) << path;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_size, 0);
        // Each name already refers to an existing empty file with owner-only read and write
        // permission.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // Nothing else is left behind (no ".tmp" companion files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);

    // A TMPDIR that does not exist makes TempFileName throw instead of returning a name.
    TEnvGuard badTmp("TMPDIR", dir.File("no/such/dir"));
    EXPECT_THROW(TempFileName(".tab"), std::runtime_error);
}

TEST_F(PathTools, LoadAnsiTextFile) {
    // The explicit length of 12 keeps the NUL and the "end" after it. The CR LF, the high byte and
    // the NUL must all come back byte for byte, with no conversion of line ends or encoding.
    const std::string bytes("line1\r\n\xE9\0end", 12);
    WriteBytes(dir.File("a.txt"), bytes);
    EXPECT_EQ(LoadAnsiTextFile(dir.File("a.txt")), bytes);
    try {
        LoadAnsiTextFile(dir.File("none.txt"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // A missing file gives the same message form: the quoted path, then the system's error
        // text.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + dir.File("none.txt") + "\": No such file or directory");
    }
}

TEST_F(PathTools, AppendFileContents) {
    const std::string source = dir.File("src"), target = dir.File("dst");
    // Because 7 and 256 have no common factor, i * 7 cut to a byte runs through all 256 values,
    // NUL included, so every byte value is copied.
    std::string big(200'000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);

    // A missing source only creates the target.
    AppendFileContents(dir.File("missing"), target);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(ReadBytes(target), "");

    WriteBytes(target, "head");
    WriteBytes(source, big);
    // The quoted source name shows that AppendFileContents unquotes its source path. The old
    // "head" of the target is kept, and the source is left unchanged.
    AppendFileContents("\"" + source + "\"", target);
    EXPECT_EQ(ReadBytes(target), "head" + big);
    EXPECT_EQ(ReadBytes(source), big);

    // Appending a file to itself throws and leaves the file unchanged.
    EXPECT_THROW(AppendFileContents(source, source), std::runtime_error);
    EXPECT_EQ(ReadBytes(source), big);
    // A target inside a missing directory throws instead of being created.
    EXPECT_THROW(AppendFileContents(source, dir.File("no/dir/t")), std::runtime_error);
}

TEST(ProgramDirectory, IsTheDirectoryOfThisTest) {
    const std::string dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    // The test executable is expected to be named test_util_tools, so it must lie in the directory
    // that ProgramDirectory returns.
    EXPECT_TRUE(std::filesystem::exists(dir + "/test_util_tools")) << dir;
}

TEST(FormatDateTimeMs, LocalTimeWithFixedSeparators) {
    // TZ=UTC makes local time equal UTC. tzset makes the C library read TZ again after each
    // change.
    TEnvGuard tz("TZ", "UTC");
    ::tzset();
    EXPECT_EQ(FormatDateTimeMs(0, 0), "1970-01-01 00:00:00.000");
    // 1,700,000,000 s is 19,675 whole days (1,699,920,000 s) plus 80,000 s, which is 22:13:20. The
    // milliseconds are padded to three digits, so 7 prints as ".007".
    EXPECT_EQ(FormatDateTimeMs(1'700'000'000, 7), "2023-11-14 22:13:20.007");
    // 951,782,400 s falls on a leap day, and 999 ms must not carry over into the next second.
    EXPECT_EQ(FormatDateTimeMs(951'782'400, 999), "2000-02-29 00:00:00.999");
    // A negative count reaches year 1, and the year is still printed with four digits.
    EXPECT_EQ(FormatDateTimeMs(-62'135'596'800LL, 0), "0001-01-01 00:00:00.000");
    {
        TEnvGuard berlin("TZ", "Europe/Berlin");
        ::tzset();
        // Berlin is UTC+1 in November, so the same instant shows one hour later.
        EXPECT_EQ(FormatDateTimeMs(1'700'000'000, 0), "2023-11-14 23:13:20.000");
    }
    ::tzset();
}

}  // namespace
}  // namespace quillon

// The built program's usage, argument checks and exit statuses (no data source needed).
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

constexpr const char* kBanner = "Quillon Export Utility - Version 1.0.0.3\n";
constexpr const char* kUsage =
    "quillon help\n\nUsage Example:\n\n"
    "quillon.exe DSN=odbcdsn;USER=username;PASSWORD=password;TABLE=table_name;FILE=c:\\test.csv\n";

TEST(QuillonCommandLine, NoArgumentAndHelpPrintTheUsage) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{QuillonBinary().string()},
                                                 {QuillonBinary().string(), "help"},
                                                 {QuillonBinary().string(), ""},
                                                 {QuillonBinary().string(), "help", "ignored"}}) {
        const TProcessResult r = RunProcess(args, {{"NO_COLOR", std::nullopt}});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Out.rfind(std::string(kBanner) + "\n\n" + kUsage, 0), 0u) << r.Out;
        EXPECT_NE(r.Out.find("ENCODING"), std::string::npos) << "help lists the keys";
        // A setting no kind of this build reads says so; one that is read does not.
        const auto lineOf = [&r](const std::string& key) {
            const std::size_t at = r.Out.find("\n  " + key + " ");
            return at == std::string::npos ? std::string() : r.Out.substr(at, r.Out.find('\n', at + 1) - at);
        };
        EXPECT_NE(lineOf("ExcelVersion").find("read by none of the kinds built into this version"), std::string::npos)
            << r.Out;
        EXPECT_EQ(lineOf("DisableBulkFetch").find("read by none"), std::string::npos) << r.Out;
        EXPECT_EQ(r.Err, "");
        // Not a terminal: no escape codes.
        EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
    }
}

TEST(QuillonCommandLine, MissingKeysAreUsageErrors) {
    const TTempDir dir;
    const std::string file = (dir / "never.csv").string();
    const struct {
        std::string argument;
        const char* message;
    } cases[] = {
        {"HELP", "Error: Target file name is missing"},
        {"Help", "Error: Target file name is missing"},
        {"DSN=d;TABLE=t", "Error: Target file name is missing"},
        {"FILE=" + file + ";TABLE=t", "Error: Odbc DSN Name is missing"},
        {"FILE=" + file + ";DSN=d", "Error: Source Table Name is missing"},
        {"file=" + file + ";dsn=d;table=", "Error: Source Table Name is missing"},
        {"FILE=" + file + ";DSN=d;TABLE=t;ENCODING=EBCDIC", "Error: Unknown ENCODING \"EBCDIC\": use UTF8 or ASCII"},
        {"FILE=" + file + ";KIND=Imap;DataBase=INBOX", "Error: Server Name is missing"},
        {"FILE=" + file + ";KIND=Email;Port=110", "Error: Server Name is missing"},
        {"FILE=" + file + ";KIND=RSS;Server=x", "Error: Source File Name is missing"},
        {"FILE=" + file + ";KIND=Socket;Server=127.0.0.1", "Error: Port is missing"},
    };
    for (const auto& c : cases) {
        const TProcessResult r = RunQuillon(c.argument);
        EXPECT_EQ(r.ExitCode, 2) << c.argument;
        EXPECT_EQ(r.Err, std::string(c.message) + "\n") << c.argument;
        EXPECT_EQ(r.Out, std::string(kBanner) + "\n\n\n" + kUsage +
                             "\nquillon \"DSN=odbcdsn;USER=username;TABLE=table_name;FILE=/tmp/test.csv;FIELDS=1\"\n")
            << c.argument;
        EXPECT_FALSE(std::filesystem::exists(file)) << "no file for a usage error: " << c.argument;
    }
}

TEST(QuillonCommandLine, MissingDriverManagerIsReportedClearly) {
    const TTempDir dir;
    const TProcessResult r = RunQuillon("DSN=d;TABLE=t;FILE=" + (dir / "x.csv").string(),
                                        {{"QUILLON_ODBC_LIBRARY", "/nonexistent/libodbc.so"}});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("/nonexistent/libodbc.so"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.csv"));
}

}  // namespace
}  // namespace quillon::e2e

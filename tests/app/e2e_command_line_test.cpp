// The built program's usage, argument checks and exit statuses (no data source needed).
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

// The version banner the program prints first. Help output follows it with two newlines, and every
// usage error follows it with three.
constexpr const char* kBanner = "Quillon Export Utility - Version 1.0.0.3\n";
// The short usage text. It comes right after the banner's newlines, both in the help output and on
// standard output for every usage error.
constexpr const char* kUsage =
    "quillon help\n\nUsage Example:\n\n"
    "quillon DSN=odbcdsn USER=username PASSWORD=? TABLE=table_name FILE=/tmp/test.csv FIELDS=1\n"
    "quillon \"DSN=odbcdsn;USER=username;TABLE=table_name;FILE=/tmp/test.csv\"\n";

// Builds an argument vector whose first element is the built program's path, so each call lists
// only the arguments after it.
std::vector<std::string> Args(std::initializer_list<std::string> args) {
    std::vector<std::string> all = {QuillonBinary().string()};
    all.insert(all.end(), args);
    return all;
}

// Every way of asking for help must produce the same standard output, byte for byte, with exit 0.
TEST(QuillonCommandLine, HelpWordsAndOptionsPrintTheHelpOnStandardOutput) {
    // The help word alone sets the reference output that the other forms are compared against.
    // NO_COLOR is given no value in the environment changes, so the escape-code check below does
    // not rest on that variable being set.
    const TProcessResult reference = RunProcess(Args({"help"}), {{"NO_COLOR", std::nullopt}});
    EXPECT_EQ(reference.ExitCode, 0);
    // rfind from position 0 can only match at the start, so this is a starts-with check: the
    // banner, two newlines, then the usage.
    EXPECT_EQ(reference.Out.rfind(std::string(kBanner) + "\n\n" + kUsage, 0), 0u) << reference.Out;
    EXPECT_NE(reference.Out.find("\n  ENCODING "), std::string::npos) << "help lists the keys";
    // CrossTable is the setting the usage-error test expects to be refused, and help must already
    // name it as read by no built-in kind.
    EXPECT_NE(reference.Out.find("Read by none of the kinds built into this program (refused): CrossTable"),
              std::string::npos)
        << reference.Out;
    // Not a terminal: no escape codes.
    EXPECT_EQ(reference.Out.find('\x1b'), std::string::npos);
    // No arguments, one empty argument, the long and short help options, and -q before help must
    // all exit 0 with nothing on standard error.
    for (const std::vector<std::string>& args :
         {Args({}), Args({""}), Args({"--help"}), Args({"-h"}), Args({"-q", "help"})}) {
        const TProcessResult r = RunProcess(args, {{"NO_COLOR", std::nullopt}});
        EXPECT_EQ(r.ExitCode, 0) << args.back();
        EXPECT_EQ(r.Err, "") << args.back();
        // args[0] is the binary path, so args[1] is the first real argument. With -q the output
        // must equal the reference minus the banner and the two newlines after it, which leaves
        // everything from the usage on.
        const bool quiet = args.size() > 1 && args[1] == "-q";
        EXPECT_EQ(r.Out, quiet ? reference.Out.substr(std::string(kBanner).size() + 2) : reference.Out) << args.back();
    }
}

TEST(QuillonCommandLine, HelpForOneKindListsWhatItReads) {
    // The kind is typed in lower case but the output names it Text, so kind names are matched
    // without regard to case.
    const TProcessResult r = RunProcess(Args({"help", "text"}));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Out.find("Settings that KIND Text reads"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\n  Delimiter "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("(default: ,)"), std::string::npos) << r.Out;
    // A kind's setting list leaves out keys that kind does not read, so DSN must be absent for
    // Text.
    EXPECT_EQ(r.Out.find("\n  DSN "), std::string::npos) << "a text file has no data source: " << r.Out;

    // A misspelled kind is a usage error with status 2, and its one error line points to the full
    // help.
    const TProcessResult unknown = RunProcess(Args({"help", "Textt"}));
    EXPECT_EQ(unknown.ExitCode, 2);
    EXPECT_EQ(unknown.Err, "Error: Unknown KIND \"Textt\": quillon help lists the kinds\n");
}

TEST(QuillonCommandLine, VersionNamesTheBuildTheKindsAndTheLibraries) {
    // The long and short options are held to the same output. The last two parts require an ODBC
    // driver manager and the PostgreSQL client library to be present where the tests run.
    for (const char* option : {"--version", "-V"}) {
        const TProcessResult r = RunProcess(Args({option}));
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Out.rfind(kBanner, 0), 0u) << r.Out;
        for (const char* part :
             {"\nBuild: ", "\nKinds: Text, ODBC,", "ODBC driver manager: found", "postgres (PostgreSQL): found"})
            EXPECT_NE(r.Out.find(part), std::string::npos) << part << " in " << r.Out;
    }
}

// Mistakes on the command line stop the run before anything is opened: exit 2, one
// line that quotes what was typed and says what to do, the short usage, no file.
TEST(QuillonCommandLine, MistakesAreUsageErrors) {
    // The temporary folder gives a FILE path that never exists, so the last check in the loop can
    // prove that no usage error creates the output.
    const TTempDir dir;
    const std::string file = (dir / "never.csv").string();
    // Each case pairs the arguments after the binary with the exact single error line expected. In
    // the long case, 131000 letters plus =1 make 131002 bytes, under the 131072 of 128 KiB. The
    // non-UTF-8 case reports byte 10 because the bad byte follows the nine bytes of TABLE=caf.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"HELP"}, "Error: \"HELP\" is not a setting: the help is \"quillon help\""},
        {{"DSN=d;TABLE=t"}, "Error: Target file name is missing"},
        {{"FILE=" + file + ";TABLE=t"}, "Error: Odbc DSN Name is missing"},
        {{"FILE=" + file + ";DSN=d"}, "Error: Source Table Name is missing"},
        {{"file=" + file + ";dsn=d;table="}, "Error: Source Table Name is missing"},
        {{"FILE=" + file + ";DSN=d;TABLE=t;ENCODING=EBCDIC"}, "Error: Unknown ENCODING \"EBCDIC\": use UTF8 or ASCII"},
        {{"FILE=" + file + ";KIND=Imap;DataBase=INBOX"}, "Error: Server Name is missing"},
        {{"FILE=" + file + ";KIND=Socket;Server=127.0.0.1"}, "Error: Port is missing"},
        // Nothing typed is ignored.
        {{"DSN=d;TABLE=t;FIELDS=1;ENCODEING=UTF8;FILE=" + file},
         "Error: Unknown setting \"ENCODEING\" in \"ENCODEING=UTF8\": did you mean ENCODING?"},
        {{"DSN=d;TABLE=customers where id < 3;FILE=" + file},
         "Error: \"where\" is not a setting: a value with blanks must be quoted: \"TABLE=customers where id < 3\""},
        {{"DSN=d;TABLE=t;FILE=" + file + " copy.csv"},
         "Error: \"copy.csv\" is not a setting: a value with blanks "
         "must be quoted: \"FILE=" +
             file + " copy.csv\""},
        {{"DSN=d;TABLE=t;FILE=" + file + ";TABLE=u"},
         "Error: TABLE is given twice with different values: \"TABLE=t\" and \"TABLE=u\"; give it once"},
        {{"DSN=d;TABLE=t;FILE=" + file + ";CrossTable=1"},
         "Error: CrossTable is read by none of the kinds built into this program: remove it"},
        // The several-arguments form: one item per argument, the shell's quoting kept.
        {{"DSN=d", "TABLE=t", "FIELDS", "FILE=" + file},
         "Error: \"FIELDS\" is not a setting: give it a value, FIELDS=..."},
        {{"DSN=d", "", "FILE=" + file}, "Error: Argument 2 is empty: each argument is one KEY=value item"},
        {{"DSN=d", "   ", "FILE=" + file}, "Error: Argument 2 holds only blanks: each argument is one KEY=value item"},
        {{"DSN=d", "TABLE=caf\xE9", "FILE=" + file},
         "Error: Argument 2 is not valid UTF-8 (byte 10): give names and values in UTF-8"},
        {{"-x", "DSN=d"},
         "Error: Unknown option \"-x\": the options are -h (--help), -V (--version), -q (--quiet) and -v (--verbose)"},
        // The longest argument the system passes (128 KiB): still one line, at once.
        {{"DSN=d", std::string(131000, 'k') + "=1", "FILE=" + file},
         "Error: Unknown setting \"" + std::string(131000, 'k') + "\" in \"" + std::string(131000, 'k') +
             "=1\": quillon help lists the settings"},
        // A secret is never quoted back.
        {{"DSN=d;TABLE=t;PASSWORD=two words;FILE=" + file},
         "Error: \"words\" is not a setting: a value with blanks must be quoted: put the whole item in double quotes"},
        {{"DSN=d", "TABLE=t", "PASSWORD=one", "PASSWORD=two", "FILE=" + file},
         "Error: PASSWORD is given twice with different values; give it once"},
    };
    // Every case must exit 2 and print its message plus one newline on standard error. Standard
    // output must hold the banner, three newlines and the usage.
    for (const auto& c : cases) {
        // Built by hand rather than with Args, because each case's arguments are a vector, not an
        // initializer list.
        std::vector<std::string> args = {QuillonBinary().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TProcessResult r = RunProcess(args);
        EXPECT_EQ(r.ExitCode, 2) << c.args[0];
        EXPECT_EQ(r.Err, c.message + "\n") << c.args[0];
        EXPECT_EQ(r.Out, std::string(kBanner) + "\n\n\n" + kUsage) << c.args[0];
        // Checked after every case, so a usage error that created FILE would show up at the case
        // that did it.
        EXPECT_FALSE(std::filesystem::exists(file)) << "no file for a usage error: " << c.args[0];
    }
}

// Each argument one item: blanks in values need only the shell's quoting. A setting the
// chosen kind does not read is a warning that names the kind, and the export goes on.
TEST(QuillonCommandLine, SeveralArgumentsKeepBlanksAndUnreadSettingsAreWarned) {
    // Blanks appear in the source file name, the output name and a value, and each is passed as
    // its own argument with no inner quoting.
    const TTempDir dir;
    WriteFile(dir / "my data.csv", "1,caf\xC3\xA9\r\n2,two words\r\n");
    const std::string out = (dir / "out put.csv").string();
    // ODBC reads TABLE but Text does not, so TABLE produces the warning checked below rather than
    // an error. -q suppresses the banner.
    const TProcessResult r = RunProcess(Args({"-q", "KIND=Text", "SourceFile=" + (dir / "my data.csv").string(),
                                              "FIELDNAMES=id,name", "ENCODING=UTF8", "TABLE=ignored", "FILE=" + out}));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // Every field comes back double-quoted with CRLF line ends, and the two-byte UTF-8 sequence
    // passes through unchanged with ENCODING=UTF8.
    EXPECT_EQ(ReadFile(out), "\"1\",\"caf\xC3\xA9\"\r\n\"2\",\"two words\"\r\n");
    EXPECT_NE(r.Err.find("Warning: TABLE is not read by KIND Text and has no effect; it is read by ODBC,"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Out.find("Quillon Export Utility"), std::string::npos) << "-q: no banner: " << r.Out;
}

// QUILLON_ODBC_LIBRARY points the program at a driver-manager library that does not exist. That is
// a run failure with exit 1, not the usage status 2. The message must name the path tried, and no
// output file may appear.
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

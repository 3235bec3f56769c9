// The Email (POP3) and Imap sources through ReadData against the dovecot of
// scripts/test-servers: plain and TLS listeners, a password full of quoting traps, and a
// Maildir these tests fill.
#include "sources/mail/mail_source.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "tests/sources/mail/mail_test_messages.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace quillon::test;

// Returns an empty string for an unset variable, so callers test for emptiness and never see a
// null pointer.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// 20 MiB of attachment bytes; as hex this becomes 41,943,040 characters, which is the size the
// first test checks for the last INBOX row.
constexpr std::size_t kLargeBytes = 20 * 1024 * 1024;

// The messages of INBOX, in delivery order.
std::vector<std::string> InboxMessages() {
    // There are eight messages, and row i of an INBOX read is element i here: row 0 is binary, 3
    // is charsets, 4 is RFC 2231, 5 has twelve attachments, 6 has no date and 7 is large. The
    // tests index rows by this order.
    return {BinaryMessage(),  AlternativeMessage(),       HtmlOnlyMessage(), CharsetsMessage(),
            Rfc2231Message(), TwelveAttachmentsMessage(), NoDateMessage(),   LargeMessage(kLargeBytes)};
}

// Messages other programs write that lose nothing: unnamed parts, no headers, a long
// boundary, a zone name in lower case.
std::vector<std::string> PartsMessages() {
    // The third message uses these 5000 'x' characters both in its header parameter and in each
    // delimiter line. Rows of a Parts read come in this order: unnamed parts, no headers, long
    // boundary, zone "cst".
    const std::string boundary(5000, 'x');
    return {UnnamedPartsMessage(), "no header lines here\r\nonly text\r\n",
            Headers("long boundary", "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n") + "\r\n--" +
                boundary + "\r\nContent-Type: text/plain\r\n\r\nlong\r\n--" + boundary + "--\r\n",
            "Date: Tue, 1 Jul 2003 10:52:37 cst\r\nSubject: zone\r\n\r\nx\r\n"};
}

// Writes the messages into a Maildir folder once (unread: in new/, no flags).
void FillFolder(const fs::path& folder, const std::vector<std::string>& messages) {
    // The subfolders are made on every call, but the early return keys on the mark file, so a
    // folder filled by an earlier run or another process is left untouched.
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(folder / sub);
    if (fs::exists(folder / "quillon-filled")) return;
    // Tests run in parallel processes: the one that makes the lock folder fills, the
    // others wait for its mark.
    std::error_code error;
    // The error_code overload returns false without throwing when the lock folder already exists.
    // Such a caller polls for the mark up to 600 times at 100 ms, about 60 seconds, and then
    // returns whether or not the mark came.
    if (!fs::create_directory(folder / "quillon-filling", error)) {
        for (int i = 0; i < 600 && !fs::exists(folder / "quillon-filled"); ++i) ::usleep(100000);
        return;
    }
    // What the folder held before (the sample messages scripts/test-servers puts in the
    // inbox) makes way for the tests' own.
    for (const char* sub : {"cur", "new"})
        for (const fs::directory_entry& entry : fs::directory_iterator(folder / sub)) fs::remove(entry.path());
    // Each name carries the index, so names are distinct and sort in the vector's order.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const fs::path file =
            folder / "new" / (std::to_string(1700000000 + i) + ".quillon" + std::to_string(i) + ".test");
        // Binary mode keeps every CRLF and byte exactly as built. The temporary stream is closed
        // at the end of the statement, before the permissions are widened.
        std::ofstream(file, std::ios::binary) << messages[i];
        // Adds every permission bit for owner, group and others, so a process other than the
        // test's can read and rename the file.
        fs::permissions(file, fs::perms::all, fs::perm_options::add);
    }
    // The mark is written only after every message, so processes waiting above return to a
    // complete folder.
    std::ofstream(folder / "quillon-filled") << "1";
    // Failures to widen the folders' permissions are swallowed through the error_code overload,
    // unlike the file permission call above, which throws.
    std::error_code ignored;
    fs::permissions(folder, fs::perms::all, fs::perm_options::add, ignored);
    for (const char* sub : {"cur", "new", "tmp"})
        fs::permissions(folder / sub, fs::perms::all, fs::perm_options::add, ignored);
}

// Flags in the Maildir names ("...:2,S" is seen); a read must add none.
int SeenFiles(const fs::path& folder) {
    int seen = 0;
    for (const char* sub : {"cur", "new"})
        for (const auto& entry : fs::directory_iterator(folder / sub)) {
            const std::string name = entry.path().filename().string();
            // A file counts when ':2,' is followed anywhere later by 'S'. For example, "x:2,FS"
            // counts and "x:2,R" does not, and an unflagged file in new/ never counts.
            const std::size_t flags = name.find(":2,");
            if (flags != std::string::npos && name.find('S', flags) != std::string::npos) ++seen;
        }
    return seen;
}

class MailSource : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the port variable the test is skipped locally but fails whenever CI is set to
        // anything non-empty, so a CI run cannot pass by skipping.
        if (Env("QUILLON_DOVECOT_IMAP_PORT").empty()) {
            if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_DOVECOT_IMAP_PORT is not set: start scripts/test-servers";
            GTEST_SKIP() << "no dovecot test server (QUILLON_DOVECOT_IMAP_PORT); run scripts/test";
        }
        FMaildir = Env("QUILLON_DOVECOT_MAILDIR");
        FillFolder(FMaildir, InboxMessages());
        // Three folders are filled: INBOX itself, a subfolder with one draft, and Parts. The
        // listing test expects the subfolders by name without the leading dot.
        FillFolder(FMaildir / ".Entw&APw-rfe", {Headers("draft") + "\r\nnot sent yet\r\n"});
        FillFolder(FMaildir / ".Parts", PartsMessages());
        // Registration outlives the test object, so TearDown clears both kinds with nullptr after
        // every test.
        RegisterSource(dsEmail, MakePop3Source);
        RegisterSource(dsImap, MakeImapSource);
    }
    void TearDown() override {
        RegisterSource(dsEmail, nullptr);
        RegisterSource(dsImap, nullptr);
    }

    // One read's result: each record's values as strings, the field names, and every log line as
    // "severity|message".
    struct TRead {
        std::vector<std::vector<std::string>> Rows;
        std::vector<std::string> Names;
        std::vector<std::string> Log;
        bool Logged(const std::string& line) const { return std::find(Log.begin(), Log.end(), line) != Log.end(); }
        // rfind(prefix, 0) can only match at position 0, so this counts the lines that start with
        // prefix.
        int CountStarting(const std::string& prefix) const {
            return static_cast<int>(
                std::count_if(Log.begin(), Log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
        }
    };

    // A tls of 2 takes the ...S_PORT variables and any other value takes the plain port. The mode
    // itself goes into c.TLS unchanged: the hostile test shows that 1 falls back to plain text
    // with a warning and 3 refuses.
    TReaderConnection Connection(TDataSourceType kind, int tls = 0) const {
        TReaderConnection c;
        c.ConnectionType = kind;
        c.Server = Env("QUILLON_DOVECOT_HOST");
        const bool pop3 = kind == dsEmail;
        const char* port = tls == 2 ? (pop3 ? "QUILLON_DOVECOT_POP3S_PORT" : "QUILLON_DOVECOT_IMAPS_PORT")
                                    : (pop3 ? "QUILLON_DOVECOT_POP3_PORT" : "QUILLON_DOVECOT_IMAP_PORT");
        // std::stoi throws when the chosen port variable is empty, which fails the test instead of
        // connecting to port 0.
        c.Port = std::stoi(Env(port));
        c.TLS = tls;
        c.UserName = Env("QUILLON_DOVECOT_USER");
        c.Password = Env("QUILLON_DOVECOT_PASSWORD");
        c.SSLCACert = Env("QUILLON_DOVECOT_CA_DIR") + "/ca.pem";
        c.ReadAllTables = true;
        c.ReadAllData = true;
        return c;
    }

    // With readFiles false, attachment content arrives as "Binary data..." instead of hex, while
    // the name column stays filled (see the limits test).
    static TRead Read(const TReaderConnection& c, bool readFiles = true) {
        TRead r;
        TDataReader reader;
        reader.ReadFiles = readFiles;
        // Called once per record. Names is rebuilt each time, so after the read it holds the last
        // record's field names.
        reader.setOnSetData([&](const TTrValues& values) {
            std::vector<std::string> row;
            r.Names.clear();
            for (const TTrValue& v : values) {
                row.push_back(v.StrValue);
                r.Names.push_back(v.FieldName);
            }
            r.Rows.push_back(std::move(row));
        });
        reader.setOnWriteToLog([&](const std::string& s, const std::string& m) { r.Log.push_back(s + "|" + m); });
        reader.setConnection(c);
        // Both callbacks capture r by reference, so the returned value is complete only because
        // they have all run by the time ReadData returns.
        reader.ReadData();
        return r;
    }

    fs::path FMaildir;
};

// Each record has 8 fixed fields, then ten pairs of attachment name and content, 28 columns in
// all. Attachment n's name sits at 8 + 2(n − 1) with its content one after: file10.txt is at 26
// and attachment 3's name at 12.
std::vector<std::string> ExpectedNames() {
    std::vector<std::string> names = {"[EMail No]", "[UID]",     "[Date Sent]", "[From]",
                                      "[Priority]", "[Subject]", "[Message]",   "[Number of Attachments]"};
    for (int i = 1; i <= 10; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        names.push_back("[Attachments Names " + n + "]");
        names.push_back("[Attachment " + n + "]");
    }
    return names;
}

// Both protocols, every TLS mode: the same records, exact texts and bytes, flags unchanged.
TEST_F(MailSource, EveryProtocolAndTlsModeReadsTheSameRecords) {
    // Taken before the eight reads; equality at the end shows that no protocol or TLS mode marked
    // a message as seen.
    const int seenBefore = SeenFiles(FMaildir);
    // 2 protocols × 4 TLS modes give 8 full INBOX reads, each carrying the 20 MiB attachment.
    for (const TDataSourceType kind : {dsImap, dsEmail})
        for (const int tls : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(kind == dsImap ? "IMAP" : "POP3") + " TLS " + std::to_string(tls));
            const TRead r = Read(Connection(kind, tls));
            ASSERT_EQ(r.Rows.size(), InboxMessages().size());
            EXPECT_EQ(r.Names, ExpectedNames());
            EXPECT_TRUE(r.Logged("Information|There are : 8 Message(s) on the server"));
            EXPECT_TRUE(r.Logged("Information|Reading all messages"));
            const auto& bin = r.Rows[0];
            EXPECT_EQ(bin[0], "1");
            EXPECT_FALSE(bin[1].empty());
            EXPECT_EQ(bin[3], "Sender <sender@example.com>");
            EXPECT_EQ(bin[5], "binary");
            EXPECT_EQ(bin[7], "1");
            EXPECT_EQ(bin[8], "all-bytes.bin");
            // Content is the hex of the decoded bytes, so all 256 byte values must survive base64
            // and the transport.
            EXPECT_EQ(bin[9], Hex(AllBytes()));
            // For multipart/alternative the HTML part, not the plain-text one, becomes [Message].
            EXPECT_EQ(r.Rows[1][6], "<p>html text</p>");
            EXPECT_EQ(r.Rows[3][5], "Gr\u00fc\u00dfe \u041f\u0440\u0438\u0432\u0435\u0442\u65e5\u672c\u8a9e");
            EXPECT_EQ(r.Rows[4][8], "\u00e4rger.txt");
            // Twelve attachments are counted but only ten have columns; the tenth name lands at
            // column 26, and the skip warning appears exactly once per read.
            EXPECT_EQ(r.Rows[5][7], "12");
            EXPECT_EQ(r.Rows[5][26], "file10.txt");
            EXPECT_EQ(r.CountStarting("Warning|The number of attachmensts is more than 10, skipping the rest"), 1);
            // The test server offers STARTTLS, so modes 1 and 3 must not produce the "does not
            // offer STARTTLS" warning.
            EXPECT_EQ(r.CountStarting("Warning|The server "), 0);  // STARTTLS was there
            // A message without a Date header yields an empty [Date Sent] rather than a default
            // date.
            EXPECT_EQ(r.Rows[6][2], "");
            EXPECT_EQ(r.Rows[7][9].size(), 2 * kLargeBytes);
            // The UIDs are the server's: distinct for every message.
            std::vector<std::string> uids;
            for (const auto& row : r.Rows) uids.push_back(row[1]);
            std::sort(uids.begin(), uids.end());
            // After sorting, unique returns end only if no two neighbours are equal, which means
            // every UID differs.
            EXPECT_EQ(std::unique(uids.begin(), uids.end()), uids.end());
        }
    EXPECT_EQ(SeenFiles(FMaildir), seenBefore);
}

TEST_F(MailSource, LimitsNamesOnlyAndAnotherMailbox) {
    TReaderConnection c = Connection(dsImap);
    c.ReadAllTables = false;
    // With ReadAllTables off, NoOfTablesToRead caps how many messages are read, counting from the
    // first.
    c.NoOfTablesToRead = 3;
    const TRead three = Read(c, false);
    ASSERT_EQ(three.Rows.size(), 3u);
    EXPECT_TRUE(three.Logged("Information|Reading first 3 message(s)"));
    EXPECT_EQ(three.Rows[0][9], "Binary data...");
    EXPECT_EQ(three.Rows[0][8], "all-bytes.bin");

    // Zero means no limit even with ReadAllTables off: all eight messages come back.
    c.NoOfTablesToRead = 0;  // no limit
    EXPECT_EQ(Read(c, false).Rows.size(), InboxMessages().size());

    c = Connection(dsImap, 1);
    c.DataBase = "Entw\u00fcrfe";
    const TRead drafts = Read(c);
    ASSERT_EQ(drafts.Rows.size(), 1u);
    EXPECT_EQ(drafts.Rows[0][5], "draft");

    c.DataBase = "No Such Folder";
    const TRead missing = Read(c);
    EXPECT_TRUE(missing.Rows.empty());
    // An unknown mailbox gives one error line and no records; Read itself does not throw.
    EXPECT_TRUE(missing.Logged("Error|Could not select mailbox:No Such Folder"));

    TDataReader reader;
    // ListDatabases and TestConnection reach the connection through this context, so each
    // setConnection on the reader below picks the server and password for the next call.
    TSourceContext context(reader);
    reader.setConnection(Connection(dsImap, 3));
    StringArray names;
    MakeImapSource()->ListDatabases(context, names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (StringArray{"Entw\u00fcrfe", "INBOX", "Parts"}));
    EXPECT_NO_THROW(MakeImapSource()->TestConnection(context));
    TReaderConnection wrong = Connection(dsImap, 3);
    wrong.Password = "not the password";
    reader.setConnection(wrong);
    // A wrong password throws from TestConnection, whereas ReadData reports connection failures as
    // a log line (see the next tests).
    EXPECT_THROW(MakeImapSource()->TestConnection(context), std::exception);
}

TEST_F(MailSource, EveryPartOfEveryMessageArrives) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    TReaderConnection c = Connection(dsImap);
    c.DataBase = "Parts";
    const TRead r = Read(c);
    ASSERT_EQ(r.Rows.size(), 4u);
    // Row 0 is UnnamedPartsMessage: the text becomes [Message] and the three other parts count as
    // attachments named part-1.eml, part-2.png and part-3.txt.
    const auto& parts = r.Rows[0];
    EXPECT_EQ(parts[6], "see below");
    EXPECT_EQ(parts[7], "3");
    EXPECT_EQ(parts[8], "part-1.eml");
    // The server gives every line end as CRLF.
    std::string embedded = EmbeddedMessage();
    // The only bare LF in EmbeddedMessage sits in "line one\nline two". Inserting "\r" after that
    // 'e' removes the only match, so the loop stops after one insert.
    for (std::size_t at = embedded.find("e\nl"); at != std::string::npos; at = embedded.find("e\nl"))
        embedded.insert(at + 1, "\r");
    EXPECT_EQ(parts[9], Hex(embedded));
    EXPECT_EQ(parts[10], "part-2.png");
    EXPECT_EQ(parts[12], "part-3.txt");
    // A message with no header block arrives whole as [Message], CRLFs included.
    EXPECT_EQ(r.Rows[1][6], "no header lines here\r\nonly text\r\n");
    EXPECT_EQ(r.Rows[2][6], "long");
    // With TZ set to UTC above, the lower-case zone "cst" counts as six hours behind UTC, so
    // 10:52:37 prints as 16:52:37 with milliseconds.
    EXPECT_EQ(r.Rows[3][2], "2003-07-01 16:52:37.000");
    EXPECT_EQ(r.CountStarting("Error|"), 0);
}

TEST_F(MailSource, FailuresAreOneClearLineAndTheLogHoldsNoPassword) {
    const std::string password = Env("QUILLON_DOVECOT_PASSWORD");
    const std::string user = Env("QUILLON_DOVECOT_USER");
    // None of these may appear in any log line: the password, the base64 AUTH PLAIN blob (NUL,
    // user, NUL, password) and the base64 password alone.
    const std::vector<std::string> secrets = {password, Base64(std::string(1, '\0') + user + '\0' + password, false),
                                              Base64(password, false)};
    struct Case {
        TReaderConnection C;
        std::string Error;  // expected start of the one error line; empty: the read works
    };
    std::vector<Case> cases;
    // Five cases per protocol: TLS modes 1 and 3 that work, a wrong password, a CA file other than
    // the server's, and port 1 where a connection is expected to fail.
    for (const TDataSourceType kind : {dsImap, dsEmail}) {
        cases.push_back({Connection(kind, 1), ""});
        cases.push_back({Connection(kind, 3), ""});
        Case wrong{Connection(kind, 1), "Error|Could not connect to the Server: "};
        // The wrong password contains the real one, so a log line that printed the wrong password
        // would also trip the secret check.
        wrong.C.Password = "wrong" + password;
        cases.push_back(wrong);
        Case otherCa{Connection(kind, 2), "Error|Could not connect to the Server: SSL peer certificate"};
        otherCa.C.SSLCACert = Env("QUILLON_DOVECOT_CA_DIR") + "/other-ca.pem";
        cases.push_back(otherCa);
        Case unreachable{Connection(kind), "Error|Could not connect to the Server: Couldn't connect to server"};
        unreachable.C.Port = 1;
        cases.push_back(unreachable);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Error + " " + std::to_string(c.C.ConnectionType) + " TLS " + std::to_string(c.C.TLS));
        const TRead r = Read(c.C);
        for (const std::string& line : r.Log)
            for (const std::string& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        if (c.Error.empty()) {
            EXPECT_EQ(r.Rows.size(), InboxMessages().size());
            // Successful reads log the client's side of the conversation as "C: " lines, which is
            // exactly where a credential could leak.
            EXPECT_GT(r.CountStarting("Information|C: "), 0);  // the conversation is in the log
            continue;
        }
        EXPECT_TRUE(r.Rows.empty());
        // Each failure produces exactly one Error line, and that line starts with the case's
        // expected text.
        EXPECT_EQ(r.CountStarting("Error|"), 1);
        EXPECT_EQ(r.CountStarting(c.Error), 1);
    }
}

// A small mail server of the tests' own on loopback (python3 SCRIPT ARGS...), stopped
// when it goes out of scope.
class TScriptServer {
public:
    // Runs python3 on the script, with mode as its one argument or no argument when mode is null,
    // and blocks until the child prints its port line. If pipe fails, there is no child and the
    // port stays 0.
    explicit TScriptServer(const char* script, const char* mode = nullptr) {
        int out[2];
        if (::pipe(out) != 0) return;
        FPid = ::fork();
        // In the child, stdout becomes the pipe's write end; if exec fails, the child exits with
        // status 127 without writing anything.
        if (FPid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const std::string path = std::string(QUILLON_SOURCE_DIR "/tests/sources/mail/") + script;
            ::execlp("python3", "python3", path.c_str(), mode, nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The port, up to its line end.
        std::string port;
        // Reads one byte at a time until a newline or EOF. Because the parent closed its copy of
        // the write end, a child that dies silently gives EOF here instead of a hang.
        char digit = 0;
        while (::read(out[0], &digit, 1) == 1 && digit != '\n') port += digit;
        ::close(out[0]);
        // An empty port text leaves FPort at 0, which the cut test rejects with ASSERT_GT.
        if (!port.empty()) FPort = std::stoi(port);
    }
    ~TScriptServer() {
        // Only a forked child is signalled and reaped; FPid stays -1 when pipe or fork failed.
        if (FPid <= 0) return;
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
    }
    int Port() const { return FPort; }

private:
    pid_t FPid = -1;
    int FPort = 0;
};

struct TLoopbackRead {
    std::vector<std::string> Subjects, Uids, Log;
    std::vector<std::string> Starting(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : Log)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        return lines;
    }
};

// Registers the source for this one read only and clears it afterwards, so these tests need no
// fixture. The login is the fixed user "reader" with password "secret", and no log line may
// contain "secret".
TLoopbackRead ReadLoopback(TDataSourceType kind, int port, int tls = 0) {
    RegisterSource(kind, kind == dsEmail ? MakePop3Source : MakeImapSource);
    TDataReader reader;
    TLoopbackRead r;
    reader.setOnSetData([&](const TTrValues& values) {
        // In the column layout, index 5 is [Subject] and index 1 is [UID]; at() throws if a record
        // is shorter.
        r.Subjects.push_back(values.at(5).StrValue);
        r.Uids.push_back(values.at(1).StrValue);
    });
    reader.setOnWriteToLog([&](const std::string& s, const std::string& m) { r.Log.push_back(s + "|" + m); });
    TReaderConnection c;
    c.ConnectionType = kind;
    c.Server = "127.0.0.1";
    c.Port = port;
    c.UserName = "reader";
    c.Password = "secret";
    c.TLS = tls;
    c.TimeOut = 20;
    c.ReadAllTables = true;
    reader.setConnection(c);
    reader.ReadData();
    RegisterSource(kind, nullptr);
    for (const std::string& line : r.Log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    return r;
}

// A connection cut in the middle of a message: the messages before it are delivered and
// one error line names the message, the mailbox and the host.
TEST(MailSourceCut, RecordsDeliveredBeforeACutStay) {
    const TScriptServer server("hostile_mail_server.py", "pop3-cut");
    ASSERT_GT(server.Port(), 0);
    const TLoopbackRead r = ReadLoopback(dsEmail, server.Port());
    EXPECT_EQ(r.Subjects, (std::vector<std::string>{"message 1", "message 2"}));
    EXPECT_EQ(r.Uids, (std::vector<std::string>{"uid-1", "uid-2"}));
    // Exactly one error line names message 3, the user, the host and the cause, while records 1
    // and 2 stay delivered.
    EXPECT_EQ(r.Starting("Error|"), std::vector<std::string>{"Error|Could not read message 3 of the POP3 mailbox of "
                                                             "reader on 127.0.0.1: the server closed the connection"});
}

// What a server announces takes no memory before it comes: a huge EXISTS, a response
// of many large literals, an endless UIDL list.
TEST(MailSourceHostile, AnnouncedCountsAndSizesAreBounded) {
    {
        const TScriptServer server("hostile_mail_server.py", "imap-exists");
        const TLoopbackRead r = ReadLoopback(dsImap, server.Port());
        EXPECT_EQ(r.Subjects, std::vector<std::string>{"message 1"});
        EXPECT_EQ(r.Uids, std::vector<std::string>{"7"});
        // The huge announced count is logged as is, yet only message 1 arrives and message 2 ends
        // the read with the server's refusal.
        EXPECT_EQ(r.Starting("Information|There are : 100000000 Message(s)").size(), 1u);
        EXPECT_EQ(r.Starting("Error|Could not read message 2 of INBOX on 127.0.0.1: the server refused").size(), 1u);
    }
    {
        const TScriptServer server("hostile_mail_server.py", "imap-overflow");
        const TLoopbackRead r = ReadLoopback(dsImap, server.Port());
        EXPECT_TRUE(r.Subjects.empty());
        // This announced count fails the read at connect, before any record.
        EXPECT_EQ(r.Starting("Error|Could not connect to the Server: the server announced 4294967296 messages").size(),
                  1u);
    }
    {
        const TScriptServer server("hostile_mail_server.py", "imap-literals");
        const TLoopbackRead r = ReadLoopback(dsImap, server.Port());
        EXPECT_TRUE(r.Subjects.empty());
        // A FETCH response whose literals exceed the limit ends the read at message 1 with one
        // error and no record.
        EXPECT_EQ(r.Starting("Error|Could not read message 1 of INBOX on 127.0.0.1: the server's response to FETCH "
                             "holds more than")
                      .size(),
                  1u);
    }
    {
        const TScriptServer server("hostile_mail_server.py", "pop3-endless");
        const TLoopbackRead r = ReadLoopback(dsEmail, server.Port());
        // The endless UIDL list still yields both messages, with no error line.
        EXPECT_EQ(r.Subjects, (std::vector<std::string>{"message 1", "message 2"}));
        EXPECT_EQ(r.Uids, (std::vector<std::string>{"uid-1", "uid-2"}));
        EXPECT_TRUE(r.Starting("Error|").empty());
    }
}

// TLS=1 reads a server without STARTTLS, and says that it went unencrypted; TLS=3
// refuses it.
TEST(MailSourceHostile, NoStartTlsIsSaid) {
    const TScriptServer server("hostile_mail_server.py", "imap-plain");
    const TLoopbackRead opportunistic = ReadLoopback(dsImap, server.Port(), 1);
    EXPECT_EQ(opportunistic.Subjects, std::vector<std::string>{"message 1"});
    // With TLS=1 the read goes on in plain text and warns once; with TLS=3 it fails at connect;
    // with TLS=0 it gives no warning at all.
    EXPECT_EQ(opportunistic.Starting("Warning|The server 127.0.0.1 does not offer STARTTLS (TLS=1)").size(), 1u);
    const TLoopbackRead required = ReadLoopback(dsImap, server.Port(), 3);
    EXPECT_TRUE(required.Subjects.empty());
    EXPECT_EQ(required.Starting("Error|Could not connect to the Server: ").size(), 1u);
    const TLoopbackRead plain = ReadLoopback(dsImap, server.Port(), 0);
    EXPECT_TRUE(plain.Starting("Warning|").empty());
}

}  // namespace
}  // namespace quillon

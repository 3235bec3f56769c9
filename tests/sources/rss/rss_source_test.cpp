// The RSS source through ReadData against a loopback HTTP(S) server.
#include "sources/rss/rss_source.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "net/http_client.h"
#include "reader/data_reader.h"
#include "reader/source.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The feed server of this folder on a free port, serving the files of a temporary folder.
class TFeedServer {
public:
    explicit TFeedServer(bool tls = false) {
        char pattern[] = "/tmp/quillon-rss-XXXXXX";
        FDir = ::mkdtemp(pattern);
        std::vector<std::string> args = {"python3", QUILLON_SOURCE_DIR "/tests/sources/rss/feed_server.py", FDir};
        if (tls) {
            const std::string ca = QUILLON_SOURCE_DIR "/scripts/test-ca " + FDir + "/ca";
            EXPECT_EQ(std::system(ca.c_str()), 0);
            args.push_back(FDir + "/ca/server.pem");
            args.push_back(FDir + "/ca/server.key");
        }
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("python3", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* in = ::fdopen(out[0], "r");
        char line[32] = {};
        if (std::fgets(line, sizeof line, in) != nullptr) FPort = std::atoi(line);
        std::fclose(in);
        EXPECT_GT(FPort, 0);
    }
    ~TFeedServer() {
        ::kill(FPid, SIGTERM);
        ::waitpid(FPid, nullptr, 0);
        fs::remove_all(FDir);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(FDir + "/" + name, std::ios::binary) << bytes;
    }
    std::string Url(const std::string& path, bool tls = false) const {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(FPort) + "/" + path;
    }
    std::string CaFile() const { return FDir + "/ca/ca.pem"; }
    int Port() const { return FPort; }
    std::string Dir() const { return FDir; }

private:
    std::string FDir;
    pid_t FPid = -1;
    int FPort = 0;
};

struct TRssRead {
    TDataReader reader;
    TReaderConnection connection;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> log;
    std::string error;

    TRssRead() {
        RegisterSource(dsRSS, MakeRssSource);
        connection.ConnectionType = dsRSS;
        connection.ReadAllData = true;
        reader.setOnSetData([this](const TTrValues& values) {
            std::vector<std::string> row;
            for (const TTrValue& v : values) row.push_back(v.StrValue);
            rows.push_back(row);
        });
        reader.setOnWriteToLog([this](const std::string& s, const std::string& m) { log.push_back(s + "|" + m); });
    }
    ~TRssRead() { RegisterSource(dsRSS, nullptr); }
    void Read(const std::string& url) {
        connection.SourceFile = url;
        reader.setConnection(connection);
        try {
            reader.ReadData();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

std::string Feed(int items) {
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title>";
    for (int i = 1; i <= items; ++i) xml += "<item><title>item " + std::to_string(i) + "</title></item>";
    return xml + "<copyright>after the items</copyright></channel></rss>";
}

TEST(RssSource, ItemsInOrderAndTheLimit) {
    TFeedServer server;
    server.Write("twenty.xml", Feed(20));
    TRssRead all;
    all.Read(server.Url("twenty.xml"));
    ASSERT_EQ(all.rows.size(), 20u) << all.error;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(all.rows[i][4], "item " + std::to_string(i + 1));
    EXPECT_TRUE(all.Logged("Information|Source RSS is: " + server.Url("twenty.xml")));
    EXPECT_TRUE(all.Logged("Information|Data Source has: 20 Record(s)"));
    EXPECT_EQ(all.reader.ReadValues().at(0).FieldName, "[guid]");
    EXPECT_EQ(all.reader.ReadValues().at(6).FieldName, "[link]");

    TRssRead five;
    five.connection.ReadAllData = false;
    five.connection.NoOfRecordsToRead = 5;
    five.Read(server.Url("twenty.xml"));
    EXPECT_EQ(five.rows.size(), 5u);
    EXPECT_TRUE(five.Logged("Information|Read first 5 records"));

    server.Write("empty.xml", Feed(0));
    TRssRead empty;
    empty.Read(server.Url("empty.xml"));
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.Logged("Information|Data Source has: 0 Record(s)"));
}

TEST(RssSource, TheDocumentOrTheHttpCharsetDecides) {
    TFeedServer server;
    const std::string item = "<rss><channel><item><title>\xe9t\xe9 \x80</title></item></channel></rss>";
    server.Write("declared.xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + item);
    server.Write("header.xml", item);
    // UTF-16 little endian with its byte-order mark.
    std::string utf16 = "\xff\xfe";
    for (char c : std::string("<rss><channel><item><title>")) utf16 += std::string{c, '\0'};
    utf16 += std::string("\xac\x20", 2);  // U+20AC
    for (char c : std::string("</title></item></channel></rss>")) utf16 += std::string{c, '\0'};
    server.Write("utf16.xml", utf16);
    const struct {
        std::string Path, Title;
    } cases[] = {
        {"declared.xml?charset=UTF-8", "\u00e9t\u00e9 \u20ac"},
        {"header.xml?charset=windows-1252", "\u00e9t\u00e9 \u20ac"},
        {"utf16.xml", "\u20ac"},
    };
    for (const auto& c : cases) {
        TRssRead read;
        read.Read(server.Url(c.Path));
        ASSERT_EQ(read.rows.size(), 1u) << c.Path << ": " << read.error;
        EXPECT_EQ(read.rows[0][4], c.Title) << c.Path;
    }
}

TEST(RssSource, FailuresNameTheAddressAndTheReason) {
    TFeedServer server;
    server.Write("feed.xml", Feed(2));
    server.Write("page.html", "<html><body>Hello<br></body></html>");
    server.Write("cut.xml", Feed(2).substr(0, 60));
    const struct {
        std::string Url, Error;
        int TimeOut;
    } cases[] = {
        {server.Url("redirect/3/feed.xml"), "", 0},
        {server.Url("redirect/11/feed.xml"),
         "Could not read the RSS feed " + server.Url("redirect/11/feed.xml") +
             ": Number of redirects hit maximum amount",
         0},
        {server.Url("missing.xml"), "Could not read the RSS feed " + server.Url("missing.xml") + ": HTTP status 404",
         0},
        {server.Url("stall"), "Could not read the RSS feed " + server.Url("stall") + ": Timeout was reached", 1},
        {server.Url("page.html"), "Could not read the RSS feed " + server.Url("page.html") + ": line ", 0},
        {server.Url("cut.xml"), "Could not read the RSS feed " + server.Url("cut.xml") + ": line ", 0},
        {"ftp://127.0.0.1/feed.xml", "Could not read the RSS feed ftp://127.0.0.1/feed.xml: ", 0},
        {"http://reader:s3cret@127.0.0.1:1/feed.xml", "Could not read the RSS feed http://reader:***@127.0.0.1:1/", 0},
    };
    for (const auto& c : cases) {
        TRssRead read;
        read.connection.TimeOut = c.TimeOut;
        read.Read(c.Url);
        if (c.Error.empty()) {
            EXPECT_EQ(read.rows.size(), 2u) << c.Url << ": " << read.error;
            continue;
        }
        EXPECT_EQ(read.error.rfind(c.Error, 0), 0u) << read.error;
        EXPECT_EQ(read.error.find("s3cret"), std::string::npos);
        EXPECT_TRUE(read.rows.empty());
        for (const std::string& line : read.log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

TEST(RssSource, AnAnswerOverItsLimitIsRefused) {
    TFeedServer server;
    server.Write("feed.xml", Feed(20));
    TNetOptions options;
    EXPECT_EQ(HttpGet(server.Url("feed.xml"), options, 100000).Body, Feed(20));
    try {
        HttpGet(server.Url("feed.xml"), options, 100);
        ADD_FAILURE() << "no error";
    } catch (const TNetError& e) {
        EXPECT_STREQ(e.what(), "the answer is larger than 100 bytes");
    }
    EXPECT_EQ(CharsetOfContentType("text/xml; Charset=\"ISO-8859-1\" ; q=1"), "ISO-8859-1");
    EXPECT_EQ(CharsetOfContentType("text/xml"), "");
}

TEST(RssSource, HttpsIsVerifiedAgainstTheGivenCa) {
    TFeedServer server(true);
    server.Write("feed.xml", Feed(3));
    TRssRead trusted;
    trusted.connection.SSLCACert = server.CaFile();
    trusted.Read(server.Url("feed.xml", true));
    EXPECT_EQ(trusted.rows.size(), 3u) << trusted.error;

    TRssRead untrusted;
    untrusted.connection.SSLCACert = server.Dir() + "/ca/other-ca.pem";
    untrusted.Read(server.Url("feed.xml", true));
    EXPECT_TRUE(untrusted.rows.empty());
    EXPECT_NE(untrusted.error.find("SSL"), std::string::npos) << untrusted.error;
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A feed over HTTPS may move to another HTTPS address, never down to plain HTTP: the
// answer could be read and changed on the way.
TEST(RssSource, HttpsRedirectsStayOnHttps) {
    TFeedServer secure(true), plain;
    secure.Write("feed.xml", Feed(2));
    plain.Write("feed.xml", Feed(3));
    const struct {
        std::string Url;
        std::size_t Rows;
    } cases[] = {
        {secure.Url("redirect/2/feed.xml", true), 2},
        {secure.Url("to/" + std::to_string(plain.Port()) + "/feed.xml", true), 0},
        {plain.Url("feed.xml"), 3},
    };
    for (const auto& c : cases) {
        TRssRead read;
        read.connection.SSLCACert = secure.CaFile();
        read.Read(c.Url);
        EXPECT_EQ(read.rows.size(), c.Rows) << c.Url << ": " << read.error;
        if (c.Rows == 0) {
            EXPECT_EQ(read.error.rfind("Could not read the RSS feed " + c.Url + ": Unsupported protocol", 0), 0u)
                << read.error;
        }
    }
}

}  // namespace
}  // namespace quillon

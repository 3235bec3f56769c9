// A database server that goes silent mid-export, played by a proxy on 127.0.0.1 that
// stops forwarding: TimeOut ends the export with an error naming the time-out, and the
// first Ctrl-C ends it at once as cancelled; either way the file holds complete lines.
// A server that is only slow to make its rows: the first Ctrl-C ends the read through
// the driver, never by cutting a connection the driver still uses.
// Needs the servers of scripts/test-servers (QUILLON_PG_*, QUILLON_MARIADB_*).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

constexpr int kRows = 300000;
// The proxy goes silent after this many bytes from the server: some thousand rows in.
constexpr int kStallAfter = 300000;

int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

// The proxy before the server; it ends with the test.
class TSilentProxy {
public:
    explicit TSilentProxy(const std::string& targetPort)
        : FPort(FreePort()),
          FProcess({"/usr/bin/python3", QUILLON_TEST_SILENT_PROXY, std::to_string(FPort), targetPort,
                    std::to_string(kStallAfter)},
                   {}) {
        for (int i = 0; i < 100 && !Accepts(FPort); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string Port() const { return std::to_string(FPort); }

private:
    int FPort;
    TChildProcess FProcess;
};

struct TServer {
    const char* Name;
    const char* Kind;
    const char* Prefix;  // of the QUILLON_*_ environment variables
    std::vector<std::string> Client;
    const char* Fill;  // the statement that fills the table named by TABLE_NAME
    const char* Slow;  // a view of TABLE_NAME, slow_TABLE_NAME, that takes 2 ms a row
};

// How quillon reaches the server.
enum class TPath { Native, Odbc, Jdbc };

struct TCase {
    int Server;  // index into Servers()
    TPath Path;
    // What the time-out test finds in the error (empty: the path has no read time-out
    // that a silent server trips).
    const char* TimeOutError;
    // Added to the ODBC connection string.
    const char* OdbcOptions = "";
};

class SilentServer : public testing::TestWithParam<TCase> {
protected:
    static std::vector<TServer> Servers() {
        return {
            {"PostgreSQL", "PostgreSQL", "QUILLON_PG_", PsqlArgs(),
             "DROP TABLE IF EXISTS TABLE_NAME; CREATE TABLE TABLE_NAME AS SELECT g AS id, repeat('x', 40) AS pad "
             "FROM generate_series(1, 300000) g;",
             "CREATE VIEW slow_TABLE_NAME AS SELECT * FROM TABLE_NAME WHERE pg_sleep(0.002) IS NOT NULL;"},
            {"MariaDB",
             "MySql",
             "QUILLON_MARIADB_",
             {"/usr/bin/mariadb", "-h", Env("QUILLON_MARIADB_HOST"), "-P", Env("QUILLON_MARIADB_PORT"), "-u",
              Env("QUILLON_MARIADB_USER"), Env("QUILLON_MARIADB_DATABASE")},
             "DROP TABLE IF EXISTS TABLE_NAME; CREATE TABLE TABLE_NAME AS SELECT seq AS id, repeat('x', 40) AS pad "
             "FROM seq_1_to_300000;",
             "CREATE VIEW slow_TABLE_NAME AS SELECT * FROM TABLE_NAME WHERE SLEEP(0.002) = 0;"},
        };
    }
    void SetUp() override {
        server_ = Servers()[static_cast<std::size_t>(GetParam().Server)];
        if (GetParam().Path == TPath::Jdbc && std::string(QUILLON_TEST_PG_JDBC_JAR).empty())
            GTEST_SKIP() << "no PostgreSQL JDBC driver";
        if (Var("PORT").empty()) {
            if (!Env("CI").empty()) GTEST_FAIL() << server_.Prefix << "PORT is not set: start scripts/test-servers";
            GTEST_SKIP() << "no " << server_.Name << " test server; run scripts/test";
        }
        table_ = "silent_" + std::to_string(::getpid());
        const TProcessResult r =
            RunProcess(server_.Client, ClientEnv(), WithTable(std::string(server_.Fill) + server_.Slow));
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    void TearDown() override {
        if (!table_.empty())
            RunProcess(server_.Client, ClientEnv(),
                       "DROP VIEW IF EXISTS slow_" + table_ + "; DROP TABLE IF EXISTS " + table_ + ";");
    }
    std::string WithTable(std::string sql) const {
        for (std::size_t at = sql.find("TABLE_NAME"); at != std::string::npos; at = sql.find("TABLE_NAME"))
            sql.replace(at, 10, table_);
        return sql;
    }
    std::string Var(const std::string& name) const { return Env((server_.Prefix + name).c_str()); }
    TEnvChanges ClientEnv() const { return {{"PGPASSWORD", Var("PASSWORD")}, {"MYSQL_PWD", Var("PASSWORD")}}; }
    std::string Items(const TSilentProxy& proxy, const std::string& extra) const {
        return Items(proxy.Port(), table_, extra);
    }
    // The server at port, reading table.
    std::string Items(const std::string& port, const std::string& table, const std::string& extra) const {
        const std::string rest = ";USER=" + Var("USER") + ";TABLE=" + table + ";FILE=" + file_.string() + extra;
        const bool pg = GetParam().Server == 0;
        switch (GetParam().Path) {
            case TPath::Odbc:
                // Through the driver itself, not the native client a DSN of it may take.
                return pg ? "\"DSN=DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + port +
                                ";Database=" + Var("DATABASE") + GetParam().OdbcOptions + "\"" + rest + ";FASTPATH=0"
                          : "\"DSN=DRIVER={MariaDB Unicode};Server=127.0.0.1;Port=" + port +
                                ";Database=" + Var("DATABASE") + ";NO_CACHE=1" + GetParam().OdbcOptions + "\"" + rest +
                                ";FASTPATH=0";
            case TPath::Jdbc:
                return "KIND=JDBC;Server=jdbc:postgresql://127.0.0.1:" + port + "/" + Var("DATABASE") + rest;
            case TPath::Native:
                break;
        }
        return std::string("KIND=") + server_.Kind + ";Server=127.0.0.1;Port=" + port + ";DataBase=" + Var("DATABASE") +
               rest;
    }
    // Quillon with a core file limit of its own, so that the program's own limit shows.
    std::vector<std::string> Command(const std::string& items) const {
        return {"/bin/sh", "-c", "ulimit -c unlimited && exec \"$0\" \"$1\"", QuillonBinary().string(), items};
    }
    TEnvChanges QuillonEnv() const {
        TEnvChanges env = odbc_.Env();
        env["QUILLON_PASSWORD"] = Var("PASSWORD");
        env["QUILLON_JDBC_CLASSPATH"] = QUILLON_TEST_PG_JDBC_JAR;
        // A Java VM in the process uses SIGSEGV itself.
        env["ASAN_OPTIONS"] = "detect_leaks=0:handle_segv=0";
        return env;
    }
    // Every line of the file is a whole record, the ids 1, 2, ... in order. The ODBC
    // drivers hold the rows of the stalled result back (an empty file).
    void ExpectCompleteRecords(const std::string& err) const {
        // FILE keeps what it held before; the run's complete records are beside it.
        EXPECT_FALSE(std::filesystem::exists(file_));
        const std::string text = std::filesystem::exists(PartialOf(file_)) ? ReadFile(PartialOf(file_)) : std::string();
        if (GetParam().Path != TPath::Odbc) {
            ASSERT_FALSE(text.empty());
        }
        if (!text.empty()) {
            EXPECT_EQ(text.back(), '\n');
        }
        const auto rows = ParseCsv(text);
        EXPECT_LT(rows.size(), static_cast<std::size_t>(kRows));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 2u) << "record " << i + 1;
            ASSERT_EQ(rows[i][0], std::to_string(i + 1));
            ASSERT_EQ(rows[i][1], std::string(40, 'x'));
        }
        EXPECT_NE(err.find(std::to_string(rows.size()) + " complete record(s) are in"), std::string::npos) << err;
    }

    // Until the read has stalled: the file has stopped growing for a second.
    void WaitUntilStalled() const {
        std::uintmax_t size = 0;
        for (int i = 0, still = 0; i < 200 && still < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::uintmax_t now = BytesWrittenSoFar(file_);
            still = now == size && i > 15 ? still + 1 : 0;
            size = now;
        }
    }
    // The first SIGINT ends the export soon as cancelled, with complete lines.
    void ExpectCtrlCCancels(TChildProcess& quillon) const {
        ::kill(quillon.Pid(), SIGINT);
        const auto signalled = std::chrono::steady_clock::now();
        const TProcessResult r = quillon.Wait(60);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10));
        EXPECT_EQ(r.ExitCode, 130) << r.Err;
        EXPECT_NE(r.Err.find("Cancelled: the export was stopped by SIGINT"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("Error"), std::string::npos) << r.Err;
        ExpectCompleteRecords(r.Err);
    }

    TServer server_;
    TOdbcSandbox odbc_;
    std::string table_;
    TTempDir dir_;
    std::filesystem::path file_ = dir_ / "rows.csv";
};

TEST_P(SilentServer, TimeOutEndsTheExportWithAnError) {
    if (*GetParam().TimeOutError == 0) GTEST_SKIP() << "the driver has no read time-out";
    const TSilentProxy proxy(Var("PORT"));
    TChildProcess quillon(Command(Items(proxy, ";TimeOut=2")), QuillonEnv());
    const TProcessResult r = quillon.Wait(60);
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find(GetParam().TimeOutError), std::string::npos) << r.Err;
    ExpectCompleteRecords(r.Err);
}

TEST_P(SilentServer, FirstCtrlCEndsABlockedReadAsCancelled) {
    const TSilentProxy proxy(Var("PORT"));
    TChildProcess quillon(Command(Items(proxy, "")), QuillonEnv());
    WaitUntilStalled();
    // While the password is held no core file can be written.
    std::ifstream limits("/proc/" + std::to_string(quillon.Pid()) + "/limits");
    std::string line;
    bool coreLimitSeen = false;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) != 0) continue;
        coreLimitSeen = true;
        std::istringstream words(line.substr(18));
        std::string soft, hard;
        words >> soft >> hard;
        EXPECT_EQ(soft + " " + hard, "0 0") << line;
    }
    EXPECT_TRUE(coreLimitSeen);
    ExpectCtrlCCancels(quillon);
}

// While the driver is asked to cancel, a second Ctrl-C still ends the program at once
// (the default action), before the grace period would end the export.
TEST_P(SilentServer, SecondCtrlCEndsAtOnceWhileTheDriverIsAskedToCancel) {
    if (GetParam().Path != TPath::Odbc) GTEST_SKIP() << "the ODBC path waits for the driver after the first";
    const TSilentProxy proxy(Var("PORT"));
    TChildProcess quillon(Command(Items(proxy, "")), QuillonEnv());
    WaitUntilStalled();
    ::kill(quillon.Pid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(quillon.Pid(), SIGINT);
    const TProcessResult r = quillon.Wait(60);
    EXPECT_EQ(r.Signal, SIGINT) << r.ExitCode << " " << r.Err;
    // The records stay in the temporary file; FILE holds none of them.
    EXPECT_TRUE(!std::filesystem::exists(file_) || std::filesystem::file_size(file_) == 0);
}

// The read waits on the server (2 ms a row); the count is left out, so that the read is
// inside the driver, in the statement's execution or in a fetch of a cursor's next
// block, when the signal comes.
TEST_P(SilentServer, FirstCtrlCCancelsASlowReadOnTheServer) {
    if (GetParam().Path != TPath::Odbc) GTEST_SKIP() << "the ODBC path cancels through the driver";
    TChildProcess quillon(Command(Items(Var("PORT"), "slow_" + table_, ";COUNT=0")), QuillonEnv());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ExpectCtrlCCancels(quillon);
}

constexpr const char* kStallWatch = "the server sent nothing for 2 seconds (TimeOut)";

INSTANTIATE_TEST_SUITE_P(
    Paths, SilentServer,
    testing::Values(TCase{0, TPath::Native, kStallWatch}, TCase{1, TPath::Native, kStallWatch},
                    // psqlODBC's time-out is the cancel watch's: it has keepalives only, which
                    // a silent peer answers. With UseDeclareFetch=1 it reads a cursor in blocks.
                    // MariaDB's own read time-out reads the same.
                    TCase{0, TPath::Odbc, kStallWatch}, TCase{0, TPath::Odbc, kStallWatch, ";UseDeclareFetch=1"},
                    TCase{1, TPath::Odbc, kStallWatch},
                    TCase{0, TPath::Jdbc, "An I/O error occurred while sending to the backend.: Read timed out"}),
    [](const testing::TestParamInfo<TCase>& info) {
        const std::string server = info.param.Server == 0 ? "PostgreSQL" : "MariaDB";
        const char* path = info.param.Path == TPath::Native ? "Native"
                           : info.param.Path == TPath::Odbc ? "Odbc"
                                                            : "Jdbc";
        return path + server + (*info.param.OdbcOptions != 0 ? "DeclareFetch" : "");
    });

}  // namespace
}  // namespace quillon::e2e

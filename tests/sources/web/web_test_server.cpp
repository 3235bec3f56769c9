#include "tests/sources/web/web_test_server.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "net/http_client.h"

extern char** environ;

namespace quillon::test {

TWebTestServer& TWebTestServer::Get() {
    // A function-local static: the constructor runs on the first call; if it throws, the exception
    // leaves Get and the next call tries again.
    static TWebTestServer server;
    return server;
}

TWebTestServer::TWebTestServer() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp rewrites the XXXXXX in place, so pattern holds the real directory name once it
    // succeeds.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillon-web-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FDir = pattern;
    const std::string ca = FDir + "/ca";
    // The CA directory is single-quoted for the shell, so a path with spaces stays one argument.
    const std::string make = "bash " QUILLON_SOURCE_DIR "/scripts/test-ca '" + ca + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("scripts/test-ca failed");
    FCaFile = ca + "/ca.pem";
    FOtherCaFile = ca + "/other-ca.pem";

    const std::string script = QUILLON_SOURCE_DIR "/tests/sources/web/web_test_server.py";
    const std::string cert = ca + "/server.pem", key = ca + "/server.key", portFile = FDir + "/port";
    const char* argv[] = {"python3", script.c_str(), cert.c_str(), key.c_str(), portFile.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks python3 up in PATH and hands the child this process's environment.
    if (::posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        throw std::runtime_error("could not start python3");
    FPid = pid;
    // Polls up to 200 times at 50 ms, about 10 seconds; if the port file is still missing or
    // empty, the read below fails and throws.
    for (int i = 0; i < 200 && !std::filesystem::exists(portFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(portFile);
    std::string port;
    if (!(in >> port)) throw std::runtime_error("the test server did not start");
    FUrl = "https://127.0.0.1:" + port;
}

TWebTestServer::~TWebTestServer() {
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
    // Removal errors are dropped so that the destructor cannot throw at program exit.
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
}

std::string TWebTestServer::Control(const std::string& path) {
    THttpClient client("test server");
    THttpOptions options;
    options.CaFile = FCaFile;
    client.setOptions(options);
    // Only the body is returned; the status of the answer is not looked at.
    return client.Get(FUrl + path, {}).Body;
}

void TWebTestServer::Reset() {
    Control("/_reset");
}

nlohmann::json TWebTestServer::Log() {
    return nlohmann::json::parse(Control("/_log"));
}

int TWebTestServer::Requests(const std::string& path, const std::string& method) {
    int count = 0;
    const nlohmann::json log = Log();
    // An empty method matches requests of every method.
    for (const auto& request : log["log"])
        if (request["path"] == path && (method.empty() || request["method"] == method)) ++count;
    return count;
}

}  // namespace quillon::test

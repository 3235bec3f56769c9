// The stand-in web-service server of the tests: started once per test program on a
// free loopback port with a certificate of the test CA, stopped at the end.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillon::test {

class TWebTestServer {
public:
    // Starts the server (certificates made by scripts/test-ca); throws when it cannot.
    static TWebTestServer& Get();

    // "https://127.0.0.1:PORT"
    const std::string& Url() const { return FUrl; }
    const std::string& CaFile() const { return FCaFile; }
    const std::string& OtherCaFile() const { return FOtherCaFile; }

    // Forgets the requests, faults and tokens of earlier tests.
    void Reset();
    // {"log": [{"method", "path", "query"}...], "faults": [...]}
    nlohmann::json Log();
    // How many requests went to the path (and method, when given).
    int Requests(const std::string& path, const std::string& method = "");

    ~TWebTestServer();

private:
    TWebTestServer();
    std::string Control(const std::string& path);

    std::string FDir;
    std::string FUrl;
    std::string FCaFile;
    std::string FOtherCaFile;
    int FPid = -1;
};

}  // namespace quillon::test

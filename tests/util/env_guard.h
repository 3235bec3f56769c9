// Sets an environment variable for the length of a test and restores it afterwards.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace quillon::test {

class TEnvGuard {
public:
    // An empty optional unsets the variable.
    TEnvGuard(std::string name, const std::optional<std::string>& value) : FName(std::move(name)) {
        if (const char* old = std::getenv(FName.c_str())) FOld = old;
        if (value)
            ::setenv(FName.c_str(), value->c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
    ~TEnvGuard() {
        if (FOld)
            ::setenv(FName.c_str(), FOld->c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
    TEnvGuard(const TEnvGuard&) = delete;
    TEnvGuard& operator=(const TEnvGuard&) = delete;

private:
    std::string FName;
    std::optional<std::string> FOld;
};

}  // namespace quillon::test

// A failure of the ODBC layer as it travels to the one place that reports it: what
// failed, and the driver's diagnostic records with their SQLSTATE and native code,
// so a caller can act on the state and the user reads one line.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct TOdbcDiagnostic {
    std::string SqlState;
    std::int32_t NativeCode = 0;
    std::string Message;
};

// The facts of one failure or warning. Warnings (a fetch that succeeded with
// information, bulk fetch not available) travel as this value; failures inside
// TOdbcFailure.
struct TOdbcError {
    // The failing step's fixed text ("SQLConnect Failed:"), or a failure of our own.
    std::string Failure;
    std::vector<TOdbcDiagnostic> Diagnostics;

    // A failure with no driver diagnostics.
    static TOdbcError Of(std::string failure) { return TOdbcError{std::move(failure), {}}; }

    bool Empty() const { return Failure.empty() && Diagnostics.empty(); }
    void Clear() {
        Failure.clear();
        Diagnostics.clear();
    }
    // SQLSTATE of the first diagnostic record; empty when there is none.
    std::string_view SqlState() const {
        return Diagnostics.empty() ? std::string_view() : std::string_view(Diagnostics.front().SqlState);
    }
    // Native code of the first diagnostic record; 0 when there is none.
    std::int32_t NativeCode() const { return Diagnostics.empty() ? 0 : Diagnostics.front().NativeCode; }
    // The line users read: the failure, then " STATE message" for every record.
    std::string Text() const;
};

// What every call of the ODBC layer throws when it fails. what() is the line users
// read; Error() keeps the diagnostics behind it.
class TOdbcFailure : public std::runtime_error {
public:
    explicit TOdbcFailure(TOdbcError error) : std::runtime_error(error.Text()), FError(std::move(error)) {}
    // A line in words of its own ("Failed to connect to DSN: x") over the failure
    // that caused it, whose facts stay available.
    TOdbcFailure(const std::string& line, TOdbcError cause) : std::runtime_error(line), FError(std::move(cause)) {}

    const TOdbcError& Error() const { return FError; }
    std::string_view SqlState() const { return FError.SqlState(); }
    std::int32_t NativeCode() const { return FError.NativeCode(); }

private:
    TOdbcError FError;
};

}  // namespace quillon

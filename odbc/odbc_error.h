// A failure of the ODBC layer as it travels to the one place that reports it: what
// failed, and the driver's diagnostic records with their SQLSTATE and native code,
// so a caller can act on the state and the user reads one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct TOdbcDiagnostic {
    std::string SqlState;
    std::int32_t NativeCode = 0;
    std::string Message;
};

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
    // The line users read: the failure, then " STATE message" for every record.
    std::string Text() const;
};

}  // namespace quillon

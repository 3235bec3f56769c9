// Owner objects for ODBC handles: each handle has exactly one owner, which frees it
// (and disconnects a connection) when it goes; the handle set frees in reverse order.
#pragma once

#include <cstdint>

#include "odbc/odbc_library.h"

namespace quillon {

enum class TOdbcHandleKind : std::int16_t { Environment = 1, Connection = 2, Statement = 3 };

class TOdbcHandle {
public:
    explicit TOdbcHandle(TOdbcHandleKind kind) : FKind(kind) {}
    ~TOdbcHandle() { Free(); }
    TOdbcHandle(const TOdbcHandle&) = delete;
    TOdbcHandle& operator=(const TOdbcHandle&) = delete;

    TOdbcRawHandle get() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr; }
    TOdbcHandleKind kind() const { return FKind; }
    std::int16_t type() const { return static_cast<std::int16_t>(FKind); }

    // Takes over a handle the driver manager has just allocated.
    void adopt(TOdbcRawHandle handle);
    // Marks a connection handle as connected, so Free disconnects it first.
    void setConnected() { FConnected = true; }
    // Disconnects (connections) and frees the handle; nothing when it is null.
    void Free();

private:
    TOdbcHandleKind FKind;
    TOdbcRawHandle FHandle = nullptr;
    bool FConnected = false;
};

// The environment, connection and statement of one ODBC use. Members are destroyed in
// reverse order, so the statement goes before its connection and that before the
// environment.
struct TOdbcHandles {
    TOdbcHandle Env{TOdbcHandleKind::Environment};
    TOdbcHandle Dbc{TOdbcHandleKind::Connection};
    TOdbcHandle Stmt{TOdbcHandleKind::Statement};

    // Frees everything, statement first.
    void Close() {
        Stmt.Free();
        Dbc.Free();
        Env.Free();
    }
};

}  // namespace quillon

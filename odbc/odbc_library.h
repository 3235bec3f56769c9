// Run-time binding of the ODBC driver manager (unixODBC): loading, unloading, the
// diagnostic text builder, and the check the front end runs before it starts.
#pragma once

#include <cstdint>
#include <string>

#include "odbc/odbc_error.h"

namespace quillon {

// An ODBC handle as the driver manager sees it (SQLHANDLE).
using TOdbcRawHandle = void*;

// Loads the driver manager and resolves its 32 entry points; does nothing when it is
// loaded. The library is QUILLON_ODBC_LIBRARY when that is set, else "libodbc.so.2",
// then "libodbc.so". Throws std::runtime_error: the dlerror() text when the library
// cannot be opened, "Error Getting adress for <name>\r<dlerror text>" when an entry
// point is missing (the library is then unloaded again).
void LoadOdbcLibrary();

// The address of one entry point of the loaded library; throws as above when missing.
void* GetOdbcEntryPoint(const std::string& name);

// Frees the library. Handles still allocated keep it loaded: unloading under them
// would leave them pointing into unmapped code.
void UnloadOdbcLibrary();

bool IsOdbcLibraryLoaded();

// How many times the library has been opened by this process (tests check that a
// second load while loaded does nothing).
std::uint64_t OdbcLibraryLoadCount();

// Loads the driver manager; on failure fills `error` with one message that names the
// library looked for and the package that provides it, and returns false.
bool EnsureOdbcLoaded(std::string& error);

// Appends every diagnostic record of the handle to the error.
void OdbcDiagnostics(TOdbcRawHandle handle, std::int16_t handleType, TOdbcError& error);

}  // namespace quillon

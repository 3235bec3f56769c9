// Ctrl-C (SIGINT) and SIGTERM as a cooperative stop request for the running export.
//
// The handler only records the signal; the export's callbacks look at the record and
// set the reader's abort flag, so the read stops between two records and every line
// written so far reaches the file. A read blocked inside a client library is ended by
// shutting down the sockets the sources registered (util/cancel_socket.h), from the
// handler itself. A second signal ends the program at once (the default action).
#pragma once

namespace quillon {

// Installs the handlers for SIGINT and SIGTERM, and ignores SIGPIPE so that a closed
// pipe shows up as a write error instead of killing the program.
void InstallCancelHandlers();
// Puts the default actions back.
void RemoveCancelHandlers();
// A stop was asked for.
bool CancelRequested();
// The signal that asked for it (0 when none did).
int CancelSignal();
// Forgets a stop request (tests).
void ResetCancelRequest();

}  // namespace quillon

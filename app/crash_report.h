// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) raised inside a driver or
// client library during an export: instead of dying without a word, the program writes
// one line to standard error (the signal, the library when it can be told, what was
// being read and how many complete records the output holds) and exits with
// kExitCrashed. The handler writes with write(2) only; the library is found by reading
// /proc/self/maps (never through the dynamic loader, whose lock the crashed code may
// hold): the mapping of the faulting instruction, else of the first library among the
// callers that backtrace() finds (its unwinder loaded at installation).
#pragma once

#include <cstdint>
#include <string_view>

namespace quillon {

// Installs the handlers, on a signal stack of their own (so a stack overflow is reported
// too). Only this process reports: a child forked by a source (the record count) dies
// as it would have. Also ends the export for a read that a client library does not give
// back after a stop request or the time-out (EndStuckRead in util/cancel_socket.h), with
// the line of a cancel (exit kExitCancelled) or of the time-out (kExitFailure).
void InstallCrashReport();
// Puts the default actions back where the handlers are still in place (a Java VM
// replaces them with its own, which it needs as long as it runs).
void RemoveCrashReport();

// What is being read, for the line: "table \"t\" of ODBC data source \"shop\"". Copied
// (cut at a few hundred bytes); safe to call while the handler may run.
void SetCrashReading(std::string_view what);
// The output the line names ("standard output" for FILE=-, else FILE in quotes).
void SetCrashOutput(std::string_view name);
// The records go to `temporary`, which replaces `target` only when the export succeeds:
// after a crash it becomes `target`.partial, and `target` is removed when it was made
// only to hold the output's lock (createdTarget).
void SetCrashReplacement(std::string_view temporary, std::string_view target, bool createdTarget);
// Complete records in the output so far.
void SetCrashRecordsInFile(std::uint64_t records);

}  // namespace quillon

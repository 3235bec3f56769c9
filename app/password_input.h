// Passwords that are not typed into the argument: asked on the terminal, or read from a
// file only its owner may read; and the argument memory scrubbed of the ones that were.
#pragma once

#include <string>

#include "app/export_options.h"

namespace quillon {

// Fills the connection's password for PASSWORD=? (asked on the terminal without echo) or
// PASSWORDFILE. Returns the whole error message ("Error: ...") when it cannot, else empty.
std::string ResolvePassword(TExportSettings& settings);

// The first line of path (without its line end) into password. Refused, with the reason
// as an error message: a file that is missing, not a regular file, not the caller's, one
// that others may read or write, or one whose first line is empty.
std::string ReadPasswordFile(const std::string& path, std::string& password);

// Asks on the controlling terminal with echo off. Refused when there is none or nothing
// is entered.
std::string PromptForPassword(const std::string& prompt, std::string& password);

// Overwrites with "x" the values of PASSWORD, PWD, Client_Secret and Security_Token in
// the program's own arguments (what ps and /proc/PID/cmdline show), once they are read.
void ScrubSecretArguments(int argc, char** argv);

}  // namespace quillon

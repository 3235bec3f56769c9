// The program body: banner, argument, usage or one export, and the exit status.
#pragma once

#include "app/console.h"

namespace quillon {

// Runs the program with its command line and returns the exit status.
int RunProgram(int argc, char** argv);

// The usage text; withKeys adds one line per key of the argument.
void PrintUsage(TConsole& console, bool withKeys);

}  // namespace quillon

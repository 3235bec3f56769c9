// What the command line asks for: options, the help, or the items of one run.
#pragma once

#include <string>
#include <string_view>

#include "app/command_line.h"
#include "model/source_kind.h"

namespace quillon {

struct TInvocation {
    enum class TAction {
        Usage,     // no items: the usage text
        Help,      // help, --help, -h
        KindHelp,  // help KIND
        Version,   // --version, -V
        Run,       // an export, or LIST/TEST
        Error,     // the command line itself cannot be used (Error holds the message)
    };
    TAction Action = TAction::Usage;
    TCommandItems Items;
    TDataSourceType Kind{};  // of KindHelp; dsNone
    bool Quiet = false;      // -q, --quiet: no banner, no progress
    bool Verbose = false;    // -v: the reader's log, as LOG=1
    std::string Error;
};

// An argument that is an option, not an item: it starts with "-" and holds no "=".
bool IsCommandOption(std::string_view argument);

// Reads the arguments after the program's name. A single argument is split into items
// by ";" (SplitCommandArgument); several arguments are one item each, as the shell gave
// them. Options (arguments that start with "-" and hold no "=") may stand anywhere.
TInvocation ReadInvocation(int argc, const char* const* argv);

}  // namespace quillon

// The help and version texts, made from the table of keys and the table of kinds so that
// a new setting or kind shows up in them by itself. Other renderings of the same facts
// (a manual page, shell completion) take them from DescribeArgumentKeys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/source_kind.h"

namespace quillon {

// One key of the argument as its help tells it.
struct TKeyHelp {
    std::string_view Name;
    std::string_view Meaning;
    // What an absent key means; empty when there is nothing to say.
    std::string_view Default;
    // The key's first name when this row is another name for the same setting.
    std::string_view SameAs;
    // The kinds built into this program that read the setting, in the kinds' order.
    std::vector<std::string_view> Kinds;
    // Read by every kind built into this program (the program's own keys).
    bool EveryKind = false;
};

// Every key, in the table's order, the ones no built kind reads included (their Kinds
// is empty).
std::vector<TKeyHelp> DescribeArgumentKeys();

// The names KIND takes for the kinds built into this program, in the kinds' order.
std::vector<std::string_view> BuiltKindNames();

// The lines of "quillon help" after the banner. withKeys: the kinds and every setting;
// without, the short form shown after a usage error.
std::vector<std::string> UsageLines(bool withKeys);

// The lines of "quillon help KIND": the settings the kind reads, with meaning and
// default.
std::vector<std::string> KindHelpLines(TDataSourceType kind);

// The lines of "quillon --version" after the banner: build, kinds, client libraries.
std::vector<std::string> VersionLines();

}  // namespace quillon

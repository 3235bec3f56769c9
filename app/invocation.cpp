// Options, help words and the two forms of items on the command line.
#include "app/invocation.h"

#include <string_view>
#include <vector>

#include "app/export_options.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

using TAction = TInvocation::TAction;

// Where the first byte that is not UTF-8 stands, or npos.
std::size_t FirstInvalidUtf8(std::string_view text) {
    // at keeps the start of each sequence so the first bad byte can be reported. The loop depends
    // on SkipUtf8Sequence moving pos past each valid sequence; the result is zero-based and the
    // caller adds one.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        if (!SkipUtf8Sequence(text, pos)) return at;
    }
    return std::string_view::npos;
}

TInvocation Fail(TInvocation invocation, std::string message) {
    invocation.Action = TAction::Error;
    invocation.Error = std::move(message);
    return invocation;
}

}  // namespace

// A lone "-" is an item, and so is "-x=1" because it holds "=".
bool IsCommandOption(std::string_view argument) {
    return argument.size() > 1 && argument.front() == '-' && argument.find('=') == std::string_view::npos;
}

TInvocation ReadInvocation(int argc, const char* const* argv) {
    TInvocation invocation;
    bool help = false;
    bool version = false;
    std::vector<std::string_view> words;
    for (int i = 1; i < argc; ++i) {
        // A null entry counts as an empty word.
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        if (!IsCommandOption(argument)) {
            words.push_back(argument);
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            help = true;
        } else if (argument == "-V" || argument == "--version") {
            version = true;
        } else if (argument == "-q" || argument == "--quiet") {
            invocation.Quiet = true;
        } else if (argument == "-v" || argument == "--verbose") {
            invocation.Verbose = true;
        } else {
            // An unknown option ends the reading at once, before any UTF-8 check or help word is
            // looked at.
            return Fail(std::move(invocation), "Error: Unknown option \"" + std::string(argument) +
                                                   "\": the options are -h (--help), -V (--version), -q (--quiet) "
                                                   "and -v (--verbose)");
        }
    }
    // Arguments are numbered among the items only, starting at 1, so in "quillon -q DSN=x" the DSN
    // item is argument 1.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (const std::size_t at = FirstInvalidUtf8(words[i]); at != std::string_view::npos)
            return Fail(std::move(invocation), "Error: Argument " + std::to_string(i + 1) +
                                                   " is not valid UTF-8 (byte " + std::to_string(at + 1) +
                                                   "): give names and values in UTF-8");
    }
    // --version wins over help and over any items.
    if (version) {
        invocation.Action = TAction::Version;
        return invocation;
    }
    // "help" exactly, as the first word; "help KIND" for one kind's settings.
    if (help || (!words.empty() && words.front() == "help")) {
        if (!words.empty() && words.front() == "help") words.erase(words.begin());
        if (words.empty()) {
            invocation.Action = TAction::Help;
            return invocation;
        }
        if (words.size() > 1) return Fail(std::move(invocation), "Error: help takes at most one KIND");
        const auto kind = DataSourceTypeFromName(words.front());
        if (!kind)
            return Fail(std::move(invocation),
                        "Error: Unknown KIND \"" + std::string(words.front()) + "\": quillon help lists the kinds");
        invocation.Action = TAction::KindHelp;
        invocation.Kind = *kind;
        return invocation;
    }
    // One empty argument counts as no items and shows the usage text.
    if (words.empty() || (words.size() == 1 && words.front().empty())) {
        invocation.Action = TAction::Usage;
        return invocation;
    }
    invocation.Action = TAction::Run;
    if (words.size() == 1) {
        invocation.Items = TCommandItems(SplitCommandArgument(words.front()));
        return invocation;
    }
    std::vector<TCommandItem> items;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Only the several-argument form refuses blank arguments; a single argument goes whole to
        // SplitCommandArgument.
        if (words[i].find_first_not_of(" \t\r\n") == std::string_view::npos)
            return Fail(std::move(invocation), "Error: Argument " + std::to_string(i + 1) +
                                                   (words[i].empty() ? " is empty" : " holds only blanks") +
                                                   ": each argument is one KEY=value item");
        items.push_back({std::string(words[i]), false, {}});
    }
    invocation.Items = TCommandItems(std::move(items));
    return invocation;
}

}  // namespace quillon

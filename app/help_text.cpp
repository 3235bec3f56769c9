// Help and version texts rendered from the key and kind tables.
#include "app/help_text.h"

#include <algorithm>

#include "app/built_sources.h"
#include "app/export_options.h"
#include "odbc/odbc_library.h"
#include "reader/source_kinds.h"

namespace quillon {

namespace {

// A line breaks before a word that would take it past this many characters, but a word is never
// moved off a line that holds no word yet, so one long word can still make a line longer.
constexpr std::size_t kWrapWidth = 100;

// The first row of the table that fills the same setting as key.
const TArgumentKey& FirstNameOf(const TArgumentKey& key) {
    // Rows are matched by their Apply member, and the first match in table order wins. For a
    // setting's first name this is the row itself, which is how DescribeArgumentKeys tells a first
    // name from another name by comparing addresses.
    for (const TArgumentKey& row : ArgumentKeys())
        if (row.Apply == key.Apply) return row;
    // This is reached only for a key whose Apply matches no row of the table.
    return key;
}

// Appends the words after label, wrapped at kWrapWidth; continuation lines are indented
// by indent blanks. separator goes after every word but the last.
void AppendWrapped(std::vector<std::string>& lines, std::string label, const std::vector<std::string_view>& words,
                   std::size_t indent, std::string_view separator = ",") {
    std::string line = std::move(label);
    bool lineHasWord = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string word(words[i]);
        if (i + 1 < words.size()) word += separator;
        // A break needs a word already on the line, so the label always keeps its first word.
        // Example: a 95-character line plus a blank plus "foo," is exactly 100 and fits, while
        // "fooo," makes 101 and starts a new indented line.
        if (lineHasWord && line.size() + 1 + word.size() > kWrapWidth) {
            lines.push_back(line);
            line.assign(indent, ' ');
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
        line += word;
        lineHasWord = true;
    }
    // The line in progress is always pushed, so an empty word list still leaves the label as a
    // line of its own.
    lines.push_back(line);
}

// The views point into text, so text must outlive them; AppendKey keeps meaning alive until
// AppendWrapped has copied the words.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // find gives npos after the last blank, and min turns that into the end of text, so the
        // loop ends. Requiring end > pos drops empty pieces, so "a  b" yields only "a" and "b".
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        if (end > pos) words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

// The kinds of a key for the help: the kinds read through the ODBC driver manager are
// many and always go together, so when all of them read the key they are named as one.
std::vector<std::string_view> ReadersForHelp(const std::vector<std::string_view>& kinds) {
    std::vector<std::string_view> odbc;
    for (const TSourceKind& kind : SourceKinds())
        if (kind.NeedsOdbc && IsBuiltKind(kind.Kind)) odbc.push_back(kind.Name);
    // The short form needs at least one built ODBC kind; with none, allOdbc is false and kinds
    // comes back unchanged.
    const bool allOdbc = !odbc.empty() && std::all_of(odbc.begin(), odbc.end(), [&kinds](std::string_view name) {
        return std::find(kinds.begin(), kinds.end(), name) != kinds.end();
    });
    if (!allOdbc) return kinds;
    // The shared name goes first, then the non-ODBC kinds in their original order.
    std::vector<std::string_view> shown = {"the ODBC kinds"};
    for (std::string_view name : kinds)
        if (std::find(odbc.begin(), odbc.end(), name) == odbc.end()) shown.push_back(name);
    return shown;
}

void AppendKey(std::vector<std::string>& lines, const TKeyHelp& key, std::size_t width, bool withReaders) {
    std::string label = "  " + std::string(key.Name);
    // The label is two blanks, the name, then padding to width + 4 columns. Callers pass the
    // longest name's length, so the pad is at least two blanks: with width 8, "DSN" gives a
    // 12-character label.
    label.append(width + 4 - label.size(), ' ');
    std::string meaning(key.Meaning);
    if (!key.Default.empty()) meaning += " (default: " + std::string(key.Default) + ")";
    // An empty separator leaves the meaning's own punctuation alone, and continuation lines start
    // under the meaning's first column.
    AppendWrapped(lines, label, Words(meaning), width + 4, "");
    // Other names for a setting and keys every kind reads get no "read by" line.
    if (withReaders && !key.EveryKind && key.SameAs.empty())
        AppendWrapped(lines, std::string(width + 4, ' ') + "read by:", ReadersForHelp(key.Kinds), width + 6);
}

}  // namespace

std::vector<TKeyHelp> DescribeArgumentKeys() {
    std::vector<TKeyHelp> keys;
    for (const TArgumentKey& row : ArgumentKeys()) {
        TKeyHelp& key = keys.emplace_back();
        key.Name = row.Name;
        key.Meaning = row.Description;
        key.Default = row.Default;
        if (const TArgumentKey& first = FirstNameOf(row); &first != &row) key.SameAs = first.Name;
        // Kinds not built in are skipped, so they neither join Kinds nor clear every.
        bool every = true;
        for (const TSourceKind& kind : SourceKinds()) {
            if (!IsBuiltKind(kind.Kind)) continue;
            if (row.ReadBy(kind.Kind))
                key.Kinds.push_back(kind.Name);
            else
                every = false;
        }
        // With no built kind at all, every would stay true on an empty list, and this test keeps
        // EveryKind false then.
        key.EveryKind = every && !key.Kinds.empty();
    }
    return keys;
}

std::vector<std::string_view> BuiltKindNames() {
    std::vector<std::string_view> names;
    for (const TSourceKind& kind : SourceKinds())
        if (IsBuiltKind(kind.Kind)) names.push_back(kind.Name);
    return names;
}

std::vector<std::string> UsageLines(bool withKeys) {
    std::vector<std::string> lines = {
        "quillon help",
        "",
        "Usage Example:",
        "",
        "quillon DSN=odbcdsn USER=username PASSWORD=? TABLE=table_name FILE=/tmp/test.csv FIELDS=1",
        "quillon \"DSN=odbcdsn;USER=username;TABLE=table_name;FILE=/tmp/test.csv\"",
    };
    // The short form ends after the two examples.
    if (!withKeys) return lines;
    const std::vector<std::string> more = {
        "",
        "Each argument is one KEY=value item, so the shell's quoting keeps blanks in a value. A single",
        "argument may hold several items separated by \";\"; there an item with blanks or \";\" in its",
        "value is put in double quotes (a quote inside is doubled).",
        "",
        "Options:",
        "  -h, --help        this text; \"quillon help KIND\" lists the settings one kind reads",
        "  -V, --version     version, build, the kinds built in and the client libraries found",
        "  -q, --quiet       no banner and no progress: only warnings, errors and the last line",
        "  -v                every line of the reader's log on standard error (as LOG=1)",
        "",
    };
    lines.insert(lines.end(), more.begin(), more.end());
    std::vector<std::string_view> odbcKinds;
    std::vector<std::string_view> otherKinds;
    for (const TSourceKind& kind : SourceKinds())
        if (IsBuiltKind(kind.Kind)) (kind.NeedsOdbc ? odbcKinds : otherKinds).push_back(kind.Name);
    AppendWrapped(lines, "Kinds (KIND=, default ODBC):", otherKinds, 2);
    AppendWrapped(lines, "The ODBC kinds (read through the ODBC driver manager):", odbcKinds, 2);
    lines.emplace_back();
    lines.emplace_back("Settings (keys in any case):");
    const std::vector<TKeyHelp> keys = DescribeArgumentKeys();
    std::size_t width = 0;
    // The column width comes from every key, unread ones included, so the meaning column does not
    // move with the set of kinds built in.
    for (const TKeyHelp& key : keys) width = std::max(width, key.Name.size());
    std::vector<std::string_view> unread;
    for (const TKeyHelp& key : keys) {
        // Keys no built kind reads get no line of their own and are listed together at the end.
        if (key.Kinds.empty()) {
            unread.push_back(key.Name);
            continue;
        }
        AppendKey(lines, key, width, true);
    }
    if (!unread.empty()) {
        lines.emplace_back();
        AppendWrapped(lines, "Read by none of the kinds built into this program (refused):", unread, 2);
    }
    return lines;
}

std::vector<std::string> KindHelpLines(TDataSourceType kind) {
    const TSourceKind& row = SourceKind(kind);
    std::vector<std::string> lines;
    // For a kind not built in, a single line names the feature it lacks.
    if (!IsBuiltKind(kind)) {
        lines.push_back("KIND " + std::string(row.Name) + " is not built into this program (it lacks " +
                        std::string(row.Feature) + ").");
        return lines;
    }
    lines.push_back("Settings that KIND " + std::string(row.Name) + " reads (keys in any case):");
    const std::vector<TKeyHelp> keys = DescribeArgumentKeys();
    std::size_t width = 0;
    // The width is taken over all keys, not just this kind's, so this list lines up like the full
    // help.
    for (const TKeyHelp& key : keys) width = std::max(width, key.Name.size());
    for (const TKeyHelp& key : keys)
        if (std::find(key.Kinds.begin(), key.Kinds.end(), row.Name) != key.Kinds.end())
            AppendKey(lines, key, width, false);
    return lines;
}

std::vector<std::string> VersionLines() {
    std::vector<std::string> lines;
    // The macro must expand to a string literal, which is joined to "Build: " at compile time.
    lines.emplace_back("Build: " QUILLON_BUILD_DESCRIPTION);
    AppendWrapped(lines, "Kinds:", BuiltKindNames(), 2);
    lines.emplace_back("Client libraries:");
    std::string error;
    // When loading fails, EnsureOdbcLoaded's message takes the place of "found".
    lines.push_back("  ODBC driver manager: " + (EnsureOdbcLoaded(error) ? std::string("found") : error));
    for (const std::string& family : LoadableFamilyReport()) lines.push_back("  " + family);
    return lines;
}

}  // namespace quillon

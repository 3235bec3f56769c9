// The manual page and the bash completion, generated from the key table and the kinds.
#include "app/manual.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "app/exit_status.h"
#include "app/export_options.h"
#include "app/help_text.h"
#include "reader/source_kinds.h"

namespace quillon {

namespace {

// The six LIST values, in the order both outputs show them: the manual's LIST VALUES section and
// the completion's lists array read this one array, so the two cannot differ.
constexpr std::array<std::string_view, 6> kListValues = {kListTables,      kListDatabases, kListServers,
                                                         kListDataSources, kListDrivers,   kListFieldCount};

// One .TP entry of the manual, a name and its text; both are views of string literals, so the
// tables below can be constexpr.
struct TNamedText {
    std::string_view Name;
    std::string_view Text;
};

// Written in this order under ENVIRONMENT. A Name may hold two variables joined by a comma; they
// are printed as one entry with one shared text.
constexpr TNamedText kEnvironment[] = {
    {"QUILLON_PASSWORD", "The password when the argument has no PASSWORD item; never printed, logged or written."},
    {"QUILLON_DATA_DIR",
     "A folder with the data files (sql_reserved_words.txt, quillon_jdbc_bridge.jar), looked at after the "
     "places relative to the program and the installed data folder."},
    {"QUILLON_JDBC_CLASSPATH", "The JDBC drivers: jars, or folders whose jars are all taken, separated by \":\"."},
    {"QUILLON_JVM_LIBRARY", "The libjvm.so to load for JDBC."},
    {"QUILLON_JVM_OPTIONS", "Further Java VM options, separated by blanks."},
    {"QUILLON_ODBC_LIBRARY", "The ODBC driver manager library to load instead of libodbc.so.2."},
    {"ODBCINI",
     "The user data-source file; without it unixODBC reads .odbc.ini in the home folder of the account "
     "(the passwd entry, not $HOME)."},
    {"ODBCSYSINI", "The folder of odbcinst.ini and the system odbc.ini."},
    {"QUILLON_SALESFORCE_LOGIN_URL, QUILLON_SALESFORCE_API_VERSION",
     "The SalesForce log-in host (default https://login.salesforce.com) and API version (default v20.0)."},
    {"QUILLON_BRIGHTPEARL_URL", "The BrightPearl host (default https://ws-{DataCentre}.brightpearl.com)."},
    {"QUILLON_GOOGLE_LOGIN_URL, QUILLON_GOOGLE_SPREADSHEETS_URL", "The Google log-in and spreadsheet hosts."},
    {"QUILLON_COMMON_DOCUMENTS_DIR", "What <CommonDocumentsDir> in a path stands for (default: the documents folder)."},
    {"NO_COLOR", "Any non-empty value turns colours and escape codes off."},
    {"TMPDIR", "The folder of temporary files."},
};

// The Name fields are the numbers as text. The static_assert below ties them to the exit
// constants.
constexpr TNamedText kExitStatuses[] = {
    {"0", "The export finished; also for help and no argument."},
    {"1",
     "The read logged an error, a write to the output file failed, the output file could not be created, a "
     "source module or data file is missing, or the ODBC driver manager is missing."},
    {"2",
     "A required key is missing, KIND names no kind, a value does not convert, or FILE names a file the "
     "export reads."},
    {"130", "Stopped by SIGINT or SIGTERM; every line written before is in the file."},
};
// Stops the build if an exit constant changes value while this table still shows the old number.
static_assert(kExitSuccess == 0 && kExitFailure == 1 && kExitUsage == 2 && kExitCancelled == 130,
              "the manual's exit statuses");

// Text as man(7) shows it: backslashes doubled, a leading "." or "'" escaped, "-" as a
// real minus where a command line is shown.
std::string Roff(std::string_view text) {
    // Every character is kept, so the result is at least as long as the input. Each backslash or
    // minus adds one more character.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A backslash becomes roff's \e, and every minus becomes \- (not only those in command
        // lines). For example, a-b\c becomes a\-b\ec.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // This check runs after escaping, which never changes a leading '.' or '\''. The zero-width \&
    // keeps roff from reading the line as a request. For example, .odbc.ini becomes \&.odbc.ini.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

// Puts ", " between names and none before the first: {"A","B"} gives "A, B", and an empty list
// gives an empty string.
std::string Joined(const std::vector<std::string_view>& names) {
    std::string text;
    for (const std::string_view name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// The phrase that opens each kind's entry. The empty result after the switch covers only a value
// outside the enum.
std::string_view ShapeText(TSourceShape shape) {
    switch (shape) {
        case TSourceShape::Tables:
            return "tables";
        case TSourceShape::Files:
            return "files";
        case TSourceShape::FileTables:
            return "tables of files";
        case TSourceShape::Directory:
            return "one record per file of a folder";
        case TSourceShape::Stream:
            return "one stream of records";
    }
    return "";
}

// None gives an empty view, so WriteManPage leaves out the "; requires" clause. Server and Host
// both print as a setting named Server, and Server also offers DSN.
std::string_view SettingText(TSourceSetting setting) {
    switch (setting) {
        case TSourceSetting::None:
            return "";
        case TSourceSetting::Server:
            return "DSN or Server";
        case TSourceSetting::SourceFile:
            return "SourceFile";
        case TSourceSetting::Directory:
            return "Directory";
        case TSourceSetting::DataBase:
            return "DataBase";
        case TSourceSetting::Host:
            return "Server";
        case TSourceSetting::Port:
            return "Port";
    }
    return "";
}

}  // namespace

// Writes a fixed header and the options, then one section for each table in turn: keys, built
// kinds, LIST values, exit statuses and environment. Fixed FILES, EXAMPLES and SEE ALSO text
// follows. QUILLON_VERSION is pasted between adjacent literals, so it must be defined as a string
// literal when this is compiled.
void WriteManPage(std::ostream& out) {
    out << ".TH QUILLON 1 \"\" \"quillon " QUILLON_VERSION
           "\" \"User Commands\"\n"
           ".SH NAME\nquillon \\- export a database table or another source to a CSV text file\n"
           ".SH SYNOPSIS\n.B quillon\n[\\fIoptions\\fR] \\fIKEY\\fR=\\fIvalue\\fR ...\n.br\n"
           ".B quillon\n\\(dq\\fIKEY\\fR=\\fIvalue\\fR;\\fIKEY\\fR=\\fIvalue\\fR;...\\(dq\n.br\n"
           ".B quillon help\n[\\fIKIND\\fR]\n"
           ".SH DESCRIPTION\n"
           "Quillon reads one source (an ODBC data source by default) and writes every record as one line of "
           "double\\-quoted, comma\\-separated values, ended by CR LF. It takes "
           "\\fIKEY\\fR=\\fIvalue\\fR items, one an argument, or several in one argument separated by \";\" (there "
           "an item that holds \";\" or blanks is given in double quotes, a doubled quote standing for one). Keys "
           "are matched in any case.\n"
           ".SH OPTIONS\n"
           ".TP\n.BR \\-h \", \" \\-\\-help\nThe usage; \\fBquillon help\\fR \\fIKIND\\fR lists the settings one kind "
           "reads.\n"
           ".TP\n.BR \\-V \", \" \\-\\-version\nVersion, build, the kinds built in and the client libraries found.\n"
           ".TP\n.BR \\-q \", \" \\-\\-quiet\nNo banner and no progress: only warnings, errors and the last line.\n"
           ".TP\n.B \\-v\nEvery line of the reader's log on standard error (as LOG=1).\n"
           ".PP\nWith \\fBLIST=\\fR\\fIvalue\\fR instead of \\fBFILE\\fR the catalog of the source is written to "
           "standard output, one entry a line; \\fBTEST=1\\fR only connects.\n"
           ".SH KEYS\n";
    // Each key's entry is its name, its meaning, an optional "(default: x)" and a period. Then at
    // most one clause follows: an alias note, a "refused" note when no kind reads it, or the kinds
    // that read it. A key read by every kind gets no clause. For example, Default "1" with
    // EveryKind gives "Meaning (default: 1)." and nothing more.
    for (const TKeyHelp& key : DescribeArgumentKeys()) {
        out << ".TP\n.B " << Roff(key.Name) << "\n" << Roff(key.Meaning);
        if (!key.Default.empty()) out << " (default: " << Roff(key.Default) << ")";
        out << ".";
        if (!key.SameAs.empty())
            out << " Another name for " << Roff(key.SameAs) << ".";
        else if (key.Kinds.empty())
            out << " Read by none of the kinds built into this program (refused).";
        else if (!key.EveryKind)
            out << " Read by " << Roff(Joined(key.Kinds)) << ".";
        out << "\n";
    }
    out << ".SH SOURCE KINDS\n"
           "\\fBKIND=\\fR\\fIname\\fR selects the source (any case; ODBC when absent). Each kind reads "
           "what it names and needs the setting given:\n";
    // Only kinds compiled into this program are listed. SourceKinds supplies the order and
    // details, and each name is checked against the built list.
    const std::vector<std::string_view> built = BuiltKindNames();
    for (const TSourceKind& kind : SourceKinds()) {
        if (std::find(built.begin(), built.end(), kind.Name) == built.end()) continue;
        out << ".TP\n.B " << Roff(kind.Name) << "\n" << ShapeText(kind.Shape);
        // The if-initializer keeps the setting text scoped to this one check.
        if (const std::string_view setting = SettingText(kind.Required); !setting.empty())
            out << "; requires " << setting;
        // Both the ODBC note and the parenthesised Feature follow the required setting, before the
        // closing period.
        if (kind.NeedsOdbc) out << "; through the ODBC driver manager";
        if (!kind.Feature.empty()) out << " (" << Roff(kind.Feature) << ")";
        out << ". \\fBquillon help " << Roff(kind.Name) << "\\fR lists the settings it reads.\n";
    }
    out << ".SH LIST VALUES\n";
    // The values are written without Roff, as they stand in kListValues.
    for (const std::string_view value : kListValues) out << ".TP\n.B LIST=" << value << "\n";
    out << ".SH EXIT STATUS\n";
    // Status names are plain digits, so only their texts go through Roff.
    for (const TNamedText& status : kExitStatuses)
        out << ".TP\n.B " << status.Name << "\n" << Roff(status.Text) << "\n";
    out << ".SH ENVIRONMENT\n";
    for (const TNamedText& variable : kEnvironment)
        out << ".TP\n.B " << Roff(variable.Name) << "\n" << Roff(variable.Text) << "\n";
    out << ".SH FILES\n"
           ".TP\n.I ~/.odbc.ini, /etc/odbc.ini, /etc/odbcinst.ini\nODBC data sources and drivers "
           "(\\fBodbcinst \\-j\\fR names the files in use).\n"
           ".TP\n.I <bin>/../lib/quillon/quillon\\-source\\-*.so\nThe modules of the kinds with client libraries "
           "of their own, loaded on first use; quillon\\-modules/ beside the program in a build tree.\n"
           ".TP\n.I <bin>/../share/quillon/sql_reserved_words.txt\nThe SQL reserved words quoted in table lists; "
           "also looked for beside the program, in the installed data folder and in $QUILLON_DATA_DIR. A missing "
           "list is an error that names every place looked at.\n"
           ".TP\n.I <bin>/../share/quillon/quillon_jdbc_bridge.jar\nThe JDBC bridge, looked for in the same places.\n"
           ".SH EXAMPLES\n"
           ".nf\n"
           "quillon \"DSN=QuillonSample;TABLE=customers;FILE=/tmp/customers.csv;FIELDS=1\"\n"
           "quillon \\(aq\"DSN=DRIVER={SQLite3};Database=/data/x.db\";TABLE=orders;FILE=/tmp/orders.csv\\(aq\n"
           "quillon \"KIND=TEXT;SourceFile=/tmp/in.csv;HeaderLines=1;FIELDS=1;FILE=/tmp/out.csv\"\n"
           "QUILLON_PASSWORD=secret quillon \"KIND=PostgreSQL;Server=db;DataBase=shop;USER=report;"
           "TABLE=orders;FILE=\\-\"\n"
           "quillon \"DSN=QuillonSample;LIST=tables\"\n"
           ".fi\n"
           ".SH SEE ALSO\n.BR odbcinst (1),\n.BR isql (1)\n";
}

// Writes one bash function and its complete line. The keys, kinds and lists arrays come from the
// same tables as the manual page, so the completion offers only what the program accepts.
void WriteBashCompletion(std::ostream& out) {
    out << "# bash completion for quillon's one \"KEY=value;KEY=value\" argument: keys, kinds, LIST values,\n"
           "# file names after FILE=, SourceFile= and Directory=, data sources after DSN=.\n"
           "_quillon() {\n"
           "    local line=${COMP_LINE:0:COMP_POINT}\n"
           "    local word=${line##* }\n"
           "    word=${word#[\\\"\\']}\n"
           "    local item=${word##*;}\n"
           "    item=${item#\\\"}\n"
           "    local keys=(";
    // Keys with no kind are left out, the same ones the manual marks as refused.
    for (const TKeyHelp& key : DescribeArgumentKeys())
        if (!key.Kinds.empty()) out << ' ' << key.Name;
    out << " )\n    local kinds=(";
    // Kinds come from BuiltKindNames, the same filter WriteManPage applies.
    for (const std::string_view kind : BuiltKindNames()) out << ' ' << kind;
    out << " )\n    local lists=(";
    for (const std::string_view value : kListValues) out << ' ' << value;
    // The script takes the text up to the cursor and its last blank-separated word, drops an
    // opening quote, then takes the item after the last ';'. The nocasematch setting is saved as a
    // shopt command and run again at the end. While it is on, both [[ == ]] and case match in any
    // case, so "file=" reaches the FILE branch. An item without '=' completes to key names with
    // '=' appended and no space after. DSN candidates are the bracketed section names from
    // odbcinst -q -s, with the brackets stripped.
    out << " )\n"
           "    local candidates=() c\n"
           "    local restore\n"
           "    restore=$(shopt -p nocasematch)\n"
           "    shopt -s nocasematch\n"
           "    if [[ $item != *=* ]]; then\n"
           "        for c in \"${keys[@]}\"; do [[ $c == \"$item\"* ]] && candidates+=(\"$c=\"); done\n"
           "        compopt -o nospace 2>/dev/null\n"
           "    else\n"
           "        local key=${item%%=*} value=${item#*=}\n"
           "        case $key in\n"
           "        KIND) for c in \"${kinds[@]}\"; do [[ $c == \"$value\"* ]] && candidates+=(\"$c\"); done ;;\n"
           "        LIST) for c in \"${lists[@]}\"; do [[ $c == \"$value\"* ]] && candidates+=(\"$c\"); done ;;\n"
           "        DSN)\n"
           "            while read -r c; do\n"
           "                c=${c#[}; c=${c%]}\n"
           "                [[ $c == \"$value\"* ]] && candidates+=(\"$c\")\n"
           "            done < <(odbcinst -q -s 2>/dev/null) ;;\n"
           "        FILE | SOURCEFILE | XSLTFILE | RESPONSEFILE | LOG)\n"
           "            mapfile -t candidates < <(compgen -f -- \"$value\")\n"
           "            compopt -o filenames -o nospace 2>/dev/null ;;\n"
           "        DIRECTORY)\n"
           "            mapfile -t candidates < <(compgen -d -- \"$value\")\n"
           "            compopt -o filenames -o nospace 2>/dev/null ;;\n"
           "        esac\n"
           "    fi\n"
           "    $restore\n"
           "    COMPREPLY=(\"${candidates[@]}\")\n"
           "}\n"
           "complete -F _quillon quillon\n";
}

}  // namespace quillon

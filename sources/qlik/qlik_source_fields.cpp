// Field definition and header reading shared by the QVX and QVD sources.
#include <exception>
#include <string>
#include <vector>

#include "qlik/qlik_error.h"
#include "qlik/qvd_file.h"
#include "qlik/qvx_file.h"
#include "sources/qlik/qlik_settings.h"
#include "sources/qlik/qlik_source_internal.h"

namespace quillon {

// Each header field becomes a declaration with its own name and type name and a fixed width of 20.
// Naming follows BracketedUnlessKept applied to the context's KeepFieldNames setting.
void DefineQlikFields(TSourceContext& context, const std::vector<TQlikFieldName>& fields) {
    std::vector<TFieldDeclaration> declarations(fields.size());
    for (std::size_t i = 0; i < declarations.size(); ++i) declarations[i] = {fields[i].Name, fields[i].TypeName, 20};
    context.DefineFields(declarations, BracketedUnlessKept(context.KeepFieldNames(), 0));
}

// The header warning is written only for a positive count. Fields with zero or fewer repaired
// values are skipped, so a file without bad text logs nothing here.
void LogRepairedText(TSourceContext& context, const std::string& prefix, int headerNames,
                     const std::vector<TRepairedField>& fields) {
    if (headerNames > 0)
        context.Log(TLogLevel::Warning, prefix + ": " + std::to_string(headerNames) +
                                            " name(s) in the table header were not valid UTF-8; each invalid byte "
                                            "sequence was replaced by U+FFFD");
    for (const TRepairedField& f : fields) {
        if (f.Values <= 0) continue;
        context.Log(TLogLevel::Warning, prefix + ": field \"" + f.Name + "\": " + std::to_string(f.Values) +
                                            " value(s) held bytes that are not valid text in the field's encoding; "
                                            "each invalid byte sequence was replaced by U+FFFD");
    }
}

// Three paths end in false: ReadHeader reports no file, an EQlikOpenError is thrown, or another
// runtime_error is thrown. Each path resets the fields first. Handlers are tried in order, so an
// EQlikOpenError always gets the cannot-open line; other runtime errors get an Error naming kind
// and the source file.
template <class TFile>
bool ReadQlikHeader(TSourceContext& context, TFile& file, const char* kind) {
    try {
        if (file.ReadHeader()) return true;
        context.ResetFields();
        context.LogCannotOpenSource("(the file does not exist)");
    } catch (const EQlikOpenError& e) {
        context.ResetFields();
        context.LogCannotOpenSource(e.what());
    } catch (const std::runtime_error& e) {
        context.ResetFields();
        context.Log(TLogLevel::Error,
                    std::string(kind) + " file " + QlikSettingsOf(context.Connection()).SourceFile + ": " + e.what());
    }
    return false;
}

// The closer closes the streams on every return and on any exception that passes through.
// Exceptions not derived from std::runtime_error are not caught here.
template <class TFile>
int CountQlikFields(TSourceContext& context, TFile& file, const char* kind) {
    TStreamCloser<TFile> closer{file};
    try {
        if (!file.ReadHeader()) {
            context.LogCannotOpenSource("(the file does not exist)");
            return 0;
        }
    } catch (const std::runtime_error& e) {
        context.LogCannotOpenSource(std::string("(") + kind + " header: " + e.what() + ")");
        return 0;
    }
    const int count = static_cast<int>(file.Fields.size());
    // The header's fields are dropped after counting, so a count leaves no field list behind on
    // the reused file object.
    file.Fields.clear();
    return count;
}

// The templates are defined only in this file, so each file type the sources use is instantiated
// here explicitly.
template int CountQlikFields<TQVXFile>(TSourceContext&, TQVXFile&, const char*);
template int CountQlikFields<TQvdFile>(TSourceContext&, TQvdFile&, const char*);

template bool ReadQlikHeader<TQVXFile>(TSourceContext&, TQVXFile&, const char*);
template bool ReadQlikHeader<TQvdFile>(TSourceContext&, TQvdFile&, const char*);

}  // namespace quillon

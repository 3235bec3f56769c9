// The QVX source: the file's table header names the fields; records are read one at a
// time, progress in ten-thousandths of the file.
#include <stdexcept>
#include <string>
#include <vector>

#include "qlik/qlik_error.h"
#include "qlik/qvx_file.h"
#include "reader/source.h"
#include "sources/qlik/qlik_settings.h"
#include "sources/qlik/qlik_source_internal.h"
#include "sources/qlik/qlik_sources.h"
#include "textfiles/byte_reader.h"

namespace quillon {

namespace {

// One TQVXFile is reused across Read, ListTables and CountFields. Each of them sets FileName
// first.
class TQvxSource final : public TSource {
public:
    void Read(TSourceContext& context) override;
    void ListTables(TSourceContext& context, StringArray& tables) override;
    int CountFields(TSourceContext& context) override {
        FQVX.FileName = QlikSettingsOf(context.Connection()).SourceFile;
        return CountQlikFields(context, FQVX, "QVX");
    }

private:
    void ReadRecords(TSourceContext& context, const std::string& prefix);
    // Kept across the files of a read, so its buffers are made once.
    TQVXFile FQVX;
};

// The header gives no record count, so the total is the fixed scale 10000 passed with false.
// Positions later come from SourceFilePosition against that scale.
void TQvxSource::Read(TSourceContext& context) {
    const TQlikSettings settings = QlikSettingsOf(context.Connection());
    const std::string& file = settings.SourceFile;
    context.SetPosition(0);
    context.SetSourceName(file);
    context.SetTotal(10000, false);
    TQVXFile& qvx = FQVX;
    qvx.FileName = file;
    TStreamCloser<TQVXFile> closer{qvx};

    // On false the helper has logged the failure and reset the fields.
    if (!ReadQlikHeader(context, qvx, "QVX")) return;
    const std::string prefix = "QVX file " + file;
    std::vector<TQlikFieldName> names;
    for (const TQwField& f : qvx.Fields) names.push_back({f.FieldName, f.FTypeName});
    // Fields are defined even when the list is empty, so the previous file's fields do not remain.
    DefineQlikFields(context, names);
    if (qvx.Fields.empty()) {
        context.Log(TLogLevel::Error, prefix + ": the table header declares no fields");
        return;
    }
    context.SetFirstRecordInFile();
    // ReadRecords also returns after logging an error, so the repaired-text warnings below still
    // cover the records read before it.
    ReadRecords(context, prefix);
    // Said once the file is done, however it ended.
    std::vector<TRepairedField> repaired;
    for (const TQwField& f : qvx.Fields) repaired.push_back({f.FieldName, f.RepairedValues});
    LogRepairedText(context, prefix, qvx.RepairedHeaderNames(), repaired);
}

// A QVX file holds one table: the name its header gives (none when the name is empty).
void TQvxSource::ListTables(TSourceContext& context, StringArray& tables) {
    // ListTables gives at most one entry. A missing file and EQlikFileError become
    // std::runtime_error naming the file; other exceptions pass through unchanged. The list is
    // cleared only after the header was read, so a throw leaves the caller's list as it was.
    const TQlikSettings settings = QlikSettingsOf(context.Connection());
    const std::string& file = settings.SourceFile;
    TQVXFile& qvx = FQVX;
    qvx.FileName = file;
    TStreamCloser<TQVXFile> closer{qvx};
    try {
        if (!qvx.ReadHeader()) throw std::runtime_error("QVX file " + file + " does not exist");
    } catch (const EQlikFileError& e) {
        throw std::runtime_error("QVX file " + file + ": " + e.what());
    }
    tables.clear();
    if (!qvx.TableName.empty()) tables.push_back(qvx.TableName);
}

// AtEndOfData is checked before each ReadRecord, so data that ends on a record boundary stops
// without another read. It sits inside the try so its errors are logged like read errors. Only an
// EReader error adds the byte offset from InputPosition.
void TQvxSource::ReadRecords(TSourceContext& context, const std::string& prefix) {
    TQVXFile& qvx = FQVX;
    TTrValues& record = context.Record();
    const std::size_t n = qvx.Fields.size();
    for (;;) {
        bool more = false;
        try {
            if (qvx.AtEndOfData()) break;
            more = qvx.ReadRecord();
        } catch (const EQlikFileError& e) {
            context.Log(TLogLevel::Error, prefix + ": " + e.what());
            return;
        } catch (const EReader& e) {
            context.Log(TLogLevel::Error, prefix + ": " + e.what() + " at byte " + std::to_string(qvx.InputPosition()));
            return;
        }
        // ValueText of each field is copied into the matching record slot, with the null flag
        // alongside.
        for (std::size_t i = 0; i < n; ++i) {
            TTrValue& value = record[i];
            value.StrValue.assign(qvx.Fields[i].ValueText());
            value.ValueIsNull = qvx.Fields[i].ValueIsNull;
        }
        context.SetPosition(qvx.SourceFilePosition());
        // As in the QVD source, the last record goes through DeliverWithoutLimit and ends the
        // loop. A false from Deliver ends it earlier.
        if (!more) {
            context.DeliverWithoutLimit();
            break;
        }
        if (!context.Deliver()) break;
    }
}

}  // namespace

std::unique_ptr<TSource> MakeQvxSource() {
    return std::make_unique<TQvxSource>();
}

}  // namespace quillon

// The QVD source: the XML header names the fields and the record count (the progress
// total); records are decoded from the bit-packed symbol numbers.
#include <exception>
#include <string>
#include <vector>

#include "qlik/qlik_error.h"
#include "qlik/qvd_file.h"
#include "reader/source.h"
#include "sources/qlik/qlik_settings.h"
#include "sources/qlik/qlik_source_internal.h"
#include "sources/qlik/qlik_sources.h"
#include "textfiles/byte_reader.h"

namespace quillon {

namespace {

// One TQvdFile serves every call. Read and CountFields each set its file name first, so each works
// on the connection's current SourceFile.
class TQvdSource final : public TSource {
public:
    void Read(TSourceContext& context) override;
    int CountFields(TSourceContext& context) override {
        FQVD.setFileName(QlikSettingsOf(context.Connection()).SourceFile);
        return CountQlikFields(context, FQVD, "QVD");
    }

private:
    void ReadRecords(TSourceContext& context, const std::string& prefix);
    // Kept across the files of a read, so its buffers are made once.
    TQvdFile FQVD;
};

// The closer is set up before the header is read, so the streams are closed on every early return
// below. The total is the header's record count, known before any record is read.
void TQvdSource::Read(TSourceContext& context) {
    const TQlikSettings settings = QlikSettingsOf(context.Connection());
    const std::string& file = settings.SourceFile;
    context.SetPosition(0);
    TQvdFile& qvd = FQVD;
    qvd.setFileName(file);
    TStreamCloser<TQvdFile> closer{qvd};

    // On false the helper has already logged and reset the fields, so nothing more is done for
    // this file.
    if (!ReadQlikHeader(context, qvd, "QVD")) return;
    const std::string prefix = "QVD file " + file;
    context.SetSourceName(file);
    context.SetTotal(qvd.NoOfRecords, true);
    std::vector<TQlikFieldName> names;
    for (const TQvdField& f : qvd.Fields) names.push_back({f.FieldName, f.FTypeName});
    // Fields are defined even for an empty list, so the previous file's fields are gone before the
    // error below is logged.
    DefineQlikFields(context, names);
    if (qvd.Fields.empty()) {
        context.Log(TLogLevel::Error, prefix + ": the table header declares no fields");
        return;
    }
    try {
        // Any failure here ends the file before any record, with one Error line. The repaired
        // counts are read only after this call succeeds.
        qvd.ReadValues();
    } catch (const EQlikFileError& e) {
        context.Log(TLogLevel::Error, prefix + ": " + e.what());
        return;
    } catch (const EReader& e) {
        context.Log(TLogLevel::Error, prefix + ": " + e.what());
        return;
    }
    std::vector<TRepairedField> repaired;
    for (const TQvdField& f : qvd.Fields) repaired.push_back({f.FieldName, f.RepairedSymbols});
    LogRepairedText(context, prefix, qvd.RepairedHeaderNames(), repaired);
    context.SetFirstRecordInFile();
    // A header with zero records ends the file here without a ReadRecord call.
    if (qvd.NoOfRecords == 0) return;
    ReadRecords(context, prefix);
}

// Each ReadRecord call yields one record; false means that record was the last. The last record is
// still copied and goes through DeliverWithoutLimit, after which the loop ends. Otherwise a false
// from Deliver stops the read.
void TQvdSource::ReadRecords(TSourceContext& context, const std::string& prefix) {
    TQvdFile& qvd = FQVD;
    TTrValues& record = context.Record();
    const std::size_t n = qvd.Fields.size();
    for (;;) {
        bool more = false;
        try {
            more = qvd.ReadRecord();
        } catch (const EQlikFileError& e) {
            context.Log(TLogLevel::Error, prefix + ": " + e.what());
            return;
        } catch (const EReader& e) {
            context.Log(TLogLevel::Error, prefix + ": " + e.what());
            return;
        }
        // The one copy of a symbol's text: from the symbol table into the record.
        for (std::size_t i = 0; i < n; ++i) {
            TTrValue& value = record[i];
            value.StrValue.assign(qvd.Fields[i].FieldValue);
            value.ValueIsNull = qvd.Fields[i].ValueIsNull;
        }
        // The position is a record number, in the same unit as the total set from NoOfRecords.
        context.SetPosition(qvd.CurrentRecordNo());
        if (!more) {
            context.DeliverWithoutLimit();
            break;
        }
        if (!context.Deliver()) break;
    }
}

}  // namespace

std::unique_ptr<TSource> MakeQvdSource() {
    return std::make_unique<TQvdSource>();
}

}  // namespace quillon

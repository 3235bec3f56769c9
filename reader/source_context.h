// What a source may do to the reader while it reads, and nothing more: define fields,
// fill and deliver the record, report its total and position, log, and ask whether
// the read was cancelled. The loop tail every source shares (delivery, cancel, record
// limit, last-record flag) is written once here.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "model/connection.h"
#include "model/field_desc.h"
#include "model/field_map.h"
#include "model/record.h"
#include "reader/data_reader.h"
#include "reader/field_declaration.h"
#include "reader/log_level.h"

namespace quillon {

// What the record limit counts, for its log line ("Read first 5 records").
enum class TRecordUnit : std::uint8_t { Records, Lines };

class TSourceContext {
public:
    explicit TSourceContext(TDataReader& reader) : R(reader) {}

    // ---- what is being read ----------------------------------------------------------
    // The connection; Table, SelectStatement or SourceFile name the current table or file.
    const TReaderConnection& Connection() const;
    // Count the records before (or beside) the read, for the progress total.
    bool CountRecords() const;
    // COUNT=estimate: a table's count is taken from the database's statistics.
    bool EstimateRecordCount() const;
    // Field names are taken as the source gives them, not bracketed and made unique.
    bool KeepFieldNames() const;
    // Sources that can deliver file contents do so (false: a placeholder text).
    bool ReadFiles() const;
    // Table lists include views.
    bool ShowViews() const { return R.ShowViews; }

    // ---- fields ----------------------------------------------------------------------
    // Defines the fields of what is read next, in one go: the record (names by the rule,
    // FieldID from naming.FirstId, values empty and not null), the host's field list
    // (each entry takes its field's name; positions the host gave stay) and the column
    // descriptions (FieldNo from 1, the declaration's type and sizes).
    void DefineFields(std::span<const TFieldDeclaration> declarations, const TFieldNaming& naming);
    // No fields: the record, the host's field list and the column descriptions emptied.
    void ResetFields();
    // The record the next Deliver hands out; sources assign its values in place.
    TTrValues& Record();
    // The host's field list: the names a host gave (a sheet's first fields) and the
    // positions of fixed-width fields.
    const TFieldMaps& SourceFields() const;

    // ---- statements ------------------------------------------------------------------
    // "select * from" the table, or the select statement; also names the source in the
    // status and logs it (unless the records are counted, when the count logs it).
    std::string SelectStatement();
    std::string CountStatement();

    // ---- progress --------------------------------------------------------------------
    // The total of the current table or file; countsRecords: it is a record count, so
    // the record that reaches it is flagged last (false: bytes or another scale).
    void SetTotal(std::int64_t total, bool countsRecords);
    // How far the source has been read, in the unit of the total.
    void SetPosition(std::int64_t position);
    // What the progress display names as the source.
    void SetSourceName(const std::string& name);
    void ReportProgress();

    // ---- delivery --------------------------------------------------------------------
    // Records delivered from the current table or file.
    std::int64_t RecordNo() const;
    // Starts the count of the current table or file again (its records stay counted in
    // the read's total).
    void ResetRecordNo();
    void SetFirstRecordInFile();
    // The source knows the next record is the last one of the table or file.
    void SetLastRecord();
    void SetRecordUnit(TRecordUnit unit) { FUnit = unit; }
    // Delivers the record; false when the table or file must stop: the read was
    // cancelled, or the record limit is reached (then logged once, "Read first N ...").
    bool Deliver();
    // The record limit is reached before the next record; logs it as Deliver does.
    bool StopAtLimit();
    // The next delivery reaches the record limit.
    bool NextReachesLimit() const;
    // Delivers a record with no limit check after it: the source's last record, or the
    // file system's one record per file.
    void DeliverWithoutLimit();

    // ---- log and control -------------------------------------------------------------
    void Log(TLogLevel level, const std::string& message);
    void LogCannotOpenSource(const std::string& text);
    void LogRecordCount(std::int64_t count);
    // The host's variable replacement applied to text (the text itself when the host set
    // none), for answers a source sends back to its peers.
    std::string ReplaceVariables(const std::string& text) const;
    bool Cancelled() const;
    // Ends the whole read after the current table (as a cancel does).
    void StopRead();

    // ---- reading through another kind's source ----------------------------------------
    // Runs `run` (typically another kind's TSource, taken from the registry) with the
    // reader's connection replaced by `connection`; the reader's own connection is back
    // in place when it returns or throws. For sources that fetch data and read it as a
    // file of another kind (a downloaded sheet read as text).
    void WithConnection(const TReaderConnection& connection, const std::function<void()>& run);

private:
    TDataReader& R;
    TRecordUnit FUnit = TRecordUnit::Records;
};

// The calls every record makes are inline: a source's loop pays no call for them.
inline const TReaderConnection& TSourceContext::Connection() const {
    return R.FConnection;
}
inline TTrValues& TSourceContext::Record() {
    return R.FReadData;
}
inline void TSourceContext::SetPosition(std::int64_t position) {
    R.FImportFilePos = position;
}
inline std::int64_t TSourceContext::RecordNo() const {
    return R.FCurRecNo;
}
inline bool TSourceContext::Cancelled() const {
    return R.AbortExecution;
}

inline bool TSourceContext::NextReachesLimit() const {
    const TReaderConnection& c = R.FConnection;
    return !c.ReadAllData && R.FCurRecNo + 1 >= static_cast<std::int64_t>(c.NoOfRecordsToRead);
}

inline bool TSourceContext::Deliver() {
    R.DeliverRecord();
    if (R.AbortExecution) return false;
    return !R.RecordLimitReached() || !StopAtLimit();
}

}  // namespace quillon

// Record delivery: counters, position flags, progress reports with their rate and
// time estimates, the host's field list, and the answers to a host's interpreter.
#include <charconv>
#include <cmath>
#include <cstdint>

#include "reader/data_reader.h"
#include "reader/reader_clock.h"
#include "reader/source_kinds.h"
#include "util/ascii_text.h"
#include "util/date_time_text.h"
#include "util/name_tools.h"

namespace quillon {

namespace {
// 24 bytes hold any 64-bit value, which needs at most 20 characters with its sign.
std::string DecimalText(std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The rate as the shortest decimal text that reads back as the same number, never in
// exponent form.
std::string RateText(double rate) {
    // The fixed format with no precision gives the shortest round-trip text, so 1234.5 becomes
    // "1234.5" and 3.33 becomes "3.33".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}
}  // namespace

// Marks the start of the whole read as well as of the current file.
void TDataReader::SetFirstRecord() {
    FConnection.FirstRecord = 1;
    FConnection.LastRecord = 0;
    SetFirstRecordInFile();
}

void TDataReader::SetFirstRecordInFile() {
    FConnection.FirstRecordFile = 1;
    FConnection.LastRecordFile = 0;
}

// The whole read's last-record flag is set only while the last file is being read; the file's own
// flag is always set.
void TDataReader::SetLastRecord() {
    if (FLastFile) FConnection.LastRecord = 1;
    FConnection.LastRecordFile = 1;
}

void TDataReader::SetMiddleRecord() {
    FConnection.FirstRecord = 0;
    FConnection.FirstRecordFile = 0;
    FConnection.LastRecord = 0;
    FConnection.LastRecordFile = 0;
}

// RecordNo is set to the count before this record, then both counters advance. With a frequency of
// 100, a report follows the 100th, 200th and later records of the current table.
void TDataReader::updateProgress() {
    FConnection.RecordNo = FCurRecNo;
    ++FRecords;
    ++FCurRecNo;
    if (FCurRecNo % FUpdateFrequency == 0) ReportProgress();
}

// Order matters here: counting, then the position flags, then the host's event, then SetInputs,
// then the reject check. The record that reaches the record limit, or a total that counts records,
// is flagged last. The second record clears the first-record flags unless it is already flagged
// last. Later records leave the flags as they are.
void TDataReader::DeliverRecord() {
    updateProgress();

    const TReaderConnection& c = FConnection;
    if (RecordLimitReached() || (FMaxIsRecordCount && FCurRecNo == FStatusInfo.Max))
        SetLastRecord();
    else if (FCurRecNo == 2 && c.LastRecordFile == 0)
        // A source that knows its own end may have flagged the record last already.
        SetMiddleRecord();

    // Cleared before the record is handed out, so only handlers of this record can mark it
    // rejected.
    FRecordRejected = false;
    if (FSetDataEvent) FSetDataEvent(FReadData);
    SetInputs(FReadData);
    if (FRecordRejected) WriteRejectedRecord();
    if (FProgressEveryRecord) ReportProgress();
}

// The rate is 1 when no time has passed. Otherwise it is cut to two decimals: 10 records in 3
// seconds gives 3.333…, times 100 cut to 333, so 3.33. For 2500 records in 2 seconds the rate is
// 1250, which is above 1000, so the frequency becomes nearbyint(312.5), which is 312.
void TDataReader::ReportProgress() {
    const double elapsed = FClock.Seconds() - FTimeStart;

    double rate = 1;
    if (elapsed != 0) {
        // Two decimals at most, cut rather than rounded.
        const double exact = static_cast<double>(FRecords) / elapsed;
        rate = static_cast<double>(static_cast<std::int64_t>(exact * 100)) / 100;
    }
    if (rate > 1000) {
        // About four reports a second; nearbyint rounds halves to the even neighbour.
        FUpdateFrequency = static_cast<std::int32_t>(std::nearbyint(rate / 4));
    }

    TStatusInfo& s = FStatusInfo;
    s.RecSec = RateText(rate);
    s.Records = DecimalText(FRecords);
    s.Rejected = DecimalText(FRejectedRecords);
    s.Time = FormatElapsed(elapsed);
    s.Position = FImportFilePos;
    s.MaxIsRecordCount = FMaxIsRecordCount;
    s.TableRecords = FCurRecNo;
    // Remaining time assumes the rest goes at the pace so far. At position 250 of a Max of 1000
    // after 10 seconds, it is 10 / 250 × 750 = 30 seconds, shown as "00:00:30". Position 0, or a
    // position at Max, shows zero.
    const std::int64_t left = s.Max - s.Position;
    if (s.Position != 0 && left != 0)
        s.TimeL = FormatElapsed(elapsed / static_cast<double>(s.Position) * static_cast<double>(left));
    else
        s.TimeL = "00:00:00";

    // The host may set AbortExecution through the reference to cancel the read.
    if (FProgresEvent) FProgresEvent(FStatusInfo, AbortExecution);
}

// Keeps a pointer to the host's list, so that list must outlive the read, and sizes the record to
// match it. Names are either kept or made unique by TUniqueFieldNames. They are written back into
// the host's list so both agree.
void TDataReader::setSourceFields(TFieldMaps& fields) {
    FSourceFields = &fields;
    FReadData.resize(fields.size());
    TUniqueFieldNames names;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TTrValue& field = FReadData[i];
        if (FKeepFieldNames)
            field.FieldName = fields[i].FieldName;
        else
            field.FieldName = names.Next(fields[i].FieldName);
        fields[i].FieldName = field.FieldName;
    }
}

// Only two functions are answered, with the identifier compared without case; any other call
// leaves Done untouched. WRITETOLOG takes a status and a message and answers empty.
// GETSYSTEMVARIABLE answers empty, but Done is still set, for an unknown name or a missing
// parameter.
void TDataReader::InterpreterGetValue(const std::string& Identifier, const std::vector<std::string>& Args,
                                      std::string& Value, bool& Done) {
    const std::string name = UpperAscii(Identifier);

    if (name == "WRITETOLOG" && Args.size() == 2) {
        Value.clear();
        AddToLog(Args[0], Args[1]);
        Done = true;
    } else if (name == "GETSYSTEMVARIABLE" && Args.size() == 1) {
        static constexpr const char* names[] = {
            "COMPUTERNAME",
            "OSUSERNAME",
            "DBUSERNAME",
            "BLOCKNUMBER",
            "LINENUMBER",
            "RECORDNUMBER",
            "SYSTEM_DATE",
            "SOURCE_FILE_NAME",
            "SOURCE_TABLE_NAME",
            "OUTPUT_RECORDNUMBER",
            "SOURCE_FILE_CREATION_DATE",
        };
        Value.clear();
        for (std::size_t i = 0; i < std::size(names); ++i) {
            // The variable name is matched exactly, with case, and its position in names is its
            // index in FParameters.
            if (Args[0] != names[i] || i >= FParameters.size()) continue;
            Value = FParameters[i];
            // The file name variable answers with the name part only.
            if (i == 7) {
                // "/data/in/a.txt" becomes "a.txt"; a value with no slash stays whole.
                const auto slash = Value.find_last_of('/');
                if (slash != std::string::npos) Value.erase(0, slash + 1);
            }
            break;
        }
        Done = true;
    }
}

}  // namespace quillon

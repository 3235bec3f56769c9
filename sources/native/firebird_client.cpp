// Firebird (and InterBase) databases through the Firebird client library. DataBase
// alone says where: "host/port:path" or "host:path" goes to a server, a bare path opens
// the file in the embedded engine. Rows are fetched one at a time from a read-only
// transaction; text BLOBs are read segment by segment into the value, binary ones as hex.
#include <ibase.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include "reader/source.h"
#include "sources/native/native_client.h"
#include "sources/native/native_sources.h"
#include "util/name_tools.h"
#include "util/utf8_tools.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// SQL dialect 3 is passed to every prepare, execute and fetch call.
constexpr short kDialect = 3;
// BLOB subtype 1 is text; any other subtype is read as bytes and written as hex.
constexpr short kTextBlob = 1;
// Character sets by number: NONE (bytes as they are) and OCTETS (binary).
constexpr int kNoCharset = 0;
constexpr int kOctets = 1;

// Joins every message that fb_interpret yields from the status vector, separated by "; ". If there
// are none, it falls back to a fixed text.
std::string StatusText(const ISC_STATUS* status) {
    std::string text;
    const ISC_STATUS* cursor = status;
    char line[1024];
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? "unknown Firebird error" : text;
}

// A scaled integer (NUMERIC, DECIMAL) as exact decimal text.
void ScaledText(std::int64_t value, int scale, std::string& out) {
    char digits[32];
    const bool negative = value < 0;
    // Negating value + 1 and then adding 1 back avoids overflow when value is the smallest int64.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    std::string plain(digits, end);
    out.clear();
    // A non-negative scale appends zeros. For example, 12 with scale 2 becomes "1200".
    if (scale >= 0) {
        if (negative) out += '-';
        out += plain;
        out.append(static_cast<std::size_t>(scale), '0');
        return;
    }
    const std::size_t places = static_cast<std::size_t>(-scale);
    // The digits are left-padded so at least one digit stays before the point. For example, -5
    // with scale -2 gives "005" and then "-0.05".
    if (plain.size() <= places) plain.insert(0, places + 1 - plain.size(), '0');
    std::string text = negative ? "-" : "";
    text += plain.substr(0, plain.size() - places);
    text += '.';
    text += plain.substr(plain.size() - places);
    // The raw decimal text is handed to NormalizeDecimalText, which writes the final form into
    // out.
    NormalizeDecimalText(text, out);
}

// One attachment and at most one open query. Open starts a transaction and a statement, Next
// fetches into buffers bound in Open, and CloseQuery frees the statement and commits. Disconnect
// also runs from the destructor.
class TFirebirdClient final : public TNativeClient {
public:
    ~TFirebirdClient() override { Disconnect(); }

    void Connect(const TNativeSettings& settings) override;
    bool IsConnected() const override { return FDb != 0; }
    std::int64_t Count(const std::string& statement) override;
    void Open(const std::string& statement, std::vector<TNativeColumn>& columns) override;
    bool Next(TTrValues& record) override;
    void CloseQuery() override;
    void Disconnect() override;
    void ListTables(const TNativeSettings& settings, StringArray& tables) override;

private:
    [[noreturn]] void Throw(const std::string& what);
    void ValueText(std::size_t column, std::string& out);
    void ReadBlob(ISC_QUAD* id, bool text, std::string& out);

    isc_db_handle FDb = 0;
    isc_tr_handle FTransaction = 0;
    isc_stmt_handle FStatement = 0;
    ISC_STATUS_ARRAY FStatus{};
    // Raw bytes sized with XSQLDA_LENGTH for the described column count. Sqlda() views them as the
    // descriptor.
    std::vector<char> FSqlda;
    // One buffer and one null indicator per column. Their addresses are bound into the descriptor,
    // so they must not be resized between Open and the last Next.
    std::vector<std::vector<char>> FBuffers;
    std::vector<short> FIndicators;
    std::string FBlobSegment;
    // False after the last row or when the statement has no columns, so Next stops without
    // fetching.
    bool FHasRows = false;
    // A part of a table reads in a snapshot (concurrency) transaction of its own.
    bool FSnapshot = false;

    XSQLDA* Sqlda() { return reinterpret_cast<XSQLDA*>(FSqlda.data()); }
};

// Builds the message from FStatus, so it must run before any other call reuses FStatus.
void TFirebirdClient::Throw(const std::string& what) {
    // The status vector's SQLSTATE, and its first error code as the native code.
    char state[6] = {};
    fb_sqlstate(state, FStatus);
    // isc_arg_gds in the first slot marks the second slot as an error code. Otherwise the native
    // code is 0.
    const long code = FStatus[0] == isc_arg_gds ? static_cast<long>(FStatus[1]) : 0;
    throw ENativeError(what + ": " + StatusText(FStatus), std::string(state, strnlen(state, 5)), code);
}

// Builds a database parameter block of the form item, length byte, value, and attaches. Any
// earlier attachment is dropped first. SourceFile is used when DataBase is empty.
void TFirebirdClient::Connect(const TNativeSettings& settings) {
    Disconnect();
    FSnapshot = settings.SnapshotTransaction;
    const std::string& database = settings.DataBase.empty() ? settings.SourceFile : settings.DataBase;
    if (database.empty()) throw ENativeError("no Firebird database is given (DataBase)");
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    auto add = [&dpb](char item, const std::string& value) {
        // A one-byte length cannot carry more than 255 bytes, so such values, and empty ones, are
        // left out.
        if (value.empty() || value.size() > 255) return;
        dpb += item;
        dpb += static_cast<char>(value.size());
        dpb += value;
    };
    add(isc_dpb_user_name, settings.UserName);
    add(isc_dpb_password, settings.Password);
    // The connection character set is fixed to UTF8. ValueText relies on this for the byte width
    // of CHAR columns.
    add(isc_dpb_lc_ctype, "UTF8");
    const int timeout = settings.ConnectTimeOut;
    dpb += static_cast<char>(isc_dpb_connect_timeout);
    dpb += static_cast<char>(4);
    // The timeout is written as a 4-byte little-endian integer. For example, 30 becomes the bytes
    // 1E 00 00 00.
    for (int shift = 0; shift < 32; shift += 8) dpb += static_cast<char>((timeout >> shift) & 0xff);
    if (isc_attach_database(FStatus, 0, database.c_str(), &FDb, static_cast<short>(dpb.size()), dpb.data()) != 0) {
        // The handle is reset so IsConnected stays false after a failed attach.
        FDb = 0;
        Throw("Firebird database " + database);
    }
}

// Runs the statement and reads the first column of its first row as an integer. NULL, no row, no
// column or text that is not a number all leave -1.
std::int64_t TFirebirdClient::Count(const std::string& statement) {
    std::vector<TNativeColumn> columns;
    Open(statement, columns);
    TTrValues row(columns.size());
    std::int64_t count = -1;
    const bool got = !columns.empty() && Next(row);
    if (got && !row[0].ValueIsNull)
        if (std::from_chars(row[0].StrValue.data(), row[0].StrValue.data() + row[0].StrValue.size(), count).ec !=
            std::errc())
            count = -1;
    // The query is closed before the error is thrown, so its transaction does not stay open.
    CloseQuery();
    if (count < 0) throw ENativeError("The count statement \"" + statement + "\" gave no number");
    return count;
}

namespace {

// An integer column's value: as stored, or with its decimal scale (NUMERIC, DECIMAL).
template <typename T>
void IntegerText(const char* data, short scale, std::string& out) {
    // memcpy reads the value without assuming the buffer is aligned for T.
    T v = 0;
    std::memcpy(&v, data, sizeof v);
    if (scale == 0) {
        out.clear();
        FormatOdbcInteger(v, out);
    } else {
        ScaledText(v, scale, out);
    }
}

}  // namespace

// Starts a read-only transaction, prepares the statement, describes its columns, binds a buffer
// and indicator to each, and executes. Any query still open is closed first.
void TFirebirdClient::Open(const std::string& statement, std::vector<TNativeColumn>& columns) {
    CloseQuery();
    // Read-committed record-version, or a concurrency (snapshot) transaction when FSnapshot is
    // set. Neither waits on locks.
    static const char kReadOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                     isc_tpb_nowait};
    static const char kSnapshot[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
    const char* parameters = FSnapshot ? kSnapshot : kReadOnly;
    const auto size = static_cast<unsigned short>(FSnapshot ? sizeof kSnapshot : sizeof kReadOnly);
    if (isc_start_transaction(FStatus, &FTransaction, 1, &FDb, size, parameters) != 0)
        Throw("Cannot start a transaction");
    if (isc_dsql_allocate_statement(FStatus, &FDb, &FStatement) != 0) Throw("Cannot run \"" + statement + "\"");
    // The first prepare describes at most one column. sqld then gives the real count.
    FSqlda.assign(XSQLDA_LENGTH(1), 0);
    Sqlda()->version = SQLDA_VERSION1;
    Sqlda()->sqln = 1;
    if (isc_dsql_prepare(FStatus, &FTransaction, &FStatement, 0, statement.c_str(), kDialect, Sqlda()) != 0)
        Throw("Cannot run \"" + statement + "\"");
    const short count = Sqlda()->sqld;
    // A descriptor with one slot already holds a full description for 0 or 1 columns. Only more
    // columns need a larger descriptor and a second describe.
    if (count > 1) {
        FSqlda.assign(XSQLDA_LENGTH(count), 0);
        Sqlda()->version = SQLDA_VERSION1;
        Sqlda()->sqln = count;
        if (isc_dsql_describe(FStatus, &FStatement, 1, Sqlda()) != 0) Throw("Cannot describe \"" + statement + "\"");
    }
    const std::size_t n = static_cast<std::size_t>(count);
    columns.assign(n, TNativeColumn{});
    FBuffers.assign(n, {});
    FIndicators.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        XSQLVAR& var = Sqlda()->sqlvar[i];
        TNativeColumn& column = columns[i];
        column.Name.assign(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        // The low bit of sqltype marks a nullable column, so it is masked off before the type is
        // compared.
        const int type = var.sqltype & ~1;
        switch (type) {
            case SQL_TEXT:
                column.DataType = "CHAR";
                break;
            case SQL_VARYING:
                column.DataType = "VARCHAR";
                break;
            case SQL_SHORT:
                column.DataType = var.sqlscale < 0 ? "NUMERIC" : "SMALLINT";
                break;
            case SQL_LONG:
                column.DataType = var.sqlscale < 0 ? "NUMERIC" : "INTEGER";
                break;
            case SQL_INT64:
                column.DataType = var.sqlscale < 0 ? "NUMERIC" : "BIGINT";
                break;
            case SQL_FLOAT:
                column.DataType = "FLOAT";
                break;
            case SQL_DOUBLE:
                column.DataType = "DOUBLE PRECISION";
                break;
            case SQL_TIMESTAMP:
                column.DataType = "TIMESTAMP";
                break;
            case SQL_TYPE_DATE:
                column.DataType = "DATE";
                break;
            case SQL_TYPE_TIME:
                column.DataType = "TIME";
                break;
            case SQL_BOOLEAN:
                column.DataType = "BOOLEAN";
                break;
            case SQL_BLOB:
                column.DataType = var.sqlsubtype == kTextBlob ? "BLOB SUB_TYPE TEXT" : "BLOB";
                break;
            default:
                // An unlisted type is given an empty name here. ValueText throws if it is ever
                // read.
                column.DataType = "";
                break;
        }
        column.Length = var.sqllen;
        // Firebird stores scale as a negative count of decimal places. For example, -2 is reported
        // as Scale 2.
        column.Scale = var.sqlscale < 0 ? -var.sqlscale : 0;
        // The VARYING length word comes first; 8 more bytes keep every type aligned.
        FBuffers[i].assign(static_cast<std::size_t>(var.sqllen) + 8, 0);
        var.sqldata = FBuffers[i].data();
        var.sqlind = &FIndicators[i];
        // Setting the nullable bit on every column makes the server fill every indicator. Next
        // reads them all.
        var.sqltype = static_cast<short>(var.sqltype | 1);
    }
    if (isc_dsql_execute(FStatus, &FTransaction, &FStatement, kDialect, nullptr) != 0)
        Throw("Cannot run \"" + statement + "\"");
    // A statement with no columns yields no rows.
    FHasRows = n > 0;
}

// Reads the BLOB through a 65535-byte segment buffer. Text is appended as it is and binary data as
// hex. The handle is closed on success and on a read failure.
void TFirebirdClient::ReadBlob(ISC_QUAD* id, bool text, std::string& out) {
    isc_blob_handle blob = 0;
    if (isc_open_blob2(FStatus, &FDb, &FTransaction, &blob, id, 0, nullptr) != 0) Throw("Cannot open a BLOB value");
    out.clear();
    FBlobSegment.resize(65535);
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS rc = isc_get_segment(FStatus, &blob, &length, static_cast<unsigned short>(FBlobSegment.size()),
                                              FBlobSegment.data());
        // isc_segment means the segment was only partly read, because more of it follows. It is
        // appended just like a full segment.
        if (rc != 0 && rc != isc_segment) {
            if (rc == isc_segstr_eof) break;
            // The close uses its own status vector, so FStatus still holds the read error for
            // Throw.
            ISC_STATUS_ARRAY ignored;
            isc_close_blob(ignored, &blob);
            Throw("Cannot read a BLOB value");
        }
        if (text)
            out.append(FBlobSegment.data(), length);
        else
            AppendHexText(reinterpret_cast<const unsigned char*>(FBlobSegment.data()), length, out);
    }
    isc_close_blob(FStatus, &blob);
}

void TFirebirdClient::ValueText(std::size_t column, std::string& out) {
    XSQLVAR& var = Sqlda()->sqlvar[column];
    const char* data = var.sqldata;
    switch (var.sqltype & ~1) {
        case SQL_TEXT: {
            const auto size = static_cast<std::size_t>(var.sqllen);
            // The character set number is in the low byte of sqlsubtype.
            const int charset = var.sqlsubtype & 0xff;
            if (charset == kOctets) {
                out.clear();
                AppendHexText(reinterpret_cast<const unsigned char*>(data), size, out);
            } else if (charset == kNoCharset) {
                out.assign(data, size);
            } else {
                // The session speaks UTF-8: CHAR(n) comes as 4 * n bytes, padded with
                // blanks; the value is its first n characters, its own pad blanks kept.
                const std::string_view bytes(data, size);
                // For example, with CHAR(2) and sqllen 8, the bytes C3 A9 followed by six blanks
                // step 2 and then 1, so end is 3 and the value is "é ". Each step counts at least
                // one byte, so the loop always advances.
                std::size_t end = 0;
                for (std::size_t chars = 0; chars < size / 4 && end < size; ++chars)
                    end += std::max<std::size_t>(1, Utf8SequenceLength(bytes.substr(end)));
                out.assign(data, std::min(end, size));
            }
            break;
        }
        case SQL_VARYING: {
            std::uint16_t length = 0;
            // A VARYING buffer starts with its 2-byte length, and the bytes follow it.
            std::memcpy(&length, data, sizeof length);
            if ((var.sqlsubtype & 0xff) == kOctets) {
                out.clear();
                AppendHexText(reinterpret_cast<const unsigned char*>(data + 2), length, out);
            } else {
                out.assign(data + 2, length);
            }
            break;
        }
        case SQL_SHORT:
            IntegerText<std::int16_t>(data, var.sqlscale, out);
            break;
        case SQL_LONG:
            IntegerText<std::int32_t>(data, var.sqlscale, out);
            break;
        case SQL_INT64:
            IntegerText<std::int64_t>(data, var.sqlscale, out);
            break;
        case SQL_FLOAT: {
            // The shortest text that reads back as the stored single, then the usual form.
            float v = 0;
            std::memcpy(&v, data, sizeof v);
            char digits[64];
            const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
            // If that text is not accepted by DoubleText, the float is formatted directly as a
            // double.
            if (!DoubleText(std::string_view(digits, static_cast<std::size_t>(end - digits)), out)) {
                out.clear();
                FormatOdbcDouble(v, out);
            }
            break;
        }
        case SQL_DOUBLE: {
            double v = 0;
            std::memcpy(&v, data, sizeof v);
            out.clear();
            FormatOdbcDouble(v, out);
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP v{};
            std::memcpy(&v, data, sizeof v);
            std::tm t{};
            isc_decode_timestamp(&v, &t);
            // Firebird counts time in ten-thousandths of a second. The remainder is the fraction,
            // scaled to nanoseconds, so 1234 becomes 123400000.
            const auto fraction = static_cast<std::uint32_t>(v.timestamp_time % 10000) * 100000u;
            out.clear();
            FormatOdbcTimestamp(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, fraction,
                                out);
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE v{};
            std::memcpy(&v, data, sizeof v);
            std::tm t{};
            isc_decode_sql_date(&v, &t);
            out.clear();
            FormatOdbcTimestamp(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 0, 0, 0, 0, out);
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME v{};
            std::memcpy(&v, data, sizeof v);
            std::tm t{};
            isc_decode_sql_time(&v, &t);
            out.clear();
            // The fraction is derived the same way as for TIMESTAMP.
            FormatOdbcTime(t.tm_hour, t.tm_min, t.tm_sec, static_cast<std::uint32_t>(v % 10000) * 100000u, out);
            break;
        }
        case SQL_BOOLEAN:
            // A BOOLEAN becomes "1" or "0" from its first byte.
            out.assign(1, *data != 0 ? '1' : '0');
            break;
        case SQL_BLOB: {
            ISC_QUAD id{};
            std::memcpy(&id, data, sizeof id);
            // The buffer holds only the BLOB's id, and its content is read through the open
            // transaction.
            ReadBlob(&id, var.sqlsubtype == kTextBlob, out);
            break;
        }
        // Types that Open gave an empty name arrive here.
        default:
            throw ENativeValueError(static_cast<int>(column),
                                    "the column's type (" + std::to_string(var.sqltype & ~1) + ") cannot be read");
    }
}

// Fetches one row into the bound buffers and converts each column into the record. The record must
// hold at least the column count of values.
bool TFirebirdClient::Next(TTrValues& record) {
    if (!FHasRows) return false;
    const ISC_STATUS rc = isc_dsql_fetch(FStatus, &FStatement, kDialect, Sqlda());
    // A fetch result of 100 marks the end of the rows. Later calls return false without fetching.
    if (rc == 100) {
        FHasRows = false;
        return false;
    }
    if (rc != 0) Throw("Cannot fetch the next row");
    const std::size_t count = FBuffers.size();
    for (std::size_t i = 0; i < count; ++i) {
        TTrValue& value = record[i];
        // A negative indicator means NULL, and its text is cleared.
        value.ValueIsNull = FIndicators[i] < 0;
        if (value.ValueIsNull) {
            value.StrValue.clear();
            continue;
        }
        ValueText(i, value.StrValue);
        const int type = Sqlda()->sqlvar[i].sqltype & ~1;
        const bool octets = (Sqlda()->sqlvar[i].sqlsubtype & 0xff) == kOctets;
        // Only character-set text and text BLOBs are checked for UTF-8. Hex output from OCTETS
        // columns and binary BLOBs is left out.
        const bool text = ((type == SQL_TEXT || type == SQL_VARYING) && !octets) ||
                          (type == SQL_BLOB && Sqlda()->sqlvar[i].sqlsubtype == kTextBlob);
        if (text && !IsValidUtf8(value.StrValue))
            throw ENativeValueError(static_cast<int>(i), "the value holds bytes that are no UTF-8");
    }
    return true;
}

// Statuses go to a throwaway vector, so closing never throws and can run in the destructor. The
// read-only transaction is committed.
void TFirebirdClient::CloseQuery() {
    ISC_STATUS_ARRAY ignored;
    if (FStatement != 0) isc_dsql_free_statement(ignored, &FStatement, DSQL_drop);
    FStatement = 0;
    if (FTransaction != 0) isc_commit_transaction(ignored, &FTransaction);
    FTransaction = 0;
    FHasRows = false;
}

// The query is closed before detaching, because the statement and transaction belong to the
// attachment.
void TFirebirdClient::Disconnect() {
    CloseQuery();
    ISC_STATUS_ARRAY ignored;
    if (FDb != 0) isc_detach_database(ignored, &FDb);
    FDb = 0;
}

// Lists user tables only. The system flag excludes system relations and a non-null view_blr
// excludes views. The names come back sorted.
void TFirebirdClient::ListTables(const TNativeSettings&, StringArray& tables) {
    std::vector<TNativeColumn> columns;
    Open(
        "select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
        "and rdb$view_blr is null order by rdb$relation_name",
        columns);
    TTrValues row(1);
    while (Next(row)) {
        std::string name = row[0].StrValue;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // CHAR names arrive padded with blanks, which are trimmed just above.
        tables.push_back(ListedName(name));
    }
    CloseQuery();
}

}  // namespace

// Each source gets its own Firebird client from the factory.
std::unique_ptr<TSource> MakeFirebirdSource() {
    return MakeNativeSource([]() -> std::unique_ptr<TNativeClient> { return std::make_unique<TFirebirdClient>(); });
}

}  // namespace quillon

// Statements: execute, describe each column once into a conversion plan, bind, and
// fetch single rows or 500-row rowsets straight into text.
#include "odbc/odbc_statement.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "odbc/odbc_api_internal.h"
#include "odbc/odbc_connection.h"
#include "util/ascii_text.h"
#include "util/value_text.h"

namespace quillon {

using namespace odbc_internal;

namespace {

// A column whose bound buffer would be larger than this is read in pieces instead,
// so a rowset never grows to hundreds of megabytes for one wide column.
constexpr std::uint64_t kMaxBoundColumnBytes = 64 * 1024;
// First piece of a value read with SQLGetData when the text has no capacity yet.
constexpr std::size_t kFirstPieceBytes = 4096;
constexpr std::size_t kIndicatorBytes = sizeof(SQLLEN);
// Bound text of an integer column: "-9223372036854775808" and its null with room to spare.
constexpr std::int32_t kIntegerTextBytes = 32;
// Bound texts of doubles ("-2.2250738585072014e-308"), time stamps ("2020-01-02
// 03:04:05.123456789", "9999-01-01 00:00:00 BC") and times ("-838:59:59.999999"), each
// with room to spare; a longer text (SQLite keeps any text in any column) is read whole
// as a value longer than its buffer.
constexpr std::int32_t kDoubleTextBytes = 40;
constexpr std::int32_t kDateTimeTextBytes = 48;
constexpr std::int32_t kTimeTextBytes = 32;

template <class T>
T Load(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::size_t PadTo8(std::size_t n) {
    return (n + 7) & ~std::size_t{7};
}

// ---- bound-value conversions, chosen per column at describe time -----------------
// The length of a text value is the driver's length indicator, so a zero byte inside the
// value is kept. The driver ends the text with a zero right there; where it does not,
// the indicator is not the length of what it wrote, and the text ends at its first zero.
std::size_t TextLength(const char* v, std::int64_t length) {
    const auto n = static_cast<std::size_t>(length);
    return v[n] == '\0' ? n : strnlen(v, n);
}
// Each returns false when the value is not what the column's type promises; the text
// the driver gave is then the value.
std::string_view CharText(const char* v, std::int64_t length) {
    return std::string_view(v, TextLength(v, length));
}
// A record's string holds the same column's value of the row before, so a new value
// mostly fits the room it has: copied over it and the length set, without the general
// assign (out of line, with its checks for overlap and growth).
inline void AssignText(std::string& out, std::string_view text) {
    if (text.size() <= out.size()) {
        std::memcpy(out.data(), text.data(), text.size());
        out.erase(text.size());
    } else {
        out.assign(text);
    }
}
bool ConvertChar(const char* v, std::int64_t length, std::string& out) {
    AssignText(out, CharText(v, length));
    return true;
}
bool ConvertDecimal(const char* v, std::int64_t length, std::string& out) {
    NormalizeDecimalText(CharText(v, length), out);
    return true;
}
bool ConvertWide(const char* v, std::int64_t length, std::string& out) {
    const auto* units = reinterpret_cast<const char16_t*>(v);
    std::size_t count = static_cast<std::size_t>(length) / 2;
    if (units[count] != 0) {
        for (std::size_t i = 0; i < count; ++i)
            if (units[i] == 0) {
                count = i;
                break;
            }
    }
    out.clear();
    AppendUtf16AsUtf8(units, count, out);
    return true;
}
bool ConvertBit(const char* v, std::int64_t, std::string& out) {
    FormatOdbcInteger(static_cast<unsigned char>(*v), out);
    return true;
}
template <bool (*Parse)(std::string_view, std::string&)>
bool ConvertText(const char* v, std::int64_t length, std::string& out) {
    const std::string_view text = CharText(v, length);
    if (Parse(text, out)) return true;
    out.assign(text);
    return false;
}

// How one column is fetched: C type, bound size and conversion.
void PlanColumn(SQLSMALLINT sqlType, std::uint64_t columnSize, TOdbcColumnPlan& plan, TODBCFieldDesc& desc) {
    auto bounded = [](std::uint64_t bytes) -> std::int32_t {
        return bytes <= kMaxBoundColumnBytes ? static_cast<std::int32_t>(bytes) : 0;
    };
    auto fixed = [&plan](SQLSMALLINT cType, std::int32_t size, TOdbcConvert convert) {
        plan.CType = cType;
        plan.Size = size;
        plan.Convert = convert;
    };
    switch (sqlType) {
        case SQL_CHAR:
        case SQL_VARCHAR:
            // Text arrives as UTF-8: up to 4 bytes per character of the column size.
            fixed(SQL_C_CHAR, columnSize >= 1 ? bounded(4 * columnSize + 1) : 0, ConvertChar);
            break;
        case SQL_LONGVARCHAR:
            fixed(SQL_C_CHAR, 0, ConvertChar);
            break;
        case SQL_WCHAR:
        case SQL_WVARCHAR:
            fixed(SQL_C_WCHAR, columnSize >= 1 ? bounded(2 * columnSize + 2) : 0, ConvertWide);
            plan.Pieces = TOdbcPieces::WideText;
            break;
        case SQL_WLONGVARCHAR:
            fixed(SQL_C_WCHAR, 0, ConvertWide);
            plan.Pieces = TOdbcPieces::WideText;
            break;
        case SQL_GUID:
            fixed(SQL_C_CHAR, 80, ConvertChar);
            break;
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            fixed(SQL_C_BINARY, 0, nullptr);
            plan.Pieces = TOdbcPieces::Binary;
            break;
        case SQL_BIT:
            fixed(SQL_C_BIT, 2, ConvertBit);
            break;
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            // The driver's own decimal text: exact for every width and sign, and a value
            // the column's type does not describe (SQLite keeps 1.5, 'abc' or a 64-bit
            // number in an INTEGER column) arrives as stored instead of being cut or
            // wrapped by a conversion to a C integer. A longer text is read in pieces.
            fixed(SQL_C_CHAR, kIntegerTextBytes, ConvertChar);
            break;
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            // The driver's exact text: precision digits, sign, point and a leading zero.
            fixed(SQL_C_CHAR, columnSize >= 1 ? bounded(columnSize + 4) : 0, ConvertDecimal);
            plan.Pieces = TOdbcPieces::Converted;
            break;
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
            // The driver's text, read with std::from_chars: the drivers keep doubles as
            // text and parsing it into a C double is their dearest conversion.
            fixed(SQL_C_CHAR, kDoubleTextBytes, ConvertText<DoubleText>);
            plan.Pieces = TOdbcPieces::Converted;
            plan.ValueKind = "number";
            break;
        case SQL_DATE:
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
            // The driver's text, read by our own code: a value the driver's date
            // structure cannot hold (PostgreSQL's infinity, MariaDB's zero date, a year
            // beyond 9999) arrives as written instead of as a wrong date or a failed fetch.
            fixed(SQL_C_CHAR, kDateTimeTextBytes, ConvertText<DateTimeText>);
            plan.Pieces = TOdbcPieces::Converted;
            plan.ValueKind = sqlType == SQL_DATE || sqlType == SQL_TYPE_DATE ? "date" : "time stamp";
            desc.Length = 16;
            desc.Scale = 0;
            break;
        case SQL_TIME:
        case SQL_TYPE_TIME:
            // Text as well: a duration beyond a day (MariaDB's TIME) fails a typed fetch.
            fixed(SQL_C_CHAR, kTimeTextBytes, ConvertText<TimeText>);
            plan.Pieces = TOdbcPieces::Converted;
            plan.ValueKind = "time of day";
            desc.Scale = 0;
            break;
        default:
            // Types we do not know (intervals, DATETIMEOFFSET, driver codes): the
            // driver's own text.
            fixed(SQL_C_CHAR, 0, ConvertChar);
            break;
    }
}

// Drivers that position a forward-only block cursor on a row and read a bound column of
// it again with SQLGetData. Others are not trusted with it: the SQLite driver refuses
// SQLSetPos there, and MariaDB Connector/ODBC accepts it but its next fetch repeats the
// positioned row and ends early.
bool DriverPositionsBlockCursors(const std::string& driverName) {
    return driverName.rfind("psqlodbc", 0) == 0;
}

void SetLongestFit(TOdbcColumnPlan& plan) {
    if (plan.CType == SQL_C_CHAR)
        plan.LongestFit = static_cast<std::uint64_t>(plan.Size - 1);
    else if (plan.CType == SQL_C_WCHAR)
        plan.LongestFit = static_cast<std::uint64_t>((plan.Size / 2 - 1) * 2);
    else
        plan.LongestFit = static_cast<std::uint64_t>(plan.Size);
}

// The C type the value is bound as; ODBCDataType keeps the driver's SQL type, which
// the typed writers fall back on when a driver names no type.
void CopyPlanToDesc(const TOdbcColumnPlan& plan, TODBCFieldDesc& desc) {
    desc.ValueType = plan.CType;
    desc.ParamType = plan.CType;
    desc.Size = plan.Size;
}

// Offsets of every bound column in a row and the row size.
void LayOutRow(TOdbcStatement& st) {
    std::size_t offset = 0;
    for (TOdbcColumnPlan& c : st.Columns) {
        if (c.Size <= 0) continue;
        c.Offset = offset;
        c.IndicatorOffset = offset + PadTo8(static_cast<std::size_t>(c.Size));
        offset = c.IndicatorOffset + kIndicatorBytes;
    }
    st.RowSize = offset;
}

void BindColumns(TOdbcStatement& st, TODBCFieldDescs& descs) {
    const auto& api = Api();
    char* row = st.RowData(0);
    for (std::size_t i = 0; i < st.Columns.size(); ++i) {
        const TOdbcColumnPlan& c = st.Columns[i];
        TODBCFieldDesc& desc = descs[i];
        // The bind buffer stays the statement's: the description carries no pointer into it.
        if (c.Size <= 0) {
            desc.BufferLength = 0;
            continue;
        }
        Check(api.SQLBindCol(st.Stmt.get(), static_cast<SQLUSMALLINT>(i + 1), c.CType, row + c.Offset, c.Size,
                             reinterpret_cast<SQLLEN*>(row + c.IndicatorOffset)),
              TAccept::WithInfo, SQL_HANDLE_STMT, st.Stmt.get(), TOdbcStep::BindCol);
    }
}

void BindSingleRow(TOdbcStatement& st, TODBCFieldDescs& descs) {
    LayOutRow(st);
    st.RowBuffer.assign(st.RowSize / 8, 0);
    st.RowStatus.clear();
    st.Bulk = false;
    BindColumns(st, descs);
}

void ExecuteStatement(TOdbcStatement& st) {
    const auto& api = Api();
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    Check(api.SQLAllocHandle(SQL_HANDLE_STMT, st.Connection->Handles.Dbc.get(), &stmt), TAccept::Success,
          SQL_HANDLE_DBC, st.Connection->Handles.Dbc.get(), TOdbcStep::AllocStmt);
    st.Stmt.adopt(stmt);
    if (st.CancelWatch != nullptr) st.CancelWatch->setStatement(stmt);
    Check(api.SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0),
          TAccept::Success, SQL_HANDLE_STMT, stmt, TOdbcStep::SetStmtAttr);
    Check(api.SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(st.Text.c_str())), SQL_NTS),
          TAccept::WithInfo, SQL_HANDLE_STMT, stmt, TOdbcStep::ExecDirect, st.Text);
}

// The result of a fetch call, with every diagnostic but data truncation as a warning;
// a failed fetch throws with its diagnostics.
TOdbcFetch ClassifyFetch(TOdbcStatement& st, SQLRETURN rc, TOdbcError& message) {
    message.Clear();
    if (rc == SQL_SUCCESS) return TOdbcFetch::Row;
    if (rc == SQL_NO_DATA) return TOdbcFetch::End;
    OdbcDiagnostics(st.Stmt.get(), SQL_HANDLE_STMT, message);
    if (rc == SQL_SUCCESS_WITH_INFO) {
        // Truncation shows in the length indicators, which the conversion checks.
        if (OnlyTruncationDiagnostics(SQL_HANDLE_STMT, st.Stmt.get())) {
            message.Clear();
            return TOdbcFetch::Row;
        }
        return TOdbcFetch::Warning;
    }
    if (message.Empty()) message = TOdbcError::Of(" SQLFetch returned " + std::to_string(rc));
    throw TOdbcFailure(std::move(message));
}

// Where converted values go: the descriptors, or the reader's record.
struct TDescTarget {
    TODBCFieldDescs& Descs;
    std::string& Text(std::size_t i) { return Descs[i].StrValue; }
    void Done(std::size_t i, std::int64_t indicator) { Descs[i].BufferLength = indicator; }
};
struct TRecordTarget {
    TTrValues& Record;
    std::string& Text(std::size_t i) { return Record[i].StrValue; }
    // NULL is what the driver's indicator says, never an empty text.
    void Done(std::size_t i, std::int64_t indicator) { Record[i].ValueIsNull = indicator == SQL_NULL_DATA; }
};

// A value whose driver could not tell its length (SQL_NO_TOTAL) is whole when its
// terminating null lies inside the buffer.
bool NoTotalValueFits(const TOdbcColumnPlan& c, const char* value, std::int64_t& length) {
    if (c.CType == SQL_C_CHAR) {
        const std::size_t n = strnlen(value, static_cast<std::size_t>(c.Size));
        if (n >= static_cast<std::size_t>(c.Size - 1)) return false;
        length = static_cast<std::int64_t>(n);
        return true;
    }
    if (c.CType == SQL_C_WCHAR) {
        const auto* units = reinterpret_cast<const char16_t*>(value);
        const std::size_t capacity = static_cast<std::size_t>(c.Size) / 2;
        for (std::size_t i = 0; i + 1 < capacity; ++i)
            if (units[i] == 0) {
                length = static_cast<std::int64_t>(2 * i);
                return true;
            }
        return false;
    }
    length = c.Size;
    return true;
}

// The first value of a column that is not what its type promises, for the caller.
void NoteRawValue(TOdbcStatement& st, std::size_t column, const std::string& text) {
    TOdbcColumnPlan& c = st.Columns[column];
    if (c.RawNoted) return;
    c.RawNoted = true;
    st.RawValues.push_back(TOdbcRawValue{column, text});
}

// Reads the whole value of one column of the current row with SQLGetData as cType,
// piece by piece, into buffer (its bytes, without a terminator). SQL_SUCCESS, or the
// result of the call that failed (its diagnostics are then on the statement).
SQLRETURN GetDataWhole(TOdbcStatement& st, std::size_t column, SQLSMALLINT cType, std::string& buffer, bool& isNull) {
    const std::size_t terminator = cType == SQL_C_WCHAR ? 2 : cType == SQL_C_BINARY ? 0 : 1;
    std::size_t chunk = std::max(buffer.capacity(), kFirstPieceBytes + terminator) - terminator;
    chunk &= ~std::size_t{1};
    std::size_t received = 0;
    isNull = false;
    const auto& api = Api();
    for (;;) {
        buffer.resize(received + chunk + terminator);
        // A piece the driver fills to the end has its terminating zero here; one it stops
        // short of the end leaves this mark.
        if (terminator > 0) std::memset(buffer.data() + received + chunk, 1, terminator);
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            api.SQLGetData(st.Stmt.get(), static_cast<SQLUSMALLINT>(column + 1), cType, buffer.data() + received,
                           static_cast<SQLLEN>(chunk + terminator), &indicator);
        if (rc == SQL_NO_DATA) break;
        if (!Succeeded(rc)) return rc;
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            received = 0;
            break;
        }
        const bool filled =
            rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > chunk);
        if (!filled) {
            received += static_cast<std::size_t>(indicator);
            break;
        }
        // A full piece is all value, zero bytes included. A driver may stop short of the
        // chunk to keep a character whole: then take what it wrote up to its terminating
        // zero.
        const char* piece = buffer.data() + received;
        std::size_t got = chunk;
        const bool full =
            terminator == 0 || std::all_of(piece + chunk, piece + chunk + terminator, [](char b) { return b == '\0'; });
        if (full) {
            got = chunk;
        } else if (cType == SQL_C_CHAR) {
            got = strnlen(piece, chunk);
        } else if (cType == SQL_C_WCHAR) {
            const auto* units = reinterpret_cast<const char16_t*>(piece);
            std::size_t n = 0;
            while (n < chunk / 2 && units[n] != 0) ++n;
            got = 2 * n;
        }
        // Nothing taken from a full piece (a null at its start): the text ends there.
        if (got == 0) break;
        received += got;
        const std::size_t remaining = indicator == SQL_NO_TOTAL ? chunk * 2 : static_cast<std::size_t>(indicator) - got;
        chunk = std::max(remaining, kFirstPieceBytes);
        chunk = (chunk + 1) & ~std::size_t{1};
    }
    buffer.resize(received);
    return SQL_SUCCESS;
}

// Reads one column of the current row with SQLGetData, piece by piece, into `out`.
void ReadInPieces(TOdbcStatement& st, std::size_t column, std::string& out, bool& isNull) {
    const TOdbcColumnPlan& c = st.Columns[column];
    SQLSMALLINT cType = SQL_C_CHAR;
    if (c.Pieces == TOdbcPieces::WideText)
        cType = SQL_C_WCHAR;
    else if (c.Pieces == TOdbcPieces::Binary)
        cType = SQL_C_BINARY;
    // Plain text lands in the value itself; everything else is converted from scratch.
    std::string& buffer = c.Pieces == TOdbcPieces::Text ? out : st.Scratch;
    Check(GetDataWhole(st, column, cType, buffer, isNull), TAccept::Success, SQL_HANDLE_STMT, st.Stmt.get(),
          TOdbcStep::GetData);
    switch (c.Pieces) {
        case TOdbcPieces::Text:
            break;
        case TOdbcPieces::WideText:
            out.clear();
            AppendUtf16AsUtf8(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size() / 2, out);
            break;
        case TOdbcPieces::Binary:
            out.clear();
            AppendHexText(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size(), out);
            break;
        case TOdbcPieces::Converted:
            if (!c.Convert(buffer.data(), static_cast<std::int64_t>(buffer.size()), out)) NoteRawValue(st, column, out);
            break;
    }
}

// Reads a bound value that did not fit its buffer whole, from its own row: in a rowset
// the cursor is first positioned on that row. The value read must begin with the bytes
// the buffer got and be as long as the driver said; false when the driver cannot read
// it so (positioned reads are then off for the statement), `out` unchanged.
bool ReadWholeValue(TOdbcStatement& st, std::size_t column, std::size_t row, const char* bound, std::int64_t indicator,
                    std::string& out) {
    if (!st.PositionedReads) return false;
    const auto& api = Api();
    const TOdbcColumnPlan& c = st.Columns[column];
    bool read = !st.Bulk || Succeeded(api.SQLSetPos(st.Stmt.get(), static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION,
                                                    SQL_LOCK_NO_CHANGE));
    bool isNull = false;
    const SQLSMALLINT cType = c.CType == SQL_C_WCHAR ? SQL_C_WCHAR : SQL_C_CHAR;
    read = read && GetDataWhole(st, column, cType, st.Scratch, isNull) == SQL_SUCCESS && !isNull;
    if (read) {
        std::size_t prefix = 0;
        if (cType == SQL_C_CHAR) {
            prefix = strnlen(bound, static_cast<std::size_t>(c.Size));
        } else {
            const auto* units = reinterpret_cast<const char16_t*>(bound);
            while (2 * prefix + 2 <= static_cast<std::size_t>(c.Size) && units[prefix] != 0) ++prefix;
            prefix *= 2;
        }
        const std::string_view whole = st.Scratch;
        read = (indicator == SQL_NO_TOTAL || whole.size() == static_cast<std::size_t>(indicator)) &&
               whole.size() >= prefix && std::memcmp(whole.data(), bound, prefix) == 0;
    }
    if (!read) {
        st.PositionedReads = false;
        return false;
    }
    if (!c.Convert(st.Scratch.data(), static_cast<std::int64_t>(st.Scratch.size()), out)) NoteRawValue(st, column, out);
    return true;
}

// What converting the bound values of one row came to.
enum class TBoundResult { Done, Truncated };

// Converts every bound column of one row. A value longer than its buffer is read whole
// from its row (in a single-row fetch, `deferred` collects those columns so that they
// are read in column order with the unbound ones); when that fails, TruncatedColumn is
// set and the row is left incomplete.
template <class Target>
TBoundResult ConvertBound(TOdbcStatement& st, std::size_t rowIndex, Target target, std::vector<std::size_t>* deferred) {
    const char* row = st.RowData(rowIndex);
    const std::size_t count = st.Columns.size();
    for (std::size_t i = 0; i < count; ++i) {
        const TOdbcColumnPlan& c = st.Columns[i];
        if (c.Size <= 0) continue;
        std::int64_t indicator = Load<SQLLEN>(row + c.IndicatorOffset);
        std::string& out = target.Text(i);
        if (static_cast<std::uint64_t>(indicator) <= c.LongestFit) {
            // Text as the driver gave it, the most common column, without the call.
            if (c.Convert == ConvertChar)
                AssignText(out, CharText(row + c.Offset, indicator));
            else if (!c.Convert(row + c.Offset, indicator, out))
                NoteRawValue(st, i, out);
        } else if (indicator == SQL_NULL_DATA) {
            out.clear();
        } else if (indicator == SQL_NO_TOTAL && NoTotalValueFits(c, row + c.Offset, indicator)) {
            if (!c.Convert(row + c.Offset, indicator, out)) NoteRawValue(st, i, out);
        } else if (deferred != nullptr) {
            deferred->push_back(i);
            continue;
        } else if (ReadWholeValue(st, i, rowIndex, row + c.Offset, indicator, out)) {
            indicator = static_cast<std::int64_t>(out.size());
        } else {
            st.TruncatedColumn = static_cast<int>(i);
            return TBoundResult::Truncated;
        }
        target.Done(i, indicator);
    }
    return TBoundResult::Done;
}

// The fingerprint of a row: each value's bytes folded 8 at a time, then its length and
// null flag, mixed into 64 bits in order. Where the processor has CRC32C the bytes go
// through it (one instruction per 8 bytes; this runs for every row of a read that may
// have to be checked); elsewhere through a multiplication per 8 bytes. Either way the
// same function serves the rows delivered and the rows skipped, so they compare.
constexpr std::uint64_t kFingerprintMultiplier = 0x9E3779B97F4A7C15ULL;

// The bytes of a text after its last whole 8, as one word: the last 8 bytes of a longer
// text (overlapping), or two overlapping loads of a short one, without a byte-wise copy.
std::uint64_t TailWord(const char* p, std::size_t n) {
    if (n >= 8) return Load<std::uint64_t>(p + n - 8);
    if (n >= 4) return static_cast<std::uint64_t>(Load<std::uint32_t>(p + n - 4)) << 32 | Load<std::uint32_t>(p);
    if (n >= 2) return static_cast<std::uint64_t>(Load<std::uint16_t>(p + n - 2)) << 16 | Load<std::uint16_t>(p);
    return static_cast<unsigned char>(p[0]);
}

std::uint64_t FoldValue(std::uint64_t h, const TTrValue& value, std::uint64_t bytes) {
    h = (h ^ bytes ^ (value.StrValue.size() << 1 | (value.ValueIsNull ? 1 : 0)) << 32) * kFingerprintMultiplier;
    return h ^ (h >> 32);
}

std::uint64_t FingerprintPortable(std::uint64_t h, const TTrValues& record) {
    for (const TTrValue& value : record) {
        const std::string& text = value.StrValue;
        const char* p = text.data();
        const std::size_t n = text.size();
        std::uint64_t v = 0;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) v = (v ^ Load<std::uint64_t>(p + i)) * kFingerprintMultiplier;
        if (i < n) v = (v ^ TailWord(p, n)) * kFingerprintMultiplier;
        h = FoldValue(h, value, v);
    }
    return h;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("sse4.2"))) std::uint64_t FingerprintCrc(std::uint64_t h, const TTrValues& record) {
    // Two lanes run through the whole row, so that the instruction's latency overlaps;
    // each value's length and null flag close its bytes in the second.
    std::uint64_t a = 0, b = 0;
    for (const TTrValue& value : record) {
        const std::string& text = value.StrValue;
        const char* p = text.data();
        const std::size_t n = text.size();
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            a = __builtin_ia32_crc32di(a, Load<std::uint64_t>(p + i));
            b = __builtin_ia32_crc32di(b, Load<std::uint64_t>(p + i + 8));
        }
        if (i + 8 <= n) {
            a = __builtin_ia32_crc32di(a, Load<std::uint64_t>(p + i));
            i += 8;
        }
        if (i < n) a = __builtin_ia32_crc32di(a, TailWord(p, n));
        b = __builtin_ia32_crc32di(b, n << 1 | (value.ValueIsNull ? 1 : 0));
    }
    h = (h ^ (a | b << 32)) * kFingerprintMultiplier;
    return h ^ (h >> 32);
}

std::uint64_t (*ChooseFingerprint())(std::uint64_t, const TTrValues&) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") ? FingerprintCrc : FingerprintPortable;
}
#else
std::uint64_t (*ChooseFingerprint())(std::uint64_t, const TTrValues&) {
    return FingerprintPortable;
}
#endif

// Folds a row converted into a record into the statement's fingerprint.
void AddToFingerprint(TOdbcStatement& st, const TTrValues& record) {
    static const auto fingerprint = ChooseFingerprint();
    st.Fingerprint = fingerprint(st.Fingerprint, record);
    ++st.FingerprintRows;
}

template <class Target>
TOdbcFetch FetchInto(TOdbcStatement& st, Target target, TOdbcError& message) {
    const TOdbcFetch result = ClassifyFetch(st, Api().SQLFetch(st.Stmt.get()), message);
    if (result == TOdbcFetch::End) return result;
    st.Deferred.clear();
    ConvertBound(st, 0, target, &st.Deferred);
    // Unbound columns and bound values longer than their buffers, in column order
    // (a driver need not accept SQLGetData calls in any other).
    const char* row = st.RowData(0);
    std::size_t next = 0;
    for (std::size_t i = 0; i < st.Columns.size(); ++i) {
        const TOdbcColumnPlan& c = st.Columns[i];
        std::string& out = target.Text(i);
        if (c.Size <= 0) {
            bool isNull = false;
            ReadInPieces(st, i, out, isNull);
            if (isNull) out.clear();
            target.Done(i, isNull ? SQL_NULL_DATA : static_cast<std::int64_t>(out.size()));
        } else if (next < st.Deferred.size() && st.Deferred[next] == i) {
            ++next;
            if (!ReadWholeValue(st, i, 0, row + c.Offset, Load<SQLLEN>(row + c.IndicatorOffset), out)) {
                st.TruncatedColumn = static_cast<int>(i);
                return TOdbcFetch::Truncated;
            }
            target.Done(i, static_cast<std::int64_t>(out.size()));
        }
    }
    return result;
}

}  // namespace

void DescribeOdbcColumn(TOdbcStatement& st, int column, TODBCFieldDesc& desc) {
    const auto& api = Api();
    SQLHANDLE stmt = st.Stmt.get();
    const auto number = static_cast<SQLUSMALLINT>(column);
    SQLCHAR typeName[128] = {};
    SQLSMALLINT typeNameLength = 0;
    Check(api.SQLColAttribute(stmt, number, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &typeNameLength, nullptr),
          TAccept::Success, SQL_HANDLE_STMT, stmt, TOdbcStep::ColAttribute);
    desc.DataType = UpperAscii(reinterpret_cast<const char*>(typeName));

    // Room for any identifier our drivers allow, in UTF-8.
    SQLCHAR name[1024] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLSMALLINT nullable = 0;
    Check(api.SQLDescribeCol(stmt, number, name, sizeof name, &nameLength, &sqlType, &columnSize, &decimalDigits,
                             &nullable),
          TAccept::Success, SQL_HANDLE_STMT, stmt, TOdbcStep::DescribeCol);
    desc.FieldNo = column;
    desc.FieldName = reinterpret_cast<const char*>(name);
    desc.ODBCDataType = sqlType;
    const auto clampedSize =
        static_cast<std::int32_t>(std::min<SQLULEN>(columnSize, std::numeric_limits<std::int32_t>::max()));
    desc.Length = clampedSize;
    desc.Precision = clampedSize;
    desc.Scale = decimalDigits;
    desc.Mandatory = nullable != SQL_NULLABLE;

    TOdbcColumnPlan& plan = st.Columns[static_cast<std::size_t>(column - 1)];
    plan = TOdbcColumnPlan{};
    PlanColumn(sqlType, columnSize, plan, desc);
    SetLongestFit(plan);
    CopyPlanToDesc(plan, desc);
}

namespace {
void ExecuteAndDescribe(TOdbcStatement& st, TOdbcConnection& connection, const std::string& text,
                        TODBCFieldDescs& descs, bool wideCharacters) {
    st.Connection = &connection;
    st.Text = text;
    // One row per fetch reads a long value from the current row; the fingerprint backs
    // the re-execution that follows when a driver cannot.
    st.PositionedReads = true;
    st.Fingerprinting = true;
    ExecuteStatement(st);
    SQLLEN count = 0;
    Check(Api().SQLColAttribute(st.Stmt.get(), 1, SQL_DESC_COUNT, nullptr, 0, nullptr, &count), TAccept::Success,
          SQL_HANDLE_STMT, st.Stmt.get(), TOdbcStep::ColAttribute);
    descs.assign(static_cast<std::size_t>(std::max<SQLLEN>(count, 0)), TODBCFieldDesc{});
    st.Columns.assign(descs.size(), TOdbcColumnPlan{});
    for (std::size_t i = 0; i < descs.size(); ++i) {
        DescribeOdbcColumn(st, static_cast<int>(i + 1), descs[i]);
        TOdbcColumnPlan& plan = st.Columns[i];
        if (wideCharacters && plan.CType == SQL_C_CHAR && plan.Convert == ConvertChar) {
            plan.CType = SQL_C_WCHAR;
            plan.Convert = ConvertWide;
            plan.Pieces = TOdbcPieces::WideText;
            if (plan.Size > 0) plan.Size = 2 * plan.Size + 1;
            SetLongestFit(plan);
            CopyPlanToDesc(plan, descs[i]);
        }
    }
    BindSingleRow(st, descs);
}
}  // namespace

void OpenOdbcStatement(TOdbcStatement& st, const std::string& dataSource, const std::string& database,
                       const std::string& userName, const std::string& password, const std::string& text,
                       TODBCFieldDescs& descs, bool wideCharacters) {
    CloseOdbcStatement(st);
    if (database.empty())
        st.OwnConnection.Open(dataSource, userName, password);
    else
        st.OwnConnection.OpenSqlServer(dataSource, database, userName, password);
    ExecuteAndDescribe(st, st.OwnConnection, text, descs, wideCharacters);
}

void OpenOdbcStatement(TOdbcStatement& st, TOdbcConnection& connection, const std::string& text, TODBCFieldDescs& descs,
                       bool wideCharacters) {
    CloseOdbcStatement(st);
    ExecuteAndDescribe(st, connection, text, descs, wideCharacters);
}

void ExecuteOdbcCommand(TOdbcConnection& connection, const std::string& text) {
    TOdbcStatement st;
    st.Connection = &connection;
    st.Text = text;
    ExecuteStatement(st);
    CloseOdbcStatement(st);
}

void OpenOdbcStatement(TOdbcStatement& st, const TOdbcTarget& target, const std::string& text, TODBCFieldDescs& descs) {
    OpenOdbcStatement(st, target.DataSource, "", target.UserName, target.Password, text, descs, target.WideCharacters);
}

bool HasUnboundColumn(const TODBCFieldDescs& descs) {
    return std::any_of(descs.begin(), descs.end(), [](const TODBCFieldDesc& d) { return d.Size == 0; });
}

TOdbcFetch FetchNextRow(TOdbcStatement& st, TODBCFieldDescs& descs, TTrValues* record, TOdbcError& warning) {
    st.TruncatedColumn = -1;
    if (record == nullptr) return FetchInto(st, TDescTarget{descs}, warning);
    const TOdbcFetch result = FetchInto(st, TRecordTarget{*record}, warning);
    if (st.Fingerprinting && (result == TOdbcFetch::Row || result == TOdbcFetch::Warning))
        AddToFingerprint(st, *record);
    return result;
}

bool FetchOdbcRow(TOdbcStatement& st, TODBCFieldDescs& descs) {
    TOdbcError warning;
    const TOdbcFetch result = FetchNextRow(st, descs, nullptr, warning);
    if (result == TOdbcFetch::Truncated)
        throw TOdbcFailure(TOdbcError::Of("The value of column " +
                                          descs[static_cast<std::size_t>(st.TruncatedColumn)].FieldName +
                                          " is longer than its buffer"));
    return result != TOdbcFetch::End;
}

bool SetupBulkFetch(TOdbcStatement& st, TODBCFieldDescs& descs, TOdbcError& reason) {
    const auto& api = Api();
    SQLHANDLE stmt = st.Stmt.get();
    st.RowBuffer.assign(st.RowSize / 8 * kOdbcRowsetRows, 0);
    st.RowStatus.assign(kOdbcRowsetRows, 0);
    st.RowsFetched = 0;
    static_assert(sizeof(SQLULEN) == sizeof st.RowsFetched && sizeof(SQLUSMALLINT) == sizeof(std::uint16_t));
    try {
        Check(api.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(st.RowSize), 0),
              TAccept::Success, SQL_HANDLE_STMT, stmt, TOdbcStep::SetStmtAttr);
        Check(api.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kOdbcRowsetRows), 0),
              TAccept::Success, SQL_HANDLE_STMT, stmt, TOdbcStep::SetStmtAttr);
        Check(api.SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &st.RowsFetched, 0), TAccept::Success,
              SQL_HANDLE_STMT, stmt, TOdbcStep::SetStmtAttr);
        Check(api.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, st.RowStatus.data(), 0), TAccept::Success,
              SQL_HANDLE_STMT, stmt, TOdbcStep::SetStmtAttr);
        BindColumns(st, descs);
        st.Bulk = true;
        st.PositionedReads = DriverPositionsBlockCursors(st.Connection->DriverName());
        // Without positioned reads a value longer than its buffer is read by running
        // the statement again, and the rows skipped then are checked by fingerprint.
        st.Fingerprinting = !st.PositionedReads;
        return true;
    } catch (const TOdbcFailure& failure) {
        reason = failure.Error();
    }
    // Back to one row per fetch on fresh single-row bindings, so nothing is ever read
    // from a rowset that was not bound.
    api.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    api.SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    api.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    api.SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    api.SQLFreeStmt(stmt, SQL_UNBIND);
    try {
        BindSingleRow(st, descs);
    } catch (const TOdbcFailure&) {
        // The columns were bound so once already; the read goes on as before.
    }
    return false;
}

TOdbcFetch FetchRowset(TOdbcStatement& st, TOdbcError& warning) {
    st.TruncatedColumn = -1;
    st.RowsFetched = 0;
    const TOdbcFetch result = ClassifyFetch(st, Api().SQLFetch(st.Stmt.get()), warning);
    if (result == TOdbcFetch::End) return result;
    // A row the driver could not fetch ends the rowset before it; the caller delivers
    // the rows before it and then reports the error.
    for (std::size_t r = 0; r < st.RowsFetched; ++r) {
        if (st.RowStatus[r] == SQL_ROW_ERROR) {
            if (r == 0) {
                if (warning.Empty()) OdbcDiagnostics(st.Stmt.get(), SQL_HANDLE_STMT, warning);
                throw TOdbcFailure(std::move(warning));
            }
            st.RowsFetched = r;
            break;
        }
    }
    return result;
}

bool ConvertRowsetRow(TOdbcStatement& st, TODBCFieldDescs& descs, std::size_t row, TTrValues* record) {
    st.TruncatedColumn = -1;
    if (record == nullptr) return ConvertBound(st, row, TDescTarget{descs}, nullptr) == TBoundResult::Done;
    if (ConvertBound(st, row, TRecordTarget{*record}, nullptr) != TBoundResult::Done) return false;
    if (st.Fingerprinting) AddToFingerprint(st, *record);
    return true;
}

void ReexecuteWithColumnInPieces(TOdbcStatement& st, TODBCFieldDescs& descs, int column, std::int64_t rowsToSkip) {
    TOdbcColumnPlan& plan = st.Columns[static_cast<std::size_t>(column)];
    plan.Size = 0;
    if (plan.CType == SQL_C_WCHAR)
        plan.Pieces = TOdbcPieces::WideText;
    else if (plan.Convert == ConvertChar)
        plan.Pieces = TOdbcPieces::Text;
    else
        plan.Pieces = TOdbcPieces::Converted;
    CopyPlanToDesc(plan, descs[static_cast<std::size_t>(column)]);
    // A second run may return the rows in another order: the rows skipped must be the
    // rows delivered, which only their fingerprint can tell.
    if (!st.Fingerprinting || st.FingerprintRows != rowsToSkip)
        throw TOdbcFailure(
            TOdbcError::Of(" the rows already delivered cannot be checked against a second run of the statement"));
    const std::uint64_t delivered = st.Fingerprint;
    st.Fingerprint = 0;
    st.FingerprintRows = 0;
    if (st.CancelWatch != nullptr) st.CancelWatch->setStatement(nullptr);
    st.Stmt.Free();
    st.PositionedReads = true;
    ExecuteStatement(st);
    BindSingleRow(st, descs);
    TTrValues skipped(st.Columns.size());
    TOdbcError warning;
    for (std::int64_t n = 0; n < rowsToSkip; ++n) {
        st.TruncatedColumn = -1;
        const TOdbcFetch result = FetchInto(st, TRecordTarget{skipped}, warning);
        if (result == TOdbcFetch::End)
            throw TOdbcFailure(TOdbcError::Of(" the statement returned fewer rows when it was run again"));
        if (result == TOdbcFetch::Truncated)
            throw TOdbcFailure(TOdbcError::Of(" a value of the rows already delivered cannot be read again"));
        AddToFingerprint(st, skipped);
    }
    if (st.Fingerprint != delivered)
        throw TOdbcFailure(TOdbcError::Of(" the statement returned other rows when it was run again"));
}

void CloseOdbcStatement(TOdbcStatement& st) {
    if (st.CancelWatch != nullptr) st.CancelWatch->setStatement(nullptr);
    st.Stmt.Free();
    st.OwnConnection.Close();
    st.Connection = &st.OwnConnection;
    st.RowBuffer.clear();
    st.RowBuffer.shrink_to_fit();
    st.RowStatus.clear();
    st.RowsFetched = 0;
    st.Bulk = false;
    st.RawValues.clear();
    st.Fingerprint = 0;
    st.FingerprintRows = 0;
}

}  // namespace quillon

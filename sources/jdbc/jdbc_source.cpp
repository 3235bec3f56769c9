// The JDBC source: counts, prepares "select * from" the table (or the statement), names
// the fields from the bridge's column descriptions and delivers every row. Each table
// gets its own TJDBCApi; the Java VM stays for the process.
#include "sources/jdbc/jdbc_source.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "reader/source.h"
#include "reader/source_context.h"
#include "reader/table_client.h"
#include "sources/jdbc/jdbc_api.h"
#include "sources/jdbc/jdbc_row_block.h"
#include "sources/jdbc/jdbc_settings.h"
#include "sources/jdbc/jdbc_value_text.h"
#include "util/name_tools.h"
#include "util/value_text.h"

namespace quillon {

namespace {

constexpr std::size_t kMetaDataWidth = 8;
constexpr int kBlockRows = 1000;

std::int32_t NumberOr0(const std::string& text) {
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

void FillApi(TJDBCApi& api, const TReaderConnection& connection) {
    const TJdbcSettings s = JdbcSettingsOf(connection);
    api.Url = s.Url;
    api.TimeOut = s.TimeOut;
    api.userName = s.UserName;
    api.Password = s.Password;
}

// The per-column plan: how a value becomes its text.
struct TJdbcColumns {
    std::vector<TJdbcTextFormat> Formats;
    std::vector<bool> Binary;
};

// The columns from the bridge's metadata: eight texts per column (name, type, length,
// precision, scale, JDBC type, nullable, unused).
void DescribeJdbcColumns(const StringArray& meta, std::size_t count, std::vector<TTableColumn>& out,
                         TJdbcColumns& columns) {
    out.assign(count, TTableColumn{});
    columns.Formats.assign(count, nullptr);
    columns.Binary.assign(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kMetaDataWidth * i;
        auto slot = [&](std::size_t k) -> const std::string& {
            static const std::string none;
            return at + k < meta.size() ? meta[at + k] : none;
        };
        TTableColumn& column = out[i];
        column.Name = slot(0);
        column.DataType = slot(1);
        column.Length = NumberOr0(slot(2));
        column.Precision = NumberOr0(slot(3));
        column.Scale = NumberOr0(slot(4));
        column.Mandatory = slot(6) == "0";
        bool binary = false;
        columns.Formats[i] = JdbcTextFormat(NumberOr0(slot(5)), slot(1), binary);
        columns.Binary[i] = binary;
    }
}

// One table read through the bridge: its own TJDBCApi (the Java VM stays for the
// process), the count before the select, rows in blocks.
class TJdbcTableClient final : public TTableClient {
public:
    TJdbcTableClient(std::vector<TJdbcValue>& values, TJdbcColumns& columns) : FValues(values), FColumns(columns) {}

    std::int32_t FirstFieldId() const override { return 1; }
    void Connect(TTableRead& read) override {
        try {
            FApi.Create();
        } catch (const EJdbcError& e) {
            throw TTableLineError("Reading " + read.Source() + " failed after 0 record(s): " + e.what());
        }
        FillApi(FApi, read.Context().Connection());
    }
    void StartCount(const std::string& statement, TTableRead&) override;
    std::optional<std::int64_t> TakeCount(TTableRead& read) override {
        if (!FCountFailure.empty()) read.Log(TLogLevel::Warning, FCountFailure);
        return FCount;
    }
    void Open(const std::string& statement, std::vector<TTableColumn>& columns, TTableRead& read) override;
    bool Next(TTrValues& record, TTableRead& read) override;
    void Close(TTableRead& read) override;

private:
    TJDBCApi FApi;
    std::vector<TJdbcValue>& FValues;
    TJdbcColumns& FColumns;
    std::optional<std::int64_t> FCount;
    std::string FCountFailure;
    bool FPrepared = false;
    // Rows come in blocks of up to kBlockRows (the fetch size): a few JNI calls per
    // block instead of several per value.
    int FRowsLeft = 0;
    std::size_t FPos = 0;
};

void TJdbcTableClient::StartCount(const std::string& statement, TTableRead&) {
    const std::string unable = "Unable to determine number of records in the Data Source: " + statement;
    try {
        if (!FApi.prepareSql(statement)) {
            FCountFailure = unable + ": " + FApi.LastError();
            return;
        }
        std::int64_t count = 0;
        bool counted = false;
        if (FApi.fetchData() == 1) {
            FApi.getData(FValues, {});
            const std::string& text = FValues.empty() ? std::string() : FValues[0].Text;
            counted = std::from_chars(text.data(), text.data() + text.size(), count).ec == std::errc();
        }
        FApi.finishFetch();
        if (counted)
            FCount = count;
        else
            FCountFailure = unable;
    } catch (const EJdbcError& e) {
        FCountFailure = unable + ": " + e.what();
    }
}

void TJdbcTableClient::Open(const std::string& statement, std::vector<TTableColumn>& columns, TTableRead& read) {
    if (!FApi.prepareSql(statement))
        throw TTableLineError("Cannot read " + read.Source() + ": " + FApi.LastError(), FApi.LastSqlState(),
                              FApi.LastErrorCode());
    FPrepared = true;
    try {
        const StringArray meta = FApi.getFieldMetaData();
        const int count = FApi.getFieldCount();
        DescribeJdbcColumns(meta, count > 0 ? static_cast<std::size_t>(count) : 0, columns, FColumns);
    } catch (const EJdbcError& e) {
        throw TTableLineError("Reading " + read.Source() + " failed after 0 record(s): " + e.what());
    }
    FValues.resize(columns.size());
}

bool TJdbcTableClient::Next(TTrValues& record, TTableRead&) {
    if (FRowsLeft == 0) {
        FRowsLeft = FApi.fetchBlock(kBlockRows);
        if (FRowsLeft == 0) return false;
        if (FRowsLeft < 0) {
            FRowsLeft = 0;
            throw TTableError(FApi.LastError(), FApi.LastSqlState(), FApi.LastErrorCode());
        }
        FPos = 0;
    }
    if (!UnpackJdbcRow(FApi.Block(), FPos, FValues, FColumns.Binary))
        throw EJdbcError("the bridge's block of rows is malformed");
    --FRowsLeft;
    for (std::size_t i = 0; i < record.size(); ++i) {
        TTrValue& field = record[i];
        TJdbcValue& value = FValues[i];
        // An empty value is null, as in the ODBC source.
        field.ValueIsNull = value.Null || value.Text.empty();
        if (field.ValueIsNull) {
            field.StrValue.clear();
            continue;
        }
        FColumns.Formats[i](value.Text, field.StrValue);
    }
    return true;
}

void TJdbcTableClient::Close(TTableRead& read) {
    if (!FPrepared) return;
    FPrepared = false;
    try {
        FApi.finishFetch();
    } catch (const EJdbcError& e) {
        read.Log(TLogLevel::Warning, "Closing the result of " + read.Source() + ": " + e.what());
    }
}

class TJdbcSource final : public TSource {
public:
    // Starts the Java VM and binds the bridge: without them, the read ends with one
    // message naming what is missing and where it was looked for.
    void Connect(TSourceContext&) override { TJDBCApi().Create(); }
    void ListTables(TSourceContext& context, StringArray& tables) override;
    void TestConnection(TSourceContext& context) override;
    void Read(TSourceContext& context) override {
        TJdbcTableClient client(FValues, FColumns);
        ReadTable(context, client, context.Connection().Part.Predicate);
    }

private:
    // Reused from row to row and table to table.
    std::vector<TJdbcValue> FValues;
    TJdbcColumns FColumns;
};

void TJdbcSource::ListTables(TSourceContext& context, StringArray& tables) {
    TJDBCApi api;
    api.Create();
    FillApi(api, context.Connection());
    const std::string list = api.GetListOfTables();
    tables.clear();
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        // Quoted as an ODBC list quotes, so a mask read of the entry names the table.
        if (end > start) tables.push_back(ListedName(list.substr(start, end - start)));
        start = end + 1;
    }
}

// The bridge opens and closes one connection; a driver's own exception arrives with its
// message, a plain refusal as "Failed to connect".
void TJdbcSource::TestConnection(TSourceContext& context) {
    TJDBCApi api;
    api.Create();
    FillApi(api, context.Connection());
    if (!api.checkConnection()) throw std::runtime_error("Failed to connect");
}

}  // namespace

std::unique_ptr<TSource> MakeJdbcSource() {
    return std::make_unique<TJdbcSource>();
}

}  // namespace quillon

// The JDBC source: counts, prepares "select * from" the table (or the statement), names
// the fields from the bridge's column descriptions and delivers every row. Each table
// gets its own TJDBCApi; the Java VM stays for the process.
#include "sources/jdbc/jdbc_source.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "odbc/odbc_value_text.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/jdbc/jdbc_api.h"
#include "sources/jdbc/jdbc_row_block.h"
#include "sources/jdbc/jdbc_value_text.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"

namespace quillon {

namespace {

constexpr std::size_t kMetaDataWidth = 8;
constexpr int kBlockRows = 1000;

std::int32_t NumberOr0(const std::string& text) {
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

void FillApi(TJDBCApi& api, const TReaderConnection& c) {
    api.Url = c.Server;
    api.userName = c.UserName;
    api.Password = c.Password;
    // A blank user name passes neither user nor password: the URL alone decides.
    if (TrimBlanks(api.userName).empty()) {
        api.userName.clear();
        api.Password.clear();
    }
}

// The per-column plan: how a value becomes its text.
struct TJdbcColumns {
    std::vector<TJdbcTextFormat> Formats;
    std::vector<bool> Binary;
};

void DefineJdbcFields(TSourceContext& context, const StringArray& meta, std::size_t count, TJdbcColumns& columns) {
    TODBCFieldDescs& descs = context.FieldDescs();
    TFieldMaps& sourceFields = context.SourceFields();
    TTrValues& record = context.Record();
    descs.assign(count, TODBCFieldDesc{});
    record.assign(count, TTrValue{});
    sourceFields.assign(count, TFieldMap{});
    columns.Formats.assign(count, nullptr);
    columns.Binary.assign(count, false);
    TUniqueFieldNames names;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kMetaDataWidth * i;
        auto slot = [&](std::size_t k) -> const std::string& {
            static const std::string none;
            return at + k < meta.size() ? meta[at + k] : none;
        };
        TODBCFieldDesc& desc = descs[i];
        desc.FieldNo = static_cast<std::int32_t>(i + 1);
        desc.FieldName = slot(0);
        desc.DataType = slot(1);
        desc.Length = NumberOr0(slot(2));
        desc.Precision = NumberOr0(slot(3));
        desc.Scale = NumberOr0(slot(4));
        desc.Mandatory = slot(6) == "0";
        bool binary = false;
        columns.Formats[i] = JdbcTextFormat(NumberOr0(slot(5)), slot(1), binary);
        columns.Binary[i] = binary;

        TTrValue& field = record[i];
        field.FieldID = static_cast<std::int32_t>(i + 1);
        field.FieldName =
            context.KeepFieldNames() ? desc.FieldName : names.Next(BracketName(UpperAscii(desc.FieldName)));
        sourceFields[i].FieldName = field.FieldName;
    }
}

void CountJdbcRecords(TSourceContext& context, TJDBCApi& api, std::vector<TJdbcValue>& values) {
    const std::string statement = context.CountStatement();
    const std::string unable = "Unable to determine number of records in the Data Source: " + statement;
    if (!api.prepareSql(statement)) {
        context.Log(TLogLevel::Warning, unable + ": " + api.LastError());
        context.SetTotal(0, true);
        return;
    }
    std::int64_t count = 0;
    bool counted = false;
    if (api.fetchData() == 1) {
        api.getData(values, {});
        const std::string& text = values.empty() ? std::string() : values[0].Text;
        counted = std::from_chars(text.data(), text.data() + text.size(), count).ec == std::errc();
    }
    api.finishFetch();
    if (!counted) {
        context.Log(TLogLevel::Warning, unable);
        context.SetTotal(0, true);
        return;
    }
    context.SetTotal(count, true);
    context.LogRecordCount(count);
}

class TJdbcSource final : public TSource {
public:
    // Starts the Java VM and binds the bridge: without them, the read ends with one
    // message naming what is missing and where it was looked for.
    void Connect(TSourceContext&) override { TJDBCApi().Create(); }
    void ListTables(TSourceContext& context, StringArray& tables) override;
    void TestConnection(TSourceContext& context) override;
    void Read(TSourceContext& context) override { ReadJdbc(context); }

private:
    void ReadJdbc(TSourceContext& context);
    // Reused from row to row and table to table.
    std::vector<TJdbcValue> FValues;
    TJdbcColumns FColumns;
};

void TJdbcSource::ReadJdbc(TSourceContext& context) {
    const TReaderConnection& c = context.Connection();
    const std::string source = c.IsTable ? c.Table : c.SelectStatement;
    context.SetTotal(0, true);
    TJDBCApi api;
    bool prepared = false;
    try {
        api.Create();
        FillApi(api, c);
        if (context.CountRecords()) CountJdbcRecords(context, api, FValues);

        const std::string statement = context.SelectStatement();
        if (!api.prepareSql(statement)) {
            context.Log(TLogLevel::Error, "Cannot read " + source + ": " + api.LastError());
            context.ResetFields();
            return;
        }
        prepared = true;
        const StringArray meta = api.getFieldMetaData();
        const int count = api.getFieldCount();
        DefineJdbcFields(context, meta, count > 0 ? static_cast<std::size_t>(count) : 0, FColumns);
        context.SetFirstRecordInFile();

        TTrValues& record = context.Record();
        const std::size_t fields = record.size();
        FValues.resize(fields);
        // Rows come in blocks of up to kBlockRows (the fetch size): a few JNI calls per
        // block instead of several per value.
        int rowsLeft = 0;
        std::size_t pos = 0;
        while (!context.Cancelled()) {
            if (rowsLeft == 0) {
                rowsLeft = api.fetchBlock(kBlockRows);
                if (rowsLeft == 0) break;
                if (rowsLeft < 0) {
                    context.Log(TLogLevel::Error, "Reading " + source + " failed after " +
                                                      std::to_string(context.RecordNo()) +
                                                      " record(s): " + api.LastError());
                    break;
                }
                pos = 0;
            }
            if (!UnpackJdbcRow(api.Block(), pos, FValues, FColumns.Binary))
                throw EJdbcError("the bridge's block of rows is malformed");
            --rowsLeft;
            for (std::size_t i = 0; i < fields; ++i) {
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
            context.SetPosition(context.RecordNo());
            if (!context.Deliver()) break;
        }
    } catch (const EJdbcError& e) {
        context.Log(TLogLevel::Error, "Reading " + source + " failed after " + std::to_string(context.RecordNo()) +
                                          " record(s): " + e.what());
    }
    if (prepared) {
        try {
            api.finishFetch();
        } catch (const EJdbcError& e) {
            context.Log(TLogLevel::Warning, std::string("Closing the result of ") + source + ": " + e.what());
        }
    }
    context.ReportProgress();
}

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

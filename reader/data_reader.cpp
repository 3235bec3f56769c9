// The reader object: construction, the connection it reads, and the small routines
// every source routine shares (statements, field definitions, counts).
#include "reader/data_reader.h"

#include "model/source_kind_ids.h"
#include "reader/delimited_writer.h"
#include "reader/find_file.h"
#include "reader/source.h"
#include "reader/source_kinds.h"
#include "reader/table_name_parts.h"
#include "util/ascii_text.h"
#include "util/name_tools.h"
#include "util/path_tools.h"
#include "util/setting_words.h"

namespace quillon {

namespace {
// The constructor makes this many empty parameter slots. SetParameter ignores any index outside 0
// to 10.
constexpr int kParameterCount = 11;
}

TDataReader::TDataReader() {
    FParameters.assign(kParameterCount, std::string());
}

TDataReader::~TDataReader() {
    // The connection is closed while FSource still exists. Resetting FSource first would turn
    // CloseConnections into a no-op.
    CloseConnections();
    FSource.reset();
    FReadData.clear();
    FOwnSourceFields.clear();
    FParameters.clear();
    // The rejected-records file is closed whatever WriteRejected says now, so nothing
    // buffered is lost.
    FTextRejectedFile.reset();
    FRejectedCreated = false;
}

void TDataReader::setConnection(const TReaderConnection& value) {
    FConnection = value;
    // A file list fixed for the previous connection must not be reused, so the fixed flag and the
    // skipped files are forgotten here.
    FFilesFixed = false;
    FSkippedFiles.clear();
    FConnection.SourceFile = ExpandCommonDocumentsDir(FConnection.SourceFile);
    FConnection.Directory = ExpandCommonDocumentsDir(FConnection.Directory);
    FConnection.Server = ExpandCommonDocumentsDir(FConnection.Server);
    FConnection.DataBase = ExpandCommonDocumentsDir(FConnection.DataBase);
    FConnection.RDelimiter = DecodeDelimiterName(FConnection.RDelimiter);
    FConnection.Delimiter = DecodeDelimiterName(FConnection.Delimiter);
}

void TDataReader::ResetArrays() {
    FReadData.clear();
    // FSourceFields may point at the host's list given to setSourceFields, so this empties the
    // host's fields too.
    FSourceFields->clear();
    FieldDescs.clear();
}

void TDataReader::StartTimer() {
    FTimeStart = FClock.Seconds();
}

void TDataReader::SetParameter(int index, const std::string& text) {
    if (index >= 0 && static_cast<std::size_t>(index) < FParameters.size()) FParameters[index] = text;
}

void TDataReader::ReportNoData() {
    // The callback fires only when no record was delivered and one is set. It receives the record
    // with its fields defined but no values.
    if (FCurRecNo <= 0 && FNoData) FNoData(FReadData);
}

void TDataReader::LogSourceStatement() {
    if (FConnection.IsTable)
        Log(TLogLevel::Information, "Source Table: " + FConnection.Table);
    else
        Log(TLogLevel::Information, "Source Select Statement: " + FConnection.SelectStatement);
}

std::string EstimateStatement(TDataSourceType kind, const std::string& table) {
    switch (kind) {
        case dsPostgreSQL:
            // to_regclass follows the database's own rules for schema and quoting.
            return "select reltuples::bigint as rec_count from pg_class where oid = to_regclass(" + SqlLiteral(table) +
                   ")";
        // The name is split at the first dot outside quotes, so "shop.items" asks for schema shop
        // and table items. Without a dot, FindOutsideQuotes returns the size, and the schema falls
        // back to database().
        case dsMySql: {
            const std::size_t dot = FindOutsideQuotes(table, '.');
            const std::string schema = dot == table.size() ? std::string() : Unquoted(table.substr(0, dot));
            const std::string name = Unquoted(dot == table.size() ? table : table.substr(dot + 1));
            return "select TABLE_ROWS as rec_count from information_schema.TABLES where TABLE_SCHEMA = " +
                   (schema.empty() ? std::string("database()") : SqlLiteral(schema)) +
                   " and TABLE_NAME = " + SqlLiteral(name);
        }
        case dsSqLite:
            // The first number of a table's statistics is its number of rows.
            return "select cast(stat as integer) as rec_count from sqlite_stat1 where tbl = " +
                   SqlLiteral(Unquoted(table)) + " order by idx is not null limit 1";
        default:
            return {};
    }
}

bool CanEstimateRecordCount(TDataSourceType kind) {
    // Through ODBC the database is known only once connected: the client asks the driver.
    return kind == dsODBC || !EstimateStatement(kind, "t").empty();
}

void TDataReader::BuildCountStatement(std::string& statement) {
    // The assignment sits inside the condition. If the estimate statement comes back empty, the
    // code falls through and the statement is overwritten with an exact count(*).
    if (FConnection.IsTable && EstimateRecordCount &&
        !(statement = EstimateStatement(FConnection.ConnectionType, FConnection.Table)).empty()) {
        LogSourceStatement();
        return;
    }
    if (FConnection.IsTable)
        statement = "select count(*) as rec_count from " + FConnection.Table;
    else
        statement = "select count(*) as rec_count from  (" + FConnection.SelectStatement + ") a";
    LogSourceStatement();
}

void TDataReader::BuildSelectStatement(std::string& statement) {
    const TReaderConnection& c = FConnection;
    statement = c.IsTable ? "select * from " + c.Table : c.SelectStatement;

    const TSourceSetting shownAs = SourceKind(c.ConnectionType).ShownAs;
    // The kind's ShownAs picks which setting names the source. For example, a server kind with
    // Server "db1" and table "orders" gives the Source "db1:orders".
    const std::string* sourceName = shownAs == TSourceSetting::Server      ? &c.Server
                                    : shownAs == TSourceSetting::Directory ? &c.Directory
                                    : shownAs == TSourceSetting::DataBase  ? &c.DataBase
                                                                           : &c.SourceFile;
    FStatusInfo.Source = *sourceName + ":" + (c.IsTable ? c.Table : c.SelectStatement);
    // When counting, BuildCountStatement has already logged the statement, so it is logged only
    // once.
    if (!CountNumberOfRecords) LogSourceStatement();
}

void TDataReader::DefineFields(std::span<const TFieldDeclaration> declarations, const TFieldNaming& naming) {
    const std::size_t count = declarations.size();
    // The record's strings keep their room: values are assigned in place again.
    FReadData.resize(count);
    FSourceFields->resize(count);
    FieldDescs.assign(count, TODBCFieldDesc{});
    TUniqueFieldNames names;
    std::string given;
    for (std::size_t i = 0; i < count; ++i) {
        const TFieldDeclaration& declared = declarations[i];
        // Upper-casing comes before the unique naming. "id" and "ID" therefore both become "ID",
        // and the second one is renamed by TUniqueFieldNames.
        given = naming.UpperCase ? UpperAscii(declared.Name) : declared.Name;
        TTrValue& field = FReadData[i];
        switch (naming.Names) {
            case TFieldNames::Kept:
                field.FieldName = given;
                break;
            case TFieldNames::Unique:
                field.FieldName = names.Next(given);
                break;
            case TFieldNames::Bracketed:
                field.FieldName = names.Next(BracketName(given));
                break;
        }
        // Ids run from FirstId, while FieldNo is 1-based. With FirstId 1, the third field gets
        // FieldID 3 and FieldNo 3.
        field.FieldID = naming.FirstId + static_cast<std::int32_t>(i);
        field.ValueIsNull = false;
        field.StrValue.clear();
        (*FSourceFields)[i].FieldName = field.FieldName;
        TODBCFieldDesc& desc = FieldDescs[i];
        desc.FieldNo = static_cast<std::int32_t>(i + 1);
        // DescribeGivenNames keeps the declared name in the description, neither upper-cased nor
        // made unique.
        desc.FieldName = naming.DescribeGivenNames ? declared.Name : field.FieldName;
        desc.DataType = declared.DataType;
        desc.Length = declared.Length;
        desc.Precision = declared.Precision;
        desc.Scale = declared.Scale;
        desc.Mandatory = declared.Mandatory;
        desc.ODBCDataType = declared.ODBCDataType;
    }
}

void TDataReader::LogRecordCount(std::int64_t count) {
    Log(TLogLevel::Information, "Data Source has: " + std::to_string(count) + " Record(s)");
}

void TDataReader::CloseConnections() {
    // The source object is kept after a read, so with KeepConnectionOpen this is where its
    // connection ends.
    if (FSource) FSource->Close();
}

}  // namespace quillon

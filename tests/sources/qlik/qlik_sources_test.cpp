// The QVX and QVD sources of the data reader.
#include "sources/qlik/qlik_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "qlik/qvd_file.h"
#include "qlik/qvx_file.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "tests/qlik/qlik_test_files.h"
#include "tests/reader/reader_test_access.h"

namespace quillon {
namespace {

using testing::TTempDir;
using testing::WriteAll;
using TRows = std::vector<std::vector<std::string>>;

struct TCapture {
    TDataReader reader;
    TRows rows;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> log;
    bool anyNull = false;
    std::vector<bool> firstNulls;  // the null flag of each record's first field
    int abortAfter = -1;

    TCapture() {
        RegisterSource(dsQVX, MakeQvxSource);
        RegisterSource(dsQVD, MakeQvdSource);
        reader.setOnSetData([this](const TTrValues& values) {
            std::vector<std::string> row;
            names.clear();
            for (const TTrValue& v : values) {
                row.push_back(v.StrValue);
                names.push_back(v.FieldName);
                anyNull = anyNull || v.ValueIsNull;
            }
            if (!values.empty()) firstNulls.push_back(values[0].ValueIsNull);
            rows.push_back(row);
            if (abortAfter >= 0 && static_cast<int>(rows.size()) >= abortAfter) reader.AbortExecution = true;
        });
        reader.setOnWriteToLog([this](const std::string& s, const std::string& m) { log.emplace_back(s, m); });
    }

    void Read(TDataSourceType kind, const std::string& file, std::uint32_t limit = 0) {
        TReaderConnection c;
        c.ConnectionType = kind;
        c.SourceFile = file;
        c.ReadAllData = limit == 0;
        c.NoOfRecordsToRead = limit;
        reader.setConnection(c);
        rows.clear();
        log.clear();
        // The source itself, for one file, as the reader's file loop calls it.
        const auto source = kind == dsQVX ? MakeQvxSource() : MakeQvdSource();
        TSourceContext context(reader);
        context.ResetRecordNo();
        source->Read(context);
    }

    bool Logged(const std::string& status, const std::string& part) const {
        for (const auto& [s, m] : log)
            if (s == status && m.find(part) != std::string::npos) return true;
        return false;
    }
};

void WriteQvx(const std::string& path, const std::vector<std::string>& names, const TRows& rows,
              bool separators = true) {
    TQVXFile out;
    out.FileName = path;
    out.UsesSeparatorByte = separators;
    out.setNumberOfFields(static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        out.Fields[i].FieldName = names[i];
        out.Fields[i].ValFieldType = dftString;
    }
    out.setDualType(true);
    out.WriteHeader();
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) out.AssignFieldValue(static_cast<int>(i), row[i]);
        out.WriteRecord();
    }
    out.FinishWriting();
}

void WriteQvd(const std::string& path, const std::vector<std::string>& names, const TRows& rows) {
    TQvdFile out;
    out.setFileName(path);
    out.setNumberOfFields(static_cast<int>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) out.Fields[i].FieldName = names[i];
    out.StartWriting();
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            out.AssignFieldValue(static_cast<int>(i), std::string_view(row[i]));
    out.NoOfRecords = static_cast<std::int64_t>(rows.size());
    out.FinishWriting();
}

const TRows kRows = {{"1", "Ærø"}, {"", "two"}, {"3", ""}};

TEST(QlikSources, FieldNamesAreBracketedAndMadeUnique) {
    TTempDir dir;
    WriteQvx(dir.File("a.qvx"), {"A", "A"}, kRows);
    WriteQvd(dir.File("a.qvd"), {"A", "A"}, kRows);
    for (TDataSourceType kind : {dsQVX, dsQVD}) {
        SCOPED_TRACE(kind);
        TCapture c;
        c.Read(kind, dir.File(kind == dsQVX ? "a.qvx" : "a.qvd"));
        EXPECT_EQ(c.rows, kRows);
        EXPECT_FALSE(c.anyNull);
        EXPECT_EQ(c.names, (std::vector<std::string>{"[A]", "[A_2]"}));
        ASSERT_EQ(c.reader.FieldDescs.size(), 2u);
        EXPECT_EQ(c.reader.FieldDescs[1].FieldNo, 2);
        EXPECT_EQ(c.reader.FieldDescs[1].FieldName, "[A_2]");
        EXPECT_EQ(c.reader.FieldDescs[1].DataType, kind == dsQVX ? "QVX_QV_DUAL" : "UNKNOWN");
        EXPECT_EQ(c.reader.FieldDescs[1].Length, 20);
        EXPECT_EQ((*c.reader.SourceFields())[1].FieldName, "[A_2]");

        c.reader.setKeepFieldNames(true);
        c.Read(kind, dir.File(kind == dsQVX ? "a.qvx" : "a.qvd"));
        EXPECT_EQ(c.names, (std::vector<std::string>{"A", "A"}));
    }
}

TEST(QlikSources, RecordLimitAndProgress) {
    TTempDir dir;
    WriteQvx(dir.File("a.qvx"), {"N", "T"}, kRows);
    WriteQvd(dir.File("a.qvd"), {"N", "T"}, kRows);
    for (TDataSourceType kind : {dsQVX, dsQVD}) {
        SCOPED_TRACE(kind);
        const std::string file = dir.File(kind == dsQVX ? "a.qvx" : "a.qvd");
        TCapture c;
        c.Read(kind, file);
        EXPECT_EQ(c.rows.size(), 3u);
        EXPECT_EQ(c.reader.StatusInfo().Max, kind == dsQVX ? 10000 : 3);
        // QVX: the position after the last record, short of the final end byte.
        EXPECT_GE(TReaderTestAccess::ImportFilePos(c.reader), kind == dsQVX ? 9900 : 3);
        EXPECT_EQ(c.reader.StatusInfo().Source, file);
        c.Read(kind, file, 2);
        EXPECT_EQ(c.rows.size(), 2u);
        EXPECT_TRUE(c.Logged("Information", "Read first 2 records"));
        c.abortAfter = 1;
        c.Read(kind, file);
        EXPECT_EQ(c.rows.size(), 1u);
    }
}

TEST(QlikSources, EmptyFilesGiveNoRecordsAndNoError) {
    TTempDir dir;
    WriteQvx(dir.File("sep.qvx"), {"A"}, {});
    WriteQvx(dir.File("nosep.qvx"), {"A"}, {}, false);
    WriteQvd(dir.File("none.qvd"), {"A"}, {});
    const std::pair<TDataSourceType, std::string> cases[] = {
        {dsQVX, "sep.qvx"}, {dsQVX, "nosep.qvx"}, {dsQVD, "none.qvd"}};
    for (const auto& [kind, name] : cases) {
        SCOPED_TRACE(name);
        TCapture c;
        c.Read(kind, dir.File(name));
        EXPECT_TRUE(c.rows.empty());
        EXPECT_FALSE(c.Logged("Error", ""));
        EXPECT_EQ(c.reader.ReadValues().size(), 1u);
    }
    // Without separator bytes every record is delivered once, up to the end of the file.
    WriteQvx(dir.File("nosep.qvx"), {"A", "B"}, kRows, false);
    TCapture c;
    c.Read(dsQVX, dir.File("nosep.qvx"));
    EXPECT_EQ(c.rows, kRows);
}

TEST(QlikSources, VanishedFilesLeaveNoFieldsBehind) {
    TTempDir dir;
    WriteQvx(dir.File("a.qvx"), {"A", "B"}, kRows);
    WriteQvd(dir.File("a.qvd"), {"A", "B"}, kRows);
    for (TDataSourceType kind : {dsQVX, dsQVD}) {
        TCapture c;
        c.Read(kind, dir.File(kind == dsQVX ? "a.qvx" : "a.qvd"));
        ASSERT_EQ(c.reader.ReadValues().size(), 2u);
        c.Read(kind, dir.File("gone"));
        EXPECT_TRUE(c.rows.empty());
        EXPECT_TRUE(c.Logged("Error", "Cannot open source file " + dir.File("gone")));
        EXPECT_TRUE(c.reader.ReadValues().empty());
        EXPECT_TRUE(c.reader.FieldDescs.empty());
    }
}

TEST(QlikSources, DamagedFilesGiveAnErrorNamingTheFile) {
    TTempDir dir;
    // A QVX file cut inside its third record: two records arrive, then one "E" line.
    WriteQvx(dir.File("cut.qvx"), {"A", "B"}, kRows);
    std::string bytes = testing::ReadAll(dir.File("cut.qvx"));
    WriteAll(dir.File("cut.qvx"), bytes.substr(0, bytes.size() - 3));
    TCapture c;
    c.Read(dsQVX, dir.File("cut.qvx"));
    EXPECT_EQ(c.rows, TRows(kRows.begin(), kRows.begin() + 2));
    EXPECT_TRUE(c.Logged("Error", "QVX file " + dir.File("cut.qvx") + ": Read error"));

    // A QVD file whose index table is cut short is refused before any record.
    WriteQvd(dir.File("cut.qvd"), {"A", "B"}, kRows);
    bytes = testing::ReadAll(dir.File("cut.qvd"));
    WriteAll(dir.File("cut.qvd"), bytes.substr(0, bytes.size() - 1));
    c.Read(dsQVD, dir.File("cut.qvd"));
    EXPECT_TRUE(c.rows.empty());
    EXPECT_TRUE(c.Logged("Error", "QVD file " + dir.File("cut.qvd") + ": the table header declares 3 records"));

    // A header of absurdly many fields.
    std::string many = "<QvdTableHeader><QvBuildNo>1</QvBuildNo><SourceFileSize>1</SourceFileSize><Fields>";
    for (int i = 0; i <= 100000; ++i) many += "<QvdFieldHeader/>";
    WriteAll(dir.File("many.qvd"), many + "</Fields></QvdTableHeader>" + std::string(1, '\0'));
    c.Read(dsQVD, dir.File("many.qvd"));
    EXPECT_TRUE(c.Logged("Error", "QVD file " + dir.File("many.qvd") + ": the table header declares 100001 fields"));
    EXPECT_TRUE(c.reader.ReadValues().empty());

    // A header without the element that lists the fields says so, and where.
    WriteAll(dir.File("nofields.qvd"), "<QvdTableHeader></QvdTableHeader>" + std::string(1, '\0'));
    c.Read(dsQVD, dir.File("nofields.qvd"));
    EXPECT_TRUE(c.Logged("Error", "QVD file " + dir.File("nofields.qvd") +
                                      ": the table header is damaged at byte 16: the table has no <Fields> element"))
        << (c.log.empty() ? "" : c.log.back().second);
    // A header cut short: an error, not an empty table.
    WriteQvx(dir.File("cut.qvx"), {"A", "B"}, kRows);
    bytes = testing::ReadAll(dir.File("cut.qvx"));
    WriteAll(dir.File("cut.qvx"), bytes.substr(0, bytes.find("</Fields>")));
    c.Read(dsQVX, dir.File("cut.qvx"));
    EXPECT_TRUE(c.rows.empty());
    EXPECT_TRUE(
        c.Logged("Error", "QVX file " + dir.File("cut.qvx") + ": the table header is damaged: the file ends at byte"));
}

TEST(QlikSources, TextThatIsNotUtf8IsFlaggedNamingFileAndField) {
    TTempDir dir;
    WriteQvx(dir.File("bad.qvx"), {"A", "B"}, {{"ok", "caf\xE9"}, {"\xFF", "fine"}});
    WriteQvd(dir.File("bad.qvd"), {"A", "B"}, {{"ok", "caf\xE9"}, {"\xFF", "fine"}});
    for (const char* name : {"bad.qvx", "bad.qvd"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.File(name);
        const bool qvx = std::string(name).ends_with("qvx");
        TCapture c;
        c.Read(qvx ? dsQVX : dsQVD, file);
        EXPECT_EQ(c.rows, (TRows{{"ok", "caf\uFFFD"}, {"\uFFFD", "fine"}}));
        const std::string prefix = (qvx ? "QVX file " : "QVD file ") + file;
        for (const char* field : {"A", "B"}) {
            EXPECT_TRUE(c.Logged("Warning", prefix + ": field \"" + std::string(field) +
                                                "\": 1 value(s) held bytes that are not valid text"))
                << field;
        }
        EXPECT_FALSE(c.Logged("Error", ""));
    }
}

TEST(QlikSources, ReadDataWalksEveryMatchingFile) {
    TTempDir dir;
    WriteQvx(dir.File("a.qvx"), {"A", "B"}, kRows);
    WriteQvx(dir.File("b.qvx"), {"Only"}, {{"x"}, {"y"}});
    WriteQvd(dir.File("a.qvd"), {"A", "B"}, kRows);
    WriteQvd(dir.File("b.qvd"), {"Only"}, {{"x"}, {"y"}});
    for (TDataSourceType kind : {dsQVX, dsQVD}) {
        SCOPED_TRACE(kind);
        TCapture c;
        std::vector<std::size_t> widths;
        c.reader.setOnSetData([&](const TTrValues& values) {
            widths.push_back(values.size());
            std::vector<std::string> row;
            for (const TTrValue& v : values) row.push_back(v.StrValue);
            c.rows.push_back(row);
        });
        TReaderConnection conn;
        conn.ConnectionType = kind;
        conn.SourceFile = dir.File(kind == dsQVX ? "*.qvx" : "*.qvd");
        conn.ReadAllData = true;
        conn.ReadAllTables = true;
        c.reader.setConnection(conn);
        c.reader.ReadData();
        EXPECT_EQ(c.rows, (TRows{{"1", "Ærø"}, {"", "two"}, {"3", ""}, {"x"}, {"y"}}));
        EXPECT_EQ(widths, (std::vector<std::size_t>{2, 2, 2, 1, 1}));
        EXPECT_TRUE(c.Logged("Information", "Source File: " + dir.File(kind == dsQVX ? "b.qvx" : "b.qvd")));
        EXPECT_TRUE(c.Logged("Information", "Read: 5 Records/Lines/Messages (in total)"));
        EXPECT_FALSE(c.Logged("Error", ""));
    }
}

// A null in the file stays null in the record, apart from an empty text: QVX null flags,
// and a QVD record whose index points at no symbol.
TEST(QlikSources, NullsStayApartFromEmptyTexts) {
    TTempDir dir;
    const std::string nul(1, '\0');
    TQVXFile qvx;
    qvx.UsesSeparatorByte = false;
    qvx.setNumberOfFields(1);
    qvx.Fields[0].FieldName = "V";
    qvx.Fields[0].FieldType = qvQVX_TEXT;
    qvx.Fields[0].Extent = qvQVX_COUNTED;
    qvx.Fields[0].ByteWidth = 1;
    qvx.Fields[0].NullRepresentation = qvQVX_NULL_FLAG_SUPPRESS_DATA;
    // null, "", "hi"
    WriteAll(dir.File("n.qvx"), qvx.XmlHeader() + nul + "\x01" + nul + nul + nul + "\x02hi");

    TQvdFile qvd;
    qvd.setNumberOfFields(1);
    TQvdField& f = qvd.Fields[0];
    f.FieldName = "V";
    f.BitWidth = 2;
    f.Bias = -2;
    f.NoOfSymbols = 2;
    qvd.setRecordByteSize(1);
    qvd.NoOfRecords = 3;
    // Index 0 lies below the table (null); 2 and 3 are the symbols "" and "hi".
    const std::string symbols = "\x04" + nul + "\x04hi" + nul;
    qvd.Offset = static_cast<std::int64_t>(symbols.size());
    WriteAll(dir.File("n.qvd"), qvd.XmlHeader() + nul + symbols + std::string("\x00\x02\x03", 3));

    for (TDataSourceType kind : {dsQVX, dsQVD}) {
        SCOPED_TRACE(kind);
        TCapture c;
        c.Read(kind, dir.File(kind == dsQVX ? "n.qvx" : "n.qvd"));
        EXPECT_EQ(c.rows, (TRows{{""}, {""}, {"hi"}})) << (c.log.empty() ? "" : c.log.back().second);
        EXPECT_EQ(c.firstNulls, (std::vector<bool>{true, false, false}));
    }
}

}  // namespace
}  // namespace quillon

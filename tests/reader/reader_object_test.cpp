// The reader object: its copy of the connection, field definitions and statements.
#include <gtest/gtest.h>

#include <cstdlib>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "tests/reader/reader_test_access.h"

namespace quillon {
namespace {

// Checks TDataReader on its own, without a full read. setConnection keeps a decoded copy of the
// connection. DefineFields and setSourceFields build the record, the host field list and the
// column descriptions. A TSourceContext builds the count and select statements. AddToLog maps
// level letters to words, and InterpreterGetValue answers system-variable and log calls.
// TReaderTestAccess reaches the private record and DefineFields; every test builds its own local
// reader, so no reader state passes between tests.
TEST(ReaderObject, KeepsItsOwnDecodedCopyOfTheConnection) {
    // The <CommonDocumentsDir> placeholder is resolved from this variable when setConnection runs.
    setenv("QUILLON_COMMON_DOCUMENTS_DIR", "/srv/shared-docs", 1);
    TReaderConnection host;
    host.Delimiter = "TAB";
    host.RDelimiter = "TAB";
    host.SourceFile = "<CommonDocumentsDir>/in/data.csv";
    host.Tables = "t1";

    TDataReader reader;
    // The copy has "TAB" turned into a tab character and the placeholder expanded; the host's text
    // stays as written.
    reader.setConnection(host);
    // Changed after setConnection to show that the reader holds a copy and not a reference.
    host.Tables = "changed";

    EXPECT_EQ(reader.Connection().Delimiter, "\t");
    EXPECT_EQ(reader.Connection().RDelimiter, "\t");
    EXPECT_EQ(reader.Connection().SourceFile, "/srv/shared-docs/in/data.csv");
    EXPECT_EQ(reader.Connection().Tables, "t1");
    EXPECT_EQ(host.Delimiter, "TAB");
}

TEST(ReaderObject, DefineFieldsNamesRecordHostListAndDescriptionsByTheRule) {
    struct TCase {
        TFieldNaming naming;
        std::vector<std::string> fieldNames;  // the record's and the host list's
        std::vector<std::string> described;   // the column descriptions'
    };
    // The first declaration sets every column fact (length 12, precision 10, scale 2, mandatory,
    // ODBC type 2); the second repeats the name with defaults; the third is already bracketed.
    const std::vector<TFieldDeclaration> declarations{
        {"amount", "NUMERIC", 12, 10, 2, true, 2}, {"amount", "NUMERIC"}, {"[note]", "VARCHAR"}};
    // Kept leaves the duplicate; Unique renames the second to amount_2; Bracketed adds brackets
    // only where missing and also makes names unique. The case with both flags set uppercases the
    // record and host names while the descriptions keep the declared names.
    const TCase cases[] = {
        {{TFieldNames::Kept, false, 0}, {"amount", "amount", "[note]"}, {"amount", "amount", "[note]"}},
        {{TFieldNames::Unique, false, 1}, {"amount", "amount_2", "[note]"}, {"amount", "amount_2", "[note]"}},
        {{TFieldNames::Bracketed, false, 0},
         {"[amount]", "[amount_2]", "[note]"},
         {"[amount]", "[amount_2]", "[note]"}},
        {{TFieldNames::Bracketed, true, 1, true}, {"[AMOUNT]", "[AMOUNT_2]", "[NOTE]"}, {"amount", "amount", "[note]"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.fieldNames[1]);
        TDataReader reader;
        // The host list starts with 5 entries; DefineFields cuts it to 3 and keeps the StartPos
        // already set.
        TFieldMaps host(5);
        host[0].StartPos = 3;
        reader.setSourceFields(host);
        // A leftover value must be cleared by DefineFields.
        TReaderTestAccess::Record(reader)[0].StrValue = "left over";
        TReaderTestAccess::DefineFields(reader, declarations, c.naming);

        const TTrValues& record = TReaderTestAccess::Record(reader);
        ASSERT_EQ(record.size(), 3u);
        ASSERT_EQ(host.size(), 3u);
        ASSERT_EQ(reader.FieldDescs.size(), 3u);
        EXPECT_EQ(host[0].StartPos, 3);  // the host's positions stay
        EXPECT_TRUE(record[0].StrValue.empty());
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(record[i].FieldName, c.fieldNames[i]);
            // FieldID counts from naming.FirstId, so the ids are 0..2 or 1..3.
            EXPECT_EQ(record[i].FieldID, c.naming.FirstId + static_cast<int>(i));
            EXPECT_FALSE(record[i].ValueIsNull);
            EXPECT_EQ(host[i].FieldName, c.fieldNames[i]);
            EXPECT_EQ(reader.FieldDescs[i].FieldName, c.described[i]);
            // FieldNo is 1-based regardless of FirstId.
            EXPECT_EQ(reader.FieldDescs[i].FieldNo, static_cast<int>(i + 1));
            EXPECT_EQ(reader.FieldDescs[i].DataType, declarations[i].DataType);
        }
        const TODBCFieldDesc& first = reader.FieldDescs[0];
        EXPECT_EQ(first.Length, 12);
        EXPECT_EQ(first.Precision, 10);
        EXPECT_EQ(first.Scale, 2);
        EXPECT_TRUE(first.Mandatory);
        EXPECT_EQ(first.ODBCDataType, 2);
        // A declaration that gives no length describes its column with length 0.
        EXPECT_EQ(reader.FieldDescs[1].Length, 0);
    }
}

TEST(ReaderObject, BuildsCountAndSelectStatements) {
    struct Case {
        bool isTable;
        TDataSourceType kind;
        std::string count, select, source;
    };
    // A statement is wrapped as a subquery with alias a, and the built text keeps a double space
    // before the parenthesis. Source is Server:Table for ODBC, Directory:Table for Dbf and
    // SourceFile:Table for Text.
    const Case cases[] = {
        {true, dsODBC, "select count(*) as rec_count from sales", "select * from sales", "dsn1:sales"},
        {false, dsODBC, "select count(*) as rec_count from  (select a from t) a", "select a from t",
         "dsn1:select a from t"},
        {true, dsDbf, "select count(*) as rec_count from sales", "select * from sales", "/data/dbf:sales"},
        {true, dsText, "select count(*) as rec_count from sales", "select * from sales", "/in/x.csv:sales"},
    };
    for (const Case& c : cases) {
        TReaderConnection conn;
        conn.ConnectionType = c.kind;
        conn.IsTable = c.isTable;
        conn.Table = "sales";
        conn.SelectStatement = "select a from t";
        conn.Server = "dsn1";
        conn.Directory = "/data/dbf";
        conn.SourceFile = "/in/x.csv";
        TDataReader reader;
        std::vector<std::string> log;
        reader.setOnWriteToLog([&](const std::string& s, const std::string& m) { log.push_back(s + " " + m); });
        reader.setConnection(conn);
        // With counting on, the count statement logs the source line once and the select statement
        // adds no second line.
        reader.CountNumberOfRecords = true;
        std::string count, select;
        TSourceContext context(reader);
        count = context.CountStatement();
        select = context.SelectStatement();
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(select, c.select);
        EXPECT_EQ(reader.StatusInfo().Source, c.source);
        // Counting logs the source once, from the count statement.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], c.isTable ? "Information Source Table: sales"
                                    : "Information Source Select Statement: select a from t");
    }
}

TEST(ReaderObject, LogWordsAndReaderNamePrefix) {
    TDataReader reader;
    std::vector<std::pair<std::string, std::string>> log;
    reader.setOnWriteToLog([&](const std::string& s, const std::string& m) { log.emplace_back(s, m); });
    reader.AddToLog("I", "a");
    reader.AddToLog("E", "b");
    reader.AddToLog("W", "c");
    reader.AddToLog("i", "d");
    TReaderConnection conn;
    conn.Description = "src1";
    reader.setConnection(conn);
    reader.WriteReaderName = true;
    reader.AddToLog("I", "hello");

    // I, E and W map to words, and a lower-case i also gives Warning. With WriteReaderName set,
    // the message is prefixed "Reader:{Description}" and a tab, and the level letter is passed
    // through unmapped.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Information", "a"}, {"Error", "b"}, {"Warning", "c"}, {"Warning", "d"}, {"I", "Reader:{src1}\thello"}};
    EXPECT_EQ(log, expected);
}

TEST(ReaderObject, SourceFieldsGetUniqueNamesUnlessKept) {
    for (bool keep : {false, true}) {
        TFieldMaps fields(2);
        fields[0].FieldName = "A";
        fields[1].FieldName = "A";
        TDataReader reader;
        // Two fields both named A: without keep the second is renamed; with it both stay A.
        reader.setKeepFieldNames(keep);
        reader.setSourceFields(fields);
        ASSERT_EQ(TReaderTestAccess::Record(reader).size(), 2u);
        EXPECT_EQ(TReaderTestAccess::Record(reader)[0].FieldName, "A");
        if (keep)
            EXPECT_EQ(TReaderTestAccess::Record(reader)[1].FieldName, "A");
        else
            EXPECT_NE(TReaderTestAccess::Record(reader)[1].FieldName, "A");
        // The host list is updated to the record's names, so both always match.
        EXPECT_EQ(fields[1].FieldName, TReaderTestAccess::Record(reader)[1].FieldName);
    }
}

TEST(ReaderObject, AnswersTheInterpreterIdentifiers) {
    TDataReader reader;
    std::vector<std::string> log;
    reader.setOnWriteToLog([&](const std::string& s, const std::string& m) { log.push_back(s + "|" + m); });
    // Parameters 6 and 7 supply the SYSTEM_DATE and SOURCE_FILE_NAME system variables.
    reader.SetParameter(6, "20261215101500");
    reader.SetParameter(7, "/in/dir/file.csv");

    std::string value = "x";
    bool done = false;
    // Function and variable names match regardless of letter case.
    reader.InterpreterGetValue("getSystemVariable", {"SYSTEM_DATE"}, value, done);
    EXPECT_TRUE(done);
    EXPECT_EQ(value, "20261215101500");

    reader.InterpreterGetValue("GETSYSTEMVARIABLE", {"SOURCE_FILE_NAME"}, value, done);
    // SOURCE_FILE_NAME gives only the file name, without the directory.
    EXPECT_EQ(value, "file.csv");

    reader.InterpreterGetValue("GETSYSTEMVARIABLE", {"no_such"}, value, done);
    // An unknown variable gives an empty value.
    EXPECT_EQ(value, "");

    done = false;
    // writetolog maps the level letter the way AddToLog does.
    reader.InterpreterGetValue("writetolog", {"E", "boom"}, value, done);
    EXPECT_TRUE(done);
    EXPECT_EQ(log, std::vector<std::string>{"Error|boom"});

    done = false;
    // A second argument to GETSYSTEMVARIABLE, or an unknown function, leaves done false.
    reader.InterpreterGetValue("GETSYSTEMVARIABLE", {"A", "B"}, value, done);
    reader.InterpreterGetValue("OTHER", {}, value, done);
    EXPECT_FALSE(done);
}

}  // namespace
}  // namespace quillon

// The Excel source through the reader: workbooks written by openpyxl, xlwt and by hand
// (make_workbooks.py), read sheet by sheet and range by range.
#include "sources/excel/excel_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/excel/sparse_cell_array.h"
#include "tests/util/test_files.h"
#include "workbook/workbook.h"

namespace quillon {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Fixture for the Excel source tests. The workbooks are built once per suite into one shared
// directory. Each test then reads a sheet or range through its own TDataReader, whose callbacks
// collect rows, field names and log lines.
class ExcelSource : public ::testing::Test {
protected:
    // Both generator scripts write into the same directory, so a test can open a workbook from
    // either one by file name alone. The command text goes into the failure message so a failing
    // script is named.
    static void SetUpTestSuite() {
        Dir = new test::TTempDir();
        const std::string command = std::string("/usr/bin/python3 ") + QUILLON_SOURCE_DIR +
                                    "/tests/sources/excel/make_workbooks.py " + Dir->Path();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string xls =
            std::string("/usr/bin/python3 ") + QUILLON_SOURCE_DIR + "/tests/workbook/make_xls.py " + Dir->Path();
        ASSERT_EQ(std::system(xls.c_str()), 0) << xls;
    }
    // Runs after the last test of the suite. Dir is reset to null so that no later code can use
    // the deleted object.
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }

    // The Excel factory is registered under dsExcel before each test, so the reader can build the
    // source from ConnectionType.
    void SetUp() override {
        RegisterSource(dsExcel, MakeExcelSource);
        reader.setOnSetData([this](const TTrValues& values) {
            std::vector<std::string> row;
            // names is rebuilt on every record, so after a read it holds the field names of the
            // last record delivered.
            names.clear();
            for (const TTrValue& v : values) {
                row.push_back(v.StrValue);
                names.push_back(v.FieldName);
            }
            rows.push_back(row);
        });
        // Each entry keeps the status and the message apart, so Logged can match the status
        // exactly and the message by substring.
        reader.setOnWriteToLog([this](const std::string& s, const std::string& m) { log.emplace_back(s, m); });
    }

    // Tables and Table both get the same text, which may be a sheet ("Data"), a sheet plus a range
    // ("Data.Block") or a quoted sheet name. ReadAllData is true here, so there is no record limit
    // unless a test changes the connection.
    TReaderConnection Connection(const std::string& file, const std::string& table) {
        TReaderConnection c;
        c.ConnectionType = dsExcel;
        c.SourceFile = Dir->File(file);
        c.IsTable = true;
        c.Tables = table;
        c.Table = table;
        c.ReadAllData = true;
        return c;
    }

    // With an empty name list no host fields are set, and the source then names each field by its
    // column letter (see the Wide and Data.Block checks).
    void Read(const TReaderConnection& c, std::vector<std::string> fieldNames = {}) {
        hostFields.clear();
        for (const std::string& n : fieldNames) hostFields.emplace_back().FieldName = n;
        reader.setSourceFields(hostFields);
        reader.setConnection(c);
        // rows and log are cleared before each read, so each check sees only that read's output.
        // names is not cleared here, so a read that delivers no record leaves the previous names
        // in place.
        rows.clear();
        log.clear();
        reader.ReadData();
    }

    // An empty part matches any message, so Logged("Error", "") asks whether any error was logged
    // at all.
    bool Logged(const std::string& status, const std::string& part) const {
        for (const auto& [s, m] : log)
            if (s == status && m.find(part) != std::string::npos) return true;
        return false;
    }

    static test::TTempDir* Dir;
    TDataReader reader;
    TFieldMaps hostFields;
    TRows rows;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> log;
};

test::TTempDir* ExcelSource::Dir = nullptr;

// HeaderLines is 0, so the sheet's own header row arrives as data row 0. The 12 rows are that
// header, nine data rows, one empty row and the row after the gap. The empty row is delivered as
// four empty strings, not skipped.
TEST_F(ExcelSource, SheetWithHostFieldsShowsDisplayTextsAndTheRealCount) {
    Read(Connection("book.xlsx", "Data"), {"id", "name", "amount", "when"});
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "amount", "when"}));
    EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "name", "amount", "when"}));
    // 1 * 1.005 + 1.67 = 2.675 in "0.00" shows 2.68; dates in their own format.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "name 1", "2.68", "2023-03-01 06:30"}));
    EXPECT_EQ(rows[10], (std::vector<std::string>{"", "", "", ""})) << "an empty row inside the sheet";
    EXPECT_EQ(rows[11], (std::vector<std::string>{"", "after a gap", "", ""}));
    // The real number of rows, not one less.
    EXPECT_TRUE(Logged("Information", "Data Source has: 12 Record(s)"));
}

// Each case reads a table with header lines, footer lines and a record limit, then checks the
// count and the first and last rows.
TEST_F(ExcelSource, RangesHeaderFooterAndLimit) {
    struct TCase {
        std::string Table;
        std::uint32_t Header, Footer, Limit;
        std::vector<std::string> First, Last;
        std::size_t Count;
    };
    // Worked trace: Data.Block alone gives 8 rows, name 2 to name 9. With header 1 and footer 2,
    // 8-1-2 = 5 rows remain, name 3 to name 7. With footer 2 and limit 5, the footer first leaves
    // name 2 to name 7, and the limit then stops at name 6. "Data.block" gives the same rows as
    // "Data.Block", so range names match regardless of case. Data.Cols with header 1 gives 12-1 =
    // 11 rows. The quoted sheet with 3 header lines leaves only its fourth row.
    const TCase cases[] = {
        {"Data.Block", 0, 0, 0, {"name 2", "3.68", "2023-03-02 06:30"}, {"name 9", "10.72", "2023-03-09 06:30"}, 8},
        {"Data.Block", 1, 2, 0, {"name 3", "4.69", "2023-03-03 06:30"}, {"name 7", "8.71", "2023-03-07 06:30"}, 5},
        // Footers count from the range's end, then the limit applies.
        {"Data.Block", 0, 2, 5, {"name 2", "3.68", "2023-03-02 06:30"}, {"name 6", "7.70", "2023-03-06 06:30"}, 5},
        {"Data.block", 0, 0, 0, {"name 2", "3.68", "2023-03-02 06:30"}, {"name 9", "10.72", "2023-03-09 06:30"}, 8},
        // A whole-column range ends at its last row holding a cell.
        {"Data.Cols", 1, 0, 0, {"1", "name 1"}, {"", "after a gap"}, 11},
        // A sheet name holding "." with a range scoped to that sheet.
        {"my.sheet.Inner", 0, 0, 0, {"r2c3", "r2c4"}, {"r3c3", "r3c4"}, 2},
        {"\"my.sheet\"", 3, 0, 0, {"r4c1", "r4c2", "r4c3", "r4c4"}, {"r4c1", "r4c2", "r4c3", "r4c4"}, 1},
    };
    for (const TCase& t : cases) {
        TReaderConnection c = Connection("book.xlsx", t.Table);
        c.HeaderLines = t.Header;
        c.FooterLines = t.Footer;
        // NoOfRecordsToRead is set even when it is 0. ReadAllData alone decides whether the limit
        // applies.
        c.ReadAllData = t.Limit == 0;
        c.NoOfRecordsToRead = t.Limit;
        Read(c);
        ASSERT_EQ(rows.size(), t.Count) << t.Table;
        EXPECT_EQ(rows.front(), t.First) << t.Table;
        EXPECT_EQ(rows.back(), t.Last) << t.Table;
        // The "Read first 5 records" line must appear exactly in the case whose limit is 5.
        EXPECT_EQ(Logged("Information", "Read first 5 records"), t.Limit == 5) << t.Table;
    }
    // With no host fields, the fields of Data.Block are named after its columns, so the range
    // starts at column B.
    Read(Connection("book.xlsx", "Data.Block"));
    EXPECT_EQ(names, (std::vector<std::string>{"B", "C", "D"})) << "unnamed fields take their column letters";
}

// An unknown sheet is an error that lists every sheet in workbook order, hidden "Secret" included.
// An unknown range instead falls back to the whole sheet with a warning.
TEST_F(ExcelSource, TablesThatNameNoSheetOrNoRange) {
    Read(Connection("book.xlsx", "Nope"));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(Logged("Error", "no sheet \"Nope\"")) << "said, not silent";
    EXPECT_TRUE(Logged("Error", "\"Data\", \"Secret\", \"my.sheet\", \"Wide\", \"Empty\""));

    Read(Connection("book.xlsx", "Data.Nope"));
    EXPECT_EQ(rows.size(), 12u) << "the whole sheet";
    EXPECT_TRUE(Logged("Warning", "has no range \"Nope\""));

    Read(Connection("book.xlsx", "Data.Hidden"));
    // Data.Hidden is a hidden defined name, and it too yields the whole 12-row sheet.
    EXPECT_EQ(rows.size(), 12u) << "a hidden name is not a range";
}

// Without host fields, Wide has one field per column up to E, where its second row holds "far".
TEST_F(ExcelSource, SheetWithoutHostFieldsHasOneFieldPerColumn) {
    Read(Connection("book.xlsx", "Wide"));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][4], "far");

    Read(Connection("book.xlsx", "Secret"));
    EXPECT_EQ(rows, (TRows{{"hidden"}})) << "hidden sheets are read too";
    Read(Connection("book.xlsx", "Empty"));
    EXPECT_TRUE(rows.empty());
}

// Each expected value is the cell's display text. Rich text is flattened, the CR LF inside a cell
// is kept, booleans show as TRUE/FALSE, error cells show their error text, and dates and numbers
// follow each workbook's own formats.
TEST_F(ExcelSource, CellKindsWritersNeverEmit) {
    Read(Connection("handmade.xlsx", "Cells"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"plain", "rich text", "line\r\nbreak _x0041_ \xF0\x9F\x98\x80", ""}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"inline", "TRUE", "#DIV/0!", "plainx"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"2/29/1900", "2.500", "2/29/2024 13:45", "FALSE"}));

    Read(Connection("strict.xlsx", "S"));
    EXPECT_EQ(rows, (TRows{{"1.5", "strict"}}));
    Read(Connection("mac1904.xlsx", "Dates"));
    EXPECT_EQ(rows, (TRows{{"3/15/2023"}}));
    Read(Connection("people.xls", "People"));
    EXPECT_EQ(rows, (TRows{{"id", "name"}, {"1", "Ann"}, {"2.5", "Bob"}}));
    Read(Connection("people.xls", "Other"));
    EXPECT_EQ(rows, (TRows{{"x", "", "", "", ""},
                           {"2.68", "2023-03-15", "255:10:10", "TRUE",
                            "gr\xC3\xBC\xC3\x9F"
                            "e \xE4\xB8\xAD"}}));
}

// The first cell is text continued over several records and must come back as one string. The
// Data.Cols range of this .xls ends at its last filled row, giving 6 rows.
TEST_F(ExcelSource, XlsRangesAndChartSheets) {
    Read(Connection("biff8.xls", "Data.Block"));
    EXPECT_EQ(names, (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_EQ(rows, (TRows{{"continued across records: xxxxxxxxxxxxxxxxxxxx\xC3\xA9\xE4\xB8\xAD", "2.68", "3/15/2023"},
                           {"1.5", "50%", "label \xC3\xBC"}}));
    Read(Connection("biff8.xls", "Data.Cols"));
    EXPECT_EQ(rows.size(), 6u) << "a whole-column range ends at its last row holding a cell";
    Read(Connection("biff8.xls", "Chart1"));
    EXPECT_TRUE(rows.empty());
    // The empty part makes this check fail on any error at all.
    EXPECT_FALSE(Logged("Error", "")) << "a chart sheet is read as empty, not refused";
    Read(Connection("cut_1100.xls", "Data"));
    // The error names the damaged file.
    EXPECT_TRUE(Logged("Error", "cut_1100.xls: the compound file is damaged"));
}

// Every broken workbook must produce exactly one error line, containing its reason, and no rows.
// The sheet name "S" is the same for all cases.
TEST_F(ExcelSource, BadWorkbooksGiveOneErrorLine) {
    const struct {
        const char* File;
        const char* Reason;
    } cases[] = {
        {"bad_sst.xlsx", "cell A2: shared string 7 does not exist (the workbook has 1)"},
        {"long_inline.xlsx", "cell B2: its text is longer than 4 MiB, the most one cell may hold"},
        {"long_shared.xlsx", "cell C3: its text (shared string 1) is longer than 4 MiB"},
        {"declared.xlsx", "sheet1.xml inflates to more than 400 times its packed size (314572800 bytes from"},
        {"malformed.xlsx", "part xl/worksheets/sheet1.xml: line 1, column"},
        {"binary.xlsb", "(.xlsb) cannot be read"},
        {"not_a_workbook.xlsx", "not a workbook"},
        {"cut.xlsx", "not a readable zip package"},
        {"bomb.xlsx", "part xl/worksheets/sheet1.xml inflates to more than 400 times its packed size"},
    };
    for (const auto& c : cases) {
        Read(Connection(c.File, "S"));
        int errors = 0;
        for (const auto& [s, m] : log) errors += s == "Error";
        EXPECT_EQ(errors, 1) << c.File;
        EXPECT_TRUE(Logged("Error", c.Reason)) << c.File;
        EXPECT_TRUE(rows.empty()) << c.File;
    }
}

// Rows or cells stored out of order are placed by their row number, with one warning and no error.
// In "Back", row 2 stored after row 3 still comes second. In "Lies", a cell whose reference says
// A4 while it sits inside row 3 lands in row 4. In "Again", a repeated row 2 overwrites the
// earlier A2 with 9.
TEST_F(ExcelSource, RowsOutOfOrderAreMergedWithOneWarning) {
    const struct {
        const char* Sheet;
        TRows Rows;
        const char* Warning;
    } cases[] = {
        {"Back", {{"1", ""}, {"2", "22"}, {"3", ""}}, "sheet \"Back\": row 2 comes after row 3"},
        {"Lies", {{"1", ""}, {"", ""}, {"", ""}, {"41", "42"}}, "sheet \"Lies\": cell A4 lies in row 3"},
        // The second A2 stands.
        {"Again", {{"", "0", ""}, {"9", "2", "3"}}, "sheet \"Again\": row 2 comes after row 2"},
    };
    for (const auto& c : cases) {
        Read(Connection("disorder.xlsx", c.Sheet));
        EXPECT_EQ(rows, c.Rows) << c.Sheet;
        int warnings = 0, errors = 0;
        for (const auto& [s, m] : log) {
            warnings += s == "Warning";
            errors += s == "Error";
        }
        EXPECT_EQ(warnings, 1) << c.Sheet;
        EXPECT_EQ(errors, 0) << c.Sheet;
        EXPECT_TRUE(Logged("Warning", c.Warning)) << c.Sheet;
    }
    // Read without an extent pass first (as a range is), the cells still come in order.
    struct TOrderSink final : TCellSink {
        std::vector<std::uint32_t> Rows;
        bool OnCell(const TCell& cell) override {
            Rows.push_back(cell.Row);
            return true;
        }
    } sink;
    // The first sheet is read straight from the workbook, bypassing the reader. Its cells must
    // still come sorted by row: two cells in row 2, between rows 1 and 3.
    const auto book = OpenWorkbook(Dir->File("disorder.xlsx"));
    book->ReadSheet(0, sink);
    EXPECT_EQ(sink.Rows, (std::vector<std::uint32_t>{1, 2, 2, 3}));
}

// The DOCTYPE with an entity is accepted, and the entity's text reaches the row.
TEST_F(ExcelSource, DoctypeWithEntityIsReadAndFreed) {
    // Under the leak checker the parser's document for the entities must not outlive the read.
    Read(Connection("doctype.xlsx", "S"));
    EXPECT_EQ(rows, (TRows{{"entity"}}));
}

// ListTables gives the sheets in workbook order, then each visible defined range as Sheet.Range.
// Data.Hidden is not among them.
TEST_F(ExcelSource, CatalogAnswers) {
    reader.setConnection(Connection("book.xlsx", "Data"));
    // The context is built once over the reader, yet each later setConnection changes what
    // CountFields answers. So the connection is looked up at call time.
    TSourceContext context(reader);
    const auto source = MakeExcelSource();
    StringArray tables;
    source->ListTables(context, tables);
    EXPECT_EQ(tables, (StringArray{"Data", "Secret", "my.sheet", "Wide", "Empty", "Data.Block", "Data.Cols",
                                   "my.sheet.Inner"}));
    // Field counts are the column counts: 4 for Data with its four columns, 3 for Data.Block (B to
    // D), 5 for Wide (A to E).
    EXPECT_EQ(source->CountFields(context), 4);
    reader.setConnection(Connection("book.xlsx", "Data.Block"));
    EXPECT_EQ(source->CountFields(context), 3);
    reader.setConnection(Connection("book.xlsx", "Wide"));
    EXPECT_EQ(source->CountFields(context), 5);
    reader.setConnection(Connection("cut.xlsx", "S"));
    // The log is cleared first so that Logged finds only the error from opening the unreadable
    // file. In that case CountFields answers 0.
    log.clear();
    EXPECT_EQ(source->CountFields(context), 0);
    EXPECT_TRUE(Logged("Error", "Cannot open source file"));
}

// AddValue takes 1-based row and column numbers, and GetValue takes 0-based ones. So AddValue(3,
// 2) makes RowCount 3 and ColCount 2, and the value is read back at (2, 1). Reading outside the
// filled area, or an unset cell inside it, gives an empty string.
TEST(SparseCellArray, GrowsOnDemand) {
    TSparseCellArray cells;
    cells.AddValue(3, 2, "x");
    EXPECT_EQ(cells.RowCount(), 3);
    EXPECT_EQ(cells.ColCount(), 2);
    EXPECT_EQ(cells.GetValue(2, 1), "x");
    EXPECT_EQ(cells.GetValue(0, 0), "");
    EXPECT_EQ(cells.GetValue(9, 9), "");
    // An empty value at row 5 leaves RowCount at 3, so only non-empty cells extend the row count.
    cells.AddValue(5, 1, "");
    EXPECT_EQ(cells.RowCount(), 3) << "rows of empty cells do not count";
}

}  // namespace
}  // namespace quillon

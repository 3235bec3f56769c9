// .xls workbooks written record by record by make_xls.py: BIFF8 and BIFF5 in a compound
// file, BIFF4 and BIFF2 worksheets as bare streams, and damaged variants of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/util/test_files.h"
#include "workbook/workbook.h"

namespace quillon {
namespace {

using TRows = std::vector<std::vector<std::string>>;

class XlsWorkbook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new test::TTempDir();
        const std::string command =
            std::string("/usr/bin/python3 ") + QUILLON_SOURCE_DIR + "/tests/workbook/make_xls.py " + Dir->Path();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }

    // The sheet's display texts, one row per sheet row up to the last cell.
    static TRows Sheet(const TWorkbook& book, std::size_t index) {
        struct TSink final : TCellSink {
            const TWorkbook* Book = nullptr;
            std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> Cells;
            std::uint32_t LastRow = 0, Columns = 0, PreviousRow = 0, PreviousColumn = 0;
            bool Ordered = true;
            bool OnCell(const TCell& cell) override {
                std::string text;
                Book->DisplayText(cell, text);
                Cells[{cell.Row, cell.Column}] = text;
                Ordered =
                    Ordered && (cell.Row > PreviousRow || (cell.Row == PreviousRow && cell.Column > PreviousColumn));
                PreviousRow = cell.Row;
                PreviousColumn = cell.Column;
                LastRow = std::max(LastRow, cell.Row);
                Columns = std::max(Columns, cell.Column);
                return true;
            }
        } sink;
        sink.Book = &book;
        const_cast<TWorkbook&>(book).ReadSheet(index, sink);
        EXPECT_TRUE(sink.Ordered) << "cells handed on in row order";
        TRows rows(sink.LastRow, std::vector<std::string>(sink.Columns));
        for (const auto& [at, text] : sink.Cells) rows[at.first - 1][at.second - 1] = text;
        return rows;
    }

    static std::string File(const std::string& name) { return Dir->File(name); }
    static test::TTempDir* Dir;
};

test::TTempDir* XlsWorkbook::Dir = nullptr;

TEST_F(XlsWorkbook, Biff8CellsShowAsTheSpreadsheetShowsThem) {
    const auto book = OpenWorkbook(File("biff8.xls"));
    ASSERT_EQ(book->Sheets().size(), 4u);
    const char* names[] = {"Data", "Chart1", "Hidden", "Order"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(book->Sheets()[i].Name, names[i]);
        EXPECT_EQ(book->Sheets()[i].Hidden, i == 2);
    }
    const TRows rows = Sheet(*book, 0);
    ASSERT_EQ(rows.size(), 6u) << "a row of formulas only at the end is kept";
    EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "name", "amount", "when", "elapsed", "share", "code", "flag"}));
    // An SST string cut inside its characters, continued as UTF-16; "0.00" rounds 2.675
    // up; a date; elapsed hours past a day; percent from an RK; "@" on a text; TRUE.
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"1", "continued across records: xxxxxxxxxxxxxxxxxxxx\xC3\xA9\xE4\xB8\xAD",
                                        "2.68", "3/15/2023", "255:10:10", "25%", "007", "TRUE"}));
    // MULRK: an integer, an integer divided by 100, a double in percent; a BIFF8 LABEL.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"7", "1.5", "50%", "label \xC3\xBC", "", "", "", ""}));
    // Cached formula results: number, text (STRING after the FORMULA, also after a shared
    // formula's record), boolean, error, empty text; the embedded chart's cell is not there.
    EXPECT_EQ(rows[3],
              (std::vector<std::string>{"42", "text result", "TRUE", "#DIV/0!", "after a shared formula", "", "", ""}));
    EXPECT_EQ(rows[4], std::vector<std::string>(8));
    EXPECT_EQ(rows[5], (std::vector<std::string>{"3.00", "3/15/2023", "", "", "", "", "", ""}));

    EXPECT_TRUE(Sheet(*book, 1).empty()) << "a chart sheet is listed but has no cells";
    EXPECT_EQ(Sheet(*book, 2), (TRows{{"Hidden text"}}));
    // Cells written out of order come sorted; of two at one place the later stands.
    EXPECT_EQ(Sheet(*book, 3), (TRows{{"11", "12"}, {"22", ""}}));

    ASSERT_EQ(book->Names().size(), 3u);
    EXPECT_EQ(book->Names()[0].Name, "Block");
    EXPECT_EQ(book->Names()[0].Formula, "'Data'!$B$2:$D$3");
    EXPECT_EQ(book->Names()[1].Formula, "'Data'!$A:$B");
    EXPECT_EQ(book->Names()[2].Formula, "'Order'!$A$1:$B$2");
    EXPECT_EQ(book->Names()[2].LocalSheet, 3);
    EXPECT_EQ(book->DateSystem(), TDateSystem::Excel1900);
}

TEST_F(XlsWorkbook, OtherVersionsAndTheDateSystem) {
    const auto mac = OpenWorkbook(File("mac1904.xls"));
    EXPECT_EQ(mac->DateSystem(), TDateSystem::Excel1904);
    EXPECT_EQ(Sheet(*mac, 0)[1][3], "3/16/2027") << "the same serial counted from 1904";

    // BIFF5: sheet name, label and formula text in the workbook's code page (1251).
    const auto biff5 = OpenWorkbook(File("biff5.xls"));
    ASSERT_EQ(biff5->Sheets().size(), 1u);
    EXPECT_EQ(biff5->Sheets()[0].Name,
              "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82"
              "1");
    EXPECT_EQ(Sheet(*biff5, 0),
              (TRows{{"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "50.000%"}, {"-3", "\xD0\xB4\xD0\xB0!"}}));
    ASSERT_EQ(biff5->Names().size(), 1u);
    EXPECT_EQ(biff5->Names()[0].Formula,
              "'\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82"
              "1'!$A$1:$B$2");

    EXPECT_EQ(OpenWorkbook(File("dual.xls"))->Sheets().size(), 4u) << "the BIFF8 copy of a dual-format file";

    // BIFF4 and BIFF2 worksheets: one stream, the sheet named after the file.
    const auto biff4 = OpenWorkbook(File("biff4.xls"));
    ASSERT_EQ(biff4->Sheets().size(), 1u);
    EXPECT_EQ(biff4->Sheets()[0].Name, "biff4");
    EXPECT_EQ(Sheet(*biff4, 0), (TRows{{"caf\xC3\xA9", "3.14"}, {"3/15/2023", "FALSE"}, {"12.5", "ok"}}));
    const auto biff4w = OpenWorkbook(File("biff4w.xls"));
    ASSERT_EQ(biff4w->Sheets().size(), 2u);
    EXPECT_EQ(biff4w->Sheets()[1].Name, "Second");
    EXPECT_TRUE(biff4w->Sheets()[1].Hidden);
    EXPECT_EQ(Sheet(*biff4w, 0), (TRows{{"1.3"}})) << "each sheet of a BIFF4 workbook has its own styles";
    EXPECT_EQ(Sheet(*biff4w, 1), (TRows{{"1.250", "ok"}}));
    const auto biff2 = OpenWorkbook(File("biff2.xls"));
    EXPECT_EQ(Sheet(*biff2, 0), (TRows{{"hi", "65535"}, {"2.3", "TRUE"}}));
}

TEST_F(XlsWorkbook, DamagedFilesAreOneErrorNamingTheFile) {
    const struct {
        const char* File;
        const char* Reason;
    } cases[] = {
        {"encrypted.xls", "the workbook is encrypted"},
        {"encrypted_xlsx.xlsx", "the workbook is encrypted"},
        {"bad_sst_index.xls", "sheet \"Data\": cell A1: shared string 99 does not exist (the workbook has 14)"},
        {"sector_loop.xls", "stream \"Workbook\" cannot be read whole"},
        {"long_record.xls", "bytes long, more than the"},
        {"short_continue.xls", "the record ends before its last field"},
        {"sheet_offset.xls", "sheet \"Data\" begins at offset 2147483632, beyond the workbook stream"},
        {"cut_300.xls", "the compound file is damaged"},
        {"cut_1100.xls", "the compound file is damaged"},
        {"cut_3632.xls", "the compound file is damaged"},
        {"cut_5625.xls", "the compound file is damaged"},
        {"cut_biff4_12.xls", "the stream ends inside a record header"},
        {"cut_biff4_40.xls", "more than the"},
        {"cut_biff4_240.xls", "the worksheet ends without its EOF record"},
    };
    for (const auto& c : cases) {
        std::string message;
        try {
            const auto book = OpenWorkbook(File(c.File));
            for (std::size_t i = 0; i < book->Sheets().size(); ++i) Sheet(*book, i);
        } catch (const TWorkbookError& e) {
            message = e.what();
        }
        EXPECT_EQ(message.rfind(File(c.File) + ": ", 0), 0u) << c.File << ": " << message;
        EXPECT_NE(message.find(c.Reason), std::string::npos) << c.File << ": " << message;
    }
}

}  // namespace
}  // namespace quillon

// KIND=EXCEL and KIND=XML from the command line, end to end through the built quillon
// binary, over the sample files data/make_sample_workbook.py writes (the README's examples).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/app/e2e_support.h"

namespace quillon::e2e {
namespace {

// The file is read in binary mode so the CR LF line ends are compared as written.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// SetUp runs the sample generator into the fixture's fresh directory before each test. Sample
// turns a file name into a path inside that directory.
class SheetXmlE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string command = std::string("/usr/bin/python3 ") + QUILLON_SOURCE_DIR +
                                    "/data/make_sample_workbook.py " + dir.Path().string();
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string Sample(const char* name) const { return (dir / name).string(); }
    TTempDir dir;
};

// HeaderLines=1 skips the sheet's own header row. FIELDS=1 writes a header line built from
// FIELDNAMES. Amounts keep their displayed thousands separator and two decimals.
TEST_F(SheetXmlE2e, ExcelSheetsRangesAndErrors) {
    const auto out = dir / "sales.csv";
    TProcessResult r = RunQuillon("KIND=EXCEL;SourceFile=" + Sample("sales.xlsx") +
                                  ";TABLE=Sales;HeaderLines=1;FIELDNAMES=id,customer,amount,day;FIELDS=1;"
                                  "ENCODING=UTF8;FILE=" +
                                  out.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadText(out),
              "\"id\",\"customer\",\"amount\",\"day\"\r\n"
              "\"1\",\"Ann\",\"1,234.50\",\"2024-01-31\"\r\n"
              "\"2\",\"Bob\",\"100.00\",\"2024-02-29\"\r\n"
              "\"3\",\"Chlo\xC3\xA9\",\"-5.00\",\"2024-03-01\"\r\n"
              "\"4\",\"Dmitri\",\"0.13\",\"2024-04-30\"\r\n");

    // The Sales.Top range yields two columns of two rows, with no header line because FIELDS is
    // not set.
    r = RunQuillon("KIND=EXCEL;SourceFile=" + Sample("sales.xlsx") + ";TABLE=Sales.Top;FILE=" + out.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadText(out), "\"Ann\",\"1,234.50\"\r\n\"Bob\",\"100.00\"\r\n");

    // An unknown sheet ends with exit status 1, and the error lists the workbook's sheets.
    r = RunQuillon("KIND=EXCEL;SourceFile=" + Sample("sales.xlsx") + ";TABLE=Nope;FILE=" + out.string());
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("no sheet \"Nope\""), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("\"Sales\", \"Notes\""), std::string::npos) << r.Err;

    // An XML file given to KIND=EXCEL is refused as not a workbook.
    r = RunQuillon("KIND=EXCEL;SourceFile=" + Sample("sales.xml") + ";TABLE=Sales;FILE=" + out.string());
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("not a workbook"), std::string::npos) << r.Err;
}

// In the XML reading, the field names are the table tag, the record tag and each child tag, all in
// brackets. The table and record fields are empty in the data rows, and the amount appears as
// "-5".
TEST_F(SheetXmlE2e, XmlWithAndWithoutAStyleSheet) {
    const auto out = dir / "x.csv";
    TProcessResult r = RunQuillon("KIND=XML;SourceFile=" + Sample("sales.xml") +
                                  ";XMLTableTag=sales;XMLRecordTag=sale;FIELDS=1;ENCODING=UTF8;FILE=" + out.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string text = ReadText(out);
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "\"[sales]\",\"[sale]\",\"[id]\",\"[customer]\",\"[amount]\",\"[day]\"");
    EXPECT_NE(text.find("\"\",\"\",\"3\",\"Chlo\xC3\xA9\",\"-5\",\"2024-03-01\"\r\n"), std::string::npos) << text;

    // With a style sheet, the rows come from the transformed document, using its own table and
    // record tags.
    r = RunQuillon("KIND=XML;SourceFile=" + Sample("people.xml") + ";XSLTFILE=" + Sample("people.xsl") +
                   ";XMLTableTag=rows;XMLRecordTag=row;FILE=" + out.string());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadText(out), "\"\",\"\",\"Ann\",\"Oslo\"\r\n\"\",\"\",\"Bob\",\"Lyon\"\r\n");
}

}  // namespace
}  // namespace quillon::e2e

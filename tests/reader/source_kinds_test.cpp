// The table of kinds: the facts the read loops and the command line take from it, and
// what a kind without a source in this build does.
#include "reader/source_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "tests/reader/reader_test_access.h"
#include "tests/util/test_files.h"
#include "util/ascii_text.h"

namespace quillon {
namespace {

TEST(SourceKinds, OneRowPerKindWithItsOwnName) {
    ASSERT_EQ(SourceKinds().size(), static_cast<std::size_t>(kDataSourceTypeCount));
    std::set<std::string> names;
    for (const TSourceKind& kind : SourceKinds()) {
        EXPECT_EQ(SourceKind(kind.Kind).Name, kind.Name);
        EXPECT_TRUE(names.insert(LowerAscii(kind.Name)).second) << kind.Name;
    }
    EXPECT_EQ(SourceKind(static_cast<TDataSourceType>(200)).Kind, dsNone);
}

// Each fact names exactly the kinds that have it among the kinds named here; a kind
// added later is checked by its own tests, so the table needs no edit for it.
TEST(SourceKinds, FactsTheLoopsAndTheCommandLineRelyOn) {
    using TKinds = std::set<TDataSourceType>;
    const struct {
        const char* fact;
        bool (*holds)(const TSourceKind&);
        TKinds kinds;
    } facts[] = {
        {"file kind",
         [](const TSourceKind& k) { return k.IsFileKind(); },
         {dsText, dsAccess, dsExcel, dsXML, dsQVX, dsQVD}},
        {"names one file",
         [](const TSourceKind& k) { return k.NamesOneFile; },
         {dsText, dsAccess, dsExcel, dsInterbase, dssInsert, dsSqLite, dsXML, dsSqlServerCE}},
        {"requires Server",
         [](const TSourceKind& k) { return k.Required == TSourceSetting::Server; },
         {dsODBC, dsDbf, dsSqlServer, dsOracle, dsMySql, dsPostgreSQL, dsOleDb, dsJDBC, dsClarion}},
        {"requires DataBase",
         [](const TSourceKind& k) { return k.Required == TSourceSetting::DataBase; },
         {dsInterbase, dsSqLite, dsSqlServerCE}},
        {"directory", [](const TSourceKind& k) { return k.Shape == TSourceShape::Directory; }, {dsFileSystem}},
        {"stream",
         [](const TSourceKind& k) { return k.Shape == TSourceShape::Stream; },
         {dsEmail, dsImap, dsSocket, dsRSS, dsGoogleSpreadsheet, dsEventLog, dsBrightPearl}},
        {"connects first",
         [](const TSourceKind& k) { return k.ConnectsFirst; },
         {dsOracle, dsMySql, dsPostgreSQL, dsInterbase, dsOleDb, dsSqLite, dsSqlServerCE}},
    };
    TKinds named;
    for (const auto& f : facts) named.insert(f.kinds.begin(), f.kinds.end());
    for (const auto& f : facts) {
        TKinds have;
        for (const TSourceKind& kind : SourceKinds())
            if (named.contains(kind.Kind) && f.holds(kind)) have.insert(kind.Kind);
        EXPECT_EQ(have, f.kinds) << f.fact;
    }
    EXPECT_EQ(SourceKind(dsExcel).TableWord, "Sheet");
    EXPECT_FALSE(SourceKind(dsText).NeedsOdbc);
    EXPECT_TRUE(SourceKind(dsODBC).NeedsOdbc);
}

// A file kind without its source says so once per file found, and still ends the read.
TEST(SourceKinds, AFileKindNotInThisBuildLogsEachFile) {
    test::TTempDir dir;
    test::WriteBytes(dir.File("a.xml"), "<a/>");
    test::WriteBytes(dir.File("b.xml"), "<b/>");
    TDataReader reader;
    std::vector<std::string> errors;
    reader.setOnWriteToLog([&](const std::string& s, const std::string& m) {
        if (s == "Error") errors.push_back(m);
    });
    TReaderConnection c;
    c.ConnectionType = dsXML;
    c.SourceFile = dir.File("*.xml");
    c.ReadAllTables = true;
    reader.setConnection(c);
    reader.ReadData();
    EXPECT_EQ(errors,
              std::vector<std::string>(2, "The XML source is not available in this build of quillon (XML files)"));
}

// A registered source serves its kind; taking it away makes the kind unbuilt again.
TEST(SourceKinds, ARegisteredFactoryServesItsKind) {
    std::vector<std::string> seen;
    {
        TScopedSource socket(dsSalesForce,
                             [&](TSourceContext& context) { seen.push_back(context.Connection().Table); });
        TDataReader reader;
        TReaderConnection c;
        c.ConnectionType = dsSalesForce;
        c.IsTable = true;
        c.Tables = "lines";
        reader.setConnection(c);
        reader.ReadData();
    }
    EXPECT_EQ(seen, std::vector<std::string>{"lines"});
    EXPECT_FALSE(RegisteredSource(dsSalesForce));
}

}  // namespace
}  // namespace quillon

// The argument's keys, the required-key checks and the password from the environment.
#include "app/export_options.h"

#include <gtest/gtest.h>

#include <string>

#include "model/source_kind_ids.h"
#include "reader/data_reader.h"
#include "tests/reader/reader_test_access.h"

namespace quillon {
namespace {

// Goes the same way as the program's single argument: the text is split into items and parsed,
// with envPassword in place of the environment's password.
TParsedArguments Parse(const char* argument, std::optional<std::string> envPassword = std::nullopt) {
    return ParseExportArguments(TCommandItems(SplitCommandArgument(argument)), std::move(envPassword));
}

// Keys match regardless of case, DSN fills Server, and with no KIND the kind is ODBC.
TEST(ParseExportArguments, FillsTheConnection) {
    const auto p = Parse("dsn=shop;user=ann;password=pw;table=orders;file=/tmp/o.csv;fields=yes");
    ASSERT_EQ(p.UsageError, "");
    const TReaderConnection& c = p.Settings.ExportConnection;
    EXPECT_EQ(c.Server, "shop");
    EXPECT_EQ(c.UserName, "ann");
    EXPECT_EQ(c.Password, "pw");
    EXPECT_EQ(c.Table, "orders");
    // One table name fills both Table and Tables.
    EXPECT_EQ(c.Tables, "orders");
    EXPECT_EQ(c.ConnectionType, dsODBC);
    EXPECT_TRUE(c.IsTable);
    EXPECT_TRUE(c.ReadAllData);
    EXPECT_FALSE(c.UseTablesMask);
    EXPECT_EQ(p.Settings.TargetFileName, "/tmp/o.csv");
    EXPECT_TRUE(p.Settings.WriteFieldNames);
    // With no ENCODING the output is ASCII.
    EXPECT_EQ(p.Settings.Encoding, TOutputEncoding::Ascii);
}

// Only the first failed check is reported, in a fixed order: FILE, then DSN, then TABLE, then the
// ENCODING value. "TABLE=t" lacks FILE and DSN but names FILE, and a bad ENCODING is not reported
// while FILE is missing. An empty TABLE counts as missing.
TEST(ParseExportArguments, ChecksRequiredKeysInOrder) {
    const struct {
        const char* argument;
        const char* error;
    } cases[] = {
        {"HELP", "Error: \"HELP\" is not a setting: the help is \"quillon help\""},
        {"DSN=d;TABLE=t", "Error: Target file name is missing"},
        {"TABLE=t", "Error: Target file name is missing"},
        {"FILE=f;TABLE=t", "Error: Odbc DSN Name is missing"},
        {"FILE=f;DSN=d", "Error: Source Table Name is missing"},
        {"FILE=f;DSN=d;TABLE=", "Error: Source Table Name is missing"},
        {"FILE=f;DSN=d;TABLE=t;ENCODING=latin1", "Error: Unknown ENCODING \"latin1\": use UTF8 or ASCII"},
        {"DSN=d;TABLE=t;ENCODING=latin1", "Error: Target file name is missing"},
        {"FILE=f;DSN=d;TABLE=t", ""},
    };
    // The last case, with every required key, gives an empty error.
    for (const auto& c : cases) EXPECT_EQ(Parse(c.argument).UsageError, c.error) << c.argument;
}

TEST(ParseExportArguments, FieldsAndEncodingValues) {
    // FIELDS= leaves field names off, yet FIELDS=0 turns them on: the value is not read as a
    // boolean.
    EXPECT_FALSE(Parse("FILE=f;DSN=d;TABLE=t;FIELDS=").Settings.WriteFieldNames);
    EXPECT_TRUE(Parse("FILE=f;DSN=d;TABLE=t;FIELDS=0").Settings.WriteFieldNames);
    // UTF8 is matched regardless of case, with or without the hyphen.
    for (const char* value : {"UTF8", "utf8", "UTF-8", "Utf-8"}) {
        const auto p = Parse((std::string("FILE=f;DSN=d;TABLE=t;ENCODING=") + value).c_str());
        EXPECT_EQ(p.UsageError, "");
        EXPECT_EQ(p.Settings.Encoding, TOutputEncoding::Utf8) << value;
    }
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t;ENCODING=ascii").Settings.Encoding, TOutputEncoding::Ascii);
    // NULLS defaults to quoted, and its values match regardless of case; any other value is a
    // usage error.
    EXPECT_FALSE(Parse("FILE=f;DSN=d;TABLE=t").Settings.NullsUnquoted);
    EXPECT_TRUE(Parse("FILE=f;DSN=d;TABLE=t;NULLS=unquoted").Settings.NullsUnquoted);
    EXPECT_FALSE(Parse("FILE=f;DSN=d;TABLE=t;NULLS=Quoted").Settings.NullsUnquoted);
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t;NULLS=none").UsageError,
              "Error: Invalid value \"none\" for NULLS: expected QUOTED or UNQUOTED");
}

// The environment's password is used only when no PASSWORD item is given; an empty PASSWORD= wins
// over it and leaves the password empty.
TEST(ParseExportArguments, PasswordFromTheEnvironmentOnlyWithoutAPasswordItem) {
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t", "fromenv").Settings.ExportConnection.Password, "fromenv");
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t;PASSWORD=given", "fromenv").Settings.ExportConnection.Password, "given");
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t;PASSWORD=", "fromenv").Settings.ExportConnection.Password, "");
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t").Settings.ExportConnection.Password, "");
}

TEST(ParseExportArguments, KindsAndTheirDefaults) {
    // A delimited text file reads "," and double quotes unless told otherwise.
    auto p = Parse("KIND=text;SourceFile=in.txt;FIELDNAMES=a,b;FILE=f");
    ASSERT_EQ(p.UsageError, "");
    const TReaderConnection* c = &p.Settings.ExportConnection;
    EXPECT_EQ(c->ConnectionType, dsText);
    EXPECT_TRUE(c->Delimited);
    EXPECT_EQ(c->Delimiter, ",");
    EXPECT_EQ(c->Quote, "\"");
    ASSERT_EQ(p.Settings.SourceFields.size(), 2u);
    EXPECT_EQ(p.Settings.SourceFields[1].FieldName, "b");

    // An explicit Delimiter replaces the default, and an empty Quote= turns quoting off.
    p = Parse("KIND=TEXT;SourceFile=in.txt;FIELDNAMES=x;\"Delimiter=|\";Quote=;FILE=f");
    EXPECT_EQ(p.Settings.ExportConnection.Delimiter, "|");
    EXPECT_EQ(p.Settings.ExportConnection.Quote, "");

    // COLUMNS makes the file fixed-width and replaces FIELDNAMES wherever it stands.
    p = Parse("FIELDNAMES=x,y;KIND=Text;SourceFile=in.txt;COLUMNS=id:1-4,name:5-24;FILE=f");
    ASSERT_EQ(p.UsageError, "");
    EXPECT_FALSE(p.Settings.ExportConnection.Delimited);
    ASSERT_EQ(p.Settings.SourceFields.size(), 2u);
    EXPECT_EQ(p.Settings.SourceFields[1].FieldName, "name");
    EXPECT_EQ(p.Settings.SourceFields[1].StartPos, 5);
    EXPECT_EQ(p.Settings.SourceFields[1].EndPos, 24);

    // NoOfRecordsToRead limits the read unless ReadAllData says otherwise.
    EXPECT_FALSE(Parse("KIND=QVD;SourceFile=x;NoOfRecordsToRead=5;FILE=f").Settings.ExportConnection.ReadAllData);
    EXPECT_TRUE(
        Parse("KIND=QVD;SourceFile=x;NoOfRecordsToRead=5;ReadAllData=1;FILE=f").Settings.ExportConnection.ReadAllData);

    // SELECT reads a statement; two names of one setting may both be given the same value.
    p = Parse("FILE=f;Server=first;DSN=first;SELECT=stmt");
    ASSERT_EQ(p.UsageError, "");
    EXPECT_EQ(p.Settings.ExportConnection.Server, "first");
    EXPECT_FALSE(p.Settings.ExportConnection.IsTable);
    EXPECT_EQ(p.Settings.ExportConnection.SelectStatement, "stmt");

    // A kind is found by name regardless of case, or by its ordinal written as digits.
    for (const char* name : {"FileSystem", "FILESYSTEM", "filesystem", "14"})
        EXPECT_EQ(DataSourceTypeFromName(name), dsFileSystem) << name;
    EXPECT_EQ(DataSourceTypeFromName("sInsert"), dssInsert);
    // The first ordinal past the kinds, whatever their number.
    const std::string pastTheKinds = std::to_string(kDataSourceTypeCount);
    for (const std::string& name :
         {std::string(), std::string("None"), std::string("0"), pastTheKinds, std::string("dsODBC"), std::string("-1")})
        EXPECT_FALSE(DataSourceTypeFromName(name)) << name;
}

// Each key converts by its field's type: HeaderLines takes the largest unsigned 32-bit value and
// Port the smallest signed one. Booleans take Yes or 0, FileEncoding takes a name matched
// regardless of case, and OraConnectAs takes ordinal 2, which is ocaSYSOPER.
TEST(ParseExportArguments, ValuesConvertByType) {
    const auto c = Parse(
                       "FILE=f;DSN=d;TABLE=t;HeaderLines=4294967295;Port=-2147483648;UseFilesMask=Yes;"
                       "SearchInSubdirectories=0;FileEncoding=utf16lsb;OraConnectAs=2;XMLTableTag=rows")
                       .Settings.ExportConnection;
    EXPECT_EQ(c.HeaderLines, 4294967295u);
    EXPECT_EQ(c.Port, -2147483648);
    EXPECT_TRUE(c.UseFilesMask);
    EXPECT_FALSE(c.SearchInSubdirectories);
    EXPECT_EQ(c.FileEncoding, ftUTF16LSB);
    EXPECT_EQ(c.OraConnectAs, ocaSYSOPER);
    EXPECT_EQ(c.XMLTableTag, "rows");
}

// FileEncoding takes the names of the list, Latin-1 and Windows-1252 among them, and any
// single-byte code page iconv knows; anything else stops the run before it reads.
TEST(ParseExportArguments, FileEncodingNamesAndCodePages) {
    // Listed names map to their own encodings, with "8" as an ordinal for Windows-1252. Other
    // names iconv knows are kept verbatim in FileCodePage under ftCodePage, while a multi-byte
    // set, an unknown name or ordinal 9 is refused.
    const struct {
        const char* Value;
        THpxFileEncoding Encoding;
        const char* CodePage;
        const char* ErrorPart;  // nullptr: accepted
    } cases[] = {
        {"latin1", ftLatin1, "", nullptr},
        {"ISO-8859-1", ftLatin1, "", nullptr},
        {"Windows-1252", ftWindows1252, "", nullptr},
        {"cp1252", ftWindows1252, "", nullptr},
        {"8", ftWindows1252, "", nullptr},
        {"ISO-8859-15", ftCodePage, "ISO-8859-15", nullptr},
        {"CP850", ftCodePage, "CP850", nullptr},
        {"UTF-16", ftAuto, "", "is not a single-byte code page"},
        {"NO-SUCH", ftAuto, "", "iconv knows no code page \"NO-SUCH\""},
        {"9", ftAuto, "", "Invalid value \"9\" for FileEncoding"},
    };
    for (const auto& c : cases) {
        const auto p =
            Parse(("KIND=TEXT;SourceFile=x;FIELDNAMES=a;FILE=f;FileEncoding=" + std::string(c.Value)).c_str());
        // For refused values only a part of the message is checked, and the encoding fields are
        // not looked at.
        if (c.ErrorPart != nullptr) {
            EXPECT_NE(p.UsageError.find(c.ErrorPart), std::string::npos) << c.Value << ": " << p.UsageError;
            continue;
        }
        EXPECT_EQ(p.UsageError, "") << c.Value;
        EXPECT_EQ(p.Settings.ExportConnection.FileEncoding, c.Encoding) << c.Value;
        EXPECT_EQ(p.Settings.ExportConnection.FileCodePage, c.CodePage) << c.Value;
    }
}

// Refused: typos (with the nearest key suggested when there is one), an empty key, a blank-only
// item, a blank-split value, and one key given twice with different values. An identical repeat or
// empty items pass, and blanks separate items like ";".
TEST(ParseExportArguments, ItemsThatMeanNothingAreRefusedAndUnreadOnesWarned) {
    const struct {
        const char* argument;
        const char* error;
    } cases[] = {
        {"FILE=f;DSN=d;TABLE=t;;", ""},  // empty items hold nothing that could be lost
        {"FILE=f;DSN=d;TABLE=t;FILE=f", ""},
        {"FILE=f;DSN=d;TABLE=t;dsn=d", ""},
        {"FILE=f;DSN=d;TABLE=t;Fiel=1", "Error: Unknown setting \"Fiel\" in \"Fiel=1\": did you mean FILE?"},
        {"FILE=f;DSN=d;TABLE=t;Delimeter=|",
         "Error: Unknown setting \"Delimeter\" in \"Delimeter=|\": did you mean Delimiter?"},
        {"FILE=f;DSN=d;TABLE=t;Colour=red",
         "Error: Unknown setting \"Colour\" in \"Colour=red\": quillon help lists the settings"},
        {"FILE=f;DSN=d;TABLE=t;=x", "Error: Unknown setting \"\" in \"=x\": quillon help lists the settings"},
        {"FILE=f;DSN=d;TABLE=a b=c",
         "Error: Unknown setting \"b\" in \"b=c\": a value with blanks must be quoted: \"TABLE=a b=c\""},
        {"FILE=f;DSN=d;TABLE=t;\" \"", "Error: An item holds only blanks: remove it or give KEY=value"},
        {"FILE=f;DSN=d;SELECT=select \"a\" from t",
         "Error: \"a\" is not a setting: a value with blanks must be quoted: \"SELECT=select \"\"a\"\" from t\""},
        {"FILE=f;DSN=d;TABLE=t;Client_Secret=a;Client_Secret=b",
         "Error: Client_Secret is given twice with different values; give it once"},
        {"FILE=f;KIND=Text;SourceFile=x;SourceFile=y",
         "Error: SourceFile is given twice with different values: \"SourceFile=x\" and \"SourceFile=y\"; give it once"},
        // Blank-separated items are still items.
        {"FILE=f DSN=d TABLE=t", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.argument).UsageError, c.error) << c.argument;

    // An empty Quote= draws no warning; SSLCert given twice with one value draws one warning, not
    // two, and it lists the kinds that read the key.
    auto p = Parse("FILE=f;DSN=d;TABLE=t;XMLTableTag=rows;Quote=;SSLCert=c.pem;SSLCert=c.pem");
    ASSERT_EQ(p.UsageError, "");
    EXPECT_EQ(p.Warnings,
              (std::vector<std::string>{"XMLTableTag is not read by KIND ODBC and has no effect; it is read by XML",
                                        "SSLCert is not read by KIND ODBC and has no effect; it is read by MySql, "
                                        "PostgreSQL"}));
    // Given the kind that reads SSLCert, the warning goes away.
    EXPECT_TRUE(Parse("KIND=PostgreSQL;FILE=f;DSN=d;TABLE=t;SSLCert=c.pem").Warnings.empty());
    // TABLE names the spreadsheet of the Google kind.
    EXPECT_TRUE(Parse("KIND=GoogleSpreadsheet;FILE=f;USER=u;TABLE=Budget=0Abc").Warnings.empty());
}

// A key one kind alone reads has no field of the connection: its value, checked by its
// type, travels by the key's name to the kind's source. The table's other rules (a key
// given twice, a key the chosen kind does not read) hold for it as for any other.
TEST(ParseExportArguments, AKindsOwnSettingTravelsByItsNameToTheKindsSource) {
    // Each value is normalised by its type before it is stored: yes becomes 1, FALSE becomes 0 and
    // 007 becomes 7. An empty text value is kept, while an empty boolean stores nothing.
    const struct {
        const char* argument;
        const char* key;
        const char* value;  // null: not among the kind settings
    } kept[] = {
        {"KIND=BrightPearl;FILE=f;USER=u;Email=a@b;SearchString=x=1", "SearchString", "x=1"},
        {"KIND=BrightPearl;FILE=f;USER=u;Email=a@b;SearchString=", "SearchString", ""},
        {"KIND=MySql;FILE=f;DSN=h;TABLE=t;Compress=yes", "Compress", "1"},
        {"KIND=MySql;FILE=f;DSN=h;TABLE=t;Compress=FALSE", "Compress", "0"},
        {"KIND=MySql;FILE=f;DSN=h;TABLE=t;Compress=", "Compress", nullptr},
        {"KIND=GoogleSpreadsheet;FILE=f;USER=u;TABLE=a=b;GoogleSpreadSheetNo=007", "GoogleSpreadSheetNo", "7"},
    };
    for (const auto& test : kept) {
        const auto p = Parse(test.argument);
        ASSERT_EQ(p.UsageError, "") << test.argument;
        EXPECT_TRUE(p.Warnings.empty()) << test.argument;
        // FindKindSetting returns null when the key holds no value for this connection.
        const std::string* value = FindKindSetting(p.Settings.ExportConnection, test.key);
        if (test.value == nullptr) {
            EXPECT_EQ(value, nullptr) << test.argument;
        } else {
            ASSERT_NE(value, nullptr) << test.argument;
            EXPECT_EQ(*value, test.value) << test.argument;
        }
    }
    // Two kind settings are two settings, not two names of one.
    const auto both = Parse("KIND=BrightPearl;FILE=f;USER=u;Email=a@b;SearchString=x");
    // Email and SearchString are stored as two separate entries.
    ASSERT_EQ(both.Settings.ExportConnection.KindSettings.size(), 2u);
    EXPECT_EQ(*FindKindSetting(both.Settings.ExportConnection, "Email"), "a@b");

    // A kind setting's value is checked by its type as well; a whole number must fit in a signed
    // 32-bit range.
    EXPECT_EQ(Parse("KIND=GoogleSpreadsheet;FILE=f;USER=u;TABLE=a=b;GoogleSpreadSheetNo=2x").UsageError,
              "Error: Invalid value \"2x\" for GoogleSpreadSheetNo: expected a whole number from -2147483648 to "
              "2147483647");
    EXPECT_EQ(Parse("KIND=MySql;FILE=f;DSN=h;TABLE=t;Compress=maybe").UsageError,
              "Error: Invalid value \"maybe\" for Compress: expected 1, 0, true, false, yes or no");
    EXPECT_EQ(Parse("KIND=BrightPearl;FILE=f;USER=u;Email=a;Email=b").UsageError,
              "Error: Email is given twice with different values: \"Email=a\" and \"Email=b\"; give it once");
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t;SearchString=x").Warnings,
              (std::vector<std::string>{
                  "SearchString is not read by KIND ODBC and has no effect; it is read by BrightPearl"}));

    // The kind's source finds it in the connection the reader hands it.
    const auto p = Parse("KIND=BrightPearl;FILE=f;USER=u;Email=a@b;SearchString=name=Ann;DataBase=contact");
    ASSERT_EQ(p.UsageError, "");
    std::vector<std::string> seen;
    TScopedSource source(dsBrightPearl, [&seen](TSourceContext& context) {
        const std::string* search = FindKindSetting(context.Connection(), "SearchString");
        seen.push_back(search != nullptr ? *search : "(none)");
    });
    TDataReader reader;
    reader.setConnection(p.Settings.ExportConnection);
    reader.ReadData();
    EXPECT_EQ(seen, (std::vector<std::string>{"name=Ann"}));
}

// Every key needs a description, and no two names may be equal ignoring case; each name is
// compared with all the names before it.
TEST(ParseExportArguments, EveryKeyIsListedOnce) {
    std::vector<std::string_view> names;
    for (const TArgumentKey& key : ArgumentKeys()) {
        EXPECT_FALSE(key.Description.empty()) << key.Name;
        for (std::string_view seen : names) EXPECT_FALSE(EqualsIgnoringCase(seen, key.Name)) << key.Name;
        names.push_back(key.Name);
    }
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// Each case is appended to a valid argument, so the error can only come from its items. The
// SEPARATOR case quotes the whole item so that its value is the single character ".
TEST(ParseExportArguments, OutputSettingsThatCannotBeUsedNameTheSetting) {
    const struct {
        const char* items;
        const char* error;
    } cases[] = {
        {"FORMAT=xml", "Error: Invalid value \"xml\" for FORMAT: expected csv, tsv, jsonl or parquet"},
        {"QUOTING=some", "Error: Invalid value \"some\" for QUOTING: expected all, minimal or nonnumeric"},
        {"LINEEND=cr", "Error: Invalid value \"cr\" for LINEEND: expected crlf or lf"},
        {"COMPRESSION=lz4",
         "Error: Invalid value \"lz4\" for COMPRESSION: expected gzip, zstd, snappy (Parquet only) or none"},
        {"SEPARATOR=ab",
         "Error: Invalid value \"ab\" for SEPARATOR: expected one character (ASCII, not a line break) or TAB"},
        {"\"SEPARATOR=\"\"\"", "Error: Invalid value \"\"\" for SEPARATOR: the delimiter cannot be the quote (\")"},
        {"NULLTEXT=a,b",
         "Error: Invalid value \"a,b\" for NULLTEXT: the text for NULL cannot hold the delimiter, a quote or a line "
         "break"},
        {"FORMAT=tsv;QUOTING=minimal", "Error: QUOTING does not apply to FORMAT=tsv"},
        {"FORMAT=jsonl;HEADER=plain",
         "Error: HEADER does not apply to FORMAT=jsonl (its lines are JSON objects with the column names as keys)"},
        {"COMPRESSIONLEVEL=5",
         "Error: COMPRESSIONLEVEL needs a compression (COMPRESSION, or FILE ending in .gz or .zst)"},
        {"COMPRESSION=gzip;COMPRESSIONLEVEL=12", "Error: Invalid value \"12\" for COMPRESSIONLEVEL: gzip takes 1 to 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        EXPECT_EQ(Parse((std::string("DSN=d;TABLE=t;FILE=o.csv;") + c.items).c_str()).UsageError, c.error);
    }
    // A COMPRESSION that disagrees with the compression named by FILE's extension is refused.
    EXPECT_EQ(Parse("DSN=d;TABLE=t;FILE=/tmp/o.csv.gz;COMPRESSION=zstd").UsageError,
              "Error: COMPRESSION=zstd does not agree with FILE \"/tmp/o.csv.gz\", whose name says gzip");
}

TEST(ParseExportArguments, OutputSettingsFillTheFormat) {
    // FORMAT=tsv brings a tab delimiter, LF line ends and \N for NULL. HEADER=plain also turns
    // field names on, and the .zst extension alone selects Zstd.
    const auto tsv = Parse("DSN=d;TABLE=t;FILE=o.tsv.zst;FORMAT=tsv;HEADER=plain");
    ASSERT_EQ(tsv.UsageError, "");
    const TOutputSettings& o = tsv.Settings.Output;
    EXPECT_EQ(o.Format, TOutputFormat::Tsv);
    EXPECT_EQ(o.Delimiter, '\t');
    EXPECT_FALSE(o.CrLf);
    EXPECT_EQ(o.NullText, "\\N");
    EXPECT_TRUE(o.PlainHeader);
    EXPECT_TRUE(tsv.Settings.WriteFieldNames);
    EXPECT_EQ(o.Compression, TCompression::Zstd);
    // The default stays the classic output.
    const auto classic = Parse("DSN=d;TABLE=t;FILE=o.csv");
    ASSERT_EQ(classic.UsageError, "");
    EXPECT_TRUE(classic.Settings.Output.IsClassicCsv());
    EXPECT_EQ(classic.Settings.Output.Compression, TCompression::None);
    // The .gz extension selects gzip, so COMPRESSIONLEVEL is allowed; SEPARATOR=TAB gives '\t'
    // even for CSV.
    const auto csv = Parse("DSN=d;TABLE=t;FILE=o.gz;SEPARATOR=TAB;QUOTING=nonnumeric;LINEEND=lf;COMPRESSIONLEVEL=9");
    ASSERT_EQ(csv.UsageError, "");
    EXPECT_EQ(csv.Settings.Output.Delimiter, '\t');
    EXPECT_EQ(csv.Settings.Output.Quoting, TQuoting::NonNumeric);
    EXPECT_EQ(csv.Settings.Output.Compression, TCompression::Gzip);
    EXPECT_EQ(csv.Settings.Output.CompressionLevel, 9);
}

// PARTITIONS splits at "|" but not inside single or double quotes, nor at the "||" operator, and
// keeps the blanks around each predicate. The whole item is quoted in the argument so that its
// blanks and doubled quotes survive.
TEST(ParseExportArguments, PartSettings) {
    const auto p =
        Parse("FILE=f;DSN=d;TABLE=t;\"PARTITIONS=id < 10 | id >= 10 and name = 'a|b' ||'c'|\"\"x|y\"\" > 0\"");
    ASSERT_EQ(p.UsageError, "");
    EXPECT_EQ(p.Settings.Parts.Partitions,
              (std::vector<std::string>{"id < 10 ", " id >= 10 and name = 'a|b' ||'c'", "\"x|y\" > 0"}));
    // Requested is true once partitions are given; a single part (PARTS=1) is not a request.
    EXPECT_TRUE(p.Settings.Parts.Requested());
    // SNAPSHOT=NONE turns the snapshot off; PARTS and SPLITBY are stored as given.
    const auto q = Parse("FILE=f;KIND=SqLite;DataBase=d.db;TABLE=t;PARTS=4;SPLITBY=id;SNAPSHOT=NONE");
    ASSERT_EQ(q.UsageError, "");
    EXPECT_EQ(q.Settings.Parts.Count, 4);
    EXPECT_EQ(q.Settings.Parts.SplitBy, "id");
    EXPECT_FALSE(q.Settings.Parts.Snapshot);
    EXPECT_FALSE(Parse("FILE=f;DSN=d;TABLE=t;PARTS=1").Settings.Parts.Requested());

    const struct {
        const char* argument;
        const char* error;
    } cases[] = {
        {"PARTS=0", "Error: Invalid value \"0\" for PARTS: expected a whole number of parts from 1 to 64"},
        {"PARTS=-2", "Error: Invalid value \"-2\" for PARTS"},
        {"PARTS=four", "Error: Invalid value \"four\" for PARTS"},
        {"PARTS=65", "Error: Invalid value \"65\" for PARTS"},
        {"PARTITIONS=a=1|", "Error: PARTITIONS has an empty predicate (number 2 of 2)"},
        {"PARTITIONS=|a=1", "Error: PARTITIONS has an empty predicate (number 1 of 2)"},
        {"\"PARTITIONS=a=1| |a=2\"", "Error: PARTITIONS has an empty predicate (number 2 of 3)"},
        {"PARTS=3;PARTITIONS=a=1|a=2", "Error: PARTS=3 does not agree with PARTITIONS, which gives 2 predicates"},
        {"SNAPSHOT=shared", "Error: Invalid value \"shared\" for SNAPSHOT"},
    };
    for (const auto& c : cases) {
        const std::string argument = std::string("FILE=f;DSN=d;TABLE=t;") + c.argument;
        // rfind(error, 0) == 0 checks that the message begins with the expected text; the message
        // is parsed a second time only to show it on failure.
        EXPECT_EQ(Parse(argument.c_str()).UsageError.rfind(c.error, 0), 0U)
            << argument << ": " << Parse(argument.c_str()).UsageError;
    }
    // A kind that is not read through SQL cannot be split; PARTS=1 is the ordinary read.
    EXPECT_EQ(Parse("FILE=f;KIND=Text;SourceFile=a.csv;PARTS=2")
                  .UsageError.rfind("Error: PARTS does not apply to KIND Text", 0),
              0U);
    EXPECT_EQ(Parse("FILE=f;KIND=Text;SourceFile=a.csv;PARTITIONS=x=1")
                  .UsageError.rfind("Error: PARTITIONS does not apply to KIND Text", 0),
              0U);
    EXPECT_EQ(Parse("FILE=f;KIND=Text;SourceFile=a.csv;PARTS=1").UsageError, "");
    // One output takes one table; FILE with {table} gives each table its own.
    for (const char* tables : {"\"TABLE=a;b\"", "UseTablesMask=1;TablesMask=a%"}) {
        const std::string argument = std::string("DSN=d;PARTS=2;") + tables;
        EXPECT_EQ(
            Parse(("FILE=f;" + argument).c_str()).UsageError.rfind("Error: PARTS reads one table into one output", 0),
            0U)
            << tables;
        EXPECT_EQ(Parse(("FILE=out_{table};" + argument).c_str()).UsageError, "") << tables;
    }
}

}  // namespace
}  // namespace quillon

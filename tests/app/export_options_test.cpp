// The argument's keys, the required-key checks and the password from the environment.
#include "app/export_options.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TParsedArguments Parse(const char* argument, std::optional<std::string> envPassword = std::nullopt) {
    return ParseExportArguments(TCommandItems(SplitCommandItems(argument)), std::move(envPassword));
}

TEST(ParseExportArguments, FillsTheConnection) {
    const auto p = Parse("dsn=shop;user=ann;password=pw;table=orders;file=/tmp/o.csv;fields=yes");
    ASSERT_EQ(p.UsageError, "");
    const TReaderConnection& c = p.Settings.ExportConnection;
    EXPECT_EQ(c.Server, "shop");
    EXPECT_EQ(c.UserName, "ann");
    EXPECT_EQ(c.Password, "pw");
    EXPECT_EQ(c.Table, "orders");
    EXPECT_EQ(c.Tables, "orders");
    EXPECT_EQ(c.ConnectionType, dsODBC);
    EXPECT_TRUE(c.IsTable);
    EXPECT_TRUE(c.ReadAllData);
    EXPECT_FALSE(c.UseTablesMask);
    EXPECT_EQ(p.Settings.TargetFileName, "/tmp/o.csv");
    EXPECT_TRUE(p.Settings.WriteFieldNames);
    EXPECT_EQ(p.Settings.Encoding, TOutputEncoding::Ascii);
}

TEST(ParseExportArguments, ChecksRequiredKeysInOrder) {
    const struct {
        const char* argument;
        const char* error;
    } cases[] = {
        {"HELP", "Error: Target file name is missing"},
        {"DSN=d;TABLE=t", "Error: Target file name is missing"},
        {"TABLE=t", "Error: Target file name is missing"},
        {"FILE=f;TABLE=t", "Error: Odbc DSN Name is missing"},
        {"FILE=f;DSN=d", "Error: Source Table Name is missing"},
        {"FILE=f;DSN=d;TABLE=", "Error: Source Table Name is missing"},
        {"FILE=f;DSN=d;TABLE=t;ENCODING=latin1", "Error: Unknown ENCODING \"latin1\": use UTF8 or ASCII"},
        {"DSN=d;TABLE=t;ENCODING=latin1", "Error: Target file name is missing"},
        {"FILE=f;DSN=d;TABLE=t", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.argument).UsageError, c.error) << c.argument;
}

TEST(ParseExportArguments, FieldsAndEncodingValues) {
    EXPECT_FALSE(Parse("FILE=f;DSN=d;TABLE=t;FIELDS=").Settings.WriteFieldNames);
    EXPECT_TRUE(Parse("FILE=f;DSN=d;TABLE=t;FIELDS=0").Settings.WriteFieldNames);
    for (const char* value : {"UTF8", "utf8", "UTF-8", "Utf-8"}) {
        const auto p = Parse((std::string("FILE=f;DSN=d;TABLE=t;ENCODING=") + value).c_str());
        EXPECT_EQ(p.UsageError, "");
        EXPECT_EQ(p.Settings.Encoding, TOutputEncoding::Utf8) << value;
    }
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t;ENCODING=ascii").Settings.Encoding, TOutputEncoding::Ascii);
}

TEST(ParseExportArguments, PasswordFromTheEnvironmentOnlyWithoutAPasswordItem) {
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t", "fromenv").Settings.ExportConnection.Password, "fromenv");
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t;PASSWORD=given", "fromenv").Settings.ExportConnection.Password, "given");
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t;PASSWORD=", "fromenv").Settings.ExportConnection.Password, "");
    EXPECT_EQ(Parse("FILE=f;DSN=d;TABLE=t").Settings.ExportConnection.Password, "");
}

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

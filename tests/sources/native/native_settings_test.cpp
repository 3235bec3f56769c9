// The settings record each native client maps to its own parameters.
#include "sources/native/native_settings.h"

#include <gtest/gtest.h>

#include "model/source_kind_ids.h"
#include "reader/source_kinds.h"

namespace quillon {
namespace {

// Every field a kind might map is filled, so each case shows which ones it carries over.
TReaderConnection Connection(TDataSourceType kind) {
    TReaderConnection c;
    c.ConnectionType = kind;
    c.Server = "db.example";
    c.DataBase = "sales";
    c.UserName = "ann";
    c.Password = "secret";
    c.Port = 5433;
    c.SSLCACert = "/ca.pem";
    c.TimeOut = 30;
    return c;
}

// MySQL with TLS 2 and compression gets mpSSL, its SSL options and Compress "True"; with TLS 0 it
// gets mpDefault and "False". PostgreSQL maps TLS 1 to smRequire and 0 to smDisable. Interbase and
// SQLite only turn UseUnicode off, and SQL Server CE gets the "SQL SERVER" provider with
// prCompact.
TEST(NativeSettings, EachKindGetsItsProviderAndOptions) {
    const struct {
        TDataSourceType Kind;
        int Tls;
        bool Compress;
        const char* Provider;
        std::vector<std::pair<std::string, std::string>> Options;
    } cases[] = {
        {dsMySql,
         2,
         true,
         "MYSQL",
         {{"MySQL.SSLCACert", "/ca.pem"},
          {"MySQL.SSLCert", ""},
          {"MySQL.SSLKey", ""},
          {"MySQL.Compress", "True"},
          {"MySQL.ConnectionTimeout", "30"},
          {"MySQL.UseUnicode", "False"},
          {"MySQL.Protocol", "mpSSL"}}},
        {dsMySql, 0, false, "MYSQL", {{"MySQL.Compress", "False"}, {"MySQL.Protocol", "mpDefault"}}},
        {dsPostgreSQL,
         1,
         false,
         "POSTGRESQL",
         {{"PostgreSQL.SSLCACert", "/ca.pem"},
          {"PostgreSQL.ConnectionTimeout", "30"},
          {"PostgreSQL.UseUnicode", "False"},
          {"PostgreSQL.SSLMode", "smRequire"}}},
        {dsPostgreSQL, 0, false, "POSTGRESQL", {{"PostgreSQL.SSLMode", "smDisable"}}},
        {dsInterbase, 0, false, "INTERBASE", {{"InterBase.UseUnicode", "False"}}},
        {dsSqLite, 0, false, "SQLITE", {{"SQLite.UseUnicode", "False"}}},
        {dsSqlServerCE, 0, false, "SQL SERVER", {{"SQL Server.OLEDBProvider", "prCompact"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(SourceKind(test.Kind).Name));
        TReaderConnection c = Connection(test.Kind);
        c.TLS = test.Tls;
        // Compression is set through the kind settings as "1" and comes back as the option text
        // "True".
        if (test.Compress) SetKindSetting(c, "Compress", "1");
        TNativeSettings s;
        // Only the listed keys are checked, so a kind may set further options unchecked.
        ApplyUniDacSettings(c, s);
        EXPECT_EQ(s.Provider, test.Provider);
        for (const auto& [key, value] : test.Options) EXPECT_EQ(s.Option(key), value) << key;
        EXPECT_EQ(s.UserName, "ann");
        EXPECT_EQ(s.Password, "secret");
        EXPECT_EQ(s.DataBase, "sales");
        EXPECT_EQ(s.Port, 5433);
        // Interbase addresses server and file through DataBase alone.
        EXPECT_EQ(s.Server, test.Kind == dsInterbase ? "" : "db.example");
    }
}

// Applying an ODBC connection leaves the PostgreSQL provider and options untouched. Applying
// PostgreSQL again with TimeOut 5 replaces ConnectionTimeout in place, so the option count stays
// the same.
TEST(NativeSettings, OtherKindsKeepProviderAndOptionsAndSettingReplacesAKey) {
    TNativeSettings s;
    ApplyUniDacSettings(Connection(dsPostgreSQL), s);
    const std::size_t optionCount = s.Options.size();
    ApplyUniDacSettings(Connection(dsODBC), s);
    EXPECT_EQ(s.Provider, "POSTGRESQL");
    EXPECT_EQ(s.Options.size(), optionCount);
    TReaderConnection again = Connection(dsPostgreSQL);
    again.TimeOut = 5;
    ApplyUniDacSettings(again, s);
    EXPECT_EQ(s.Options.size(), optionCount);
    EXPECT_EQ(s.Option("PostgreSQL.ConnectionTimeout"), "5");
}

// A default TimeOut of 0 gives 15 seconds to connect and no limit afterwards; TimeOut 3 gives 3
// for both.
TEST(NativeSettings, AZeroTimeOutMeansFifteenSecondsToConnectAndNoLimitAfter) {
    TReaderConnection c;
    EXPECT_EQ(NativeSettingsOf(c).ConnectTimeOut, 15);
    EXPECT_EQ(NativeSettingsOf(c).TimeOut, 0);
    c.TimeOut = 3;
    EXPECT_EQ(NativeSettingsOf(c).ConnectTimeOut, 3);
    EXPECT_EQ(NativeSettingsOf(c).TimeOut, 3);
}

}  // namespace
}  // namespace quillon

// Exports of MariaDB tables through MariaDB Connector/ODBC, checked against what the
// mariadb client returns. Needs the server of scripts/test-servers (QUILLON_MARIADB_*).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "e2e_support.h"

namespace quillon::e2e {
namespace {

// One field of the client's batch output: \t, \n, \\ and \0 escaped, NULL as NULL.
std::string Unescape(const std::string& field) {
    // Turns one field of the client's batch output back into its value. "NULL" becomes "", so NULL
    // and an empty text compare alike. Each backslash drops out and the character after it is
    // kept, except n, t and 0, which become a newline, a tab and a zero byte: "a\\tb" gives a,
    // tab, b. A backslash at the very end is kept as it is.
    if (field == "NULL") return {};
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char c = field[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == '0' ? '\0' : c;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Each test gets its own sandbox of ODBC data sources, a temp directory, and a table named after
// the process id, which TearDown drops.
class MariaDbExport : public testing::Test {
protected:
    void SetUp() override {
        if (Env("QUILLON_MARIADB_PORT").empty()) {
            // In CI a missing server is a failure; locally the test is skipped instead.
            if (!Env("CI").empty()) GTEST_FAIL() << "QUILLON_MARIADB_PORT is not set: start scripts/test-servers";
            GTEST_SKIP() << "no MariaDB test server (QUILLON_MARIADB_PORT); run scripts/test";
        }
        ASSERT_FALSE(FindOdbcDriver("libmaodbc.so").empty()) << "the odbc-mariadb package is missing";
        table_ = "app_e2e_" + std::to_string(::getpid());
        odbc_.AddDataSource("maria", "MariaDB Unicode",
                            {{"Server", Env("QUILLON_MARIADB_HOST")},
                             {"Port", Env("QUILLON_MARIADB_PORT")},
                             {"Database", Env("QUILLON_MARIADB_DATABASE")}});
        // Five hand-made rows: row 3 is NULL apart from id, row 5 holds zeros and empty texts, and
        // row 4 has BIGINT 9007199254740993, which is 2^53 + 1 and cannot be held exactly in a
        // double. It also has a Japanese name and a note containing a tab.
        Sql("DROP TABLE IF EXISTS " + table_ +
            ";\n"
            "CREATE TABLE " +
            table_ + R"SQL( (
                id     INT PRIMARY KEY,
                big    BIGINT,
                price  DECIMAL(12,2),
                ratio  DOUBLE,
                flag   TINYINT(1),
                born   DATE,
                seen   DATETIME(3),
                name   VARCHAR(60),
                note   TEXT
            ) CHARACTER SET utf8mb4;
            INSERT INTO )SQL" +
            table_ + R"SQL( VALUES
              (1, 42, 1234.50, 0.125, 1, '2012-09-01', '2024-02-29 13:14:15.678', 'Ann', 'plain'),
              (2, -7, -0.01, -1e-3, 0, '1999-12-31', '1999-12-31 23:59:59.999', 'Zoë "Z" Müller', 'comma, and\nline break'),
              (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
              (4, 9007199254740993, 9999999999.99, 3.5e10, 1, '1000-01-01', '2000-01-01 00:00:00', '東京', '"quoted"\ttab'),
              (5, 0, 0, 0, 0, '2024-01-01', '2024-01-01 00:00:00.5', '', '');
            )SQL");
        // More rows, so the export runs through several fetches.
        std::string more = "INSERT INTO " + table_ + " VALUES ";
        // Rows 6 to 3000 follow one pattern. For i = 7 the row is
        // (7,21,7.25,7.5,1,'2020-01-01','2020-01-01 10:00:00.123','name 7',REPEAT('y',7)), so the
        // note is 0 to 39 letters long.
        for (int i = 6; i <= 3000; ++i) {
            if (i > 6) more += ',';
            more += "(" + std::to_string(i) + "," + std::to_string(i * 3) + "," + std::to_string(i) + ".25," +
                    std::to_string(i) + ".5," + std::to_string(i % 2) + ",'2020-01-01'," +
                    "'2020-01-01 10:00:00.123','name " + std::to_string(i) + "',REPEAT('y'," + std::to_string(i % 40) +
                    "))";
        }
        // All 2995 rows are sent in a single INSERT statement.
        Sql(more + ";");
    }
    void TearDown() override {
        if (!table_.empty() && !IsSkipped()) Sql("DROP TABLE IF EXISTS " + table_ + ";");
    }

    std::vector<std::string> ClientArgs() const {
        return {"/usr/bin/mariadb",
                "--protocol=TCP",
                "-h",
                Env("QUILLON_MARIADB_HOST"),
                "-P",
                Env("QUILLON_MARIADB_PORT"),
                "-u",
                Env("QUILLON_MARIADB_USER"),
                "--default-character-set=utf8mb4",
                Env("QUILLON_MARIADB_DATABASE")};
    }
    // The password goes in MYSQL_PWD, so it is not among the arguments.
    TEnvChanges ClientEnv() const { return {{"MYSQL_PWD", Env("QUILLON_MARIADB_PASSWORD")}}; }
    void Sql(const std::string& sql) {
        const TProcessResult r = RunProcess(ClientArgs(), ClientEnv(), sql);
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
    }
    // -B gives tab-separated batch output, -N leaves out the column names, and -e runs sql. Each
    // output line is split on tabs, and every field goes through Unescape.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        auto args = ClientArgs();
        for (const char* a : {"-B", "-N", "-e"}) args.emplace_back(a);
        args.push_back(sql);
        const TProcessResult r = RunProcess(args, ClientEnv());
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(r.Out);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> row;
            std::size_t start = 0;
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
                row.push_back(Unescape(line.substr(start, tab - start)));
            }
            // The text after the last tab, or the whole line when there is no tab, is the last
            // field.
            row.push_back(Unescape(line.substr(start)));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    TTempDir dir_;
    TOdbcSandbox odbc_;
    std::string table_;
};

TEST_F(MariaDbExport, ValuesMatchTheDatabase) {
    const std::string file = (dir_ / "maria.csv").string();
    TEnvChanges env = odbc_.Env();
    env["QUILLON_PASSWORD"] = Env("QUILLON_MARIADB_PASSWORD");
    const TProcessResult r = RunQuillon("dsn=maria;user=" + Env("QUILLON_MARIADB_USER") + ";table=" + table_ +
                                            ";file=" + file + ";fields=1;encoding=utf8",
                                        env);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // Stderr must be empty: this run writes neither a warning nor a log line.
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out.find(Env("QUILLON_MARIADB_PASSWORD")), std::string::npos);
    auto rows = ParseCsv(ReadFile(file));
    ASSERT_FALSE(rows.empty());
    // With fields=1 the first line holds the column names in upper case and in brackets.
    EXPECT_EQ(rows.front(), (std::vector<std::string>{"[ID]", "[BIG]", "[PRICE]", "[RATIO]", "[FLAG]", "[BORN]",
                                                      "[SEEN]", "[NAME]", "[NOTE]"}));
    rows.erase(rows.begin());
    // The rows are sorted by the numeric id before comparing, so the test does not depend on the
    // order of the file.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::stol(a[0]) < std::stol(b[0]); });
    // The client query formats the values as the export writes them. born becomes "YYYY-MM-DD
    // 00:00:00.000", and LEFT(..., 23) cuts seen's six fraction digits to three, so "2024-02-29
    // 13:14:15.678000" becomes "2024-02-29 13:14:15.678".
    ExpectSameRows(rows,
                   Rows("SELECT id, big, price, ratio, flag, DATE_FORMAT(born, '%Y-%m-%d 00:00:00.000'), "
                        "LEFT(DATE_FORMAT(seen, '%Y-%m-%d %H:%i:%s.%f'), 23), name, note FROM " +
                        table_ + " ORDER BY id"),
                   "ttnnnttt"
                   "t");
}

// A zero byte inside a value is part of it: the bound path (VARCHAR) and the path that
// reads in pieces (TEXT) both take the length the driver gives, not the text up to the zero.
TEST_F(MariaDbExport, ZeroBytesInsideValuesAreKept) {
    const std::string table = table_ + "_nul";
    // Row 1 has a zero byte inside short and at the end of long_text. Row 2 starts with a zero
    // byte, and its TEXT holds 3000 pairs of "z" and a zero byte, 6000 bytes in all.
    Sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
        " (id INT PRIMARY KEY, short VARCHAR(20), long_text TEXT) CHARACTER SET utf8mb4;"
        " INSERT INTO " +
        table +
        " VALUES (1, CONCAT('a', CHAR(0), 'b'), CONCAT('x', CHAR(0), 'y', CHAR(0))),"
        " (2, CONCAT(CHAR(0), 'lead'), REPEAT(CONCAT('z', CHAR(0)), 3000));");
    const std::string file = (dir_ / "nul.csv").string();
    TEnvChanges env = odbc_.Env();
    env["QUILLON_PASSWORD"] = Env("QUILLON_MARIADB_PASSWORD");
    const TProcessResult r = RunQuillon(
        "dsn=maria;user=" + Env("QUILLON_MARIADB_USER") + ";table=" + table + ";file=" + file + ";encoding=utf8", env);
    // The table is dropped before the asserts, so a failed assert does not leave it behind.
    Sql("DROP TABLE IF EXISTS " + table + ";");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::string repeated;
    // The length 2 is needed, since a literal read only up to the zero byte would give just "z".
    for (int i = 0; i < 3000; ++i) repeated += std::string("z\0", 2);
    auto rows = ParseCsv(ReadFile(file));
    // Sorting the rows by their first field puts "1" before "2", whatever order the file has.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", std::string("a\0b", 3), std::string("x\0y\0", 4)},
                                                           {"2", std::string("\0lead", 5), repeated}}));
}

}  // namespace
}  // namespace quillon::e2e

// The Oracle data source rule and type names.
#include "sources/odbc/oracle_odbc.h"

#include <stdexcept>

#include "odbc/odbc_connection_string.h"
#include "util/ascii_text.h"

namespace quillon {

// Chooses how the ODBC layer reaches the server. A registered data source name is tried first,
// then a driver connection string. Only a normal session gets as far as either.
std::string OracleDataSource(const std::string& server, ToraConnectAs connectAs, const StringArray& dataSources,
                             const StringArray& drivers) {
    // Every connect mode other than ocaNormal is refused before either list is looked at. The
    // message names SYSDBA for ocaSYSDBA and SYSOPER for every other value.
    if (connectAs != ocaNormal)
        throw std::runtime_error(std::string("an Oracle session as ") +
                                 (connectAs == ocaSYSDBA ? "SYSDBA" : "SYSOPER") +
                                 " cannot be opened through the Oracle ODBC driver; connect as a normal user");
    // Data source names match without regard to case, but the caller's own spelling of server is
    // what is returned.
    for (const std::string& name : dataSources)
        if (EqualsIgnoringCase(name, server)) return server;
    // The first driver in list order whose upper-cased name begins with "ORACLE" is used; rfind at
    // position 0 is a prefix test. For a driver "Oracle Driver" and server "db1" the result is
    // "DRIVER={Oracle Driver};DBQ=" followed by ConnectionAttributeValue("db1").
    for (const std::string& driver : drivers)
        if (UpperAscii(driver).rfind("ORACLE", 0) == 0)
            return "DRIVER={" + driver + "};DBQ=" + ConnectionAttributeValue(server);
    // Reached only when no data source name matched and no driver name has the prefix.
    throw std::runtime_error("no Oracle ODBC driver is registered (install Oracle Instant Client ODBC)");
}

// Matching is done on the upper-cased name with its parenthesised parts removed and its ends
// trimmed, against the table's Driver column. The first row that matches gives the result.
std::string OracleDataType(std::string_view typeName) {
    static constexpr struct {
        std::string_view Driver;
        std::string_view Shown;
    } kTypes[] = {
        {"VARCHAR2", "VARCHAR2"},
        {"NVARCHAR2", "VARCHAR2"},
        {"NUMBER", "NUMBER"},
        {"INTEGER", "INTEGER"},
        {"FLOAT", "FLOAT"},
        {"CHAR", "CHAR"},
        {"NCHAR", "CHAR"},
        {"LONG", "LONG"},
        {"VARCHAR", "VARCHAR"},
        {"ROWID", "ROWID"},
        {"UROWID", "ROWIDDESC"},
        {"DATE", "DATE"},
        {"RAW", "RAW"},
        {"LONG RAW", "LONGRAW"},
        {"BINARY_FLOAT", "BINARY FLOAT"},
        {"BINARY_DOUBLE", "BINARY DOUBLE"},
        {"MLSLABEL", "MLSLABEL"},
        {"OBJECT", "OBJECT"},
        {"REF", "REFERENCE"},
        {"CLOB", "CLOB"},
        {"NCLOB", "NCLOB"},
        {"BLOB", "BLOB"},
        {"BFILE", "BFILE"},
        {"REF CURSOR", "CURSOR"},
        {"TIMESTAMP", "TIMESTAMP"},
        {"TIMESTAMP WITH TIME ZONE", "TIMESTAMP TZ"},
        {"TIMESTAMP WITH LOCAL TIME ZONE", "TIMESTAMP LTZ"},
        {"INTERVAL YEAR TO MONTH", "INTERVAL YM"},
        {"INTERVAL DAY TO SECOND", "INTERVAL DS"},
        {"BOOLEAN", "BOOLEAN"},
    };
    // Drivers add the precision to some names ("TIMESTAMP(6)", "INTERVAL DAY(2) TO SECOND(6)").
    std::string bare;
    // depth counts the open parentheses, so nested ones such as "(a(b))" stay skipped until the
    // last closing one.
    int depth = 0;
    for (char ch : typeName) {
        // '(' raises depth before the test and ')' lowers it after, so both brackets are dropped
        // along with what they enclose. For example, "timestamp(6) with time zone" becomes
        // "TIMESTAMP WITH TIME ZONE".
        if (ch == '(') ++depth;
        if (depth == 0) bare += AsciiUpper(ch);
        if (ch == ')' && depth > 0) --depth;
    }
    // Only blanks at the ends are removed, so "NUMBER(10,2) " gives "NUMBER". Blanks inside the
    // name must match the table exactly.
    const std::string_view name = TrimBlanks(bare);
    for (const auto& type : kTypes)
        if (type.Driver == name) return std::string(type.Shown);
    // Any name not in the table gives the empty string.
    return {};
}

}  // namespace quillon

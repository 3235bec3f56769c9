// TJDBCApi: the static methods of our bridge class (quillon.jdbc.JdbcBridge) bound
// through JNI. Texts cross as UTF-16 both ways, so every character arrives whole.
// Failures of the Java side (no VM, class or method, a Java exception) throw
// EJdbcError; a failure the bridge reports is a false, -1 or null result with the
// driver's message in LastError().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sources/jdbc/java_vm.h"
#include "sources/jdbc/jdbc_row_block.h"
#include "util/cancel_socket.h"
#include "util/string_array.h"

class _jclass;
struct _jmethodID;
class _jobject;

namespace quillon {

class TJDBCApi {
public:
    TJDBCApi() = default;
    ~TJDBCApi();
    TJDBCApi(const TJDBCApi&) = delete;
    TJDBCApi& operator=(const TJDBCApi&) = delete;

    // Binds the bridge class and its methods (starting the Java VM when needed).
    void Create();

    std::string userName;
    std::string Password;
    std::string Url;
    // Seconds to log in and the longest wait on the server (the driver's network
    // time-out); 0 leaves the driver's defaults.
    int TimeOut = 0;

    // True when the bridge can open a connection.
    bool checkConnection();
    // The tables and views of the database, separated by ";"; throws EJdbcError when the
    // bridge cannot list them.
    std::string GetListOfTables();
    // Runs the statement; its rows are then ready to fetch.
    bool prepareSql(const std::string& sql);
    // 1 when a row was fetched, 0 at the end, -1 on an error.
    int fetchData();
    // The current row into values (sized to the column count); columns flagged in binary
    // get one byte per character, the others UTF-8.
    void getData(std::vector<TJdbcValue>& values, const std::vector<bool>& binary);
    // Fetches up to maxRows rows into Block() (see jdbc_row_block.h): the rows fetched,
    // 0 at the end, -1 on an error (rows fetched before it come first).
    int fetchBlock(int maxRows);
    std::u16string_view Block() const { return FBlock; }
    int getFieldCount();
    // Eight texts per column (see the bridge class).
    StringArray getFieldMetaData();
    void finishFetch();
    // The bridge's message about its last failure, with the password masked.
    std::string LastError();
    // The SQLSTATE and the driver's error code of that failure; "" and 0 when the
    // driver gave none.
    std::string LastSqlState();
    long LastErrorCode();

private:
    JNIEnv_* FEnv = nullptr;
    _jclass* FClass = nullptr;
    _jmethodID* FConnect = nullptr;
    _jmethodID* FGetTables = nullptr;
    _jmethodID* FPrepareSql = nullptr;
    _jmethodID* ffetchData = nullptr;
    _jmethodID* fgetFieldCount = nullptr;
    _jmethodID* fgetData = nullptr;
    _jmethodID* FfinishFetch = nullptr;
    _jmethodID* FgetFieldMetaData = nullptr;
    _jmethodID* FGetLastError = nullptr;
    _jmethodID* FGetLastSqlState = nullptr;
    _jmethodID* FGetLastErrorCode = nullptr;
    _jmethodID* FFetchBlock = nullptr;
    _jmethodID* FGetBlock = nullptr;
    _jmethodID* FGetBlockLength = nullptr;
    _jmethodID* FSetTimeOut = nullptr;
    std::vector<std::unique_ptr<TCancelSocket>> FCancelSockets;
    std::u16string FUnits;  // one value's UTF-16 text, reused
    std::u16string FBlock;  // the last block of rows, reused

    _jobject* JavaText(const std::string& text);
    std::string Utf8Text(_jobject* text);
    _jmethodID* Method(const char* name, const char* signature);
    // Turns a pending Java exception into EJdbcError naming the call.
    void Check(const char* call);
    std::string Masked(std::string text) const;
    void ApplyTimeOut();
};

// The passwords a JDBC URL carries ("password=" parameters, "//user:password@host"),
// longest first, to be masked in any message that repeats the URL.
std::vector<std::string> UrlPasswords(std::string_view url);

}  // namespace quillon

// The bridge class's methods through JNI. Local references are released as soon as a
// call is done with them: the calling thread is attached for good, so nothing would
// release them otherwise.
#include "sources/jdbc/jdbc_api.h"

#include <jni.h>

#include <algorithm>

#include "util/ascii_text.h"
#include "util/cancel_socket.h"
#include "util/utf8_tools.h"
#include "util/value_text.h"

namespace quillon {

namespace {

// JNI name of the bridge class, with slashes in place of dots.
constexpr const char* kBridgeClass = "quillon/jdbc/JdbcBridge";
// Appended to LastError when the driver reports "No suitable driver".
constexpr const char* kClassPathHint = " (put the driver's jar on QUILLON_JDBC_CLASSPATH)";

// A local reference released at the end of the scope.
class TLocalRef {
public:
    // Takes ownership of one local reference; a null reference is allowed and left alone. Copying
    // is disabled so the reference is deleted exactly once.
    TLocalRef(JNIEnv* env, jobject ref) : FEnv(env), FRef(ref) {}
    ~TLocalRef() {
        if (FRef != nullptr) FEnv->DeleteLocalRef(FRef);
    }
    TLocalRef(const TLocalRef&) = delete;
    TLocalRef& operator=(const TLocalRef&) = delete;
    jobject Get() const { return FRef; }

private:
    JNIEnv* FEnv;
    jobject FRef;
};

// The text of a Java exception (its toString), cleared from the thread.
std::string TakeException(JNIEnv* env) {
    // The pending exception is cleared before the JNI calls below, which must not run while one is
    // pending.
    const TLocalRef exception(env, env->ExceptionOccurred());
    env->ExceptionClear();
    if (exception.Get() == nullptr) return "unknown Java exception";
    const TLocalRef type(env, env->GetObjectClass(exception.Get()));
    // Each failing step falls back to a fixed text and clears any exception it raised, so the
    // thread is left without one.
    jmethodID toString = env->GetMethodID(static_cast<jclass>(type.Get()), "toString", "()Ljava/lang/String;");
    if (toString == nullptr) {
        env->ExceptionClear();
        return "Java exception";
    }
    const TLocalRef text(env, env->CallObjectMethod(exception.Get(), toString));
    if (env->ExceptionCheck() || text.Get() == nullptr) {
        env->ExceptionClear();
        return "Java exception";
    }
    const auto string = static_cast<jstring>(text.Get());
    const jsize length = env->GetStringLength(string);
    // The UTF-16 units are copied out and then converted to UTF-8.
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    env->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(units.data()));
    std::string out;
    AppendUtf16AsUtf8(units.data(), units.size(), out);
    return out;
}

}  // namespace

// The class is held as a global reference taken in Create, so it must be deleted explicitly.
TJDBCApi::~TJDBCApi() {
    if (FClass != nullptr && FEnv != nullptr) FEnv->DeleteGlobalRef(FClass);
}

// Called after every JNI call that can raise a Java exception; turns a pending one into EJdbcError
// with secrets masked, and clears it.
void TJDBCApi::Check(const char* call) {
    if (FEnv->ExceptionCheck())
        throw EJdbcError(Masked("Java exception in " + std::string(call) + ": " + TakeException(FEnv)));
}

// A missing method clears the lookup's exception and names the jar, the method and its signature.
jmethodID TJDBCApi::Method(const char* name, const char* signature) {
    jmethodID method = FEnv->GetStaticMethodID(FClass, name, signature);
    if (method == nullptr || FEnv->ExceptionCheck()) {
        if (FEnv->ExceptionCheck()) FEnv->ExceptionClear();
        throw EJdbcError(std::string("The JDBC bridge ") + BridgeJarFile() + " has no method " + name + signature);
    }
    return method;
}

// Must run before any other call: it fetches the thread's environment, loads the bridge class,
// keeps it as a global reference (the local one is released at scope end) and looks up every
// method once.
void TJDBCApi::Create() {
    FEnv = JavaEnvironment();
    const TLocalRef local(FEnv, FEnv->FindClass(kBridgeClass));
    if (local.Get() == nullptr || FEnv->ExceptionCheck()) {
        const std::string why = FEnv->ExceptionCheck() ? TakeException(FEnv) : std::string("not found");
        throw EJdbcError(std::string("The JDBC bridge class ") + kBridgeClass + " cannot be loaded from " +
                         BridgeJarFile() + ": " + why);
    }
    FClass = static_cast<jclass>(FEnv->NewGlobalRef(local.Get()));
    // Opening of the three string arguments url, user and password shared by connect, getTables
    // and prepareSql; connect's signature is this followed by ")I".
    constexpr const char* kAddress = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;";
    FConnect = Method("connect", (std::string(kAddress) + ")I").c_str());
    FGetTables = Method("getTables", (std::string(kAddress) + ")Ljava/lang/String;").c_str());
    FPrepareSql = Method("prepareSql", (std::string(kAddress) + "Ljava/lang/String;)I").c_str());
    ffetchData = Method("fetchData", "()I");
    fgetFieldCount = Method("getFieldCount", "()I");
    fgetData = Method("getData", "()[Ljava/lang/String;");
    FfinishFetch = Method("finishFetch", "()V");
    FgetFieldMetaData = Method("getFieldMetaData", "()[Ljava/lang/String;");
    FGetLastError = Method("getLastError", "()Ljava/lang/String;");
    FGetLastSqlState = Method("getLastSqlState", "()Ljava/lang/String;");
    FGetLastErrorCode = Method("getLastErrorCode", "()I");
    FFetchBlock = Method("fetchBlock", "(I)I");
    FGetBlock = Method("getBlock", "()[C");
    FGetBlockLength = Method("getBlockLength", "()I");
    FSetTimeOut = Method("setTimeOut", "(I)V");
}

void TJDBCApi::ApplyTimeOut() {
    // Sent before each call that opens a connection, so a changed TimeOut takes effect on the next
    // one.
    FEnv->CallStaticVoidMethod(FClass, FSetTimeOut, static_cast<jint>(TimeOut));
    Check("setTimeOut");
}

// Decodes UTF-8 code points and writes them as UTF-16; one above 0xFFFF becomes a surrogate pair,
// e.g. U+1F600: 0x1F600 - 0x10000 = 0xF600, whose high ten bits 0x3D give 0xD83D and low ten bits
// 0x200 give 0xDE00. The caller owns the returned local reference.
jobject TJDBCApi::JavaText(const std::string& text) {
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = DecodeUtf8(text, pos);
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    jstring result = FEnv->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    Check("NewString");
    return result;
}

// A null string gives empty text; FUnits is reused between calls so its storage is not reallocated
// each time.
std::string TJDBCApi::Utf8Text(jobject text) {
    std::string out;
    if (text == nullptr) return out;
    const auto string = static_cast<jstring>(text);
    const jsize length = FEnv->GetStringLength(string);
    FUnits.resize(static_cast<std::size_t>(length));
    FEnv->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(FUnits.data()));
    Check("GetStringRegion");
    AppendUtf16AsUtf8(FUnits.data(), FUnits.size(), out);
    return out;
}

// True only when the bridge's connect returns 1; any other value gives false, and a Java exception
// throws.
bool TJDBCApi::checkConnection() {
    ApplyTimeOut();
    // A blank user name passes neither user nor password (the bridge does the same).
    const TLocalRef url(FEnv, JavaText(Url));
    const TLocalRef user(FEnv, JavaText(userName));
    const TLocalRef password(FEnv, JavaText(Password));
    const jint result = FEnv->CallStaticIntMethod(FClass, FConnect, url.Get(), user.Get(), password.Get());
    Check("connect");
    return result == 1;
}

std::string TJDBCApi::GetListOfTables() {
    ApplyTimeOut();
    const TLocalRef url(FEnv, JavaText(Url));
    const TLocalRef user(FEnv, JavaText(userName));
    const TLocalRef password(FEnv, JavaText(Password));
    const TLocalRef tables(FEnv,
                           FEnv->CallStaticObjectMethod(FClass, FGetTables, url.Get(), user.Get(), password.Get()));
    Check("getTables");
    // A null list means the bridge failed; its last error becomes the exception text.
    if (tables.Get() == nullptr) throw EJdbcError(LastError());
    std::string list = Utf8Text(tables.Get());
    // A trailing ";" is dropped: "A;B;" gives "A;B".
    if (!list.empty() && list.back() == ';') list.pop_back();
    return list;
}

bool TJDBCApi::prepareSql(const std::string& sql) {
    ApplyTimeOut();
    // Sockets of an earlier statement are released before a new one is prepared.
    FCancelSockets.clear();
    const TLocalRef url(FEnv, JavaText(Url));
    const TLocalRef user(FEnv, JavaText(userName));
    const TLocalRef password(FEnv, JavaText(Password));
    const TLocalRef statement(FEnv, JavaText(sql));
    // Descriptors open before the call are compared with those after it, so only sockets opened
    // during prepareSql become cancel sockets.
    const std::vector<int> before = OpenSocketDescriptors();
    const jint result =
        FEnv->CallStaticIntMethod(FClass, FPrepareSql, url.Get(), user.Get(), password.Get(), statement.Get());
    // The driver's connection stays open for the fetches: a stop request shuts its
    // socket down, so a fetch blocked on the server ends at once.
    for (const int socket : SocketsOpenedSince(before))
        FCancelSockets.push_back(std::make_unique<TCancelSocket>(socket));
    // Checked only after the sockets are recorded, so they are kept even when prepareSql throws.
    Check("prepareSql");
    return result == 1;
}

int TJDBCApi::fetchData() {
    const jint result = FEnv->CallStaticIntMethod(FClass, ffetchData);
    Check("fetchData");
    // Maps 1 to 1, 0 to 0 and every other value to -1.
    return result == 1 ? 1 : result == 0 ? 0 : -1;
}

void TJDBCApi::getData(std::vector<TJdbcValue>& values, const std::vector<bool>& binary) {
    const TLocalRef array(FEnv, FEnv->CallStaticObjectMethod(FClass, fgetData));
    Check("getData");
    const auto row = static_cast<jobjectArray>(array.Get());
    const std::size_t count = row == nullptr ? 0 : static_cast<std::size_t>(FEnv->GetArrayLength(row));
    // values is resized only when the column count changes, so each value's text buffer is reused
    // from row to row.
    if (values.size() != count) values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        TJdbcValue& value = values[i];
        const TLocalRef element(FEnv, FEnv->GetObjectArrayElement(row, static_cast<jsize>(i)));
        Check("getData");
        value.Text.clear();
        // A null element is a SQL null; an empty string stays non-null with empty text.
        value.Null = element.Get() == nullptr;
        if (value.Null) continue;
        const auto string = static_cast<jstring>(element.Get());
        const jsize length = FEnv->GetStringLength(string);
        if (length == 0) continue;
        FUnits.resize(static_cast<std::size_t>(length));
        FEnv->GetStringRegion(string, 0, length, reinterpret_cast<jchar*>(FUnits.data()));
        Check("getData");
        // For a column marked binary each UTF-16 unit carries one byte, kept as its low 8 bits;
        // columns beyond binary's size are converted as text.
        if (i < binary.size() && binary[i]) {
            value.Text.resize(FUnits.size());
            for (std::size_t k = 0; k < FUnits.size(); ++k) value.Text[k] = static_cast<char>(FUnits[k] & 0xFF);
        } else {
            AppendUtf16AsUtf8(FUnits.data(), FUnits.size(), value.Text);
        }
    }
}

int TJDBCApi::fetchBlock(int maxRows) {
    const jint rows = FEnv->CallStaticIntMethod(FClass, FFetchBlock, static_cast<jint>(maxRows));
    Check("fetchBlock");
    // FBlock is emptied before the count is tested, so with zero or negative rows it is empty; any
    // negative count becomes -1.
    FBlock.clear();
    if (rows <= 0) return rows < 0 ? -1 : 0;
    const jint length = FEnv->CallStaticIntMethod(FClass, FGetBlockLength);
    Check("getBlockLength");
    const TLocalRef array(FEnv, FEnv->CallStaticObjectMethod(FClass, FGetBlock));
    Check("getBlock");
    const auto chars = static_cast<jcharArray>(array.Get());
    // The stated length must fit the array before the copy, so GetCharArrayRegion stays within it.
    if (chars == nullptr || length < 0 || length > FEnv->GetArrayLength(chars))
        throw EJdbcError("The JDBC bridge gave a block of rows that does not fit its array");
    FBlock.resize(static_cast<std::size_t>(length));
    FEnv->GetCharArrayRegion(chars, 0, length, reinterpret_cast<jchar*>(FBlock.data()));
    Check("GetCharArrayRegion");
    return rows;
}

int TJDBCApi::getFieldCount() {
    const jint count = FEnv->CallStaticIntMethod(FClass, fgetFieldCount);
    Check("getFieldCount");
    return count;
}

StringArray TJDBCApi::getFieldMetaData() {
    const TLocalRef array(FEnv, FEnv->CallStaticObjectMethod(FClass, FgetFieldMetaData));
    Check("getFieldMetaData");
    // Null means the bridge failed, reported with its last error.
    if (array.Get() == nullptr) throw EJdbcError(LastError());
    const auto texts = static_cast<jobjectArray>(array.Get());
    const jsize count = FEnv->GetArrayLength(texts);
    StringArray out;
    out.reserve(static_cast<std::size_t>(count));
    for (jsize i = 0; i < count; ++i) {
        const TLocalRef element(FEnv, FEnv->GetObjectArrayElement(texts, i));
        Check("getFieldMetaData");
        // A null element gives an empty text.
        out.push_back(Utf8Text(element.Get()));
    }
    return out;
}

void TJDBCApi::finishFetch() {
    // Cancel sockets are released before the bridge ends the fetch.
    FCancelSockets.clear();
    FEnv->CallStaticVoidMethod(FClass, FfinishFetch);
    Check("finishFetch");
}

std::string TJDBCApi::LastError() {
    const TLocalRef text(FEnv, FEnv->CallStaticObjectMethod(FClass, FGetLastError));
    Check("getLastError");
    // Masked because a driver's message may quote the password or the URL.
    std::string message = Masked(Utf8Text(text.Get()));
    if (message.find("No suitable driver") != std::string::npos) message += kClassPathHint;
    return message;
}

std::string TJDBCApi::LastSqlState() {
    const TLocalRef text(FEnv, FEnv->CallStaticObjectMethod(FClass, FGetLastSqlState));
    Check("getLastSqlState");
    return Utf8Text(text.Get());
}

long TJDBCApi::LastErrorCode() {
    const jint code = FEnv->CallStaticIntMethod(FClass, FGetLastErrorCode);
    Check("getLastErrorCode");
    return static_cast<long>(code);
}

// Each secret is replaced everywhere by "***": the Password first, then the URL's secrets, longest
// first; empty secrets are skipped.
std::string TJDBCApi::Masked(std::string text) const {
    auto mask = [&text](const std::string& secret) {
        if (secret.empty()) return;
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    };
    mask(Password);
    // A driver's message may repeat the URL ("No suitable driver found for ..."), and the
    // URL may carry a password of its own.
    for (const std::string& secret : UrlPasswords(Url)) mask(secret);
    return text;
}

std::vector<std::string> UrlPasswords(std::string_view url) {
    std::vector<std::string> secrets;
    // "password=value" (any letter case) in the parameters, ended by "&" or ";".
    const std::string upper = UpperAscii(url);
    for (std::size_t at = upper.find("PASSWORD="); at != std::string::npos; at = upper.find("PASSWORD=", at + 1)) {
        // 9 is the length of "PASSWORD=". The value is cut from url, not upper, so its letter case
        // is kept.
        const std::size_t start = at + 9;
        const std::size_t end = std::min(url.find_first_of("&;", start), url.size());
        if (end > start) secrets.emplace_back(url.substr(start, end - start));
    }
    // "//user:password@host".
    if (const std::size_t slashes = url.find("//"); slashes != std::string_view::npos) {
        // The authority runs from after "//" to the first "/", "?" or ";", e.g. "u:pw@h" in the
        // example above.
        const std::size_t hostEnd = std::min(url.find_first_of("/?;", slashes + 2), url.size());
        const std::string_view authority = url.substr(slashes + 2, hostEnd - slashes - 2);
        const std::size_t atSign = authority.rfind('@');
        // The password lies between the first colon and the last "@"; with no colon, find gives
        // npos so colon < atSign fails, and an empty password is not taken.
        const std::size_t colon = authority.find(':');
        if (atSign != std::string_view::npos && colon < atSign && atSign > colon + 1)
            secrets.emplace_back(authority.substr(colon + 1, atSign - colon - 1));
    }
    // Longest first, so a secret that holds another is masked whole.
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return secrets;
}

}  // namespace quillon

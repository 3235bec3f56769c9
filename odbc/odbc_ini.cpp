// odbc.ini and odbcinst.ini through libodbcinst, loaded with dlopen beside the driver
// manager (which does not export the profile functions itself).
#include "odbc/odbc_ini.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "util/ascii_text.h"

namespace quillon {

namespace {

// SQLGetPrivateProfileString: section, key, default, buffer, its size, file name; the
// length written.
using TGetProfileString = int (*)(const char*, const char*, const char*, char*, int, const char*);

struct TProfileLibrary {
    std::mutex Lock;
    bool Tried = false;
    TGetProfileString Get = nullptr;
};

TProfileLibrary& Library() {
    static TProfileLibrary library;
    return library;
}

// Kept loaded for the life of the process: the drivers link the same library.
TGetProfileString LoadedGetter() {
    TProfileLibrary& library = Library();
    if (library.Tried) return library.Get;
    library.Tried = true;
    void* handle = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) handle = dlopen("libodbcinst.so", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    library.Get = reinterpret_cast<TGetProfileString>(dlsym(handle, "SQLGetPrivateProfileString"));
    return library.Get;
}

std::string ProfileValue(std::string_view section, std::string_view key, const char* file) {
    if (section.empty() || key.empty()) return {};
    // One caller at a time: the parts of one export connect from several threads, and
    // the configuration reader keeps state between calls.
    const std::lock_guard<std::mutex> hold(Library().Lock);
    const TGetProfileString get = LoadedGetter();
    if (get == nullptr) return {};
    const std::string sectionText(section);
    const std::string keyText(key);
    char value[1024] = {};
    const int length = get(sectionText.c_str(), keyText.c_str(), "", value, sizeof value, file);
    if (length <= 0) return {};
    return std::string(TrimBlanks(std::string_view(value)));
}

}  // namespace

std::optional<std::vector<TConnectionAttribute>> DataSourceIniAttributes(std::string_view dataSource,
                                                                         std::string& error) {
    std::string keys;
    {
        const std::lock_guard<std::mutex> hold(Library().Lock);
        const TGetProfileString get = LoadedGetter();
        if (get == nullptr) {
            error =
                "libodbcinst.so.2 (package libodbcinst2) cannot be loaded: the data source's attributes are unknown";
            return std::nullopt;
        }
        // Without a key, the section's keys come back, each ended by a zero byte.
        constexpr int kKeyListBytes = 64 * 1024;
        keys.assign(kKeyListBytes, '\0');
        const std::string section(dataSource);
        const int length = get(section.c_str(), nullptr, "", keys.data(), kKeyListBytes, "odbc.ini");
        keys.resize(length > 0 ? static_cast<std::size_t>(std::min(length, kKeyListBytes)) : 0);
    }
    std::vector<TConnectionAttribute> attributes;
    for (std::size_t begin = 0; begin < keys.size();) {
        const std::size_t end = std::min(keys.find('\0', begin), keys.size());
        if (end > begin) {
            TConnectionAttribute attribute;
            attribute.Key = keys.substr(begin, end - begin);
            attribute.Value = OdbcDataSourceValue(dataSource, attribute.Key);
            attribute.Written = attribute.Value;
            attributes.push_back(std::move(attribute));
        }
        begin = end + 1;
    }
    return attributes;
}

std::string OdbcDataSourceValue(std::string_view dataSource, std::string_view key) {
    return ProfileValue(dataSource, key, "odbc.ini");
}

std::string OdbcDriverValue(std::string_view driver, std::string_view key) {
    return ProfileValue(driver, key, "odbcinst.ini");
}

}  // namespace quillon

// Loading libjvm at run time and creating the process's Java VM.
#include "sources/jdbc/java_vm.h"

#include <dlfcn.h>
#include <jni.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "util/path_tools.h"
#include "util/runtime_files.h"

namespace quillon {

namespace {

// Searched for in the data-file folders; without it no VM is created.
constexpr const char* kBridgeJarName = "quillon_jdbc_bridge.jar";
// Only named in the failure message, as what to install.
constexpr const char* kJvmPackage = "openjdk-17-jre-headless";

std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Errors from the file system count as "not a file" rather than throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The JDK (or JRE) folder of an executable `java` on PATH, through its symbolic links.
std::string JavaHomeOnPath() {
    // Walks PATH entry by entry; the <= lets the last entry, after the final colon, be read too,
    // and empty entries are skipped.
    const std::string path = EnvText("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        const std::string java = dir + "/java";
        if (::access(java.c_str(), X_OK) != 0) continue;
        std::error_code ec;
        // canonical follows symbolic links, so a link to java leads to the real binary; the parent
        // of its folder is taken, e.g. /usr/lib/jvm/x/bin/java gives /usr/lib/jvm/x.
        const std::filesystem::path real = std::filesystem::canonical(java, ec);
        if (!ec) return real.parent_path().parent_path().string();
    }
    return {};
}

// The places tried for libjvm, in order, each with what it came from.
std::vector<std::pair<std::string, std::string>> JvmLibraryCandidates() {
    std::vector<std::pair<std::string, std::string>> candidates;
    if (const std::string named = EnvText("QUILLON_JVM_LIBRARY"); !named.empty()) {
        // Named explicitly: nothing else is tried, so a wrong name is not papered over.
        candidates.emplace_back(named, "QUILLON_JVM_LIBRARY");
        return candidates;
    }
    // Without QUILLON_JVM_LIBRARY the order is JAVA_HOME, then java on PATH, then the default JVM
    // path, which is always tried last.
    if (const std::string home = EnvText("JAVA_HOME"); !home.empty())
        candidates.emplace_back(home + "/lib/server/libjvm.so", "JAVA_HOME");
    if (const std::string home = JavaHomeOnPath(); !home.empty())
        candidates.emplace_back(home + "/lib/server/libjvm.so", "java on PATH");
    candidates.emplace_back("/usr/lib/jvm/default-java/lib/server/libjvm.so", "default JVM");
    return candidates;
}

// Jars, or folders whose jars are all taken, separated by ":".
void AppendClassPath(const std::string& list, std::string& classPath) {
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(start, end - start);
        start = end + 1;
        if (entry.empty()) continue;
        std::error_code ec;
        // For "/opt/drivers:/x/a.jar" every .jar in /opt/drivers is added in sorted order, then
        // /x/a.jar; a folder holding no jars is added itself. Each entry gets a leading colon
        // because classPath already starts with the bridge jar.
        if (std::filesystem::is_directory(entry, ec)) {
            std::vector<std::string> jars;
            for (const auto& file : std::filesystem::directory_iterator(entry, ec))
                if (file.path().extension() == ".jar") jars.push_back(file.path().string());
            std::sort(jars.begin(), jars.end());
            for (const std::string& jar : jars) classPath += ":" + jar;
            if (jars.empty()) classPath += ":" + entry;  // a folder of classes
        } else {
            classPath += ":" + entry;
        }
    }
}

// QUILLON_JVM_OPTIONS, split at blanks.
std::vector<std::string> ExtraOptions() {
    std::vector<std::string> options;
    const std::string text = EnvText("QUILLON_JVM_OPTIONS");
    std::size_t i = 0;
    // Blanks and tabs both separate, and runs of them give no empty options.
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) options.push_back(text.substr(start, i - start));
    }
    return options;
}

// Shared by all threads: Once makes creation run at most once, and Vm or Failure keep its outcome
// for every later call.
struct TJavaVmState {
    std::once_flag Once;
    JavaVM* Vm = nullptr;
    std::string Failure;
};

TJavaVmState& State() {
    static TJavaVmState state;
    return state;
}

using TCreateJavaVm = jint (*)(JavaVM**, void**, void*);

// Runs once under call_once. Finds the bridge jar, then tries each libjvm candidate until one
// loads and exports JNI_CreateJavaVM, recording in tried why each earlier one failed, e.g.
// "/a/libjvm.so (JAVA_HOME: missing)".
void CreateJavaVm(TJavaVmState& state) {
    const TRuntimeFile found = FindDataFile(kBridgeJarName, "The JDBC bridge");
    if (found.Path.empty()) {
        state.Failure = found.Error;
        return;
    }
    const std::string& jar = found.Path;
    void* library = nullptr;
    std::string tried;
    for (const auto& [path, origin] : JvmLibraryCandidates()) {
        tried += (tried.empty() ? "" : ", ") + path + " (" + origin;
        if (!IsFile(path)) {
            tried += ": missing)";
            continue;
        }
        // RTLD_GLOBAL makes the library's symbols available to libraries loaded after it. Once
        // JNI_CreateJavaVM is found, the library is never closed here.
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (library == nullptr) {
            const char* error = ::dlerror();
            tried += std::string(": ") + (error != nullptr ? error : "cannot be loaded") + ")";
            continue;
        }
        auto create = reinterpret_cast<TCreateJavaVm>(::dlsym(library, "JNI_CreateJavaVM"));
        if (create == nullptr) {
            tried += ": no JNI_CreateJavaVM)";
            ::dlclose(library);
            library = nullptr;
            continue;
        }
        // The bridge jar comes first; QUILLON_JDBC_CLASSPATH, when set, is used instead of
        // CLASSPATH, not in addition to it.
        std::string classPath = "-Djava.class.path=" + jar;
        if (const std::string drivers = EnvText("QUILLON_JDBC_CLASSPATH"); !drivers.empty())
            AppendClassPath(drivers, classPath);
        else if (const std::string fromEnv = EnvText("CLASSPATH"); !fromEnv.empty())
            AppendClassPath(fromEnv, classPath);
        // -Xrs reduces the JVM's use of operating-system signals, leaving them to this process.
        std::vector<std::string> texts = {classPath, "-Xrs"};
        for (std::string& option : ExtraOptions()) texts.push_back(std::move(option));
        // optionString points into texts, so texts must stay alive and unchanged until create
        // returns.
        std::vector<JavaVMOption> options(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            options[i].optionString = texts[i].data();
            options[i].extraInfo = nullptr;
        }
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_10;
        args.nOptions = static_cast<jint>(options.size());
        args.options = options.data();
        // An unknown option makes creation fail instead of being dropped, hence the hint to check
        // QUILLON_JVM_OPTIONS.
        args.ignoreUnrecognized = JNI_FALSE;
        JNIEnv* env = nullptr;
        // Only the first candidate that exports JNI_CreateJavaVM is used: both success and failure
        // return without trying the rest.
        const jint status = create(&state.Vm, reinterpret_cast<void**>(&env), &args);
        if (status != JNI_OK) {
            state.Vm = nullptr;
            state.Failure = "The Java VM of " + path + " could not be created (JNI error " + std::to_string(status) +
                            "; check QUILLON_JVM_OPTIONS)";
            return;
        }
        return;
    }
    state.Failure = std::string("No Java VM for the JDBC source: tried ") + tried + "; install " + kJvmPackage +
                    " or name libjvm.so in QUILLON_JVM_LIBRARY";
}

}  // namespace

std::string BridgeJarFile() {
    return FindDataFile(kBridgeJarName, "The JDBC bridge").Path;
}

// After a failed creation each call throws the same Failure text, since call_once will not run
// creation again.
JNIEnv_* JavaEnvironment() {
    TJavaVmState& state = State();
    std::call_once(state.Once, [&state] { CreateJavaVm(state); });
    if (state.Vm == nullptr) throw EJdbcError(state.Failure);
    JNIEnv* env = nullptr;
    jint status = state.Vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10);
    // A thread new to the VM is attached and stays attached; it is not detached here.
    if (status == JNI_EDETACHED) status = state.Vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    if (status != JNI_OK || env == nullptr)
        throw EJdbcError("This thread cannot use the Java VM (JNI error " + std::to_string(status) + ")");
    return env;
}

}  // namespace quillon

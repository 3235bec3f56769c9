// Source families whose client libraries (libxml2, libcurl, the database clients...) an
// export of another kind should not pay for: the program loads their module the first
// time one of their kinds is made, so an ODBC export starts without loading them.
#include "app/source_modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "reader/source_kinds.h"
#include "reader/unbuilt_source.h"
#include "util/path_tools.h"
#include "util/runtime_files.h"

namespace quillon {

namespace {

using TModuleEntry = void (*)();

struct TModule {
    bool Tried = false;
    TModuleEntry Entry = nullptr;
    std::string Error;
};

// Beside the program first (a build tree, or a copy of the program with its modules),
// then where an installation puts them: relative to the program, so an install under
// another prefix than the configured one still finds them, then the configured place.
StringArray ModuleDirectories() {
    const std::string program = ProgramDirectory();
    StringArray directories = {program + "/quillon-modules"};
#ifdef QUILLON_MODULE_RELATIVE_DIR
    directories.push_back(program + "/../" QUILLON_MODULE_RELATIVE_DIR);
#endif
#ifdef QUILLON_MODULE_DIR
    directories.emplace_back(QUILLON_MODULE_DIR);
#endif
    return directories;
}

// The Debian package that holds a shared library a module links, from the list the
// package build writes beside the data files ("<soname> <package>" a line); empty when
// there is no list (a build tree) or the library is not on it.
std::string PackageOfLibrary(const std::string& soname) {
    const TRuntimeFile list = FindDataFile("module-packages.txt", "The list of the modules' packages");
    if (list.Path.empty()) return {};
    std::ifstream in(list.Path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t blank = line.find(' ');
        if (blank != std::string::npos && line.compare(0, blank, soname) == 0) return line.substr(blank + 1);
    }
    return {};
}

// dlopen's reason, with the package to install when it is a library that is missing
// ("libpq.so.5: cannot open shared object file: ...").
std::string LoadFailure(const std::string& reason) {
    const std::size_t colon = reason.find(": cannot open shared object file");
    if (colon == std::string::npos) return reason;
    const std::size_t start = reason.rfind(' ', colon);
    const std::string soname = reason.substr(start == std::string::npos ? 0 : start + 1, colon - (start + 1));
    const std::string package = PackageOfLibrary(soname);
    if (package.empty()) return reason;
    return reason + "; install the Debian package " + package + " (apt-get install " + package + ")";
}

// Loads a module once; later calls give the same outcome. A module stays
// loaded until the program ends: its sources may outlive any one read.
const TModule& LoadModule(const std::string& name) {
    static std::map<std::string, TModule> modules;
    TModule& module = modules[name];
    if (module.Tried) return module;
    module.Tried = true;
    const TRuntimeFile found = FindRuntimeFile("quillon-source-" + name + ".so", ModuleDirectories(), "the module");
    if (found.Path.empty()) {
        module.Error = found.Error;
        return module;
    }
    const std::string& path = found.Path;
    // Every symbol now, so a missing library or symbol is this error, not a crash in the
    // middle of a read.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        module.Error = reason != nullptr ? LoadFailure(reason) : path + ": cannot be loaded";
        return module;
    }
    const std::string entry = "quillon_register_" + name;
    module.Entry = reinterpret_cast<TModuleEntry>(::dlsym(handle, entry.c_str()));
    if (module.Entry == nullptr) module.Error = path + " has no entry point " + entry;
    return module;
}

}  // namespace

std::string ModuleLoadError(const std::string& name) {
    return LoadModule(name).Error;
}

TSourceFactory ModuleSourceFactory(TDataSourceType kind, const char* name) {
    return [kind, name = std::string(name)]() -> std::unique_ptr<TSource> {
        const TSourceKind& row = SourceKind(kind);
        const TModule& module = LoadModule(name);
        if (module.Entry == nullptr)
            return MakeUnavailableSource(
                row, "The " + std::string(row.Name) + " source could not be loaded: " + module.Error);
        // The entry registers the module's own factories in place of this one (again,
        // should the program have registered its stand-ins anew since).
        RegisterSource(kind, nullptr);
        module.Entry();
        const TSourceFactory factory = RegisteredSource(kind);
        if (!factory)
            return MakeUnavailableSource(row, "The " + std::string(row.Name) + " source could not be loaded: " +
                                                  "quillon-source-" + name + ".so does not provide it");
        return factory();
    };
}

}  // namespace quillon

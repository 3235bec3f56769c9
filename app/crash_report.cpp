// The fatal-signal report. Everything the handler touches is static storage, filled
// before the read or through atomics; it calls open, read, readlink, rename, unlink,
// write and _exit, and backtrace (loaded beforehand).
#include "app/crash_report.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/cancel_signal.h"
#include "app/exit_status.h"
#include "util/cancel_socket.h"

namespace quillon {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// "What is being read" in two buffers: the writer fills the one not shown, then flips,
// so the handler never sees a half-written text.
constexpr std::size_t kTextSize = 512;
char gReading[2][kTextSize];
std::atomic<int> gReadingShown{0};
char gOutput[kTextSize];
char gTemporary[kTextSize];
char gTarget[kTextSize];
char gPartial[kTextSize + 8];
bool gCreatedTarget = false;
std::atomic<std::uint64_t> gRecords{0};
pid_t gProcess = 0;

// The alternate stack: a stack overflow leaves no room on the thread's own.
alignas(16) char gSignalStack[64 * 1024];

void CopyText(char* target, std::string_view text) {
    const std::size_t size = std::min(text.size(), kTextSize - 1);
    std::memcpy(target, text.data(), size);
    target[size] = '\0';
}

// A line of text built in static storage.
struct TLine {
    char Text[2048];
    std::size_t Size = 0;

    void Add(const char* text) {
        while (*text != '\0' && Size < sizeof Text) Text[Size++] = *text++;
    }
    void Write() const {
        for (std::size_t done = 0; done < Size;) {
            const ssize_t n = ::write(STDERR_FILENO, Text + done, Size - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    void AddNumber(std::uint64_t value) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && Size < sizeof Text) Text[Size++] = digits[--n];
    }
};

const char* SignalText(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV (invalid memory access)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGFPE:
            return "SIGFPE (arithmetic fault)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        case SIGABRT:
            return "SIGABRT (the library aborted)";
        default:
            return "a fatal signal";
    }
}

// The mappings of /proc/self/maps, read into static storage.
struct TMapping {
    std::uintptr_t Start;
    std::uintptr_t End;
    bool Executable;
    std::uint32_t Path;  // offset in gPaths, 0 for none
};
constexpr std::size_t kMaxMappings = 8192;
TMapping gMappings[kMaxMappings];
std::size_t gMappingCount = 0;
char gPaths[512 * 1024];
std::size_t gPathsUsed = 1;
char gProgram[1024];

std::uintptr_t Hex(const char*& p, const char* end) {
    std::uintptr_t value = 0;
    for (; p < end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        value = value * 16 + static_cast<std::uintptr_t>(digit);
    }
    return value;
}

// "start-end perms offset dev inode    path"
void AddMapping(const char* line, const char* end) {
    if (gMappingCount == kMaxMappings) return;
    const char* p = line;
    TMapping m{};
    m.Start = Hex(p, end);
    if (p == end || *p != '-') return;
    ++p;
    m.End = Hex(p, end);
    if (p + 4 < end) m.Executable = p[3] == 'x';
    // The path follows perms, offset, device and inode.
    int fields = 0;
    while (p < end && fields < 4) {
        while (p < end && *p == ' ') ++p;
        while (p < end && *p != ' ') ++p;
        ++fields;
    }
    while (p < end && *p == ' ') ++p;
    if (p < end && *p == '/' && gPathsUsed + static_cast<std::size_t>(end - p) + 1 < sizeof gPaths) {
        m.Path = static_cast<std::uint32_t>(gPathsUsed);
        std::memcpy(gPaths + gPathsUsed, p, static_cast<std::size_t>(end - p));
        gPathsUsed += static_cast<std::size_t>(end - p);
        gPaths[gPathsUsed++] = '\0';
    }
    gMappings[gMappingCount++] = m;
}

void ReadMappings() {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static char chunk[16 * 1024];
    static char line[4096];
    std::size_t lineSize = 0;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                AddMapping(line, line + lineSize);
                lineSize = 0;
            } else if (lineSize < sizeof line) {
                line[lineSize++] = chunk[i];
            }
        }
    }
    ::close(fd);
    const ssize_t size = ::readlink("/proc/self/exe", gProgram, sizeof gProgram - 1);
    gProgram[size > 0 ? size : 0] = '\0';
}

const TMapping* MappingOf(std::uintptr_t address) {
    for (std::size_t i = 0; i < gMappingCount; ++i)
        if (address >= gMappings[i].Start && address < gMappings[i].End) return &gMappings[i];
    return nullptr;
}

bool Contains(const char* text, const char* part) {
    return std::strstr(text, part) != nullptr;
}

const char* FileName(const char* path) {
    const char* name = std::strrchr(path, '/');
    return name != nullptr ? name + 1 : path;
}

// Code that is on the way to every fault without being its cause: the C and C++
// runtimes (abort, raise, assert), the sanitizers, the loader, and the ODBC driver
// manager between this program and the driver.
bool IsRuntime(const char* path) {
    const char* name = FileName(path);
    return std::strncmp(name, "libc.so", 7) == 0 || std::strncmp(name, "libc-", 5) == 0 ||
           Contains(name, "libstdc++") || Contains(name, "libgcc_s") || Contains(name, "libasan") ||
           Contains(name, "libubsan") || Contains(name, "ld-linux") || std::strncmp(name, "libodbc.so", 10) == 0;
}

// This program and its source modules.
bool IsOwn(const char* path) {
    return std::strcmp(path, gProgram) == 0 || std::strncmp(FileName(path), "quillon-source-", 15) == 0;
}

// The library that holds the faulting code: the mapping of the instruction, or, when
// that is the runtime (abort() after a failed assertion), the first library among the
// callers. backtrace() was called once at installation, so that it has loaded its
// unwinder already and takes no lock or memory here.
const char* FaultingLibrary(const ucontext_t* context) {
    ReadMappings();
    if (context != nullptr) {
#if defined(__x86_64__)
        const auto pc = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
        const auto pc = static_cast<std::uintptr_t>(context->uc_mcontext.pc);
#else
        const std::uintptr_t pc = 0;
#endif
        const TMapping* code = MappingOf(pc);
        if (code != nullptr && code->Path != 0 && !IsRuntime(gPaths + code->Path) && !IsOwn(gPaths + code->Path))
            return gPaths + code->Path;
    }
    static void* frames[128];
    const int count = ::backtrace(frames, 128);
    for (int i = 0; i < count; ++i) {
        // A return address: the call instruction lies just before it.
        const TMapping* code = MappingOf(reinterpret_cast<std::uintptr_t>(frames[i]) - 1);
        if (code == nullptr || code->Path == 0) continue;
        const char* path = gPaths + code->Path;
        if (!IsRuntime(path) && !IsOwn(path)) return path;
    }
    return nullptr;
}

// "N complete record(s) are in "FILE.partial" ("FILE" is left as it was)", keeping the
// records as after any failed export: FILE stays as it was, they become FILE.partial.
void AddWhereRecordsAre(TLine& line) {
    line.AddNumber(gRecords.load(std::memory_order_relaxed));
    line.Add(" complete record(s) are in ");
    if (gTemporary[0] != '\0') {
        const bool kept = ::rename(gTemporary, gPartial) == 0;
        if (gCreatedTarget) ::unlink(gTarget);
        line.Add("\"");
        line.Add(kept ? gPartial : gTemporary);
        line.Add("\" (");
        line.Add(gOutput);
        line.Add(" is left as it was)");
    } else {
        line.Add(gOutput);
    }
    line.Add("\n");
}

// A read that a client library does not give back after a stop request or the
// time-out (util/cancel_socket.h): the export ends here, from the watching thread, with
// the line a cancel or a failed read would have had.
void EndStuckExport(TStuckRead what, const char* reason) {
    TLine line;
    if (what == TStuckRead::Cancelled) {
        line.Add("\nCancelled: the export was stopped by ");
        line.Add(CancelSignal() == SIGTERM ? "SIGTERM" : "SIGINT");
        line.Add(" (the driver did not give the read back when asked to cancel); ");
    } else {
        line.Add("\nError: ");
        line.Add(reason);
        const char* reading = gReading[gReadingShown.load(std::memory_order_acquire)];
        if (*reading != '\0') {
            line.Add(" while reading ");
            line.Add(reading);
        }
        line.Add("; the driver did not give the read back when asked to cancel, so the export stopped: ");
    }
    AddWhereRecordsAre(line);
    line.Write();
    ::_exit(what == TStuckRead::Cancelled ? kExitCancelled : kExitFailure);
}

void OnFatalSignal(int signal, siginfo_t*, void* context) {
    // SA_RESETHAND has put the default action back: a child forked by a source returns
    // and dies of the signal as it would have, and so does a second fault in here.
    if (::getpid() != gProcess) return;
    TLine line;
    line.Add("\nError: ");
    line.Add(SignalText(signal));
    if (const char* library = FaultingLibrary(static_cast<const ucontext_t*>(context)); library != nullptr) {
        line.Add(" in ");
        line.Add(library);
    }
    const char* reading = gReading[gReadingShown.load(std::memory_order_acquire)];
    if (*reading != '\0') {
        line.Add(" while reading ");
        line.Add(reading);
    }
    line.Add("; the export stopped, ");
    AddWhereRecordsAre(line);
    line.Write();
    ::_exit(kExitCrashed);
}

}  // namespace

void InstallCrashReport() {
    gProcess = ::getpid();
    // The first call loads the unwinder; the handler's call then needs nothing new.
    void* frame[1];
    ::backtrace(frame, 1);
    stack_t stack{};
    stack.ss_sp = gSignalStack;
    stack.ss_size = sizeof gSignalStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
    SetStuckReadEnd(EndStuckExport);
}

void RemoveCrashReport() {
    SetStuckReadEnd(nullptr);
    // Only where the handler is still this one: a Java VM started by the read has put
    // its own in place for the faults it takes on purpose, and needs them to the end.
    for (const int signal : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
            current.sa_sigaction == OnFatalSignal)
            ::signal(signal, SIG_DFL);
    }
}

void SetCrashReading(std::string_view what) {
    const int hidden = 1 - gReadingShown.load(std::memory_order_relaxed);
    CopyText(gReading[hidden], what);
    gReadingShown.store(hidden, std::memory_order_release);
}

void SetCrashOutput(std::string_view name) {
    CopyText(gOutput, name);
}

void SetCrashReplacement(std::string_view temporary, std::string_view target, bool createdTarget) {
    // Names too long for the static buffers are not cut: the records then stay where they are.
    const bool fits = temporary.size() < kTextSize && target.size() < kTextSize;
    CopyText(gTemporary, fits ? temporary : std::string_view());
    CopyText(gTarget, fits ? target : std::string_view());
    CopyText(gPartial, fits ? target : std::string_view());
    std::strcat(gPartial, ".partial");
    gCreatedTarget = fits && createdTarget;
}

void SetCrashRecordsInFile(std::uint64_t records) {
    gRecords.store(records, std::memory_order_relaxed);
}

}  // namespace quillon

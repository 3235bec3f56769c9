// The record count of a read, run beside it in a child process.
#include "odbc/odbc_record_count.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/single_threaded.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <exception>

#include "util/write_all.h"

namespace quillon {

namespace {

// The outcome travels through the pipe as one kind letter and a text: "C" and the
// count, "O" and the error of a failed open, "F" and the error of a failed fetch.
std::string Encode(const TOdbcCountOutcome& outcome) {
    if (outcome.Counted) return "C" + std::to_string(outcome.Count);
    return (outcome.OpenFailed ? "O" : "F") + outcome.Error;
}

TOdbcCountOutcome Decode(const std::string& message) {
    TOdbcCountOutcome outcome;
    const std::string_view text = message.empty() ? std::string_view() : std::string_view(message).substr(1);
    switch (message.empty() ? '\0' : message[0]) {
        case 'C': {
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), outcome.Count);
            outcome.Counted = parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
            if (!outcome.Counted) outcome.Error = " the counting process answered \"" + message + "\"";
            break;
        }
        case 'O':
            outcome.OpenFailed = true;
            outcome.Error = text;
            break;
        case 'F':
            outcome.Error = text;
            break;
        default:
            outcome.Error = " the counting process ended without an answer";
    }
    return outcome;
}

TOdbcCountOutcome CountCatchingAll(const TOdbcTarget& target, const std::string& statement) {
    try {
        return CountOdbcRecords(target, statement);
    } catch (const std::exception& e) {
        TOdbcCountOutcome outcome;
        outcome.Error = std::string(" ") + e.what();
        return outcome;
    } catch (...) {
        TOdbcCountOutcome outcome;
        outcome.Error = " the count failed for an unknown reason";
        return outcome;
    }
}

[[noreturn]] void RunChild(int pipe, pid_t parent, const TOdbcTarget& target, const std::string& statement) {
    // Dies with the read it counts for; the check covers a parent gone before prctl.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    const std::string message = Encode(CountCatchingAll(target, statement));
    if (WriteAll(pipe, message.data(), message.size()) != 0) _exit(1);
    // No exit handlers and no flushing of buffers inherited from the parent: they are
    // the parent's to write.
    _exit(0);
}

// No other thread runs now: a fork cannot leave a lock held in the child. Not
// __libc_single_threaded, which stays false for good once a thread was started (the
// cancel watch of an earlier table, joined since).
bool OnlyThread() {
    if (__libc_single_threaded) return true;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    int threads = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++threads;
    ::closedir(tasks);
    return threads == 1;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void Reap(pid_t& child) {
    if (child <= 0) return;
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    child = -1;
}

}  // namespace

TOdbcCountOutcome CountOdbcRecords(const TOdbcTarget& target, const std::string& statement) {
    TOdbcCountOutcome outcome;
    TOdbcStatement st;
    TODBCFieldDescs descs;
    try {
        OpenOdbcStatement(st, target, statement, descs);
    } catch (const TOdbcFailure& failure) {
        // The outcome crosses a pipe from the counting process: it carries the text.
        outcome.OpenFailed = true;
        outcome.Error = failure.what();
        CloseOdbcStatement(st);
        return outcome;
    }
    // A count that cannot be fetched or read as a number leaves the total unknown.
    try {
        if (FetchOdbcRow(st, descs)) {
            const std::string& text = descs.empty() ? std::string() : descs[0].StrValue;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), outcome.Count);
            if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
                outcome.Error = " the count \"" + text + "\" is not a number";
            else
                outcome.Counted = true;
        } else {
            outcome.Error = " the count statement returned no row";
        }
    } catch (const TOdbcFailure& failure) {
        outcome.Error = failure.what();
    }
    CloseOdbcStatement(st);
    return outcome;
}

TOdbcBackgroundCount::~TOdbcBackgroundCount() {
    if (FChild > 0) kill(FChild, SIGKILL);
    Reap(FChild);
    FCancel.reset();
    CloseFd(FPipe);
}

void TOdbcBackgroundCount::Start(const TOdbcTarget& target, const std::string& statement) {
    FPending = true;
    int ends[2] = {-1, -1};
    const pid_t parent = getpid();
    // A socket pair rather than a pipe: a stop request shuts it down, so a wait for a
    // count that is stuck on the server ends with the read.
    if (OnlyThread() && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        const pid_t child = fork();
        if (child == 0) {
            ::close(ends[0]);
            RunChild(ends[1], parent, target, statement);
        }
        ::close(ends[1]);
        if (child > 0) {
            FChild = child;
            FPipe = ends[0];
            FCancel = std::make_unique<TCancelSocket>(FPipe);
            return;
        }
        ::close(ends[0]);
    }
    FOutcome = CountCatchingAll(target, statement);
}

bool TOdbcBackgroundCount::Ready() const {
    if (FPipe < 0) return true;
    pollfd watch{FPipe, POLLIN, 0};
    return poll(&watch, 1, 0) > 0;
}

TOdbcCountOutcome TOdbcBackgroundCount::Take() {
    FPending = false;
    if (FPipe < 0) return std::move(FOutcome);
    std::string message;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(FPipe, buffer, sizeof buffer);
        if (n > 0) {
            message.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // Stopped before the count came: the child may wait on the server for long.
    if (CancelSocketsShut() && FChild > 0) kill(FChild, SIGKILL);
    FCancel.reset();
    CloseFd(FPipe);
    Reap(FChild);
    return Decode(message);
}

}  // namespace quillon

// The terminal prompt, the password file and the scrubbing of the argument memory.
#include "app/password_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/invocation.h"
#include "util/ascii_text.h"
#include "util/write_all.h"

namespace quillon {

namespace {

// A password longer than this is not a password: the file is something else.
constexpr std::size_t kMaxPasswordBytes = 64 * 1024;

std::string Reason(int error) {
    return std::strerror(error);
}

// The terminal's settings while echo is off, for the signal handler that puts them back.
int gTerminalFd = -1;
// Filled from the settings saved before echo is turned off; gTerminalFd is set at the same time
// and goes back to -1 once the settings are restored, so the handler only writes settings while
// echo is off.
termios gSavedTerminal{};

// Restores the terminal, then resets the signal to its default action and raises it again, so the
// process still ends the way that signal ends it.
void RestoreTerminalAndDie(int signal) {
    if (gTerminalFd >= 0) (void)tcsetattr(gTerminalFd, TCSAFLUSH, &gSavedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Whether text[pos] starts an item or a connection-string attribute: the start, or after
// ";", a blank, a quote or "{".
bool AtItemStart(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    const char before = text[pos - 1];
    // Any byte of value 32 or less counts as a blank, so space, tab, newline and other control
    // bytes all start an item.
    return before == ';' || before == '"' || before == '{' || static_cast<unsigned char>(before) <= 32;
}

// Where the value that starts at pos ends (one past its last character).
std::size_t ValueEnd(std::string_view text, std::size_t pos, bool wholeArgument, bool quoted) {
    // The braced form is checked first, so a value that starts with "{" ends at its closing brace
    // in every form: for PWD={a}}b};x the "}}" is skipped and the end is just past the last "}".
    if (pos < text.size() && text[pos] == '{') {
        // A braced connection-string value: up to its closing "}" ("}}" is one "}").
        for (std::size_t i = pos + 1; i < text.size(); ++i) {
            if (text[i] != '}') continue;
            if (i + 1 < text.size() && text[i + 1] == '}') {
                ++i;
                continue;
            }
            return i + 1;
        }
        return text.size();
    }
    // In the several-arguments form, a name that starts its argument takes the rest of the
    // argument, blanks and semicolons included.
    if (wholeArgument) return text.size();
    if (quoted) {
        // A quoted item of the one-argument form: up to its closing quote ("" is one quote).
        for (std::size_t i = pos; i < text.size(); ++i) {
            if (text[i] != '"') continue;
            if (i + 1 < text.size() && text[i + 1] == '"') {
                ++i;
                continue;
            }
            // The end is the closing quote itself, so the quote stays and only the characters
            // inside it are masked.
            return i;
        }
        return text.size();
    }
    std::size_t i = pos;
    while (i < text.size() && text[i] != ';' && text[i] != '"' && static_cast<unsigned char>(text[i]) > 32) ++i;
    return i;
}

// Masks the value in place with 'x', byte for byte, so the argument keeps its length and its
// terminating null.
void ScrubArgument(char* argument, bool severalArguments) {
    const std::string_view text(argument);
    static constexpr std::string_view kSecretNames[] = {"PASSWORD=", "PWD=", "Client_Secret=", "Security_Token="};
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        if (!AtItemStart(text, pos)) continue;
        for (const std::string_view name : kSecretNames) {
            if (!EqualsIgnoringCase(text.substr(pos, name.size()), name)) continue;
            const std::size_t start = pos + name.size();
            // A quote just before the name means the item is quoted in the one-argument form, so
            // its value runs to the closing quote.
            const bool quoted = pos > 0 && text[pos - 1] == '"';
            const std::size_t end = ValueEnd(text, start, severalArguments && pos == 0, quoted);
            for (std::size_t i = start; i < end; ++i) argument[i] = 'x';
            // The loop's ++pos then resumes the search just past the masked value, so the value's
            // own text is not searched for further names.
            pos = end > pos ? end - 1 : pos;
            break;
        }
    }
}

}  // namespace

std::string ReadPasswordFile(const std::string& path, std::string& password) {
    const std::string name = "PASSWORDFILE \"" + path + "\"";
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat checks below then
    // reject anything that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "Error: " + name + " cannot be opened: " + Reason(errno);
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0) {
        error = "Error: " + name + " cannot be read: " + Reason(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = "Error: " + name + " is a folder, not a file";
    } else if (!S_ISREG(st.st_mode)) {
        error = "Error: " + name + " is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        error = "Error: " + name + " belongs to another user: a password file must be your own";
    } else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = "Error: " + name + " may be read or written by others (mode " + mode +
                "): only its owner may, chmod 600 \"" + path + "\"";
    }
    std::string content;
    if (error.empty()) {
        char buffer[4096];
        // Reads in 4096-byte blocks until a newline arrives, the file ends or more than
        // kMaxPasswordBytes are held; bytes past the first line are cut off below.
        while (content.size() <= kMaxPasswordBytes && content.find('\n') == std::string::npos) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = "Error: " + name + " cannot be read: " + Reason(errno);
                break;
            }
            if (n == 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!error.empty()) return error;
    // With no newline, find returns npos and min keeps the whole content.
    content.resize(std::min(content.find('\n'), content.size()));
    if (!content.empty() && content.back() == '\r') content.pop_back();
    // Longer than the limit here means no newline was found within the first kMaxPasswordBytes + 1
    // bytes.
    if (content.size() > kMaxPasswordBytes) return "Error: " + name + " does not start with a password line";
    if (content.empty()) return "Error: " + name + " is empty: its first line is the password";
    password = std::move(content);
    return {};
}

std::string PromptForPassword(const std::string& prompt, std::string& password) {
    // The prompt reads the controlling terminal through /dev/tty, so it does not take its input
    // from standard input.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return "Error: PASSWORD=? asks for the password on the terminal, and there is none here: give "
               "PASSWORDFILE=path or set QUILLON_PASSWORD";
    termios saved{};
    // When tcgetattr fails, fd is not a terminal: echo and the signal handlers are left untouched.
    const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        gSavedTerminal = saved;
        gTerminalFd = fd;
        std::signal(SIGINT, RestoreTerminalAndDie);
        std::signal(SIGTERM, RestoreTerminalAndDie);
        std::signal(SIGHUP, RestoreTerminalAndDie);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key's newline, so the cursor moves on while the password
        // itself stays hidden.
        quiet.c_lflag |= ECHONL;
        (void)::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    (void)WriteAll(fd, prompt.data(), prompt.size());
    std::string line;
    bool ended = false;
    char c = 0;
    // Reads one byte at a time and stops at the newline, so nothing after the line is consumed.
    while (line.size() <= kMaxPasswordBytes) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    if (isTerminal) {
        (void)::tcsetattr(fd, TCSAFLUSH, &saved);
        gTerminalFd = -1;
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
    // With no newline read (end of input or the length limit), one is written so that later output
    // starts on a fresh line.
    if (!ended) (void)WriteAll(fd, "\n", 1);
    ::close(fd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return "Error: No password was entered";
    password = std::move(line);
    return {};
}

std::string ResolvePassword(TExportSettings& settings) {
    if (!settings.PasswordFile.empty()) {
        if (settings.PasswordGiven) return "Error: PASSWORD and PASSWORDFILE cannot be given together: give one";
        return ReadPasswordFile(settings.PasswordFile, settings.ExportConnection.Password);
    }
    // Neither a file nor a prompt: the password already in the settings is kept.
    if (!settings.PasswordPrompt) return {};
    std::string prompt = "Password";
    if (!settings.ExportConnection.UserName.empty()) prompt += " for " + settings.ExportConnection.UserName;
    prompt += ": ";
    return PromptForPassword(prompt, settings.ExportConnection.Password);
}

void ScrubSecretArguments(int argc, char** argv) {
    // Options are not items: the form is told by the arguments that are.
    int items = 0;
    for (int i = 1; i < argc; ++i) {
        // A null entry counts as an empty argument.
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        if (!IsCommandOption(argument)) ++items;
    }
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr) ScrubArgument(argv[i], items > 1);
}

}  // namespace quillon

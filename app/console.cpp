// Console rendering with ANSI escape sequences on terminals and plain text elsewhere.
#include "app/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/write_all.h"

namespace quillon {

namespace {

constexpr std::string_view kEraseLine = "\r\x1b[2K";
// The terminal's own red, yellow and green: readable on light and dark backgrounds alike
// (bright white and dark grey are not). Everything else is in the default foreground.
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kReset = "\x1b[0m";

int TerminalWidth(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 0;
}

}  // namespace

bool UseAnsiOn(int fd) {
    if (!isatty(fd)) return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

bool UseColourOn(int fd) {
    const char* noColor = std::getenv("NO_COLOR");
    return UseAnsiOn(fd) && (noColor == nullptr || *noColor == '\0');
}

void TConsole::InitConsole(int outputFd, int errorFd) {
    FOutputFd = outputFd;
    FErrorFd = errorFd;
    FOutputAnsi = UseAnsiOn(outputFd);
    FErrorAnsi = UseAnsiOn(errorFd);
    FOutputColour = UseColourOn(outputFd);
    FErrorColour = UseColourOn(errorFd);
    FCurrentAttribute = FPreviousAttribute = 0;
    FProgressShown = false;
    FPendingProgress.clear();
    FProgressLineWritten = false;
    FLastProgressLine = std::chrono::steady_clock::now();
}

void TConsole::SetTextColor(std::uint16_t value) {
    // The attribute is kept; on a terminal the text stays in its default foreground.
    FPreviousAttribute = FCurrentAttribute;
    FCurrentAttribute = value & 15;
}

void TConsole::MoveCursor(std::int32_t column, std::int32_t /*row*/) {
    if (!FOutputAnsi) return;
    if (column <= 1) {
        Emit(FOutputFd, "\r");
    } else {
        Emit(FOutputFd, "\x1b[" + std::to_string(column) + "G");
    }
}

void TConsole::DeleteCursorLine() {
    if (!FOutputAnsi) return;
    Emit(FOutputFd, kEraseLine);
    FProgressShown = false;
}

void TConsole::Write(std::string_view text) {
    Emit(FOutputFd, text);
}

void TConsole::WriteLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    Emit(FOutputFd, line);
}

void TConsole::ShowProgress(std::string_view line) {
    if (FQuiet) return;
    if (FOutputAnsi) {
        // A line wider than the terminal would wrap, and erasing the cursor's row would
        // then leave its first part behind: cut it to the width.
        const int width = TerminalWidth(FOutputFd);
        if (width > 1 && line.size() >= static_cast<std::size_t>(width)) line = line.substr(0, width - 1);
        std::string text(kEraseLine);
        text += line;
        Emit(FOutputFd, text);
        FProgressShown = true;
        return;
    }
    FPendingProgress.assign(line);
    const auto now = std::chrono::steady_clock::now();
    if (now - FLastProgressLine >= ProgressLineInterval) {
        WriteLine(FPendingProgress);
        FPendingProgress.clear();
        FLastProgressLine = now;
    }
}

void TConsole::FinishProgress() {
    if (FOutputAnsi) {
        ClearProgressLine();
        return;
    }
    if (!FPendingProgress.empty()) {
        WriteLine(FPendingProgress);
        FPendingProgress.clear();
    }
}

void TConsole::WriteError(std::string_view status, std::string_view message) {
    std::string text(status);
    text += ": ";
    text += message;
    WriteColoured(FErrorFd, FErrorColour, status == "Warning" ? kYellow : kRed, text);
}

void TConsole::WriteNote(std::string_view status, std::string_view message) {
    std::string text(status);
    text += ": ";
    text += message;
    WriteColoured(FErrorFd, false, {}, text);
}

void TConsole::WriteErrorLine(std::string_view message) {
    WriteColoured(FErrorFd, FErrorColour, kRed, message);
}

void TConsole::WriteSuccessLine(std::string_view message) {
    WriteColoured(FOutputFd, FOutputColour, kGreen, message);
}

void TConsole::WriteColoured(int fd, bool colour, std::string_view sgr, std::string_view message) {
    // Both streams may be the same terminal: the line gets a row of its own, and the
    // next progress report draws the progress line again below it.
    if (FOutputAnsi && FProgressShown) ClearProgressLine();
    std::string text;
    if (colour) text += sgr;
    text += message;
    if (colour) text += kReset;
    text += '\n';
    Emit(fd, text);
}

void TConsole::RestoreColors() {
    // Every coloured line resets its colour itself: nothing is left to put back.
}

void TConsole::ClearProgressLine() {
    if (FProgressShown) Emit(FOutputFd, kEraseLine);
    FProgressShown = false;
}

void TConsole::Emit(int fd, std::string_view text) {
    // Console output is best effort: a closed or full terminal must not stop an export.
    (void)WriteAll(fd, text.data(), text.size());
}

}  // namespace quillon

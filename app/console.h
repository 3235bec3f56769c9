// The program's console: coloured text, the progress line redrawn in place, and error lines.
//
// On a terminal the progress line is rewritten in place, and (with NO_COLOR unset)
// errors are red, warnings yellow and the success line green. Anywhere else (a pipe, a file, CI logs) no escape
// code is written and progress reports are thinned out to an occasional full line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon {

// Console attribute values: bits 0-3 are the foreground colour (1 blue, 2 green, 4 red,
// 8 bright). The program uses these two.
inline constexpr std::uint16_t kBrightWhite = 15;
inline constexpr std::uint16_t kDarkGrey = 8;

class TConsole {
public:
    // Where messages go and how the streams are rendered. outputFd carries the banner,
    // messages and progress; errorFd carries "Error"/"Warning" lines.
    void InitConsole(int outputFd = 1, int errorFd = 2);

    // Quiet: progress reports are not shown at all.
    void setQuiet(bool quiet) { FQuiet = quiet; }
    bool Quiet() const { return FQuiet; }

    // Sets the text colour; only the low four bits of value count.
    void SetTextColor(std::uint16_t value);
    std::uint16_t TextColor() const { return FCurrentAttribute; }
    // The cursor's row. Only the row the cursor is on is ever addressed, so this is 1.
    std::int32_t CursorRow() const { return 1; }
    // Moves the cursor to a column of its own row (the row argument is that row).
    void MoveCursor(std::int32_t column, std::int32_t row);
    // Erases the cursor's row and puts the cursor at its start.
    void DeleteCursorLine();

    void Write(std::string_view text);
    void WriteLine(std::string_view text = {});

    // Shows one progress report: rewritten in place on a terminal; elsewhere written as a
    // line at most every ProgressLineInterval (the last one is kept for FinishProgress).
    void ShowProgress(std::string_view line);
    // Ends the progress display: a progress line on the terminal is removed; elsewhere
    // the last report not yet written is written as a line, so logs show the totals.
    void FinishProgress();

    // Writes "<status>: <message>" to the error stream (red on a terminal), removing a
    // progress line first so the two never share a row.
    void WriteError(std::string_view status, std::string_view message);

    // Writes "<status>: <message>" to the error stream without colour (log lines that
    // report, not fail).
    void WriteNote(std::string_view status, std::string_view message);

    // Writes a whole message line to the error stream (red on a terminal).
    void WriteErrorLine(std::string_view text);
    // Writes the line that says the run succeeded (green on a terminal).
    void WriteSuccessLine(std::string_view text);
    // Puts the terminal's own colours back (the program leaves no colour behind).
    void RestoreColors();

    bool OutputIsTerminal() const { return FOutputAnsi; }

    static constexpr std::chrono::seconds ProgressLineInterval{30};

private:
    void Emit(int fd, std::string_view text);
    void WriteColoured(int fd, bool colour, std::string_view sgr, std::string_view message);
    void ClearProgressLine();

    int FOutputFd = 1;
    int FErrorFd = 2;
    bool FOutputAnsi = false;
    bool FErrorAnsi = false;
    // Colour as well: a terminal, and NO_COLOR unset (NO_COLOR keeps the live line).
    bool FOutputColour = false;
    bool FErrorColour = false;
    std::uint16_t FCurrentAttribute = 0;
    std::uint16_t FPreviousAttribute = 0;
    bool FProgressShown = false;
    std::string FPendingProgress;
    std::chrono::steady_clock::time_point FLastProgressLine{};
    bool FProgressLineWritten = false;
    bool FQuiet = false;
};

// Whether cursor movement may be written to fd: a terminal whose TERM is not "dumb".
bool UseAnsiOn(int fd);
// Whether colour may be written to fd as well: NO_COLOR is unset or empty.
bool UseColourOn(int fd);

}  // namespace quillon

// .xls workbooks through FreeXL. FreeXL gives no number formats and no defined names:
// numbers show in General, dates and times as FreeXL's ISO texts.
//
// FreeXL runs in a child process: on damaged files it reads outside its buffers (found by
// fuzzing), and a child that dies or hangs takes only itself down. The child sends the
// sheet names, or one sheet's cells, through a pipe; the parent turns a child that ends
// early into an error naming the file.
#include <fcntl.h>
#include <freexl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "workbook/workbook.h"
#include "workbook/workbook_internal.h"

namespace quillon {

namespace {

// A child that takes longer than this on one file is stopped.
constexpr unsigned kChildSeconds = 600;

std::string FreeXlReason(int code) {
    switch (code) {
        case FREEXL_FILE_NOT_FOUND:
            return "the file does not exist";
        case FREEXL_INSUFFICIENT_MEMORY:
            return "out of memory";
        case FREEXL_CFBF_INVALID_SIGNATURE:
        case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        case FREEXL_CFBF_READ_ERROR:
        case FREEXL_CFBF_SEEK_ERROR:
        case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
        case FREEXL_CFBF_EMPTY_FAT_CHAIN:
            return "the compound file is damaged";
        case FREEXL_BIFF_INVALID_BOF:
        case FREEXL_BIFF_INVALID_SST:
        case FREEXL_BIFF_ILLEGAL_SST_INDEX:
        case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
            return "no readable .xls workbook in the file (an encrypted .xlsx is a compound file too)";
        case FREEXL_INVALID_CHARACTER:
            return "a text in the file is not valid in its character set (the .xls is damaged)";
        default:
            return "FreeXL error " + std::to_string(code);
    }
}

// ---- the child: FreeXL's answers written to the pipe -----------------------------------

class TChildWriter {
public:
    explicit TChildWriter(int fd) : FFd(fd) {}
    void Tag(char tag) { FBuffer += tag; }
    void U32(std::uint32_t v) { FBuffer.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void Double(double v) { FBuffer.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void Text(std::string_view text) {
        U32(static_cast<std::uint32_t>(text.size()));
        FBuffer.append(text);
        if (FBuffer.size() >= 65536) Flush();
    }
    void Flush() {
        std::size_t done = 0;
        while (done < FBuffer.size()) {
            const ssize_t n = ::write(FFd, FBuffer.data() + done, FBuffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(1);
            done += static_cast<std::size_t>(n);
        }
        FBuffer.clear();
    }

private:
    int FFd;
    std::string FBuffer;
};

// sheet < 0: the sheet names; else that sheet's cells.
[[noreturn]] void ChildMain(int fd, const std::string& path, int sheet) {
    alarm(kChildSeconds);
    TChildWriter out(fd);
    const void* handle = nullptr;
    const int rc = freexl_open(path.c_str(), &handle);
    if (rc != FREEXL_OK) {
        out.Tag('E');
        out.Text(FreeXlReason(rc));
        out.Tag('Z');
        out.Flush();
        _exit(0);
    }
    unsigned int crypted = 0, count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &crypted) == FREEXL_OK && crypted == FREEXL_BIFF_OBFUSCATED) {
        out.Tag('E');
        out.Text("the workbook is encrypted");
    } else if (sheet < 0) {
        freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            out.Tag('N');
            out.Text(freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK &&
                             name != nullptr
                         ? name
                         : "");
        }
    } else if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(sheet)) != FREEXL_OK) {
        out.Tag('E');
        out.Text("the sheet cannot be selected");
    } else {
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle, &rows, &columns) == FREEXL_OK) {
            for (unsigned int r = 0; r < rows; ++r) {
                for (unsigned short c = 0; c < columns; ++c) {
                    FreeXL_CellValue value;
                    if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK) continue;
                    switch (value.type) {
                        case FREEXL_CELL_INT:
                        case FREEXL_CELL_DOUBLE:
                            out.Tag('D');
                            out.U32(r + 1);
                            out.U32(static_cast<std::uint32_t>(c) + 1);
                            out.Double(value.type == FREEXL_CELL_INT ? value.value.int_value
                                                                     : value.value.double_value);
                            break;
                        case FREEXL_CELL_TEXT:
                        case FREEXL_CELL_SST_TEXT:
                        case FREEXL_CELL_DATE:
                        case FREEXL_CELL_DATETIME:
                        case FREEXL_CELL_TIME:
                            out.Tag('T');
                            out.U32(r + 1);
                            out.U32(static_cast<std::uint32_t>(c) + 1);
                            out.Text(value.value.text_value != nullptr ? value.value.text_value : "");
                            break;
                        default:
                            break;
                    }
                }
            }
        }
    }
    out.Tag('Z');
    out.Flush();
    _exit(0);
}

// ---- the parent: reading what the child sends ------------------------------------------

class TChild {
public:
    TChild(const std::string& path, int sheet) : FPath(path) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw TWorkbookError(path + ": cannot make a pipe: " + std::strerror(errno));
        FPid = ::fork();
        if (FPid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw TWorkbookError(path + ": cannot start the .xls reader: " + std::strerror(errno));
        }
        if (FPid == 0) {
            ::close(fds[0]);
            ChildMain(fds[1], path, sheet);
        }
        ::close(fds[1]);
        FFd = fds[0];
    }
    ~TChild() {
        if (FFd >= 0) ::close(FFd);
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            int status = 0;
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    char Tag() {
        char tag = 0;
        Read(&tag, 1);
        return tag;
    }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        Read(&v, sizeof v);
        return v;
    }
    double Double() {
        double v = 0;
        Read(&v, sizeof v);
        return v;
    }
    void Text(std::string& text) {
        const std::uint32_t length = U32();
        text.resize(length);
        if (length > 0) Read(text.data(), length);
    }

private:
    void Read(void* target, std::size_t size) {
        auto* out = static_cast<char*>(target);
        while (size > 0) {
            if (FAt == FEnd) Fill();
            const std::size_t n = std::min(size, FEnd - FAt);
            std::memcpy(out, FBuffer + FAt, n);
            FAt += n;
            out += n;
            size -= n;
        }
    }
    void Fill() {
        ssize_t n = 0;
        do {
            n = ::read(FFd, FBuffer, sizeof FBuffer);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            FAt = 0;
            FEnd = static_cast<std::size_t>(n);
            return;
        }
        // The child ended before its last message: say how.
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
        if (WIFSIGNALED(status))
            throw TWorkbookError(FPath + ": FreeXL failed on this file (" + strsignal(WTERMSIG(status)) +
                                 "): the .xls is damaged");
        throw TWorkbookError(FPath + ": FreeXL stopped before the end of this file: the .xls is damaged");
    }

    std::string FPath;
    pid_t FPid = -1;
    int FFd = -1;
    char FBuffer[65536];
    std::size_t FAt = 0, FEnd = 0;
};

class TXlsWorkbook final : public TWorkbook {
public:
    explicit TXlsWorkbook(const std::string& path) {
        FFileName = path;
        TChild child(path, -1);
        std::string text;
        for (;;) {
            const char tag = child.Tag();
            if (tag == 'Z') break;
            child.Text(text);
            if (tag == 'E') throw TWorkbookError(path + ": " + text);
            FSheets.push_back(TSheetInfo{text, false});
        }
    }

    void ReadSheet(std::size_t index, TCellSink& sink) override {
        if (index >= FSheets.size()) throw TWorkbookError(FFileName + ": no sheet " + std::to_string(index + 1));
        TChild child(FFileName, static_cast<int>(index));
        std::string text;
        for (;;) {
            const char tag = child.Tag();
            if (tag == 'Z') return;
            if (tag == 'E') {
                child.Text(text);
                throw TWorkbookError(FFileName + ": sheet \"" + FSheets[index].Name + "\": " + text);
            }
            TCell cell;
            cell.Row = child.U32();
            cell.Column = child.U32();
            if (tag == 'D') {
                cell.Kind = TCellKind::Number;
                cell.Number = child.Double();
            } else {
                cell.Kind = TCellKind::Text;
                child.Text(text);
                cell.Text = text;
            }
            if (!sink.OnCell(cell)) return;
        }
    }

    void DisplayText(const TCell& cell, std::string& out) const override {
        if (cell.Kind == TCellKind::Number)
            FormatGeneral(cell.Number, out);
        else
            out += cell.Text;
    }
};

}  // namespace

std::unique_ptr<TWorkbook> OpenXlsFile(const std::string& path) {
    return std::make_unique<TXlsWorkbook>(path);
}

}  // namespace quillon

// The Google spreadsheet source: the sheet is downloaded as tab-separated text, written
// to a temporary UTF-16LE file and read by the text source, which delivers the records.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/source_kind_ids.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/web/google_api.h"
#include "sources/web/web_settings.h"
#include "sources/web/web_sources.h"
#include "sources/web/web_text.h"
#include "util/path_tools.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// A temporary file removed when it goes out of scope, whatever happened meanwhile.
class TTemporaryFile {
public:
    explicit TTemporaryFile(std::string path) : FPath(std::move(path)) {}
    // The destructor unlinks the file even while an exception is unwinding, and an unlink error is
    // ignored. Copying is deleted so that only one object removes the path.
    ~TTemporaryFile() { ::unlink(FPath.c_str()); }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// The UTF-8 text as UTF-16 little-endian bytes without a byte-order mark.
std::string Utf16LittleEndian(const std::string& text) {
    // Checking first means DecodeUtf8 only ever sees well-formed sequences.
    if (!IsValidUtf8(text)) throw TNetError("Google: the downloaded sheet is not valid UTF-8 text");
    std::string bytes;
    // Two output bytes per input byte is always enough. A 1-byte character gives 2 bytes and a
    // 4-byte character gives 4.
    bytes.reserve(text.size() * 2);
    auto put = [&bytes](char16_t unit) {
        // The low byte goes first (little-endian).
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    };
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t code = DecodeUtf8(text, pos);
        // Code points above the 16-bit range become a surrogate pair. For U+1F600, v = 0xF600,
        // giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (code >= 0x10000) {
            const char32_t v = code - 0x10000;
            put(static_cast<char16_t>(0xD800 + (v >> 10)));
            put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            put(static_cast<char16_t>(code));
        }
    }
    return bytes;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // There is no O_CREAT, so the file must already exist. O_TRUNC drops anything already in it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw TNetError("Google: could not open the temporary file " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            // An interrupted write is retried. A partial write continues from `done`.
            if (errno == EINTR) continue;
            // errno is saved because close can overwrite it.
            const int error = errno;
            ::close(fd);
            throw TNetError("Google: could not write the temporary file " + path + ": " + std::strerror(error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    // A failing close is reported too, since a write error can surface only there.
    if (::close(fd) != 0)
        throw TNetError("Google: could not write the temporary file " + path + ": " + std::strerror(errno));
}

TGoogleSettings GoogleSettingsOf(const TWebSettings& s) {
    TGoogleSettings settings;
    // Environment variables can replace both default hosts; the HTTP options come from the
    // connection.
    settings.LoginUrl = SettingFromEnvironment("QUILLON_GOOGLE_LOGIN_URL", kGoogleLoginUrl);
    settings.SpreadsheetsUrl = SettingFromEnvironment("QUILLON_GOOGLE_SPREADSHEETS_URL", kGoogleSpreadsheetsUrl);
    settings.Http = s.Http;
    return settings;
}

class TGoogleSpreadsheetSource final : public TSource {
public:
    void Connect(TSourceContext& context) override {
        const TWebSettings s = WebSettingsOf(context.Connection());
        RequireSettings("Google", {{"USER", &s.UserName}, {"PASSWORD", &s.Password}, {"TABLE (title=key)", &s.Table}});
    }
    void ListTables(TSourceContext& context, StringArray& tables) override;
    int CountFields(TSourceContext& context) override;
    void Read(TSourceContext& context) override;

private:
    // Downloads the sheet of the connection into a temporary file and runs `run` with
    // the text source on a connection that reads that file.
    // namesFromFirstLine: when the host names no fields, the sheet's first line does.
    void ThroughTextSource(TSourceContext& context, bool namesFromFirstLine, const std::function<void(TSource&)>& run);
};

void TGoogleSpreadsheetSource::ListTables(TSourceContext& context, StringArray& tables) {
    const TWebSettings s = WebSettingsOf(context.Connection());
    const StringArray list = ListSpreadsheets(GoogleSettingsOf(s), s.UserName, s.Password);
    tables.clear();
    // Each triple becomes "title=key" and the content address is dropped. For example,
    // "Budget","…","abc" gives "Budget=abc". The i + 2 guard skips an incomplete last triple.
    for (std::size_t i = 0; i + 2 < list.size(); i += 3) tables.push_back(list[i] + "=" + list[i + 2]);
}

// The tab-separated names of the sheet's first line, as fields.
bool DefineFieldsFromFirstLine(TSourceContext& context, const std::string& text) {
    // The first line runs up to "\n", without a trailing "\r". An empty text gives no fields,
    // while an empty first line in a longer text gives one field, Column1.
    std::string_view line(text);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (text.empty()) return false;
    std::vector<TFieldDeclaration> declarations;
    for (;;) {
        const std::size_t tab = line.find('\t');
        std::string name(line.substr(0, tab));
        // Blank names are numbered by position. For example, "a\t\tc" gives a, Column2, c.
        if (name.empty()) name = "Column" + std::to_string(declarations.size() + 1);
        declarations.push_back({std::move(name), "WIDESTRING"});
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    // Unique naming makes repeated header names distinct.
    context.DefineFields(declarations, TFieldNaming{TFieldNames::Unique});
    return true;
}

void TGoogleSpreadsheetSource::ThroughTextSource(TSourceContext& context, bool namesFromFirstLine,
                                                 const std::function<void(TSource&)>& run) {
    const TWebSettings s = WebSettingsOf(context.Connection());
    // The text source is looked up in the registry when needed, so a build without it fails here
    // before any download.
    const TSourceFactory factory = RegisteredSource(dsText);
    if (!factory) throw TNetError("Google: the text source that reads the sheet is not in this build");
    // Keys are cut to 1000 bytes here, while the feed keeps up to 2000.
    const std::string key = SpreadsheetKey(s.Table, 1000);
    const std::string text = DownloadSheetAsTsv(GoogleSettingsOf(s), s.UserName, s.Password, key, s.SheetNo);
    const std::string bytes = Utf16LittleEndian(text);

    // The file lives until this function returns, which is after `run` has finished reading it.
    const TTemporaryFile file(TempFileName(".tab"));
    WriteAll(file.Path(), bytes);
    // The text source reads the downloaded file on a copy of the connection that names it.
    TReaderConnection sheet = context.Connection();
    sheet.SourceFile = file.Path();
    sheet.Delimited = true;
    sheet.Delimiter = "\t";
    sheet.LineTerminator = "{LF}";
    sheet.FileEncoding = ftUTF16LSB;
    // The short-circuit means the first line only names fields when reading and when no fields are
    // defined yet. One more header line then makes the text source skip that name line as well as
    // the configured ones.
    if (namesFromFirstLine && context.SourceFields().empty() && DefineFieldsFromFirstLine(context, text))
        sheet.HeaderLines = s.HeaderLines + 1;
    const std::unique_ptr<TSource> textSource = factory();
    // The text source runs with the copied connection that points at the file; the caller's
    // context is used for everything else.
    context.WithConnection(sheet, [&] { run(*textSource); });
}

int TGoogleSpreadsheetSource::CountFields(TSourceContext& context) {
    int count = 0;
    try {
        // Field names are not taken from the first line here; the text source counts the fields of
        // the file on its own.
        ThroughTextSource(context, false, [&](TSource& text) { count = text.CountFields(context); });
    } catch (const std::exception& e) {
        // A failure is logged as a source that cannot be opened, and the count is 0.
        context.LogCannotOpenSource(e.what());
        return 0;
    }
    return count;
}

void TGoogleSpreadsheetSource::Read(TSourceContext& context) {
    const TWebSettings s = WebSettingsOf(context.Connection());
    // Both lines are logged before anything is downloaded.
    context.Log(TLogLevel::Information, "Spreadsheet Name: " + s.Table);
    context.Log(TLogLevel::Information, "Spreadsheet Number: " + std::to_string(s.SheetNo));
    try {
        ThroughTextSource(context, true, [&](TSource& text) { text.Read(context); });
    } catch (const std::exception& e) {
        // Errors end the read with a log entry instead of propagating.
        context.Log(TLogLevel::Error, e.what());
    }
}

}  // namespace

std::unique_ptr<TSource> MakeGoogleSpreadsheetSource() {
    return std::make_unique<TGoogleSpreadsheetSource>();
}

}  // namespace quillon

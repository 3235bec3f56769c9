// The file-system source: one record per found file with its folder, name, size, time,
// attributes and, when asked, its content.
#include "sources/files/file_system_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/files/file_system_settings.h"
#include "textfiles/file_reader.h"
#include "util/date_time_text.h"
#include "util/path_tools.h"
#include "util/setting_words.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

// "[File Data]" holds whole files in memory; larger ones are refused with a clear error.
constexpr std::int64_t kMaxFileDataBytes = std::int64_t{1} << 30;

// Indices into the record, in the same order as the names and types that DefineFileSystemFields
// declares.
enum TFileSystemField : std::size_t {
    fsDirectory,
    fsFileName,
    fsSize,
    fsDate,
    fsReadOnly,
    fsHidden,
    fsArchive,
    fsData
};

// Every field set here is marked non-null, even when the text is empty.
void SetValue(TTrValue& field, std::string_view text) {
    field.StrValue.assign(text);
    field.ValueIsNull = false;
}

// The file's bytes as text: UTF-8 as it stands; anything else byte for byte as
// ISO-8859-1 characters, which keeps every byte (false is returned then).
bool LoadFileData(const std::string& fileName, std::string& value, std::string& scratch) {
    TFileReader file(fileName, frahSequentialAccess);
    const std::int64_t size = file.GetSize();
    // The size is checked before reading, so a huge file fails before any bytes are buffered.
    if (size > kMaxFileDataBytes)
        throw EFileReader("File too large for [File Data]: " + fileName + " has " + std::to_string(size) +
                          " bytes, the limit is " + std::to_string(kMaxFileDataBytes));
    scratch.clear();
    char chunk[65536];
    for (;;) {
        const std::int64_t got = file.Read(chunk, sizeof chunk);
        if (got <= 0) break;
        // Checked again while reading, since more bytes can arrive than GetSize reported.
        if (static_cast<std::int64_t>(scratch.size()) + got > kMaxFileDataBytes)
            throw EFileReader("File too large for [File Data]: " + fileName);
        scratch.append(chunk, static_cast<std::size_t>(got));
    }
    if (IsValidUtf8(scratch)) {
        // Swapping hands the buffer to the value without copying; scratch then holds the value's
        // old storage for the next file.
        value.swap(scratch);
        return true;
    }
    value.clear();
    AppendLatin1AsUtf8(value, scratch);
    return false;
}

void DefineFileSystemFields(TSourceContext& context) {
    // The eight names and types line up with TFileSystemField, so index fsData is "[File Data]".
    static const char* const names[] = {"[Directory]", "[File Name]", "[Size]",    "[Creation Date]",
                                        "[Read Only]", "[Hidden]",    "[Archive]", "[File Data]"};
    static const char* const types[] = {"STRING",  "STRING",  "Integer", "Date Time",
                                        "Boolean", "Boolean", "Boolean", "Binary"};
    std::vector<TFieldDeclaration> declarations(8);
    for (std::size_t i = 0; i < declarations.size(); ++i) declarations[i] = {names[i], types[i]};
    declarations[fsDirectory].Length = 255;
    declarations[fsFileName].Length = 255;
    context.DefineFields(declarations, TFieldNaming{TFieldNames::Unique});
}

class TFileSystemSource final : public TSource {
public:
    // The fields are the same for every file: defined once, before the search.
    void Connect(TSourceContext& context) override { DefineFileSystemFields(context); }
    // One record for the file named in SourceFile.
    void Read(TSourceContext& context) override;

private:
    std::string FScratch;
};

void TFileSystemSource::Read(TSourceContext& context) {
    if (context.Cancelled()) return;
    TTrValues& record = context.Record();
    // A record with fewer than the eight fields is given them before any index below is used.
    if (record.size() < 8) DefineFileSystemFields(context);
    const TFileSystemSettings settings = FileSystemSettingsOf(context.Connection());
    const std::string& fileName = settings.SourceFile;

    // Splitting at the last slash: "/data/a.txt" gives folder "/data" and name "a.txt"; "a.txt"
    // gives an empty folder; "/a.txt" has its slash at 0, so its folder is set to "/" rather than
    // left empty.
    const std::size_t slash = fileName.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(fileName) : std::string_view(fileName).substr(slash + 1);
    std::string_view folder =
        slash == std::string::npos ? std::string_view() : std::string_view(fileName).substr(0, slash);
    if (slash == 0) folder = "/";

    struct stat st {};
    // A file that cannot be stat-ed ends the read with the system's error text.
    if (::stat(fileName.c_str(), &st) != 0)
        throw EFileReader("File open error: " + fileName + ": " + std::strerror(errno));

    SetValue(record[fsDirectory], folder);
    SetValue(record[fsFileName], name);
    // Room for any 64-bit integer with its sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, FileSizeOf(fileName)).ptr;
    SetValue(record[fsSize], std::string_view(digits, static_cast<std::size_t>(end - digits)));
    SetValue(record[fsDate], FormatDateTimeMs(static_cast<std::int64_t>(st.st_mtime), 0));
    // Read only means this process lacks write access to the file, whatever its mode bits say.
    SetValue(record[fsReadOnly], BoolToText(::access(fileName.c_str(), W_OK) != 0));
    SetValue(record[fsHidden], BoolToText(!name.empty() && name[0] == '.'));
    // Archive is true for regular files and false for anything else the path names.
    SetValue(record[fsArchive], BoolToText(S_ISREG(st.st_mode)));
    TTrValue& data = record[fsData];
    // [File Data] is never null: it holds either the content or the placeholder text.
    data.ValueIsNull = false;
    if (context.ReadFiles()) {
        if (!LoadFileData(fileName, data.StrValue, FScratch))
            context.Log(TLogLevel::Warning, "File " + fileName +
                                                " is not UTF-8 text: [File Data] holds each of its bytes as the "
                                                "character of the same value (ISO-8859-1)");
        // A big file's bytes should not stay in memory until the next one.
        if (FScratch.capacity() > (std::size_t{16} << 20)) std::string().swap(FScratch);
    } else {
        data.StrValue = "Binary Data...";
    }
    // Advances the position by one, so each file counts as one record read.
    context.SetPosition(context.RecordNo() + 1);
    context.DeliverWithoutLimit();
}

}  // namespace

std::unique_ptr<TSource> MakeFileSystemSource() {
    return std::make_unique<TFileSystemSource>();
}

}  // namespace quillon

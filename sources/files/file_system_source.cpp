// The file-system source: one record per found file with its folder, name, size, time,
// attributes and, when asked, its content.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "reader/data_reader.h"
#include "textfiles/file_reader.h"
#include "textfiles/text_decoding.h"
#include "util/date_time_text.h"
#include "util/path_tools.h"
#include "util/setting_words.h"

namespace quillon {

namespace {

// "[File Data]" holds whole files in memory; larger ones are refused with a clear error.
constexpr std::int64_t MaxFileDataBytes = std::int64_t{1} << 30;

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

void SetValue(TTrValue& field, std::string_view text) {
    field.StrValue.assign(text);
    field.ValueIsNull = false;
}

// The file's bytes as text: UTF-8 as it stands; anything else byte for byte as
// ISO-8859-1 characters, which keeps every byte (false is returned then).
bool LoadFileData(const std::string& fileName, std::string& value, std::string& scratch) {
    TFileReader file(fileName, frahSequentialAccess);
    const std::int64_t size = file.GetSize();
    if (size > MaxFileDataBytes)
        throw EFileReader("File too large for [File Data]: " + fileName + " has " + std::to_string(size) +
                          " bytes, the limit is " + std::to_string(MaxFileDataBytes));
    scratch.clear();
    char chunk[65536];
    for (;;) {
        const std::int64_t got = file.Read(chunk, sizeof chunk);
        if (got <= 0) break;
        if (static_cast<std::int64_t>(scratch.size()) + got > MaxFileDataBytes)
            throw EFileReader("File too large for [File Data]: " + fileName);
        scratch.append(chunk, static_cast<std::size_t>(got));
    }
    if (IsValidUtf8(scratch)) {
        value.swap(scratch);
        return true;
    }
    value.clear();
    AppendLatin1AsUtf8(value, scratch);
    return false;
}

}  // namespace

void TDataReader::DefineFileSystemFields() {
    static const char* const names[] = {"[Directory]", "[File Name]", "[Size]",    "[Creation Date]",
                                        "[Read Only]", "[Hidden]",    "[Archive]", "[File Data]"};
    static const char* const types[] = {"STRING",  "STRING",  "Integer", "Date Time",
                                        "Boolean", "Boolean", "Boolean", "Binary"};
    FReadData.resize(8);
    for (int i = 0; i < 8; ++i) DefineField(i + 1, names[i], types[i]);
    FieldDescs[fsDirectory].Length = 255;
    FieldDescs[fsFileName].Length = 255;
}

void TDataReader::ReadFileSystemEntry(const std::string& fileName) {
    if (AbortExecution) return;
    if (FReadData.size() < 8) DefineFileSystemFields();

    const std::size_t slash = fileName.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(fileName) : std::string_view(fileName).substr(slash + 1);
    std::string_view folder =
        slash == std::string::npos ? std::string_view() : std::string_view(fileName).substr(0, slash);
    if (slash == 0) folder = "/";

    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        throw EFileReader("File open error: " + fileName + ": " + std::strerror(errno));

    SetValue(FReadData[fsDirectory], folder);
    SetValue(FReadData[fsFileName], name);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, FileSizeOf(fileName)).ptr;
    SetValue(FReadData[fsSize], std::string_view(digits, static_cast<std::size_t>(end - digits)));
    SetValue(FReadData[fsDate], FormatDateTimeMs(static_cast<std::int64_t>(st.st_mtime), 0));
    SetValue(FReadData[fsReadOnly], BoolToText(::access(fileName.c_str(), W_OK) != 0));
    SetValue(FReadData[fsHidden], BoolToText(!name.empty() && name[0] == '.'));
    SetValue(FReadData[fsArchive], BoolToText(S_ISREG(st.st_mode)));
    TTrValue& data = FReadData[fsData];
    data.ValueIsNull = false;
    if (ReadFiles) {
        std::string scratch;
        if (!LoadFileData(fileName, data.StrValue, scratch))
            AddToLog("W", "File " + fileName +
                              " is not UTF-8 text: [File Data] holds each of its bytes as the character of the same "
                              "value (ISO-8859-1)");
    } else {
        data.StrValue = "Binary Data...";
    }
    FImportFilePos = FCurRecNo + 1;
    DeliverRecord();
}

}  // namespace quillon

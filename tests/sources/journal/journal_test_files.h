// Real journal files for tests and benchmarks: entries written in the journal export
// format and turned into journal files by systemd-journal-remote, with no running systemd.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillon::test {

// One journal entry: its time (microseconds since 1970, UTC) and fields in order.
struct TJournalEntry {
    std::uint64_t Time = 0;
    std::vector<std::pair<std::string, std::string>> Fields;
};

inline std::string JournalRemoteProgram() {
    for (const char* path : {"/lib/systemd/systemd-journal-remote", "/usr/lib/systemd/systemd-journal-remote"})
        if (::access(path, X_OK) == 0) return path;
    throw std::runtime_error(
        "systemd-journal-remote is not installed (apt-get install systemd-journal-remote; scripts/packages.txt)");
}

// A value goes in the binary form (name, newline, 64-bit little-endian length, bytes)
// when it holds a line break or another control byte; otherwise as NAME=value.
inline void AppendExportField(std::string& out, const std::string& name, const std::string& value) {
    bool binary = false;
    for (const char c : value) binary = binary || (static_cast<unsigned char>(c) < 0x20 && c != '\t');
    out += name;
    if (!binary) {
        out += '=';
        out += value;
        out += '\n';
        return;
    }
    out += '\n';
    std::uint64_t size = value.size();
    for (int i = 0; i < 8; ++i, size >>= 8) out += static_cast<char>(size & 0xFF);
    out += value;
    out += '\n';
}

// Every entry of one boot, its monotonic clock following the wall clock, so the journal
// orders entries of different files by their time.
inline void AppendExportEntry(std::string& out, const TJournalEntry& entry) {
    out += "__REALTIME_TIMESTAMP=" + std::to_string(entry.Time) + "\n";
    out += "__MONOTONIC_TIMESTAMP=" + std::to_string(entry.Time - 1600000000000000ULL) + "\n";
    out += "_BOOT_ID=0123456789abcdef0123456789abcdef\n";
    for (const auto& [name, value] : entry.Fields) AppendExportField(out, name, value);
    out += '\n';
}

// Runs systemd-journal-remote with the export text on its standard input, writing (or
// appending to) the journal file `path`, whose name must end in ".journal".
inline void WriteJournalExport(const std::string& path, const std::string& exportText) {
    const std::string log = path + ".log";
    const std::string command = "'" + JournalRemoteProgram() + "' -o '" + path + "' - 2>'" + log + "'";
    std::FILE* pipe = ::popen(command.c_str(), "w");
    if (pipe == nullptr) throw std::runtime_error("cannot start " + command);
    const bool written = std::fwrite(exportText.data(), 1, exportText.size(), pipe) == exportText.size();
    const int status = ::pclose(pipe);
    std::ifstream in(log);
    const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    if (!written || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("systemd-journal-remote failed for " + path + ": " + messages);
}

inline void WriteJournal(const std::string& path, const std::vector<TJournalEntry>& entries) {
    std::string text;
    for (const TJournalEntry& entry : entries) AppendExportEntry(text, entry);
    WriteJournalExport(path, text);
}

}  // namespace quillon::test

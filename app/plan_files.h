// The files of a plan of parts: the plan (what each part reads and where it writes) and
// the receipt a finished part leaves beside its file. Both are JSON objects that carry
// the SHA-256 of their own canonical content, so a file changed by hand is recognised.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon {

// The version of the plan's layout this program writes and reads.
inline constexpr int kPlanFormat = 1;

struct TPlanPart {
    std::string Predicate;
    std::string File;
};

struct TPlan {
    int Format = kPlanFormat;
    std::string QuillonVersion;
    // The source as shown to people: kind, data source and table or statement.
    std::string Kind;
    std::string DataSource;
    std::string Table;
    std::string Select;
    // How the source split the table (its "I" line) and the warnings of the planning.
    std::string Split;
    std::vector<std::string> Warnings;
    // FILE as given, with {part}.
    std::string FilePattern;
    // The argument's items each part is run with, without secrets.
    std::vector<std::string> Items;
    std::vector<TPlanPart> Parts;
    // The SHA-256 (hex) of the plan's canonical content.
    std::string Checksum;
};

// What a finished part writes beside its file.
struct TReceipt {
    // The part's number, from 1 as in its file's name.
    std::size_t Part = 0;
    std::string File;
    std::uint64_t Rows = 0;
    std::uint64_t Bytes = 0;
    std::string Sha256;
    std::string Started;
    std::string Ended;
    std::string PlanChecksum;
};

// Raised by the readers: the message says what is wrong with which file.
class EPlanFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets plan.Checksum and writes the plan through a temporary file renamed into place.
void WritePlan(const std::string& path, TPlan& plan);
// Reads a plan and checks its format and checksum.
TPlan ReadPlan(const std::string& path);

// Where the receipt of a part's file goes: beside it.
std::string ReceiptPath(const std::string& file);
void WriteReceipt(const std::string& path, const TReceipt& receipt);
// Reads a receipt and checks its own checksum.
TReceipt ReadReceipt(const std::string& path);

// The file's SHA-256 (hex) and size; raises EPlanFile when it cannot be read.
std::string FileSha256(const std::string& path, std::uint64_t& bytes);

// "2026-12-18T07:05:00Z": the current time in UTC.
std::string UtcNow();

}  // namespace quillon

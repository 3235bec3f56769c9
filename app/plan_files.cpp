// Plans and receipts as JSON. The checksum is taken over the object without its
// "checksum" member, dumped with sorted keys and no blanks: the same content always gives
// the same text, however the file was indented.
#include "app/plan_files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quillon {

namespace {

using json = nlohmann::json;

// Each byte becomes two lowercase hex digits, high half first, so a byte of 0x3f becomes "3f" and
// the text is twice as long as the input.
std::string Hex(const unsigned char* bytes, unsigned int size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Wraps one OpenSSL SHA-256 context, which is freed with the object; a hash that cannot be set up
// throws EPlanFile, so callers report it like any plan-file error.
class THash {
public:
    THash() : FContext(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!FContext || EVP_DigestInit_ex(FContext.get(), EVP_sha256(), nullptr) != 1)
            throw EPlanFile("SHA-256 is not available");
    }
    void Add(const void* data, std::size_t size) { EVP_DigestUpdate(FContext.get(), data, size); }
    std::string Finish() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // size is set to the digest length, so only the written bytes are turned into hex.
        EVP_DigestFinal_ex(FContext.get(), digest, &size);
        return Hex(digest, size);
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> FContext;
};

// The object is taken by value, so removing "checksum" leaves the caller's copy unchanged; the
// compact dump is the text that gets hashed.
std::string CanonicalChecksum(json object) {
    object.erase("checksum");
    const std::string text = object.dump();
    THash hash;
    hash.Add(text.data(), text.size());
    return hash.Finish();
}

// Written beside path and renamed over it, so a reader never sees half a file.
void WriteWhole(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    // The temporary file is truncated first, so leftovers from an earlier attempt never end up in
    // the result.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw EPlanFile("Cannot write \"" + path + "\": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        // Writes may be partial or interrupted: the loop retries on EINTR and resumes at done
        // until all the text is written.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw EPlanFile("Cannot write \"" + path + "\": " + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync runs before the rename, so the name never points at content that has not reached the
    // disk yet.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is saved before unlink, which could overwrite it.
        const int error = errno;
        ::unlink(temp.c_str());
        throw EPlanFile("Cannot write \"" + path + "\": " + std::strerror(error));
    }
}

json ReadObject(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EPlanFile(std::string("Cannot read the ") + what + " \"" + path + "\": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    // Parsing with exceptions off yields a discarded value on bad syntax instead of throwing.
    json object = json::parse(text.str(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        throw EPlanFile("\"" + path + "\" is not a " + what + ": it is not a JSON object");
    const auto checksum = object.find("checksum");
    // The stored checksum must be a string equal to the one recomputed from the rest of the
    // object, so editing any member, even the order of its keys, is not enough to pass.
    if (checksum == object.end() || !checksum->is_string() || *checksum != CanonicalChecksum(object))
        throw EPlanFile("\"" + path + "\": its checksum does not match its content (the " + what +
                        " was changed after it was written)");
    return object;
}

template <typename T>
T Member(const json& object, const char* name, const std::string& path) {
    const auto it = object.find(name);
    // A missing member and one of the wrong type give different messages; any other JSON error is
    // turned into EPlanFile too.
    if (it == object.end()) throw EPlanFile("\"" + path + "\" lacks \"" + name + "\"");
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        throw EPlanFile("\"" + path + "\": \"" + name + "\" has the wrong type");
    }
}

}  // namespace

void WritePlan(const std::string& path, TPlan& plan) {
    json parts = json::array();
    for (std::size_t i = 0; i < plan.Parts.size(); ++i)
        parts.push_back({{"part", i + 1}, {"predicate", plan.Parts[i].Predicate}, {"file", plan.Parts[i].File}});
    json object = {
        {"format", plan.Format},
        {"quillon_version", plan.QuillonVersion},
        {"source",
         {{"kind", plan.Kind}, {"data_source", plan.DataSource}, {"table", plan.Table}, {"select", plan.Select}}},
        {"split", plan.Split},
        {"warnings", plan.Warnings},
        {"file", plan.FilePattern},
        {"items", plan.Items},
        {"parts", parts},
    };
    // The checksum is taken before the "checksum" member is added, just as CanonicalChecksum
    // removes it when reading, so writer and reader hash the same object.
    plan.Checksum = CanonicalChecksum(object);
    object["checksum"] = plan.Checksum;
    // The file is written indented, which does not affect the checksum because it is taken over
    // the compact dump.
    WriteWhole(path, object.dump(2) + "\n");
}

TPlan ReadPlan(const std::string& path) {
    std::ifstream probe(path);
    // Opening the file here first gives an errno-based message for a missing or unreadable plan.
    if (!probe) throw EPlanFile("Cannot read the plan \"" + path + "\": " + std::strerror(errno));
    probe.close();
    // The format first: a plan of another version may be checksummed another way.
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const json object = json::parse(text.str(), nullptr, false);
        if (object.is_discarded() || !object.is_object())
            throw EPlanFile("\"" + path + "\" is not a plan: it is not a JSON object");
        const auto format = object.find("format");
        if (format == object.end() || !format->is_number_integer() || *format != kPlanFormat)
            throw EPlanFile("\"" + path + "\" is a plan of format " + (format == object.end() ? "?" : format->dump()) +
                            "; this quillon reads format " + std::to_string(kPlanFormat));
    }
    // The file is read a second time, now with the checksum check, once the format is known to be
    // this version's.
    const json object = ReadObject(path, "plan");
    TPlan plan;
    plan.QuillonVersion = Member<std::string>(object, "quillon_version", path);
    const json source = Member<json>(object, "source", path);
    plan.Kind = Member<std::string>(source, "kind", path);
    plan.DataSource = Member<std::string>(source, "data_source", path);
    plan.Table = Member<std::string>(source, "table", path);
    plan.Select = Member<std::string>(source, "select", path);
    plan.Split = Member<std::string>(object, "split", path);
    plan.Warnings = Member<std::vector<std::string>>(object, "warnings", path);
    plan.FilePattern = Member<std::string>(object, "file", path);
    plan.Items = Member<std::vector<std::string>>(object, "items", path);
    for (const json& part : Member<json>(object, "parts", path))
        plan.Parts.push_back({Member<std::string>(part, "predicate", path), Member<std::string>(part, "file", path)});
    // A plan without parts is refused, so that callers can rely on at least one part.
    if (plan.Parts.empty()) throw EPlanFile("\"" + path + "\" holds no parts");
    // ReadObject has already checked that the checksum is a string, so this conversion cannot
    // fail.
    plan.Checksum = object["checksum"].get<std::string>();
    return plan;
}

std::string ReceiptPath(const std::string& file) {
    // For example "out_1.csv" has its receipt at "out_1.csv.receipt.json", in the same folder.
    return file + ".receipt.json";
}

void WriteReceipt(const std::string& path, const TReceipt& receipt) {
    json object = {
        {"part", receipt.Part},     {"file", receipt.File},
        {"rows", receipt.Rows},     {"bytes", receipt.Bytes},
        {"sha256", receipt.Sha256}, {"started", receipt.Started},
        {"ended", receipt.Ended},   {"plan_checksum", receipt.PlanChecksum},
    };
    // The receipt's checksum covers every other member, so ReadObject refuses a receipt that has
    // been edited.
    object["checksum"] = CanonicalChecksum(object);
    WriteWhole(path, object.dump(2) + "\n");
}

TReceipt ReadReceipt(const std::string& path) {
    const json object = ReadObject(path, "receipt");
    TReceipt receipt;
    receipt.Part = Member<std::size_t>(object, "part", path);
    receipt.File = Member<std::string>(object, "file", path);
    receipt.Rows = Member<std::uint64_t>(object, "rows", path);
    receipt.Bytes = Member<std::uint64_t>(object, "bytes", path);
    receipt.Sha256 = Member<std::string>(object, "sha256", path);
    receipt.Started = Member<std::string>(object, "started", path);
    receipt.Ended = Member<std::string>(object, "ended", path);
    receipt.PlanChecksum = Member<std::string>(object, "plan_checksum", path);
    return receipt;
}

std::string FileSha256(const std::string& path, std::uint64_t& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EPlanFile("Cannot read \"" + path + "\": " + std::strerror(errno));
    THash hash;
    bytes = 0;
    // Reads in 1 MiB chunks, so a large file is never held in memory whole.
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), 1 << 20);
        // An interrupted read is retried; a read of 0 marks the end of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw EPlanFile("Cannot read \"" + path + "\": " + std::strerror(error));
        }
        if (n == 0) break;
        hash.Add(buffer.get(), static_cast<std::size_t>(n));
        // bytes counts what was actually hashed, which is the size that ReceiptMismatch compares
        // with the receipt.
        bytes += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    return hash.Finish();
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    // UTC to the second, in the form year-month-day "T" hour:minute:second "Z".
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace quillon

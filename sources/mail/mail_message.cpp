// Raw message to record values with GMime.
#include "sources/mail/mail_message.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "util/ascii_text.h"
#include "util/code_page.h"
#include "util/date_time_text.h"
#include "util/utf8_tools.h"

namespace quillon {

namespace {

GMimeParserOptions* ParserOptions() {
    static GMimeParserOptions* options = [] {
        g_mime_init();
        GMimeParserOptions* o = g_mime_parser_options_new();
        // Raw 8-bit header text: UTF-8 when it is valid, else Windows-1252.
        const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        return o;
    }();
    return options;
}

struct TUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using TGPtr = std::unique_ptr<T, TUnref>;

// Text in a named charset to UTF-8; bytes the charset does not define become U+FFFD.
// False when the system knows no such charset.
bool ConvertCharset(std::string_view bytes, const char* charset, std::string& out) {
    const char* name = g_mime_charset_iconv_name(charset);
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char buffer[8192];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An undefined or cut-off sequence: one replacement, then on after it.
            AppendUtf8(out, kReplacementCharacter);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return true;
}

// Text bytes to UTF-8: by the declared charset when the system knows it, else UTF-8 when
// valid, else Windows-1252.
std::string DecodeText(std::string_view bytes, const char* charset) {
    std::string out;
    if (charset != nullptr && *charset != '\0' && g_ascii_strcasecmp(charset, "utf-8") != 0 &&
        g_ascii_strcasecmp(charset, "us-ascii") != 0 && ConvertCharset(bytes, charset, out))
        return out;
    if (IsValidUtf8(bytes)) return std::string(bytes);
    if (charset != nullptr && g_ascii_strcasecmp(charset, "utf-8") == 0) {
        out.assign(bytes);
        std::string scratch;
        RepairUtf8(out, 0, scratch);
        return out;
    }
    TCodePageDecoder decoder;
    if (decoder.Open(1252)) {
        decoder.Append(out, bytes);
        return out;
    }
    AppendLatin1AsUtf8(out, bytes);
    return out;
}

// ---- the MIME structure, read from the raw bytes ---------------------------------------

// Multiparts deeper than this are kept whole as one attachment: the scan of each level
// passes over the bytes below it, so depth is what bounds the time of a hostile message.
constexpr int kMaxMimeDepth = 64;

struct TGFree {
    void operator()(void* p) const { g_free(p); }
};
using TGString = std::unique_ptr<char, TGFree>;

std::string_view StripCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// "Name:" (blanks allowed before the colon): the start of a header field.
bool IsHeaderFieldLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
    if (i == 0) return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == ':';
}

// An entity (a message or a part) cut into its header block and its body. The header
// block ends at the first empty line; a line that is neither a header field nor its
// continuation also ends it, and is the first line of the body (part headers written
// without their blank line, a message without headers).
struct TEntity {
    std::string_view Headers;
    std::string_view Body;
};

TEntity SplitEntity(std::string_view entity) {
    std::size_t pos = 0;
    while (pos < entity.size()) {
        std::size_t end = entity.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? entity.size() : end + 1;
        if (end == std::string_view::npos) end = entity.size();
        const std::string_view line = StripCr(entity.substr(pos, end - pos));
        if (line.empty()) return {entity.substr(0, pos), entity.substr(next)};
        const bool continuation = pos > 0 && (line[0] == ' ' || line[0] == '\t');
        if (!continuation && !IsHeaderFieldLine(line)) return {entity.substr(0, pos), entity.substr(pos)};
        pos = next;
    }
    return {entity, {}};
}

// The unfolded value of the first header field called `name` (any case), or nullopt.
std::optional<std::string> HeaderValue(std::string_view headers, std::string_view name) {
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t end = headers.find('\n', pos);
        if (end == std::string_view::npos) end = headers.size();
        const std::string_view line = StripCr(headers.substr(pos, end - pos));
        pos = end + 1;
        if (line.size() <= name.size() || g_ascii_strncasecmp(line.data(), name.data(), name.size()) != 0) continue;
        std::size_t colon = name.size();
        while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
        if (colon >= line.size() || line[colon] != ':') continue;
        std::string value(line.substr(colon + 1));
        // Continuation lines, their line breaks taken out.
        while (pos < headers.size() && (headers[pos] == ' ' || headers[pos] == '\t')) {
            end = headers.find('\n', pos);
            if (end == std::string_view::npos) end = headers.size();
            value += StripCr(headers.substr(pos, end - pos));
            pos = end + 1;
        }
        const std::size_t first = value.find_first_not_of(" \t");
        value.erase(0, first == std::string::npos ? value.size() : first);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        return value;
    }
    return std::nullopt;
}

// The parts of a multipart body: what lies between delimiter lines ("--" boundary, then
// "--" for the last, then only blanks), the line break before each delimiter belonging
// to the delimiter. Lines are compared, never searched for the boundary, so the time is
// linear in the body whatever the boundary's length. Without a closing delimiter the last
// part runs to the end.
std::vector<std::string_view> SplitMultipart(std::string_view body, std::string_view boundary) {
    std::vector<std::string_view> parts;
    bool inPart = false;
    std::size_t partStart = 0;
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? body.size() : end + 1;
        if (end == std::string_view::npos) end = body.size();
        std::string_view line = StripCr(body.substr(pos, end - pos));
        if (line.size() >= boundary.size() + 2 && line[0] == '-' && line[1] == '-' &&
            line.compare(2, boundary.size(), boundary) == 0) {
            line.remove_prefix(boundary.size() + 2);
            const bool close = line.starts_with("--");
            if (close) line.remove_prefix(2);
            if (line.find_first_not_of(" \t") == std::string_view::npos) {
                if (inPart) {
                    std::size_t partEnd = pos;
                    if (partEnd > partStart && body[partEnd - 1] == '\n') --partEnd;
                    if (partEnd > partStart && body[partEnd - 1] == '\r') --partEnd;
                    parts.push_back(body.substr(partStart, partEnd - partStart));
                }
                if (close) return parts;
                inPart = true;
                partStart = next;
            }
        }
        pos = next;
    }
    if (inPart) parts.push_back(body.substr(std::min(partStart, body.size())));
    return parts;
}

// A leaf of the structure: a part that holds content, and where it sits among the
// alternatives of the multiparts above it.
struct TLeaf {
    std::string Type;     // "text", "image", ... (lower case)
    std::string Subtype;  // "plain", "png", ...
    std::string Charset;
    std::string Name;  // the file name the part gives, decoded; may be empty
    GMimeContentEncoding Encoding = GMIME_CONTENT_ENCODING_DEFAULT;
    bool AttachmentDisposition = false;
    std::string_view Body;
    // For each multipart/alternative above the leaf: its number and the branch taken.
    std::vector<std::pair<int, int>> Alternatives;
};

// A decoded header text; a name whose declared charset did not hold (an RFC 2231 value
// in "UTF-8" with other bytes) keeps its characters and gets U+FFFD for the bad bytes.
std::string HeaderText(const char* text) {
    std::string out = text != nullptr ? text : "";
    if (!IsValidUtf8(out)) {
        std::string scratch;
        RepairUtf8(out, 0, scratch);
    }
    return out;
}

class TStructureReader {
public:
    explicit TStructureReader(GMimeParserOptions* options) : FOptions(options) {}

    void Read(std::string_view headers, std::string_view body, int depth, bool inDigest) {
        TLeaf leaf;
        leaf.Body = body;
        leaf.Alternatives = FAlternatives;
        std::string boundary;
        if (const auto type = HeaderValue(headers, "Content-Type")) {
            const TGPtr<GMimeContentType> parsed(g_mime_content_type_parse(FOptions, type->c_str()));
            if (parsed) {
                leaf.Type = LowerAscii(g_mime_content_type_get_media_type(parsed.get()));
                leaf.Subtype = LowerAscii(g_mime_content_type_get_media_subtype(parsed.get()));
                if (const char* charset = g_mime_content_type_get_parameter(parsed.get(), "charset"))
                    leaf.Charset = charset;
                if (const char* b = g_mime_content_type_get_parameter(parsed.get(), "boundary")) boundary = b;
                if (const char* name = g_mime_content_type_get_parameter(parsed.get(), "name"))
                    leaf.Name = HeaderText(name);
            }
        }
        if (leaf.Type.empty()) {
            // The defaults: text/plain, or message/rfc822 inside a digest.
            leaf.Type = inDigest ? "message" : "text";
            leaf.Subtype = inDigest ? "rfc822" : "plain";
        }
        if (const auto disposition = HeaderValue(headers, "Content-Disposition")) {
            const TGPtr<GMimeContentDisposition> parsed(
                g_mime_content_disposition_parse(FOptions, disposition->c_str()));
            if (parsed) {
                leaf.AttachmentDisposition = g_mime_content_disposition_is_attachment(parsed.get()) != FALSE;
                if (const char* name = g_mime_content_disposition_get_parameter(parsed.get(), "filename"))
                    leaf.Name = HeaderText(name);
            }
        }
        if (const auto encoding = HeaderValue(headers, "Content-Transfer-Encoding"))
            leaf.Encoding = g_mime_content_encoding_from_string(encoding->c_str());

        if (leaf.Type == "multipart" && !boundary.empty()) {
            if (depth >= kMaxMimeDepth) {
                FTooDeep = true;
            } else {
                const std::vector<std::string_view> parts = SplitMultipart(body, boundary);
                if (!parts.empty()) {
                    const bool alternative = leaf.Subtype == "alternative";
                    const int id = alternative ? ++FAlternativeIds : 0;
                    for (std::size_t i = 0; i < parts.size(); ++i) {
                        if (alternative) FAlternatives.emplace_back(id, static_cast<int>(i));
                        const TEntity part = SplitEntity(parts[i]);
                        Read(part.Headers, part.Body, depth + 1, leaf.Subtype == "digest");
                        if (alternative) FAlternatives.pop_back();
                    }
                    return;
                }
                // No delimiter in the body: the body is read as text, not lost.
                leaf.Type = "text";
                leaf.Subtype = "plain";
            }
        }
        Leaves.push_back(std::move(leaf));
    }

    std::vector<TLeaf> Leaves;
    bool TooDeep() const { return FTooDeep; }
    int AlternativeGroups() const { return FAlternativeIds; }

private:
    GMimeParserOptions* FOptions;
    std::vector<std::pair<int, int>> FAlternatives;
    int FAlternativeIds = 0;
    bool FTooDeep = false;
};

// A part that can be the message's text: plain or HTML text that is not an attachment.
bool IsBodyCandidate(const TLeaf& leaf) {
    return leaf.Type == "text" && (leaf.Subtype == "plain" || leaf.Subtype == "html" || leaf.Subtype == "enriched") &&
           !leaf.AttachmentDisposition && leaf.Name.empty();
}

// The content with its transfer encoding undone. An attached message in 7bit, 8bit or
// binary is its bytes exactly as the mailbox holds them.
void DecodeContent(const TLeaf& leaf, std::string& out) {
    out.clear();
    const GMimeContentEncoding encoding = leaf.Encoding;
    if (encoding != GMIME_CONTENT_ENCODING_BASE64 && encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE &&
        encoding != GMIME_CONTENT_ENCODING_UUENCODE) {
        out.assign(leaf.Body);
        return;
    }
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, encoding);
    if (encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        // The data starts after the "begin" line.
        const std::size_t begin = leaf.Body.starts_with("begin ") ? 0 : leaf.Body.find("\nbegin ");
        if (begin == std::string_view::npos) {
            out.assign(leaf.Body);
            return;
        }
        state.state |= GMIME_UUDECODE_STATE_BEGIN;
        const std::size_t lineEnd = leaf.Body.find('\n', begin + 1);
        const std::string_view data =
            lineEnd == std::string_view::npos ? std::string_view() : leaf.Body.substr(lineEnd + 1);
        out.resize(g_mime_encoding_outlen(&state, data.size()) + 16);
        const std::size_t n = g_mime_encoding_flush(&state, data.data(), data.size(), out.data());
        out.resize(n);
        return;
    }
    out.resize(g_mime_encoding_outlen(&state, leaf.Body.size()) + 16);
    const std::size_t n = g_mime_encoding_flush(&state, leaf.Body.data(), leaf.Body.size(), out.data());
    out.resize(n);
}

// The extension of a nameless part, by its type.
std::string ExtensionOf(const TLeaf& leaf) {
    static const struct {
        const char* Type;
        const char* Extension;
    } kTable[] = {
        {"text/plain", "txt"},
        {"text/html", "html"},
        {"text/enriched", "txt"},
        {"text/calendar", "ics"},
        {"text/csv", "csv"},
        {"text/xml", "xml"},
        {"text/rfc822-headers", "txt"},
        {"text/x-vcard", "vcf"},
        {"text/vcard", "vcf"},
        {"message/rfc822", "eml"},
        {"message/global", "eml"},
        {"message/delivery-status", "txt"},
        {"message/disposition-notification", "txt"},
        {"message/partial", "eml"},
        {"image/jpeg", "jpg"},
        {"image/png", "png"},
        {"image/gif", "gif"},
        {"image/bmp", "bmp"},
        {"image/tiff", "tif"},
        {"image/svg+xml", "svg"},
        {"image/webp", "webp"},
        {"application/pdf", "pdf"},
        {"application/zip", "zip"},
        {"application/gzip", "gz"},
        {"application/json", "json"},
        {"application/xml", "xml"},
        {"application/pkcs7-mime", "p7m"},
        {"application/x-pkcs7-mime", "p7m"},
        {"application/pkcs7-signature", "p7s"},
        {"application/x-pkcs7-signature", "p7s"},
        {"application/pgp-signature", "asc"},
        {"application/pgp-encrypted", "pgp"},
        {"application/ms-tnef", "dat"},
        {"application/vnd.ms-tnef", "dat"},
        {"application/msword", "doc"},
        {"application/vnd.ms-excel", "xls"},
        {"audio/mpeg", "mp3"},
        {"video/mp4", "mp4"},
    };
    const std::string type = leaf.Type + "/" + leaf.Subtype;
    for (const auto& row : kTable)
        if (type == row.Type) return row.Extension;
    if (leaf.Type == "text") return "txt";
    return "bin";
}

class TPartWalker {
public:
    TPartWalker(bool readFiles, TMailValues& values) : FReadFiles(readFiles), FValues(values) {}

    void Walk(const std::vector<TLeaf>& leaves, int alternativeGroups) {
        // The message's text is the last plain or HTML part; every other part is an
        // attachment, but for the other forms of a text in a multipart/alternative: of
        // each such group only its last text counts (its richest form).
        std::vector<int> lastTextBranch(static_cast<std::size_t>(alternativeGroups) + 1, -1);
        const TLeaf* body = nullptr;
        for (const TLeaf& leaf : leaves) {
            if (!IsBodyCandidate(leaf)) continue;
            body = &leaf;
            for (const auto& [group, branch] : leaf.Alternatives)
                lastTextBranch[static_cast<std::size_t>(group)] = branch;
        }
        auto otherForm = [&](const TLeaf& leaf) {
            if (!IsBodyCandidate(leaf)) return false;
            for (const auto& [group, branch] : leaf.Alternatives)
                if (lastTextBranch[static_cast<std::size_t>(group)] != branch) return true;
            return false;
        };
        std::string content;
        for (const TLeaf& leaf : leaves) {
            if (&leaf == body) {
                DecodeContent(leaf, content);
                FValues.Message = DecodeText(content, leaf.Charset.empty() ? nullptr : leaf.Charset.c_str());
                continue;
            }
            if (otherForm(leaf)) continue;
            AddAttachment(leaf, content);
        }
    }

private:
    void AddAttachment(const TLeaf& leaf, std::string& content) {
        ++FValues.AttachmentCount;
        if (FValues.AttachmentCount > kMaxMailAttachments) return;
        TMailAttachment& attachment = FValues.Attachments.emplace_back();
        attachment.Name = leaf.Name;
        if (attachment.Name.empty())
            attachment.Name = "part-" + std::to_string(FValues.AttachmentCount) + "." + ExtensionOf(leaf);
        if (!FReadFiles) {
            attachment.Content = "Binary data...";
            return;
        }
        DecodeContent(leaf, content);
        AppendHex(attachment.Content, content);
    }

    bool FReadFiles;
    TMailValues& FValues;
};

std::string FromText(InternetAddressList* list) {
    std::string out;
    if (list == nullptr) return out;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            const std::string members = FromText(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
            if (!members.empty()) out += (out.empty() ? "" : ", ") + members;
            continue;
        }
        const char* name = internet_address_get_name(address);
        const char* mailbox = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        std::string entry;
        if (name != nullptr && *name != '\0')
            entry = HeaderText(name) + " <" + HeaderText(mailbox) + ">";
        else if (mailbox != nullptr)
            entry = HeaderText(mailbox);
        if (entry.empty()) continue;
        if (!out.empty()) out += ", ";
        out += entry;
    }
    return out;
}

int PriorityOf(std::string_view headers) {
    if (const auto x = HeaderValue(headers, "X-Priority")) {
        if (!x->empty() && (*x)[0] >= '1' && (*x)[0] <= '5') return (*x)[0] - '1';
    }
    if (const auto importance = HeaderValue(headers, "Importance")) {
        if (g_ascii_strncasecmp(importance->c_str(), "high", 4) == 0) return 1;
        if (g_ascii_strncasecmp(importance->c_str(), "low", 3) == 0) return 3;
    }
    return 2;
}

// The date in local time; zone names are read in any case ("cst" as "CST").
std::string DateText(std::string_view headers) {
    auto date = HeaderValue(headers, "Date");
    if (!date) return {};
    for (char& c : *date) c = g_ascii_toupper(c);
    GDateTime* parsed = g_mime_utils_header_decode_date(date->c_str());
    if (parsed == nullptr) return {};
    const gint64 seconds = g_date_time_to_unix(parsed);
    const int ms = g_date_time_get_microsecond(parsed) / 1000;
    g_date_time_unref(parsed);
    return FormatDateTimeMs(seconds, ms);
}

}  // namespace

void AppendHex(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * 2);
    char* p = out.data() + start;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = kDigits[b >> 4];
        *p++ = kDigits[b & 15];
    }
}

void ParseMailMessage(std::string_view raw, bool readFiles, TMailValues& values) {
    if (raw.size() > G_MAXUINT) throw std::runtime_error("the message is larger than 4 GiB");
    static std::mutex initLock;
    GMimeParserOptions* options;
    {
        std::lock_guard<std::mutex> lock(initLock);
        options = ParserOptions();
    }
    values = TMailValues();
    // Whatever the bytes are, they are a message: without header lines all of it is
    // the body.
    const TEntity message = SplitEntity(raw);
    values.DateSent = DateText(message.Headers);
    if (const auto from = HeaderValue(message.Headers, "From")) {
        TGPtr<InternetAddressList> list(internet_address_list_parse(options, from->c_str()));
        values.From = FromText(list.get());
    }
    values.Priority = PriorityOf(message.Headers);
    if (const auto subject = HeaderValue(message.Headers, "Subject")) {
        const TGString decoded(g_mime_utils_header_decode_text(options, subject->c_str()));
        values.Subject = HeaderText(decoded.get());
    }
    TStructureReader structure(options);
    structure.Read(message.Headers, message.Body, 0, false);
    if (structure.TooDeep())
        values.Notices.push_back("parts nested more than " + std::to_string(kMaxMimeDepth) +
                                 " levels deep are kept whole as one attachment");
    TPartWalker(readFiles, values).Walk(structure.Leaves, structure.AlternativeGroups());
}

}  // namespace quillon

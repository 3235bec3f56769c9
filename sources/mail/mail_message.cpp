// Raw message to record values with GMime.
#include "sources/mail/mail_message.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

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

// The decoded content (transfer encoding undone) of a leaf part, held by a memory
// stream; View looks at its bytes without copying them.
class TDecodedContent {
public:
    explicit TDecodedContent(GMimeObject* object) : FStream(g_mime_stream_mem_new()) {
        if (GMIME_IS_PART(object)) {
            if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object)))
                g_mime_data_wrapper_write_to_stream(content, FStream.get());
        } else {
            // An attached message: its bytes as they stand.
            g_mime_object_write_to_stream(object, nullptr, FStream.get());
        }
    }
    std::string_view View() const {
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(FStream.get()));
        return {reinterpret_cast<const char*>(bytes->data), bytes->len};
    }

private:
    TGPtr<GMimeStream> FStream;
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

std::string FileName(GMimeObject* object) {
    const char* name = nullptr;
    if (GMIME_IS_PART(object)) name = g_mime_part_get_filename(GMIME_PART(object));
    if (name == nullptr) name = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (name == nullptr) name = g_mime_object_get_content_type_parameter(object, "name");
    return HeaderText(name);
}

bool IsAttachment(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    if (disposition != nullptr && g_mime_content_disposition_is_attachment(disposition)) return true;
    return !FileName(object).empty();
}

class TPartWalker {
public:
    TPartWalker(bool readFiles, TMailValues& values) : FReadFiles(readFiles), FValues(values) {}

    void Walk(GMimeObject* object) {
        if (object == nullptr) return;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i) Walk(g_mime_multipart_get_part(multipart, i));
            return;
        }
        if (IsAttachment(object)) {
            AddAttachment(object);
            return;
        }
        if (!GMIME_IS_PART(object)) return;  // an embedded message shown inline: passed over
        GMimeContentType* type = g_mime_object_get_content_type(object);
        if (type == nullptr || g_ascii_strcasecmp(g_mime_content_type_get_media_type(type), "text") != 0) return;
        const TDecodedContent content(object);
        FValues.Message = DecodeText(content.View(), g_mime_content_type_get_parameter(type, "charset"));
    }

private:
    void AddAttachment(GMimeObject* object) {
        ++FValues.AttachmentCount;
        if (FValues.AttachmentCount > kMaxMailAttachments) return;
        TMailAttachment& attachment = FValues.Attachments.emplace_back();
        attachment.Name = FileName(object);
        if (!FReadFiles) {
            attachment.Content = "Binary data...";
            return;
        }
        const TDecodedContent content(object);
        AppendHex(attachment.Content, content.View());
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

int PriorityOf(GMimeMessage* message) {
    GMimeObject* object = GMIME_OBJECT(message);
    if (const char* x = g_mime_object_get_header(object, "X-Priority")) {
        while (*x == ' ' || *x == '\t') ++x;
        if (*x >= '1' && *x <= '5') return *x - '1';
    }
    if (const char* importance = g_mime_object_get_header(object, "Importance")) {
        while (*importance == ' ' || *importance == '\t') ++importance;
        if (g_ascii_strncasecmp(importance, "high", 4) == 0) return 1;
        if (g_ascii_strncasecmp(importance, "low", 3) == 0) return 3;
    }
    return 2;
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
    // The stream reads the caller's bytes in place (it does not own them): a large
    // message is not copied once more. `bytes` outlives the stream and the message.
    GByteArray bytes{};
    bytes.data = reinterpret_cast<guint8*>(const_cast<char*>(raw.data()));
    bytes.len = static_cast<guint>(raw.size());
    TGPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_stream_mem_set_byte_array(GMIME_STREAM_MEM(stream.get()), &bytes);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    TGPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    TGPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    if (!message) throw std::runtime_error("not a mail message");

    if (GDateTime* date = g_mime_message_get_date(message.get())) {
        const gint64 seconds = g_date_time_to_unix(date);
        values.DateSent = FormatDateTimeMs(seconds, g_date_time_get_microsecond(date) / 1000);
    }
    values.From = FromText(g_mime_message_get_from(message.get()));
    values.Priority = PriorityOf(message.get());
    values.Subject = HeaderText(g_mime_message_get_subject(message.get()));
    TPartWalker(readFiles, values).Walk(g_mime_message_get_mime_part(message.get()));
}

}  // namespace quillon

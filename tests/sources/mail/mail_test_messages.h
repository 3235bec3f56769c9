// Raw test messages, built in code: every byte of an attachment, alternatives, header
// texts in several charsets, RFC 2231 names, many attachments, no date.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon::test {

// Encodes 3 bytes into 4 characters: "Man" (4D 61 6E) gives 19, 22, 5, 46, which is "TWFu". A
// final group of 1 or 2 bytes is zero-filled and padded with "==" or "=". With wrap, a CRLF
// follows every 19 groups (76 characters) and after a partial last line; empty input gives "".
inline std::string Base64(std::string_view bytes, bool wrap = true) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
        const auto b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0u;
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += i + 1 < bytes.size() ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[b2 & 63] : '=';
        column += 4;
        if (wrap && column >= 76) {
            out += "\r\n";
            column = 0;
        }
    }
    if (wrap && column > 0) out += "\r\n";
    return out;
}

// The 256 byte values 0 to 255 in order, so a round trip that loses or changes any byte shows up
// in the hex.
inline std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// Two lower-case digits per byte, high nibble first, so 0xAB gives "ab" and the output is twice
// the input's length.
inline std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// Fixed From, To and Date headers; extra follows MIME-Version, and the caller adds the blank line
// that ends the header block.
inline std::string Headers(const std::string& subject, const std::string& extra = {}) {
    return "From: Sender <sender@example.com>\r\nTo: mailtester@example.com\r\n"
           "Date: Mon, 15 Jan 2024 10:30:00 +0000\r\nSubject: " +
           subject + "\r\nMIME-Version: 1.0\r\n" + extra;
}

// A base64 attachment part. With wrapping on, non-empty content ends in CRLF, so the next "--"
// delimiter starts on its own line.
inline std::string Attachment(const std::string& boundary, const std::string& name, std::string_view bytes) {
    return "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n" +
           "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" + Base64(bytes);
}

inline std::string BinaryMessage() {
    return Headers("binary", "Content-Type: multipart/mixed; boundary=\"b1\"\r\n") +
           "\r\n--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSee the file.\r\n" +
           Attachment("b1", "all-bytes.bin", AllBytes()) + "--b1--\r\n";
}

inline std::string AlternativeMessage() {
    return Headers("alternative", "Content-Type: multipart/alternative; boundary=\"b2\"\r\n") +
           "\r\n--b2\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain text\r\n"
           "--b2\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>html text</p>\r\n--b2--\r\n";
}

inline std::string HtmlOnlyMessage() {
    return Headers("html only", "Content-Type: text/html; charset=utf-8\r\n") + "\r\n<b>only html</b>\r\n";
}

// Header texts: raw UTF-8, ISO-8859-1, KOI8-R and Shift_JIS encoded words; a KOI8-R body.
inline std::string CharsetsMessage() {
    // Encoded words appear in From and Subject; the KOI8-R word and the 8-bit body use the same
    // six bytes. X-Priority fills [Priority].
    return "From: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.com>, plain@example.com\r\n"
           "Date: Mon, 15 Jan 2024 10:30:00 +0000\r\n"
           "Subject: Gr\xc3\xbc\xc3\x9f"
           "e =?KOI8-R?B?" +
           Base64("\xf0\xd2\xc9\xd7\xc5\xd4", false) + "?= =?Shift_JIS?B?" + Base64("\x93\xfa\x96\x7b\x8c\xea", false) +
           "?=\r\nX-Priority: 1 (Highest)\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
           "\xf0\xd2\xc9\xd7\xc5\xd4\r\n";
}

// The attachment name comes only as an RFC 2231 filename* parameter; the test expects it decoded
// in column 8.
inline std::string Rfc2231Message() {
    return Headers("rfc2231", "Content-Type: multipart/mixed; boundary=\"b3\"\r\n") +
           "\r\n--b3\r\nContent-Type: text/plain\r\n\r\ncaf\xe9\r\n"
           "--b3\r\nContent-Type: text/plain; name*=UTF-8''%C3%A4rger.txt\r\n"
           "Content-Disposition: attachment; filename*=UTF-8''%C3%A4rger.txt\r\n\r\nabc\r\n--b3--\r\n";
}

// Twelve attachment parts against ten column pairs, plus an Importance header.
inline std::string TwelveAttachmentsMessage() {
    std::string m = Headers("twelve", "Importance: low\r\nContent-Type: multipart/mixed; boundary=\"b4\"\r\n") +
                    "\r\n--b4\r\nContent-Type: text/plain\r\n\r\ntwelve files\r\n";
    for (int i = 1; i <= 12; ++i)
        m += Attachment("b4", "file" + std::to_string(i) + ".txt", "content " + std::to_string(i));
    return m + "--b4--\r\n";
}

// No Date header and no MIME headers: a bare single-part text message.
inline std::string NoDateMessage() {
    return "From: nodate@example.com\r\nSubject: no date\r\n\r\nundated\r\n";
}

// Byte i is (7i + i/251) mod 256: i = 0 gives 0, i = 1 gives 7, and i = 251 gives 1758 mod 256 =
// 222. The i/251 term keeps the pattern from repeating every 256 bytes.
inline std::string LargeMessage(std::size_t bytes) {
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return Headers("large", "Content-Type: multipart/mixed; boundary=\"b5\"\r\n") +
           "\r\n--b5\r\nContent-Type: text/plain\r\n\r\nbig file\r\n" + Attachment("b5", "large.bin", data) +
           "--b5--\r\n";
}

// A message to forward, with its own line ends: mostly CRLF, one bare LF.
inline std::string EmbeddedMessage() {
    // Every line ends in CRLF except one bare LF; the Parts test expects the server to hand that
    // LF back as CRLF.
    return "From: inner@example.com\r\nSubject: inner\r\nContent-Type: text/plain\r\n\r\nline one\nline two\r\n";
}

// Parts that are neither named nor marked as attachments, and part headers without the
// blank line after them: each is an attachment of its own.
inline std::string UnnamedPartsMessage() {
    // Parts with no filename or disposition: the message/rfc822 part, the image/png part whose
    // base64 follows its headers with no blank line, and a delivery-status part. Each must still
    // arrive as an attachment.
    return Headers("unnamed parts", "Content-Type: multipart/mixed; boundary=\"u1\"\r\n") +
           "\r\n--u1\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
           "--u1\r\nContent-Type: message/rfc822\r\n\r\n" +
           EmbeddedMessage() + "\r\n--u1\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n" +
           Base64("\x89PNG data") +
           "--u1\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.example.com\r\n"
           "--u1--\r\n";
}

}  // namespace quillon::test

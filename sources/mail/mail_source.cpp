// The mail sources: connect, log in and count in Connect (failures are logged, never
// raised), then one record per message in Read, the protocol log copied into the reader's
// log at the end of each phase.
#include "sources/mail/mail_source.h"

#include <algorithm>
#include <cstdio>

#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/mail/mail_client.h"
#include "sources/mail/mail_message.h"
#include "sources/mail/mail_settings.h"
#include "sources/mail/protocol_log.h"

namespace quillon {

namespace {

// Eight fixed fields plus a name and a content per attachment: 8 + 2 * 10 = 28. Read delivers
// nothing unless the record holds exactly this many values.
constexpr int kMailFieldCount = 8 + 2 * kMaxMailAttachments;

// One class serves both protocols; FProtocol decides the mailbox wording and whether ListDatabases
// asks the server. Connect must come first: it sets FClient and FMessagesOnTheServer, which Read
// consumes and then releases.
class TMailSource final : public TSource {
public:
    explicit TMailSource(TMailProtocol protocol) : FProtocol(protocol) {}

    void Connect(TSourceContext& context) override;
    void Read(TSourceContext& context) override;
    void ListDatabases(TSourceContext& context, StringArray& names) override;
    // Connects, logs in and opens the mailbox; the reason of a failure is raised.
    void TestConnection(TSourceContext& context) override;
    int CountFields(TSourceContext&) override { return kMailFieldCount; }
    void Close() override { FClient.reset(); }

private:
    static void DefineEmailFields(TSourceContext& context);
    TMailSettings SettingsOf(TSourceContext& context) const { return MailSettingsOf(context.Connection(), FProtocol); }
    std::string MailboxName(const TMailSettings& s) const;
    // Where a message is, for error lines: "message 3 of INBOX on mail.example.com".
    std::string Where(const TMailSettings& s, int n) const;
    void FlushProtocolLog(TSourceContext& context);
    // Moves the values into the record: an attachment's hex text can be large.
    static void FillRecord(TTrValues& record, int n, const std::string& uid, TMailValues& values);

    TMailProtocol FProtocol;
    TProtocolLog FLog;
    std::unique_ptr<TMailClient> FClient;
    int FMessagesOnTheServer = 0;
};

// The declaration order is the index order FillRecord writes. Attachment numbers are padded to two
// digits, e.g. "[Attachments Names 01]" through "[Attachment 10]"; number[3] holds two digits and
// the terminator.
void TMailSource::DefineEmailFields(TSourceContext& context) {
    std::vector<TFieldDeclaration> declarations{{"[EMail No]", "Integer"},    {"[UID]", "STRING"},
                                                {"[Date Sent]", "Date Time"}, {"[From]", "STRING"},
                                                {"[Priority]", "Integer"},    {"[Subject]", "STRING"},
                                                {"[Message]", "Memo"},        {"[Number of Attachments]", "Integer"}};
    for (int i = 1; i <= kMaxMailAttachments; ++i) {
        char number[3];
        std::snprintf(number, sizeof number, "%02d", i);
        declarations.push_back({std::string("[Attachments Names ") + number + "]", "STRING"});
        declarations.push_back({std::string("[Attachment ") + number + "]", "Binary"});
    }
    context.DefineFields(declarations, TFieldNaming{TFieldNames::Unique});
}

// POP3 has only the user's mailbox. For IMAP an empty setting is named INBOX, the mailbox the
// settings say is then opened.
std::string TMailSource::MailboxName(const TMailSettings& s) const {
    if (FProtocol == TMailProtocol::Pop3) return "the POP3 mailbox of " + s.Server.UserName;
    return s.Mailbox.empty() ? std::string("INBOX") : s.Mailbox;
}

std::string TMailSource::Where(const TMailSettings& s, int n) const {
    return "message " + std::to_string(n) + " of " + MailboxName(s) + " on " + s.Server.Host;
}

// Stop hands back the protocol lines gathered since Start, and each becomes an Information line in
// the reader's log.
void TMailSource::FlushProtocolLog(TSourceContext& context) {
    for (const std::string& line : FLog.Stop()) context.Log(TLogLevel::Information, line);
}

// State is reset before anything else, so any failure leaves no client and a count of 0, and Read
// then delivers nothing. A mailbox failure is caught on its own so the message can name the
// mailbox; any other exception also resets the fields defined above.
void TMailSource::Connect(TSourceContext& context) {
    FClient.reset();
    FMessagesOnTheServer = 0;
    DefineEmailFields(context);
    const TMailSettings s = SettingsOf(context);
    try {
        FLog.Start();
        context.SetSourceName(s.Server.Host);
        FClient = MakeMailClient(s.Server, FLog);
        try {
            FClient->Open(s.Mailbox);
        } catch (const TMailboxError& e) {
            context.Log(TLogLevel::Error, "Could not select mailbox:" + MailboxName(s));
            FClient.reset();
            FlushProtocolLog(context);
            return;
        }
        // TLS=1 takes a server without STARTTLS as it is; that is said, never silent.
        if (s.Server.TLS == 1 && !FClient->Encrypted())
            context.Log(TLogLevel::Warning, "The server " + s.Server.Host +
                                                " does not offer STARTTLS (TLS=1): the log-in and the messages went "
                                                "over the network unencrypted; TLS=3 refuses such a server");
        // A count of 0 or less keeps the client open; Read then computes toRead as 0, skips the
        // loop and only releases the client.
        FMessagesOnTheServer = FClient->Count();
        if (FMessagesOnTheServer <= 0) {
            context.Log(TLogLevel::Error, "Could not find any Messages to read");
            FlushProtocolLog(context);
        } else {
            context.Log(TLogLevel::Information,
                        "There are : " + std::to_string(FMessagesOnTheServer) + " Message(s) on the server");
        }
    } catch (const std::exception& e) {
        FClient.reset();
        FMessagesOnTheServer = 0;
        context.Log(TLogLevel::Error, std::string("Could not connect to the Server: ") + e.what());
        context.ResetFields();
        FlushProtocolLog(context);
    }
}

// The swaps leave the record's previous strings in values, so nothing large is copied. Slots past
// the message's attachments are cleared so the reused record keeps none from an earlier message:
// with 3 attachments, indexes 8 to 13 are filled and 14 to 27 are cleared.
void TMailSource::FillRecord(TTrValues& record, int n, const std::string& uid, TMailValues& values) {
    record[0].StrValue = std::to_string(n);
    record[1].StrValue = uid;
    record[2].StrValue = values.DateSent;
    record[3].StrValue = values.From;
    record[4].StrValue = std::to_string(values.Priority);
    record[5].StrValue.swap(values.Subject);
    record[6].StrValue.swap(values.Message);
    record[7].StrValue = std::to_string(values.AttachmentCount);
    for (int i = 0; i < kMaxMailAttachments; ++i) {
        const bool has = static_cast<std::size_t>(i) < values.Attachments.size();
        std::string& name = record[8 + 2 * i].StrValue;
        std::string& content = record[9 + 2 * i].StrValue;
        if (has) {
            name.swap(values.Attachments[i].Name);
            content.swap(values.Attachments[i].Content);
        } else {
            name.clear();
            content.clear();
        }
    }
}

// toRead example: 50 messages on the server with a limit of 20 gives 20, a limit of 0 gives 50,
// and ReadAll ignores the limit. A retrieval failure ends the loop; a parse failure skips only
// that message. n still advances, so EMail No stays the server's message number.
void TMailSource::Read(TSourceContext& context) {
    const TMailSettings s = SettingsOf(context);
    int toRead = FMessagesOnTheServer;
    if (s.ReadAll) {
        context.Log(TLogLevel::Information, "Reading all messages");
    } else {
        // 0 means no limit, as for tables.
        if (s.MessageLimit > 0) toRead = std::min<long long>(toRead, s.MessageLimit);
        context.Log(TLogLevel::Information, "Reading first " + std::to_string(toRead) + " message(s)");
    }
    context.SetTotal(toRead, true);

    TTrValues& record = context.Record();
    // Delivers only with an open client, something to read and a record shaped by
    // DefineEmailFields.
    if (FClient && toRead > 0 && record.size() == static_cast<std::size_t>(kMailFieldCount)) {
        context.SetFirstRecordInFile();
        std::string raw, uid;
        TMailValues values;
        for (int n = 1; n <= toRead && !context.Cancelled(); ++n) {
            // The last record is marked before it is fetched; if that fetch or its parse fails,
            // nothing further is delivered.
            if (n == toRead) context.SetLastRecord();
            try {
                FClient->Retrieve(n, raw, uid);
            } catch (const std::exception& e) {
                // The connection is most likely gone: what was delivered stays.
                context.Log(TLogLevel::Error, "Could not read " + Where(s, n) + ": " + e.what());
                break;
            }
            try {
                ParseMailMessage(raw, context.ReadFiles(), values);
            } catch (const std::exception& e) {
                context.Log(TLogLevel::Error, "Could not read " + Where(s, n) + ": " + e.what());
                continue;
            }
            for (const std::string& notice : values.Notices)
                context.Log(TLogLevel::Warning, "In " + Where(s, n) + ": " + notice);
            // AttachmentCount counts every attachment part, while only the first
            // kMaxMailAttachments reach the record.
            if (values.AttachmentCount > kMaxMailAttachments)
                context.Log(TLogLevel::Warning, "The number of attachmensts is more than 10, skipping the rest");
            FillRecord(record, n, uid, values);
            context.SetPosition(n);
            context.DeliverWithoutLimit();
        }
    }
    // The client is released after every Read, so reading again needs a new Connect.
    FClient.reset();
    FlushProtocolLog(context);
}

// Unlike Connect, any failure propagates to the caller. The protocol log is local and discarded,
// and the client is destroyed at the end of the statement.
void TMailSource::TestConnection(TSourceContext& context) {
    const TMailSettings s = SettingsOf(context);
    TProtocolLog log;
    MakeMailClient(s.Server, log)->Open(s.Mailbox);
}

void TMailSource::ListDatabases(TSourceContext& context, StringArray& names) {
    // A POP3 server has one mailbox and no list of them.
    if (FProtocol == TMailProtocol::Pop3) return TSource::ListDatabases(context, names);
    // IMAP opens with no mailbox and then asks the server for its mailbox names.
    TProtocolLog log;
    std::unique_ptr<TMailClient> client = MakeMailClient(SettingsOf(context).Server, log);
    client->Open({});
    names = client->ListMailboxes();
}

}  // namespace

// Each call returns a new source with its own client, log and count.
std::unique_ptr<TSource> MakePop3Source() {
    return std::make_unique<TMailSource>(TMailProtocol::Pop3);
}

std::unique_ptr<TSource> MakeImapSource() {
    return std::make_unique<TMailSource>(TMailProtocol::Imap);
}

}  // namespace quillon

// The RSS source: fetches SourceFile, parses it as XML from its bytes (the document's
// own encoding, else the HTTP charset, else UTF-8) and delivers the channel's items.
#include "sources/rss/rss_source.h"

#include <stdexcept>

#include "net/curl_session.h"
#include "net/http_client.h"
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/rss/rss_feed.h"
#include "sources/rss/rss_settings.h"

namespace quillon {

namespace {

// A feed larger than this is refused rather than held in memory.
constexpr std::size_t kMaxFeedBytes = std::size_t{512} * 1024 * 1024;

class TRssSource final : public TSource {
public:
    // The field count is fixed, so no fetch is needed to answer.
    int CountFields(TSourceContext&) override { return static_cast<int>(kRssFieldCount); }
    void Read(TSourceContext& context) override;
};

// The fields are defined before the fetch. The body is capped at kMaxFeedBytes. Network and XML
// errors are rethrown as std::runtime_error carrying the address as AddressForMessage gives it.
void TRssSource::Read(TSourceContext& context) {
    const TRssSettings s = RssSettingsOf(context.Connection());
    const std::string address = AddressForMessage(s.Address);
    context.Log(TLogLevel::Information, "Source RSS is: " + address);

    std::vector<TFieldDeclaration> declarations(kRssFieldCount);
    for (std::size_t i = 0; i < kRssFieldCount; ++i) declarations[i] = {kRssFieldNames[i], "WIDESTRING", 20};
    context.DefineFields(declarations, TFieldNaming{TFieldNames::Kept, false, 0});
    TTrValues& record = context.Record();

    TWebAnswer answer;
    try {
        answer = HttpGet(s.Address, s.Net, kMaxFeedBytes);
    } catch (const TNetError& e) {
        throw std::runtime_error("Could not read the RSS feed " + address + ": " + e.what());
    }
    TRssFeed feed;
    try {
        feed.Parse(answer.Body, "RSS feed " + address, CharsetOfContentType(answer.ContentType));
    } catch (const TXmlError& e) {
        throw std::runtime_error(std::string("Could not read the ") + e.what());
    }
    // The body is released once parsed, so only the parsed document is held while items are
    // delivered.
    answer.Body = std::string();

    context.SetPosition(0);
    context.SetSourceName(address);
    // The total is the item count, set before the first record so progress is measured in items.
    const auto count = static_cast<std::int64_t>(feed.ItemCount());
    context.SetTotal(count, true);
    context.LogRecordCount(count);
    context.SetFirstRecordInFile();

    std::array<std::string, kRssFieldCount> fields;
    std::int64_t n = 0;
    while (feed.NextItem(fields)) {
        // Swapping moves each string into the record without a copy. The record's old strings land
        // in fields and are overwritten by the next NextItem.
        for (std::size_t i = 0; i < kRssFieldCount; ++i) record[i].StrValue.swap(fields[i]);
        // Positions count delivered items from 1, matching the total.
        context.SetPosition(++n);
        if (!context.Deliver()) break;
    }
    // A final progress report is made after the loop, whether all items were delivered or Deliver
    // stopped early.
    context.ReportProgress();
}

}  // namespace

std::unique_ptr<TSource> MakeRssSource() {
    return std::make_unique<TRssSource>();
}

}  // namespace quillon

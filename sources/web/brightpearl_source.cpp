// The BrightPearl source: one search, page by page; for orders one record per order row.
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/web/brightpearl_api.h"
#include "sources/web/web_settings.h"
#include "sources/web/web_sources.h"
#include "sources/web/web_text.h"

namespace quillon {

namespace {

// The objects a search can name, for hosts that offer a choice.
constexpr const char* kBrightPearlObjects[] = {"brand",         "brightpearl-category", "contact", "order",
                                               "option",        "option-value",         "product", "product-type",
                                               "goods-in-note", "goods-out-note"};

// Connect only checks that the four settings are filled in and sends no request. Read does all the
// requests and keeps one API object across the pages of a search, so each page goes through the
// same client state.
class TBrightPearlSource final : public TSource {
public:
    // A fixed list of ten resource names, given without asking the host.
    void ListDatabases(TSourceContext&, StringArray& names) override {
        names.assign(std::begin(kBrightPearlObjects), std::end(kBrightPearlObjects));
    }
    void Connect(TSourceContext& context) override {
        const TWebSettings s = WebSettingsOf(context.Connection());
        RequireSettings("BrightPearl", {{"USER (the account id)", &s.UserName},
                                        {"Email", &s.Email},
                                        {"PASSWORD", &s.Password},
                                        {"DataBase (the resource searched)", &s.DataBase}});
    }
    void Read(TSourceContext& context) override;

private:
    TBrightPearlAPI FApi;
};

void TBrightPearlSource::Read(TSourceContext& context) {
    const TWebSettings s = WebSettingsOf(context.Connection());
    try {
        // The environment variable can replace the host pattern, and setDataCentre supplies the
        // code that fills its "{DataCentre}" part from the Server setting.
        FApi.setUrl(SettingFromEnvironment("QUILLON_BRIGHTPEARL_URL", kBrightPearlUrl));
        FApi.setHttpOptions(s.Http);
        FApi.setaccountId(s.UserName);
        FApi.setEmail(s.Email);
        FApi.setPassword(s.Password);
        FApi.setDataCentre(s.Server);
        FApi.setService(s.DataBase);
        FApi.setSearchString(s.SearchString);
        // The first page has to come before the fields are declared, because the field list is
        // filled from the answer.
        FApi.GetData();

        std::vector<TFieldDeclaration> declarations;
        for (const auto& field : FApi.Fields) declarations.push_back({field.FieldName, field.DataType, 20});
        context.DefineFields(declarations, TFieldNaming{TFieldNames::Kept});
        TTrValues& record = context.Record();

        // Orders give one record per row, so their total counts orders, not records.
        const bool orders = s.DataBase == "order";
        context.SetSourceName(s.DataBase);
        context.SetFirstRecordInFile();
        context.SetTotal(FApi.resultsAvailable, !orders);
        context.SetPosition(0);
        context.LogRecordCount(FApi.resultsAvailable);

        for (;;) {
            for (const TTrValues& values : FApi.Data) {
                // Only the shorter of the two lists is copied, so extra values are dropped and
                // fields beyond a short row keep what the previous record put there.
                for (std::size_t i = 0; i < values.size() && i < record.size(); ++i) {
                    record[i].StrValue = values[i].StrValue;
                    record[i].ValueIsNull = values[i].ValueIsNull;
                }
                const bool goOn = context.Deliver();
                // The position is set before the stop is honoured, so it still covers the record
                // just delivered. For orders it is the page's last result number, since one order
                // can give several records.
                context.SetPosition(orders ? FApi.lastResult : context.RecordNo());
                if (!goOn) return;
            }
            // Cancellation is only seen between pages, after a whole page has been delivered.
            if (context.Cancelled() || FApi.Done()) return;
            FApi.GetMoreData();
        }
    } catch (const std::exception& e) {
        // A failure ends the read with a log entry; the records delivered before it stay
        // delivered.
        context.Log(TLogLevel::Error, e.what());
    }
}

}  // namespace

std::unique_ptr<TSource> MakeBrightPearlSource() {
    return std::make_unique<TBrightPearlSource>();
}

}  // namespace quillon

// The SalesForce source: one object (all its fields) or one query per table, page by
// page, each record's values matched to the fields of the first record.
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/web/salesforce_api.h"
#include "sources/web/web_sources.h"
#include "sources/web/web_text.h"
#include "util/name_tools.h"
#include "util/text_split.h"

namespace quillon {

namespace {

class TSalesForceSource final : public TSource {
public:
    void Connect(TSourceContext& context) override {
        const TReaderConnection& c = context.Connection();
        RequireSettings("SalesForce", {{"Client_id", &c.Client_id},
                                       {"Client_Secret", &c.Client_Secret},
                                       {"USER", &c.UserName},
                                       {"PASSWORD", &c.Password}});
    }
    void ListTables(TSourceContext& context, StringArray& tables) override;
    void Read(TSourceContext& context) override;

private:
    void Configure(const TReaderConnection& c);
    // Copies the page into the reader's record one by one; false when the read stops.
    bool DeliverPage(TSourceContext& context, const TTrValuesA& page);

    TSalesForceAPI FApi;
};

void TSalesForceSource::Configure(const TReaderConnection& c) {
    FApi.setLoginUrl(SettingFromEnvironment("QUILLON_SALESFORCE_LOGIN_URL", kSalesForceLoginUrl));
    FApi.setApiVersion(SettingFromEnvironment("QUILLON_SALESFORCE_API_VERSION", kSalesForceApiVersion));
    FApi.setHttpOptions(HttpOptionsOf(c));
    FApi.setClient_id(c.Client_id);
    FApi.setSecurity_Token(c.Security_Token);
    FApi.setClient_Secret(c.Client_Secret);
    FApi.setUsername(c.UserName);
    FApi.setPassword(c.Password);
}

void TSalesForceSource::ListTables(TSourceContext& context, StringArray& tables) {
    Configure(context.Connection());
    tables = SplitString(FApi.GetListOfTables(), ";");
}

bool TSalesForceSource::DeliverPage(TSourceContext& context, const TTrValuesA& page) {
    TTrValues& record = context.Record();
    for (const TTrValues& values : page) {
        for (std::size_t i = 0; i < values.size() && i < record.size(); ++i) {
            record[i].StrValue = values[i].StrValue;
            record[i].ValueIsNull = values[i].ValueIsNull;
        }
        const bool goOn = context.Deliver();
        context.SetPosition(context.RecordNo());
        if (!goOn) return false;
    }
    return !context.Cancelled();
}

void TSalesForceSource::Read(TSourceContext& context) {
    const TReaderConnection& c = context.Connection();
    try {
        Configure(c);
        const TTrValuesA* page = c.IsTable ? &FApi.GetTableRecords(c.Table) : &FApi.GetRecords(c.SelectStatement);

        std::vector<TFieldSpec> specs;
        if (!page->empty())
            for (const std::string& name : FApi.FieldNames()) specs.push_back({name, "WIDESTRING", 20});
        context.DefineFields(specs, TFieldNaming{TFieldNames::Kept});

        context.SetSourceName(c.IsTable ? c.Table : c.SelectStatement);
        context.SetFirstRecordInFile();
        context.SetTotal(FApi.Records(), true);
        context.SetPosition(0);
        context.LogRecordCount(FApi.Records());

        while (DeliverPage(context, *page) && !FApi.Done()) page = &FApi.GetMoreData();
    } catch (const std::exception& e) {
        context.Log(TLogLevel::Error, e.what());
    }
}

}  // namespace

std::unique_ptr<TSource> MakeSalesForceSource() {
    return std::make_unique<TSalesForceSource>();
}

}  // namespace quillon

// The SalesForce source: one object (all its fields) or one query per table, page by
// page, each record's values matched to the fields of the first record.
#include "reader/source.h"
#include "reader/source_context.h"
#include "sources/web/salesforce_api.h"
#include "sources/web/web_settings.h"
#include "sources/web/web_sources.h"
#include "sources/web/web_text.h"
#include "util/name_tools.h"
#include "util/text_split.h"

namespace quillon {

namespace {

class TSalesForceSource final : public TSource {
public:
    // Only checks that the client ID, client secret, user and password are set; no log-in happens
    // until tables are listed or read.
    void Connect(TSourceContext& context) override {
        const TWebSettings s = WebSettingsOf(context.Connection());
        RequireSettings("SalesForce", {{"Client_id", &s.ClientId},
                                       {"Client_Secret", &s.ClientSecret},
                                       {"USER", &s.UserName},
                                       {"PASSWORD", &s.Password}});
    }
    void ListTables(TSourceContext& context, StringArray& tables) override;
    void Read(TSourceContext& context) override;

private:
    void Configure(const TWebSettings& s);
    // Copies the page into the reader's record one by one; false when the read stops.
    bool DeliverPage(TSourceContext& context, const TTrValuesA& page);

    TSalesForceAPI FApi;
};

// The log-in host and API version can be overridden from the environment, falling back to the
// defaults. Credentials changed since the last call make the next token request log in again
// through the credential key.
void TSalesForceSource::Configure(const TWebSettings& s) {
    FApi.setLoginUrl(SettingFromEnvironment("QUILLON_SALESFORCE_LOGIN_URL", kSalesForceLoginUrl));
    FApi.setApiVersion(SettingFromEnvironment("QUILLON_SALESFORCE_API_VERSION", kSalesForceApiVersion));
    FApi.setHttpOptions(s.Http);
    FApi.setClient_id(s.ClientId);
    FApi.setSecurity_Token(s.SecurityToken);
    FApi.setClient_Secret(s.ClientSecret);
    FApi.setUsername(s.UserName);
    FApi.setPassword(s.Password);
}

void TSalesForceSource::ListTables(TSourceContext& context, StringArray& tables) {
    Configure(WebSettingsOf(context.Connection()));
    tables = SplitString(FApi.GetListOfTables(), ";");
}

bool TSalesForceSource::DeliverPage(TSourceContext& context, const TTrValuesA& page) {
    TTrValues& record = context.Record();
    for (const TTrValues& values : page) {
        // Values are copied by position up to the shorter of the page record and the reader's
        // record, so extra values on either side are skipped.
        for (std::size_t i = 0; i < values.size() && i < record.size(); ++i) {
            record[i].StrValue = values[i].StrValue;
            record[i].ValueIsNull = values[i].ValueIsNull;
        }
        const bool goOn = context.Deliver();
        // The position is updated after every record, including the one where delivery stops.
        context.SetPosition(context.RecordNo());
        if (!goOn) return false;
    }
    // A page delivered in full still stops the walk if the read was cancelled meanwhile.
    return !context.Cancelled();
}

void TSalesForceSource::Read(TSourceContext& context) {
    const TWebSettings s = WebSettingsOf(context.Connection());
    try {
        Configure(s);
        const TTrValuesA* page = s.IsTable ? &FApi.GetTableRecords(s.Table) : &FApi.GetRecords(s.SelectStatement);

        std::vector<TFieldDeclaration> declarations;
        // With no first-page records, FieldNames is not used and no fields are declared. Otherwise
        // every column is a WIDESTRING of size 20, named "[NAME]".
        if (!page->empty())
            for (const std::string& name : FApi.FieldNames()) declarations.push_back({name, "WIDESTRING", 20});
        context.DefineFields(declarations, TFieldNaming{TFieldNames::Kept});

        context.SetSourceName(s.IsTable ? s.Table : s.SelectStatement);
        context.SetFirstRecordInFile();
        // The total is the query's totalSize from the first answer, not the number of records on
        // the page.
        context.SetTotal(FApi.Records(), true);
        context.SetPosition(0);
        context.LogRecordCount(FApi.Records());

        while (DeliverPage(context, *page) && !FApi.Done()) page = &FApi.GetMoreData();
    } catch (const std::exception& e) {
        // Failures of log-in, query or paging end the read and are logged as errors; records
        // already delivered stay delivered.
        context.Log(TLogLevel::Error, e.what());
    }
}

}  // namespace

std::unique_ptr<TSource> MakeSalesForceSource() {
    return std::make_unique<TSalesForceSource>();
}

}  // namespace quillon

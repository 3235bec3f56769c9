// Rates are per CPU second, so other work on the machine does not lower them.
// Reads web-service answers held in memory into records, as the sources do for every
// page they fetch, and reports records per second and the peak memory of the process:
//   SalesForcePage     one query page of 2,000 records x 20 fields (values of every JSON
//                      kind: texts with escapes and non-ASCII, numbers, Booleans, nulls,
//                      a nested object), each record then copied into the reader's record
//   BrightPearlOrders  one order answer of 500 orders x 3 rows (1,500 records of 77 fields)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sources/web/brightpearl_api.h"
#include "sources/web/salesforce_api.h"

namespace {

using namespace quillon;
using TJson = nlohmann::ordered_json;

// The peak resident memory in MiB, since ru_maxrss counts kilobytes on Linux.
double PeakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Builds one compact query page; each record has 20 keys counting attributes, and they cover
// strings, numbers, a Boolean, a null and nested objects.
std::string SalesForcePage() {
    TJson page;
    page["totalSize"] = 100000;
    page["done"] = false;
    // With done false and a next-page link, the page reads as one of several.
    page["nextRecordsUrl"] = "/services/data/v20.0/query/01gD0000002HU6KIAW-2000";
    TJson& records = page["records"] = TJson::array();
    for (int r = 0; r < 2000; ++r) {
        TJson record;
        record["attributes"] = {{"type", "Account"},
                                {"url", "/services/data/v20.0/sobjects/Account/001" + std::to_string(r)}};
        record["Id"] = "001D000000IqhSL" + std::to_string(r);
        // Embedded quotes and non-ASCII letters, so the reader meets escaped quotes and multi-byte
        // UTF-8.
        record["Name"] = "Account \"" + std::to_string(r) + "\" Caf\u00e9 \u65e5\u672c";
        // A newline, a backslash and a tab, which dump() writes as escape sequences.
        record["Description"] = "Line one\nline two with a \\ backslash and a tab\t.";
        record["AnnualRevenue"] = 1234567.5 + r;
        record["NumberOfEmployees"] = r * 3;
        record["IsDeleted"] = r % 7 == 0;
        record["ParentId"] = nullptr;
        record["BillingAddress"] = {{"city", "Z\u00fcrich"}, {"postalCode", "8000"}, {"country", "CH"}};
        // Eleven more text fields, Field9__c to Field19__c, bring the record to 20 keys.
        for (int f = 9; f < 20; ++f) record["Field" + std::to_string(f) + "__c"] = "value " + std::to_string(r * f);
        records.push_back(std::move(record));
    }
    // Compact text with no indentation, built once and read on every pass.
    return page.dump();
}

// Builds an answer of 500 orders, each with three parties and three rows in an object keyed by row
// number.
std::string BrightPearlOrders() {
    TJson answer;
    TJson& orders = answer["response"] = TJson::array();
    for (int o = 0; o < 500; ++o) {
        TJson order;
        order["id"] = 100000 + o;
        order["orderTypeCode"] = "SO";
        order["reference"] = "REF-" + std::to_string(o);
        order["orderStatus"] = {{"orderStatusId", 4}, {"name", "Shipped"}};
        order["placedOn"] = "2024-03-01T10:00:00.000Z";
        order["currency"] = {{"accountingCurrencyCode", "GBP"}, {"orderCurrencyCode", "EUR"}, {"exchangeRate", "1.17"}};
        order["totalValue"] = {{"net", "30.00"}, {"taxAmount", "6.00"}};
        for (const char* party : {"supplier", "delivery", "billing"})
            order["parties"][party] = {{"contactId", o},
                                       {"addressFullName", "Jos\u00e9 Garc\u00eda"},
                                       {"addressLine1", "1 High Street"},
                                       {"postalCode", "AB1 2CD"},
                                       {"country", "GB"},
                                       {"email", "someone@example.com"}};
        // Row keys run across the whole answer: order 2, row 1 gets key 7, so no two rows share a
        // key.
        for (int r = 0; r < 3; ++r)
            order["orderRows"][std::to_string(o * 3 + r)] = {
                {"orderRowSequence", std::to_string(r + 1)},
                {"productId", 500 + r},
                {"productName", "Widget \"" + std::to_string(r) + "\""},
                {"productSku", "SKU-" + std::to_string(r)},
                {"quantity", {{"magnitude", "1.0000"}}},
                {"rowValue",
                 {{"taxRate", "20.0"},
                  {"taxCode", "T20"},
                  {"rowNet", {{"currencyCode", "EUR"}, {"value", "10.00"}}},
                  {"rowTax", {{"currencyCode", "EUR"}, {"value", "2.00"}}}}},
                {"nominalCode", "4000"}};
        orders.push_back(std::move(order));
    }
    return answer.dump();
}

void SalesForcePage(benchmark::State& state) {
    // The answer is built before the timed loop, so only reading it is measured.
    const std::string page = SalesForcePage();
    TSalesForceAPI api;
    // One reusable record of 20 values, the target of each per-record copy.
    TTrValues record(20);
    std::int64_t records = 0;
    for (auto _ : state) {
        // Each pass calls StartWalk before ReadQueryAnswer on the same api object.
        api.StartWalk();
        api.ReadQueryAnswer(page);
        for (const TTrValues& values : api.Page()) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Only the text and the null flag of each value are copied.
                record[i].StrValue = values[i].StrValue;
                record[i].ValueIsNull = values[i].ValueIsNull;
            }
            // Keeps the copy from being optimized away.
            benchmark::DoNotOptimize(record.data());
        }
        // Records add up over all passes, so the rate counter divides the total by the measured
        // time.
        records += static_cast<std::int64_t>(api.Page().size());
    }
    // kIsRate divides by the benchmark's time, which is CPU time here because real time is not
    // requested.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    // Size of the JSON text in MiB (1 << 20 bytes).
    state.counters["answer_MiB"] = static_cast<double>(page.size()) / (1 << 20);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(SalesForcePage)->Unit(benchmark::kMillisecond);

void BrightPearlOrders(benchmark::State& state) {
    const std::string answer = BrightPearlOrders();
    TBrightPearlAPI api;
    std::int64_t records = 0;
    for (auto _ : state) {
        api.ParseOrders(answer);
        // The count is taken after each parse and added to the total.
        records += static_cast<std::int64_t>(api.Data.size());
        benchmark::DoNotOptimize(api.Data.data());
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["answer_MiB"] = static_cast<double>(answer.size()) / (1 << 20);
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BrightPearlOrders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Progress arithmetic: rate, report interval, time taken and time left, on a clock the
// test controls.
#include <gtest/gtest.h>

#include "reader/data_reader.h"
#include "reader/reader_clock.h"
#include "tests/reader/reader_test_access.h"

namespace quillon {
namespace {

struct ProgressCase {
    std::int64_t records;
    double elapsed;
    std::int64_t max, position;
    const char* recSec;
    std::int32_t frequency;
    const char* time;
    const char* timeLeft;
};

TEST(Progress, RateFrequencyAndTimes) {
    const ProgressCase cases[] = {
        // Two decimals, cut and not rounded.
        {1234, 1.5, 0, 0, "822.66", 600, "00:00:01", "00:00:00"},
        // Too fast to measure: the rate is 1.
        {5, 0.0, 0, 0, "1", 600, "00:00:00", "00:00:00"},
        // Above 1000 a second the interval becomes a quarter of the rate, halves to even.
        {4002, 1.0, 0, 0, "4002", 1000, "00:00:01", "00:00:00"},
        {4006, 1.0, 0, 0, "4006", 1002, "00:00:01", "00:00:00"},
        {1000, 1.0, 0, 0, "1000", 600, "00:00:01", "00:00:00"},
        // Time left from the position in the source's unit; none at 0 and at the end.
        {10, 10.0, 100, 25, "1", 600, "00:00:10", "00:00:30"},
        {10, 10.0, 100, 0, "1", 600, "00:00:10", "00:00:00"},
        {10, 10.0, 100, 100, "1", 600, "00:00:10", "00:00:00"},
        // A run longer than a day shows its hours in full.
        {90000, 90061.0, 0, 0, "0.99", 600, "25:01:01", "00:00:00"},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.recSec);
        TManualClock clock;
        TDataReader reader;
        reader.setClock(clock.Make());
        reader.StartTimer();
        clock.seconds += c.elapsed;
        TReaderTestAccess::Records(reader) = c.records;
        TReaderTestAccess::Status(reader).Max = c.max;
        TReaderTestAccess::ImportFilePos(reader) = c.position;
        int reports = 0;
        reader.setOnProgress([&](TStatusInfo& info, bool&) {
            ++reports;
            EXPECT_EQ(info.RecSec, c.recSec);
        });
        TReaderTestAccess::ReportProgress(reader);
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(reader.StatusInfo().RecSec, c.recSec);
        EXPECT_EQ(reader.StatusInfo().Records, std::to_string(c.records));
        EXPECT_EQ(reader.UpdateFrequency(), c.frequency);
        EXPECT_EQ(reader.StatusInfo().Time, c.time);
        EXPECT_EQ(reader.StatusInfo().TimeL, c.timeLeft);
        EXPECT_EQ(reader.StatusInfo().Position, c.position);
    }
}

TEST(Progress, ElapsedTimeShowsTotalHours) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {3 * 3600 + 25 * 60 + 7, "03:25:07"},
        {25 * 3600 + 1, "25:00:01"},
        {100 * 3600 + 61, "100:01:01"},
        {1.999, "00:00:01"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatElapsed(seconds), text);
}

TEST(Progress, ReportsEveryUpdateFrequencyRecords) {
    TManualClock clock;
    TDataReader reader;
    reader.setClock(clock.Make());
    reader.StartTimer();
    std::vector<std::string> seen;
    reader.setOnProgress([&](TStatusInfo& info, bool&) { seen.push_back(info.Records); });
    for (int i = 0; i < 1800; ++i) reader.updateProgress();
    EXPECT_EQ(seen, (std::vector<std::string>{"600", "1200", "1800"}));
    EXPECT_EQ(reader.Connection().RecordNo, 1799);
}

}  // namespace
}  // namespace quillon

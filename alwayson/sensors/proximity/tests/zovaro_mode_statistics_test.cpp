// The proximity service's mode statistics: near periods and what they owe
// the dictionary, and the mode-3 block.
#include "alwayson/sensors/proximity/zovaro_mode_statistics.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

// The copy through memcpy lets the field sit at an unaligned offset. Nothing checks the bounds, so
// at + 4 must not pass the end of the block.
uint32_t word_at(const uint8_t* p, unsigned at) {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}

TEST(ZovaroModeStatistics, NearPeriodsAreCountedByLengthAndOweTheirKeys) {
    // Both limits are strict: exactly 10000000 us adds nothing to the over-10 count, and one
    // microsecond more does. A 301 s period counts under both limits, not just the longer one.
    struct Case {
        uint64_t lastedUs;
        uint32_t over10, over300;
    } cases[] = {{5000000, 0, 0}, {10000000, 0, 0}, {10000001, 1, 0}, {301000000, 1, 1}};
    for (const Case& c : cases) {
        ZovaroModeStatistics m;
        m.nearChange(false, true, 1000);               // 3 -> 4
        // A change from near to near must not restart the clock. If it did, the 10000001 us case
        // would measure 9999001 us and miss the 10 s count.
        m.nearChange(true, true, 2000);                // 4 -> 5: the same period
        m.nearChange(true, false, 1000 + c.lastedUs);  // 5 -> 3
        EXPECT_EQ(m.nearPeriods(), 1u) << c.lastedUs;
        EXPECT_EQ(m.over10s(), c.over10) << c.lastedUs;
        EXPECT_EQ(m.over300s(), c.over300) << c.lastedUs;
        ZovaroModeStatistics::Pending p = m.take();
        EXPECT_EQ(p.increments[2], c.over10);
        EXPECT_EQ(p.increments[3], c.over300);
        EXPECT_TRUE(p.distribution);
        // Whole seconds, rounded down: 10000001 us gives 10.
        EXPECT_EQ(p.seconds, uint32_t(c.lastedUs / 1000000));
        // Taken once.
        ZovaroModeStatistics::Pending again = m.take();
        EXPECT_FALSE(again.distribution);
        EXPECT_EQ(again.increments[2] + again.increments[3], 0u);
    }
}

TEST(ZovaroModeStatistics, ALeaveWithoutAnEntryCountsNothingAndHoldsPickTheirKey) {
    ZovaroModeStatistics m;
    m.nearChange(true, false, 50000000);  // never saw the entry (a daily reset before start)
    EXPECT_EQ(m.nearPeriods(), 0u);
    m.countHold(true);
    m.countHold(false);
    m.countHold(false);
    ZovaroModeStatistics::Pending p = m.take();
    EXPECT_EQ(p.increments[0], 1u);
    EXPECT_EQ(p.increments[1], 2u);
    EXPECT_FALSE(p.distribution);
}

TEST(ZovaroModeStatistics, TheMode3BlockKeepsWhatTheDetectorSawUntilMode3IsEnteredAgain) {
    ZovaroModeStatistics m;
    m.enterMode3(1000000);
    // The fields in order are flags, distance, signal, weak, detected and hold, as the expected
    // counts below show.
    m.scan({1u << 12, 120, 100, true, false, false});
    m.scan({1u << 22, 40, 300, false, true, true});
    m.scan({1u << 12, 80, 200, true, false, true});
    m.scan({0, 1, 500, false, true, true});  // a saturated hold reading is not a distance
    EXPECT_EQ(m.mode3Scans(), 4u);
    EXPECT_EQ(m.flagsSeen(), (1u << 12) | (1u << 22));
    EXPECT_FLOAT_EQ(m.largestWeakDistance(), 120);
    EXPECT_EQ(m.holdSamples(), 2u);
    // Scans 2 and 3 give (40 + 80) / 2. Scan 4 is left out of the hold mean, yet it still counts
    // as a scan, as detected and in the signal mean: (100 + 300 + 200 + 500) / 4 = 275.
    EXPECT_FLOAT_EQ(m.holdDistance(), 60);
    EXPECT_FLOAT_EQ(m.averageSignal(), 275);
    EXPECT_EQ(m.weakScans(), 2u);
    EXPECT_EQ(m.detectedScans(), 2u);
    uint8_t block[ZovaroModeStatistics::kMode3Bytes];
    m.mode3Block(block, 3500000);
    EXPECT_EQ(word_at(block, 0), 2500u);  // ms in mode 3
    EXPECT_EQ(word_at(block, 4), 4u);
    m.enterMode3(4000000);
    EXPECT_EQ(m.mode3Scans(), 0u);
    EXPECT_FLOAT_EQ(m.largestWeakDistance(), 0);
}

TEST(ZovaroModeStatistics, TheDailyResetRestartsARunningNearPeriod) {
    ZovaroModeStatistics m;
    m.nearChange(false, true, 0);
    m.nearChange(true, false, 20000000);
    m.nearChange(false, true, 30000000);
    // The finished 20 s period is forgotten, while the open one goes on with its start moved from
    // 30 s to 40 s. Leaving at 52 s therefore gives 12 s, not 22 s.
    m.clear(40000000);
    EXPECT_EQ(m.nearPeriods(), 0u);
    uint8_t block[ZovaroModeStatistics::kNearBytes];
    m.nearBlock(block, 45000000);
    EXPECT_EQ(word_at(block, 16), 5000u);  // the running period, counted from the reset
    EXPECT_EQ(block[20], 1);
    m.nearChange(true, false, 52000000);
    EXPECT_EQ(m.nearPeriods(), 1u);
    EXPECT_EQ(m.over10s(), 1u);
    EXPECT_EQ(m.lastNearUs(), 12000000u);
}

}  // namespace

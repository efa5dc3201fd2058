// The frame statistics: sub-frames per period, the power estimate and the
// reporting channels' values.
#include "display/platform_pipe/frame_statistics.h"

#include <vector>

#include "display/blocks/stats/stats.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using Stats = GLB::FrameStatistics;

class FrameStatistics : public qumb_test::QumbTest {};

TEST_F(FrameStatistics, APeriodCountsItsSubframesToTheNearest) {
    struct Case {
        uint64_t start, end, subframe, count;
    };
    const Case cases[] = {
        {0, 260, 100, 3},                     // 2.6
        {0, 250, 100, 2},                     // 2.5 stays
        {100, 100, 100, 0}, {0, 1000, 0, 0},  // no frame time yet
        {500, 200, 100, 0},                   // ended before it began
    };
    constexpr size_t n = sizeof cases / sizeof cases[0];
    Stats stats[n];
    run([&] {
        for (size_t i = 0; i < n; ++i) {
            stats[i].skip_next_mark();
            stats[i].mark_period(cases[i].start);  // restarts at the start
            stats[i].mark_period(cases[i].end);
            const uint32_t samples[3] = {2, 3, 5};
            EXPECT_TRUE(stats[i].count_period(cases[i].subframe, samples));
            EXPECT_FALSE(stats[i].count_period(cases[i].subframe, samples));  // counted once
        }
    });
    EXPECT_EQ(qumb_test::lines_with("Stats corrupt").size(), 1u);
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        const Stats& s = stats[i];
        EXPECT_EQ(s.value(3), c.count) << c.start << ".." << c.end;
        EXPECT_EQ(s.value(0), 2 * c.count);
        EXPECT_EQ(s.value(2), 5 * c.count);
        EXPECT_EQ(s.period_value(), Stats::kInitialMark);
    }
}

TEST_F(FrameStatistics, ThePeriodRestartsAtTheEndOfTheLastOne) {
    Stats s;
    uint64_t afterCorrupt = 0;
    run([&] {
        const uint32_t samples[3] = {1, 1, 1};
        s.mark_period(300);  // the first period began at 0
        s.count_period(100, samples);
        s.mark_period(100);  // before the last end: corrupt, counts nothing
        s.count_period(100, samples);
        afterCorrupt = s.value(3);
        s.mark_period(300);
        s.count_period(100, samples);
    });
    EXPECT_EQ(afterCorrupt, 3u);
    EXPECT_EQ(s.value(3), 5u);  // from 100, where the corrupt one ended
}

// No sub-frame elapses before the timings run: a period not yet ended
// begins at their start, one already ended keeps its span.
TEST_F(FrameStatistics, ThePeriodBeginsWhenTheTimingsStart) {
    Stats idle, ended;
    run([&] {
        const uint32_t samples[3] = {1, 1, 1};
        idle.timings_started(1000);  // long after boot
        idle.mark_period(1250);
        idle.count_period(100, samples);
        ended.mark_period(300);
        ended.timings_started(1000);
        ended.count_period(100, samples);
    });
    EXPECT_EQ(idle.value(3), 2u);  // 2.5 sub-frames, not 12.5
    EXPECT_EQ(ended.value(3), 3u);
}

TEST_F(FrameStatistics, OneEstimatePerFrameFromTheHistogram) {
    static Stats::Histogram histogram;
    static Stats::Coefficients coefficients;
    Stats::Histogram* h = &histogram;
    Stats::Coefficients* c = &coefficients;
    h->bins = 300;  // past the table: 256 read
    for (unsigned i = 0; i < Stats::kBins; ++i) {
        h->counts[i][0] = 1, h->counts[i][1] = 2, h->counts[i][2] = 4;
        c->r[i] = 1.0 / 1024, c->g[i] = 1.0 / 512, c->b[i] = 1.0 / 2048;  // exact in binary
    }
    c->scale = 2;
    Stats s;
    EXPECT_TRUE(s.estimate_power(*h, 7, *c));
    const double expected = 3.5;  // 256 bins of 7/1024, twice
    EXPECT_DOUBLE_EQ(s.power_estimate(), expected);
    s.record_estimate();
    h->counts[0][0] = 1000;
    EXPECT_FALSE(s.estimate_power(*h, 7, *c));  // the same frame again
    EXPECT_DOUBLE_EQ(s.power_estimate(), expected);
    s.record_estimate();
    EXPECT_EQ(s.value(4), 3500u);
    EXPECT_EQ(s.value(5), 2 * s.value(4));
    EXPECT_EQ(s.value(6), 2u);
    c->scale = 1e12;  // a wild estimate is cut, not overflowed
    EXPECT_TRUE(s.estimate_power(*h, 8, *c));
    s.record_estimate();
    EXPECT_EQ(s.value(4), 2147483647u);
}

// The block's record names its bin count: at most the table's 256 are
// taken, whatever it says; a record of another version is none.
TEST_F(FrameStatistics, AHistogramRecordGivesAtMostTheTablesBins) {
    auto put = [](std::vector<uint8_t>& r, uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
    };
    std::vector<uint8_t> record(GLB::stats::kHistogramBytes, 0);
    put(record, 0, 1);
    for (uint32_t i = 0; i < Stats::kBins; ++i)
        for (uint32_t c = 0; c < 3; ++c) put(record, 4 + 12 * i + 4 * c, 3 * i + c);
    record[3080] = 1;
    static Stats::Histogram h;
    for (const uint32_t claimed : {0u, 255u, 256u, 257u, 511u, 0xFFFFFFFFu}) {
        put(record, 3076, claimed);
        h = {};
        ASSERT_TRUE(Stats::read_histogram(record.data(), &h)) << claimed;
        const uint32_t taken = claimed < 256 ? claimed : 256;
        EXPECT_EQ(h.bins, taken) << claimed;
        EXPECT_EQ(h.flag, 1u) << claimed;
        for (uint32_t i = 0; i < Stats::kBins; ++i)
            for (uint32_t c = 0; c < 3; ++c)
                ASSERT_EQ(h.counts[i][c], i < taken ? 3 * i + c : 0u) << claimed << " bin " << i << " channel " << c;
    }
    put(record, 0, 2);
    EXPECT_FALSE(Stats::read_histogram(record.data(), &h));
}

TEST_F(FrameStatistics, TheChannelsCarryOnePrefixAndTheirCodes) {
    EXPECT_EQ(Stats::channel_id(0), 0x474C424653524544ull);   // "GLBFSRED"
    EXPECT_EQ(Stats::channel_id(12), 0x474C424653424C46ull);  // "GLBFSBLF"
    EXPECT_EQ(Stats::channel_id(13), 0u);
    Stats s;
    s.set_host_values(7, 9, 10, 11, 12);
    const uint64_t expected[Stats::kValues] = {0, 0, 0, 0, 0, 0, 0, 7, 0, 9, 10, 11, 12};
    for (unsigned i = 0; i < Stats::kValues; ++i) EXPECT_EQ(s.value(i), expected[i]) << i;
}

}  // namespace

// Histogram groups: bucket choice, registration as report groups, samples,
// residency intervals and the values the host reads.
#include <gtest/gtest.h>

#include "powermgmt/config/hist_chip.h"
#include "powermgmt/hist/hist.h"
#include "powermgmt/hist/tests/report_host.h"
#include "ziv/thread.h"
#include "ziv/trace.h"

namespace {

using namespace zperf_test;

// Checks the descriptor arithmetic directly, then drives histograms on a simulated kernel and
// compares bucket words and the report the host decodes. Bodies run on a kernel thread and push
// what they see into g_host.values, which the assertions read by position once the run ends, so an
// added push shifts later indexes. The registering bodies set hist_group_limit before their first
// registration, because the limit is taken when the group table is made.
struct BucketCase {
    uint32_t desc;
    uint64_t value;
    uint32_t bucket;
};

TEST(HistBucket, IndexFromDescriptor) {
    // The offset is taken off before the division: 319 gives (319 - 300) / 10 = 1. Values below
    // 300 stay in bucket 0, and 100000 is held to the last bucket, 23.
    const uint32_t isp = pm_hist_desc_make(5, 24, 10, 0, 30, 1, true);            // offset 300, width 10
    // Without the offset flag the field is a right shift: 1000 >> 4 is 62, which is held to the
    // last bucket, 7.
    const uint32_t shifted = pm_hist_desc_make(5, 8, 1, 0, 4);                    // value >> 4, width 1
    const uint32_t wide = pm_hist_desc_make(5, 40, 25, 1);                        // width 250
    const uint32_t flat = pm_hist_desc_make(5, 4, 0);                             // width 0
    // The last flag multiplies the bucket count by ten, so 29 is the last index and 31 lands there
    // too.
    const uint32_t x10 = pm_hist_desc_make(5, 3, 1, 0, 0, 0, false, true, true);  // 30 buckets
    const BucketCase cases[] = {
        {isp, 0, 0},       {isp, 299, 0},    {isp, 300, 0},      {isp, 319, 1},  {isp, 539, 23}, {isp, 100000, 23},
        {shifted, 15, 0},  {shifted, 16, 1}, {shifted, 1000, 7}, {wide, 249, 0}, {wide, 250, 1}, {wide, 9999, 39},
        {wide, ~0ull, 39}, {flat, 12345, 0}, {x10, 29, 29},      {x10, 31, 29},
    };
    for (const auto& c : cases) EXPECT_EQ(pm_hist_bucket(c.desc, c.value), c.bucket) << c.desc << " " << c.value;
}

TEST(HistBucket, DecodeAppliesMultipliers) {
    pm_hist_fields f = pm_hist_decode(pm_hist_delay.desc);
    EXPECT_TRUE(f.residency);
    EXPECT_EQ(f.buckets, 40u);
    EXPECT_EQ(f.width, 250u);
    EXPECT_EQ(f.group, 56u);
    f = pm_hist_decode(pm_hist_isp_mhz.desc);
    EXPECT_TRUE(f.has_offset);
    EXPECT_EQ(f.offset, 300u);
}

TEST(HistChip, GroupsAreUniqueWithinTheRangeAndTriplesConsecutive) {
    // Indexed directly by group number, so a repeated group shows up as an entry already set.
    bool seen[128] = {};
    for (uint32_t i = 0; i < pm_hist_chip_count; ++i) {
        uint32_t g = pm_hist_group(pm_hist_chip_table[i]->desc);
        EXPECT_GE(g, 1u);
        EXPECT_LE(g, 72u);
        EXPECT_FALSE(seen[g]) << g;
        seen[g] = true;
        EXPECT_TRUE(pm_hist_chip_table[i]->desc & 1) << "every static histogram is a residency one";
    }
    // Each row lists its histograms in group order, n, n + 1, n + 2, so the order within a row is
    // part of the check.
    const pm_hist* triples[][3] = {{&pm_hist_ecpu_rd, &pm_hist_ecpu_wr, &pm_hist_ecpu_dcs},
                                   {&pm_hist_gpu_rd, &pm_hist_gpu_wr, &pm_hist_gpu_dcs},
                                   {&pm_hist_isp_rd, &pm_hist_isp_wr, &pm_hist_isp_dcs}};
    for (auto& t : triples) {
        EXPECT_EQ(pm_hist_group(t[1]->desc), pm_hist_group(t[0]->desc) + 1);
        EXPECT_EQ(pm_hist_group(t[2]->desc), pm_hist_group(t[0]->desc) + 2);
    }
}

const pm_hist kRes{"TEST RD", "GB/s", pm_hist_desc_make(7, 4, 1)};
const pm_hist kCount{"TEST CNT", nullptr, pm_hist_desc_make(8, 3, 10, 0, 0, 0, false, false)};
// Group 100 equals the limit its test sets, which makes the limit exclusive.
const pm_hist kHigh{"HIGH", "%", pm_hist_desc_make(100, 4, 1)};

class HistTest : public ReportFixture {};

TEST_F(HistTest, RegistersStateAndArrayGroupsWithBucketNames) {
    run([] {
        pm_config.hist_group_limit = 128;
        pm_hist_register(&kRes, "Bandwidth");
        pm_hist_register(&kCount, "Counts");
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    const sim::IoReportGroup* res = group(ZIV_ioreport_name_code("ZPMHI007"));
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->kind, ZIV_IOREPORT_KIND_STATE);
    EXPECT_EQ(res->name, "Bandwidth");
    EXPECT_EQ(res->second_name, "TEST RD");
    ASSERT_EQ(res->channel_count, 4u);
    // Bucket names carry the upper edge, not the index, padded to four places: with width 1,
    // bucket 0 reads 1 and bucket 3 reads 4.
    EXPECT_EQ(res->channels[0].name, "   1GB/s");
    EXPECT_EQ(res->channels[3].name, "   4GB/s");
    // group() decodes the report anew into the fixture's own copy and returns a pointer into it,
    // so the earlier pointer must not be used after this call.
    const sim::IoReportGroup* cnt = group(ZIV_ioreport_name_code("ZPMHI008"));
    ASSERT_NE(cnt, nullptr);
    EXPECT_EQ(cnt->kind, ZIV_IOREPORT_KIND_ARRAY);
    EXPECT_EQ(cnt->channels[0].name, "");  // no unit: unnamed
}

TEST_F(HistTest, GroupAtOrAboveTheLimitRegistersNothingAndDropsSamples) {
    run([] {
        pm_config.hist_group_limit = 100;
        pm_hist_register(&kHigh, "High");
        pm_hist_sample(&kHigh, 2);
        // Records 1 when the group has no bucket words, so both expected values are 1 although the
        // two checks are opposite.
        g_host.values.push_back(pm_hist_buckets(100) == nullptr);
        pm_config.hist_group_limit = 0;  // the table exists already: the limit it was made with holds
        pm_hist_register(&kRes, "Bandwidth");
        g_host.values.push_back(pm_hist_buckets(7) != nullptr);
    });
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{1, 1}));
    EXPECT_EQ(group(ZIV_ioreport_name_code("ZPMHI100")), nullptr);
}

TEST(HistLimit, LimitAbove128DisablesAll) {
    ziv_test::KernelHarness h;
    // Static, so that the body can write it without a capture.
    static uint64_t registered;
    h.run_as_thread([] {
        pm_config.hist_group_limit = 129;
        pm_hist_register(&kRes, "Bandwidth");
        registered = pm_hist_buckets(7) != nullptr;
    });
    EXPECT_EQ(registered, 0u);
}

// Records bucket words of group `g` after each step.
void record(uint32_t g) {
    // Reads four words without a null check: the group must be registered and have at least four
    // buckets.
    for (uint32_t i = 0; i < 4; ++i) g_host.values.push_back(pm_hist_buckets(g)[i]);
}
// One entry in a bucket word, whose count starts at bit 36; E + 3 is one entry with a value of 3.
constexpr uint64_t E = 1ull << 36;

TEST_F(HistTest, SamplesCountValueAndEntriesForResidencyValueOnlyForCounts) {
    run([] {
        pm_config.hist_group_limit = 128;
        pm_hist_register(&kRes, "Bandwidth");
        pm_hist_register(&kCount, "Counts");
        g_host.values.push_back(pm_hist_sample(&kRes, 2));
        // The call returns the bucket it chose; 50 is past the four buckets and goes to bucket 3.
        g_host.values.push_back(pm_hist_sample(&kRes, 50));
        pm_hist_sample(&kCount, 15);
        pm_hist_sample(&kCount, 15);
        record(7);
        // This group has three buckets, one fewer than record() reads.
        for (uint32_t i = 0; i < 3; ++i) g_host.values.push_back(pm_hist_buckets(8)[i]);
        pm_hist_clear(kRes.desc);
        record(7);
    });
    EXPECT_EQ(g_host.values, (std::vector<uint64_t>{2, 3, 0, 0, E + 1, E + 1, 0, 2, 0, 0, 0, 0, 0}));
}

TEST_F(HistTest, ResidencyAccumulatesOnChangeOnlyAndStopsOnAllOnes) {
    run(
        [] {
            pm_config.hist_group_limit = 128;
            pm_hist_register(&kRes, "Bandwidth");
            uint64_t t0 = ZIV_tracekit_get_ticks();
            pm_hist_residency(&kRes, 1, t0);         // starts in bucket 1
            pm_hist_residency(&kRes, 1, t0 + 4096);  // same bucket: nothing
            record(7);
            // A unit is 2048 ticks, so the 6144 ticks since t0 make 3. The repeat call at t0 +
            // 4096 must not have moved the start.
            pm_hist_residency(&kRes, 3, t0 + 6144);  // bucket 1 held 3 units
            // Real time has to pass here because the stop carries no usable timestamp. Bucket 3
            // was entered at t0 + 6144, which leaves about 17856 ticks, or 8 units.
            ZIV_scheduler_pause(1000);               // 24000 ticks
            pm_hist_residency(&kRes, 3, ~0ull);      // closes bucket 3 and stops
            // Saved before the restart, so that it shows what the stop itself added.
            uint64_t closed = pm_hist_buckets(7)[3];
            pm_hist_residency(&kRes, 0, t0 + 100000);  // starts again: nothing accumulated for the stop
            record(7);
            g_host.values.push_back(closed > E);
        },
        5000);
    ASSERT_EQ(g_host.values.size(), 9u);
    EXPECT_EQ(g_host.values[1], E);  // entered once, no time yet
    EXPECT_EQ(g_host.values[4], E);  // bucket 0 entered from bucket 3
    EXPECT_EQ(g_host.values[5], E + 3);
    EXPECT_EQ(g_host.values[6], 0u);
    // The stop adds time to bucket 3 but no second entry.
    EXPECT_EQ(g_host.values[7] >> 36, 1u);
    EXPECT_EQ(g_host.values[8], 1u) << "the stop closed bucket 3 with the time since its entry";
}

TEST_F(HistTest, HostReadAddsTheLiveTimeAndGivesEntriesAsSecondValue) {
    run(
        [] {
            pm_config.hist_group_limit = 128;
            pm_hist_register(&kRes, "Bandwidth");
            pm_hist_residency(&kRes, 2, 0);  // now from the timebase
            ZIV_scheduler_pause(4300);       // 103200 ticks: 50 units
            // Bucket 2 is still open and its word holds no time yet, so what the host reads has to
            // come from the live interval.
            report_update();
        },
        20000);
    const sim::IoReportGroup* res = group(ZIV_ioreport_name_code("ZPMHI007"));
    ASSERT_NE(res, nullptr);
    // 103200 / 2048 is 50.4. The upper bound leaves room for the 100 microsecond wait in
    // report_update(), a little over one unit, and for scheduling.
    EXPECT_GE(res->channels[2].value, 50u);
    EXPECT_LE(res->channels[2].value, 53u);
    EXPECT_EQ(res->channels[2].second, 1u);
    EXPECT_EQ(res->channels[0].value, 0u);
}

}  // namespace

// What a row's subscribers make of it: channels, period, what drives it.
#include <gtest/gtest.h>

#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

// Checks how subscribers' masks and intervals become a row plan, calling pm_row_compute and
// pm_row_trim without a device. A table covers the intervals and who drives the row; one
// subscriber asking for all 64 bits covers the channel limits.
pm_telemetry_subscriber sub(uint64_t mask, uint32_t sampling, uint32_t reporting) {
    pm_telemetry_subscriber s{};
    s.mask = mask;
    s.sampling_us = sampling;
    s.reporting_us = reporting;
    return s;
}

struct plan_case {
    const char* what;
    std::vector<pm_telemetry_subscriber> subscribers;
    uint32_t min_us;
    uint32_t period_us, sample_us;
    bool device_driven;
};

// Sampling and reporting minima are taken separately: 1000/5000 with 2000/3000 gives a device
// period of 1000 and a timer of 3000. The driver follows from the intervals as asked, before the
// row minimum applies: 100/400 ends at 1000/1000 but keeps its timer, while 500/500 is
// device-driven.
TEST(RowPlan, DriverAndPeriodFollowTheSubscribersIntervals) {
    const plan_case cases[] = {
        {"two subscribers: timer of the smallest reporting interval",
         {sub(1, 1000, 5000), sub(2, 2000, 3000)},
         1000,
         3000,
         1000,
         false},
        {"one subscriber sampling at its reporting interval: the device drives",
         {sub(1, 2000, 2000)},
         1000,
         2000,
         2000,
         true},
        {"the device's interval never goes below the row minimum", {sub(1, 500, 500)}, 1000, 1000, 1000, true},
        {"a timer never goes below the row minimum", {sub(1, 100, 400)}, 1000, 1000, 1000, false},
        {"reporting faster than sampling: sampling wins", {sub(1, 4000, 2000)}, 1000, 4000, 4000, true},
    };
    for (const plan_case& c : cases) {
        std::vector<pm_telemetry_subscriber*> list;
        // pm_row_compute takes pointers to non-const records, hence the cast; the pointers hold
        // because the vector is not resized while they are in use.
        for (auto& s : const_cast<std::vector<pm_telemetry_subscriber>&>(c.subscribers)) list.push_back(&s);
        pm_row_plan plan = pm_row_compute(list.data(), uint32_t(list.size()), 11, c.min_us);
        EXPECT_EQ(plan.period_us, c.period_us) << c.what;
        EXPECT_EQ(plan.sample_us, c.sample_us) << c.what;
        EXPECT_EQ(plan.device_driven, c.device_driven) << c.what;
    }
}

TEST(RowPlan, MaskKeepsOnlyTheRowsChannelsAndAtMostSixteen) {
    pm_telemetry_subscriber wide = sub(~uint64_t(0), 1000, 1000);
    pm_telemetry_subscriber* list[] = {&wide};
    pm_row_plan six = pm_row_compute(list, 1, 6, 1000);
    EXPECT_EQ(six.mask, 0x3Fu);
    EXPECT_EQ(six.count, 6u);
    EXPECT_EQ(six.channels[5], 5);
    EXPECT_EQ(six.channels[6], kPmSlotEnd);

    pm_row_plan many = pm_row_compute(list, 1, 42, 1000);
    // The mask keeps all 42 channels although only the first 16 get a slot, so a mask bit does not
    // prove that a channel is read.
    EXPECT_EQ(many.mask, (uint64_t(1) << 42) - 1);
    EXPECT_EQ(many.count, 16u);
    EXPECT_EQ(many.channels[15], 15);

    // Eleven channels are bits 0 to 10: bit 11 is the first one trimmed, and 0x7FF passes whole.
    EXPECT_EQ(pm_row_trim(uint64_t(1) << 11, 11), 0u);
    EXPECT_EQ(pm_row_trim(0x7FF, 11), 0x7FFu);
}

}  // namespace

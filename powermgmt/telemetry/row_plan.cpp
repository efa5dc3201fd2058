// What a row's subscribers ask of it: channels and how it is driven.
#include "powermgmt/telemetry/telemetry_internal.h"

uint64_t pm_row_trim(uint64_t mask, uint32_t channel_count) {
    if (channel_count >= 64) return mask;
    return mask & ((uint64_t(1) << channel_count) - 1);
}

// Interval A is the fastest sampling interval, B the larger of A and the
// fastest reporting interval; when they agree the device's own sample
// interrupt drives the row, else a timer of B (never below the row minimum).
pm_row_plan pm_row_compute(pm_telemetry_subscriber* const* subscribers, uint32_t count, uint32_t channel_count,
                           uint32_t min_period_us) {
    pm_row_plan plan{};
    uint32_t a = UINT32_MAX, reporting = UINT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        const pm_telemetry_subscriber* s = subscribers[i];
        plan.mask |= pm_row_trim(s->mask, channel_count);
        if (s->sampling_us < a) a = s->sampling_us;
        if (s->reporting_us < reporting) reporting = s->reporting_us;
    }
    for (uint32_t c = 0; c < 64 && plan.count < kPmRowSlots; ++c) {
        if (plan.mask & (uint64_t(1) << c)) plan.channels[plan.count++] = uint8_t(c);
    }
    for (uint32_t s = plan.count; s < kPmRowSlots; ++s) plan.channels[s] = kPmSlotEnd;
    if (count == 0) return plan;
    uint32_t b = reporting > a ? reporting : a;
    plan.device_driven = b == a;
    plan.period_us = b < min_period_us ? min_period_us : b;
    plan.sample_us = a < min_period_us ? min_period_us : a;
    if (plan.period_us == 0) plan.period_us = 1;  // a timer never runs with period 0
    if (plan.sample_us == 0) plan.sample_us = 1;
    return plan;
}

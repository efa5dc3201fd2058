// Histogram report groups: samples into per-bucket counts or residency
// times, published as I/O-report groups.
#pragma once
#include <stdint.h>

// One histogram: channel name, unit string (may be null), descriptor.
struct pm_hist {
    const char* channel;
    const char* unit;
    uint32_t desc;
};

void pm_hist_register(const pm_hist* hist, const char* group_name);
uint32_t pm_hist_sample(const pm_hist* hist, uint64_t value);
void pm_hist_residency(const pm_hist* hist, uint64_t value, uint64_t now);
void pm_hist_clear(uint32_t desc);
void pm_hist_name(uint32_t desc, uint32_t bucket, const char* text);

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

// The processor's report tag: group keys are "ZPMHI" and the group number
// in three digits.
constexpr char kPmHistReportTag[] = "ZPM";
uint64_t pm_hist_key(uint32_t group);

// The fields of a descriptor word, multipliers applied.
struct pm_hist_fields {
    bool residency;
    uint32_t buckets;
    uint64_t width;
    bool has_offset;
    uint64_t offset;  // a right shift when !has_offset
    uint32_t group;
};
pm_hist_fields pm_hist_decode(uint32_t desc);
uint32_t pm_hist_bucket(uint32_t desc, uint64_t value);

// Bucket word: bits 0-35 value, 36-63 entry count.
constexpr uint64_t kPmHistValueMask = (1ull << 36) - 1;
constexpr uint32_t pm_hist_entries(uint64_t word) { return uint32_t(word >> 36); }
// The group's bucket words; null before the group is registered.
const uint64_t* pm_hist_buckets(uint32_t group);

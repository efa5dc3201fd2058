// The motion state's 72-byte verdict, the unit the activity machines hand
// to the motion state module and the module publishes. It is cleared before
// it is filled, so its padding is part of the comparison too.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct MtqActivitySummary {
    uint32_t typeMask;
    uint8_t confidence;
    uint8_t mounted;
    uint8_t mountedQuality;  // 0, 1 or 2
    uint8_t reserved7;
    uint8_t vehicular;
    uint8_t moving;
    uint8_t stale;
    uint8_t reserved11;
    uint8_t pad12[4];
    uint64_t timestamp;  // µs
    uint32_t secondaryTypeMask;
    uint8_t secondaryVehicular;
    uint8_t secondaryConfidence;
    uint8_t moduleFlags;
    uint8_t subKind;
    float scores[3];  // a driving machine's stowed, arm and semi-stationary sums
    uint32_t reserved44;
    uint32_t reserved48;
    uint8_t pad52[4];
    uint64_t wakeMarker;
    uint64_t youth;
};

static_assert(sizeof(MtqActivitySummary) == 72);
static_assert(offsetof(MtqActivitySummary, timestamp) == 16 && offsetof(MtqActivitySummary, subKind) == 31 &&
              offsetof(MtqActivitySummary, scores) == 32 && offsetof(MtqActivitySummary, wakeMarker) == 56);

// Motion type mask bits and groups the verdicts use.
enum : uint32_t {
    kMtqTypeStaticGroup = 0x303,
    kMtqTypeUnknown = 0x2,
    kMtqTypeStationary = 0x4,
    kMtqTypeWalking = 0x10,
    kMtqTypeStairs = 0x40,
    kMtqTypeCycling = 0x80,
    kMtqTypeDriving = 0x1000,
};

// The motion alarms' table (plain code): for each of 22 triggers the time
// since which its condition has held and the armed duration; every motion
// state record updates the conditions and names the armed triggers whose
// condition has held long enough (each then disarmed).
#pragma once
#include <stdint.h>

inline constexpr uint32_t kMtqAlarmCount = 22;
inline constexpr uint32_t kMtqMotionStateBytes = 80;
inline constexpr uint64_t kMtqNever = ~0ull;

struct MtqEdgeTracker {
    using Predicate = bool (*)(uint32_t typeMask);
    Predicate predicate = nullptr;
    uint8_t active = 0;
    uint64_t start = kMtqNever, end = 0;

    void update(uint32_t typeMask, uint64_t tau);
    uint64_t length() const { return end < start ? 0 : end - start; }
    // How long after the end of [aStart, aEnd] this tracker's interval began.
    uint64_t gapAfter(uint64_t aStart, uint64_t aEnd) const;
};

struct MtqFiredAlarm {
    uint32_t trigger;
    uint64_t elapsed;
};

class MtqAlarmTable {
public:
    MtqAlarmTable();
    void clear(uint32_t trigger);
    void arm(uint32_t trigger, uint64_t duration);
    // One 80-byte motion state record; the triggers fired, in order.
    uint32_t onRecord(const uint8_t* record, MtqFiredAlarm fired[kMtqAlarmCount]);

    uint64_t since[kMtqAlarmCount];
    uint64_t duration[kMtqAlarmCount];
    MtqEdgeTracker vehicular, pedestrian, still;

private:
    void hold(uint32_t k, uint64_t t) {
        if (t < since[k]) since[k] = t;
    }
    void drop(uint32_t k) { since[k] = kMtqNever; }
    void holdIf(uint32_t k, bool condition, uint64_t t) { condition ? hold(k, t) : drop(k); }
    void afterPeriod(uint32_t k, const MtqEdgeTracker& before, uint64_t least, uint64_t t);
};

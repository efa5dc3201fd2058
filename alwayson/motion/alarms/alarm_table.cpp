/*
 * Decides from successive motion state records which armed triggers are due. onRecord first moves
 * the three edge trackers on, then the since times that depend on them and on the record's mask
 * and flags, and last scans the triggers in index order. Conditions are followed whether or not a
 * trigger is armed, so a trigger armed late counts the time already held.
 */
#include "alwayson/motion/alarms/alarm_table.h"

#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr uint32_t kVehicularBits = 0x7300, kPedestrianBits = 0x70, kStaticBits = 0x3;
constexpr uint32_t kWalking = 0x10, kRunning = 0x40;
constexpr uint64_t kAfterVehicle = 10'000'001, kAfterStill = 15'000'001, kWithin = 60'000'000;

bool isVehicular(uint32_t m) { return (m & kVehicularBits) != 0; }
bool isPedestrian(uint32_t m) { return (m & kPedestrianBits) != 0; }
// Compares the whole mask, so one extra bit makes it false: 3 passes kStaticBits for trigger 0 but
// is not static here.
bool isStatic(uint32_t m) { return m == 1 || m == 2 || m == 4 || m == 12; }

}  // namespace

// The record that ends a period still moves its end: vehicular at 50 s and 55 s, then walking at
// 60 s, gives a length of 10 s. A new period overwrites the last.
void MtqEdgeTracker::update(uint32_t m, uint64_t tau) {
    const bool holds = predicate(m);
    if (!active && holds) {
        start = tau;
        active = 1;
        end = tau;
    } else if (active) {
        end = tau;
        if (!holds) active = 0;
    }
}

// A tracker that never started has start above end and so yields kMtqNever, which fails every
// limit.
uint64_t MtqEdgeTracker::gapAfter(uint64_t aStart, uint64_t aEnd) const {
    if (aStart > aEnd || start > end) return kMtqNever;
    if (start >= aEnd) return start - aEnd;
    if (start < aEnd && aEnd < end) return 0;
    return kMtqNever;
}

MtqAlarmTable::MtqAlarmTable() {
    vehicular.predicate = isVehicular;
    pedestrian.predicate = isPedestrian;
    still.predicate = isStatic;
    for (uint32_t k = 0; k < kMtqAlarmCount; ++k) since[k] = duration[k] = kMtqNever;
}

void MtqAlarmTable::clear(uint32_t k) {
    if (k >= kMtqAlarmCount) {
        MTQ_LOG_U32(1, "Invalid trigger: %d", k);
        return;
    }
    duration[k] = kMtqNever;
}

void MtqAlarmTable::arm(uint32_t k, uint64_t d) {
    if (k < kMtqAlarmCount) duration[k] = d;
}

void MtqAlarmTable::afterPeriod(uint32_t k, const MtqEdgeTracker& before, uint64_t least, uint64_t t) {
    const bool qualifies = before.length() >= least && pedestrian.gapAfter(before.start, before.end) < kWithin;
    holdIf(k, qualifies, t);
}

uint32_t MtqAlarmTable::onRecord(const uint8_t* r, MtqFiredAlarm fired[kMtqAlarmCount]) {
    const uint64_t t = mtq::read_le<uint64_t>(r);
    const uint32_t m = mtq::read_le<uint32_t>(r + 8);
    const uint64_t tau = mtq::read_le<uint64_t>(r + 24);
    const uint8_t moving = r[17], stale = r[18], subKind = r[39];
    vehicular.update(m, tau);
    pedestrian.update(m, tau);
    still.update(m, tau);
    if (!pedestrian.active) {
        drop(10);
        drop(11);
    } else {
        afterPeriod(10, vehicular, kAfterVehicle, t);
        afterPeriod(11, still, kAfterStill, t);
    }
    if (m & kRunning) {
        // since[2] is refreshed further down, so here it still tells whether the previous record
        // was walking. Later running records leave since[12] at the moment of the change.
        if (since[2] != kMtqNever) since[12] = t;
    } else {
        drop(12);
    }
    if (moving) {
        hold(1, t);
        // Also relies on running before trigger 0 is refreshed: since[0] still holds the start of
        // the stillness that this movement ends.
        since[6] = since[0];
    } else {
        drop(1);
        drop(6);
    }
    holdIf(0, (m & kStaticBits) != 0, t);
    holdIf(2, (m & kWalking) != 0, t);
    holdIf(3, (m & kRunning) != 0, t);
    holdIf(4, isVehicular(m), t);
    holdIf(5, !isVehicular(m), t);
    holdIf(16, subKind >= 2, t);
    hold(9, t);
    holdIf(13, isPedestrian(m), t);
    holdIf(14, stale != 0, t);
    uint32_t n = 0;
    for (uint32_t k = 0; k < kMtqAlarmCount; ++k) {
        // The strict comparison skips a condition that began on this very record and keeps
        // kMtqNever out of the subtraction.
        if (!(t > since[k]) || t - since[k] < duration[k]) continue;
        MTQ_LOG_U32(1, "Alarm Triggered,trigger,%d", k);
        clear(k);
        fired[n++] = {k, t - since[k]};
    }
    return n;
}

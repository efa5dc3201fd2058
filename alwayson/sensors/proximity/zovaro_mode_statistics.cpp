/*
 * Keeps running totals of scans and near periods and packs them into two fixed byte layouts.
 * scan(), nearChange() and countHold() feed the totals as events arrive; the last two also add to
 * pending_, which take() hands over and empties. Entering mode 3 clears just the mode-3 totals, so
 * near totals and owed counts outlive it. Averages are divided out when a block is written.
 */
#include "alwayson/sensors/proximity/zovaro_mode_statistics.h"

#include <string.h>

namespace {

// Rounds down and stays at the 32-bit maximum instead of wrapping: 1999 us gives 1.
uint32_t ms_of(uint64_t us) {
    uint64_t ms = us / 1000;
    return ms > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(ms);
}

void put32(uint8_t* out, unsigned at, uint32_t v) { memcpy(out + at, &v, 4); }
void putf(uint8_t* out, unsigned at, float v) { memcpy(out + at, &v, 4); }

}  // namespace

void ZovaroModeStatistics::enterMode3(uint64_t now) {
    mode3Since_ = now;
    scans_ = flags_ = holdSamples_ = weakScans_ = detectedScans_ = 0;
    largestWeak_ = holdSum_ = signalSum_ = 0;
}

void ZovaroModeStatistics::nearChange(bool nearFrom, bool nearTo, uint64_t now) {
    if (nearTo && !nearFrom) {
        near_ = true;
        nearSince_ = now;
        return;
    }
    // An end counts only if its start was seen, so an unmatched leave changes nothing.
    if (!nearFrom || nearTo || !near_) return;
    near_ = false;
    uint64_t lasted = now > nearSince_ ? now - nearSince_ : 0;
    lastNear_ = lasted;
    if (lasted > longestNear_) longestNear_ = lasted;
    ++nearPeriods_;
    // The limits are exclusive and nest: 301 s adds to both counters, exactly 10 s to neither.
    if (lasted > kLongNearUs) {
        ++over10_;
        ++pending_.increments[2];
    }
    if (lasted > kVeryLongNearUs) {
        ++over300_;
        ++pending_.increments[3];
    }
    pending_.distribution = true;
    pending_.seconds = uint32_t(lasted / 1000000);
}

void ZovaroModeStatistics::scan(const ZovaroScanSummary& s) {
    ++scans_;
    flags_ |= s.flags;
    signalSum_ += s.signal;
    if (s.weak) {
        ++weakScans_;
        if (s.rawDistance > largestWeak_) largestWeak_ = s.rawDistance;
    }
    if (s.detected) ++detectedScans_;
    // A hold reading below a few millimetres is the sensor saturated, not a distance.
    if (s.hold && s.rawDistance >= kHoldFloorMm) {
        holdSum_ += s.rawDistance;
        ++holdSamples_;
    }
}

ZovaroModeStatistics::Pending ZovaroModeStatistics::take() {
    Pending p = pending_;
    pending_ = {};
    return p;
}

void ZovaroModeStatistics::clear(uint64_t now) {
    enterMode3(now);
    // A running period is measured from the reset on; pending_ is left for take().
    if (near_) nearSince_ = now;
    lastNear_ = longestNear_ = 0;
    nearPeriods_ = over10_ = over300_ = 0;
}

void ZovaroModeStatistics::mode3Block(uint8_t out[kMode3Bytes], uint64_t now) const {
    memset(out, 0, kMode3Bytes);
    put32(out, 0, mode3Since_ && now > mode3Since_ ? ms_of(now - mode3Since_) : 0);
    put32(out, 4, scans_);
    put32(out, 8, flags_);
    putf(out, 12, largestWeak_);
    putf(out, 16, holdDistance());
    put32(out, 20, holdSamples_);
    putf(out, 24, averageSignal());
    put32(out, 28, weakScans_);
    put32(out, 32, detectedScans_);
}

void ZovaroModeStatistics::nearBlock(uint8_t out[kNearBytes], uint64_t now) const {
    memset(out, 0, kNearBytes);
    put32(out, 0, nearPeriods_);
    put32(out, 4, over10_);
    put32(out, 8, over300_);
    put32(out, 12, ms_of(lastNear_));
    uint64_t longest = longestNear_;
    // A running period can already be the longest, while the last length and the count wait for
    // its end.
    if (near_ && now > nearSince_ && now - nearSince_ > longest) longest = now - nearSince_;
    put32(out, 16, ms_of(longest));
    out[20] = near_ ? 1 : 0;
}

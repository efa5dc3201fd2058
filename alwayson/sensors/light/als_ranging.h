// Automatic ranging of the light sensor: from each sample's channels it
// decides whether to lower or raise the analog gain or to lengthen or
// shorten the integration time (the boost level), so that the channels stay
// between the low and the high threshold without oscillating. The caller
// applies the decision (the gain or the boost level it leaves here) to the
// chip and logs the notes it leaves. Plain code.
#pragma once
#include <stdint.h>

#include "alwayson/sensors/light/als_calibration.h"

// What a decision logs: its kind and up to four values (gain indexes,
// boost levels, channel numbers and counts, as each line takes them).
struct AlsRangingNote {
    enum Kind : uint8_t {
        kSaturationCancelBoost,  // level, 0
        kSaturationLowerGain,    // gain, gain - 1
        kShortenIntegration,     // level, level - 1
        kLengthenIntegration,    // level, level + 1
        kLengtheningRefused,     // level, level + 1
        kHighCrossed,            // gain, gain - 1
        kSmallestAboveLow,       // smallest, low + 80, gain, gain - 1
        kBoostRefused,           // channel, largest, predicted
        kGainRefused,            // channel, largest, predicted
        kSnapshotMoved,          // percent, difference, channel
        kOscillationRefused,     // gain, gain + 1, channel, smallest (then low, skipped)
        kLowCrossed,             // gain, gain + 1, channel, smallest (then low)
    };
    Kind kind;
    int32_t v[6];
};

class AlsRanging {
public:
    enum Change : uint8_t { kNone, kGain, kIntegration };
    static constexpr uint8_t kMinGain = 4, kMaxGain = 9;
    static constexpr uint16_t kHigh = 58982;
    static constexpr int32_t kMaxSkips = 5;

    uint8_t gain = 8;
    uint8_t mode = 0;  // 0 none, 1 short, 2 medium, 3 long interval
    int32_t boost = 0;
    int32_t boostMax = 2;
    uint16_t high = 58981, low = 40;
    uint8_t guard = 1, snapshotPending = 0;
    int32_t skipped = 0;
    uint16_t snapshot[kAlsChannels] = {};
    // The last decision's notes, in the order they are logged.
    AlsRangingNote notes[2] = {};
    uint8_t noteCount = 0;

    // The thresholds for the current gain against the reference gain.
    void updateThresholds(uint8_t referenceGain);
    // The gain a mode ranges down to.
    static uint8_t modeGain(const AlsCalibration& c, uint8_t mode);
    // One sample's decision; `saturated` when the chip clipped.
    Change update(const AlsCalibration& c, const uint16_t channels[kAlsChannels], bool saturated);
    // Keeps the first sample after a gain decrease as the snapshot.
    void takeSnapshot(const uint32_t channels[kAlsChannels]);

private:
    Change lowerGain();
    Change boosted(const AlsCalibration& c, uint16_t smallest, uint16_t largest);
    Change unboosted(const AlsCalibration& c, const uint16_t ch[kAlsChannels], uint32_t big, uint32_t small);
    void note(AlsRangingNote::Kind kind, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0, int32_t e = 0,
              int32_t f = 0);
};

// The photometer's flicker measurements: stored in the channel's core,
// then, unless the frame rate makes the first one implausible, kept as the
// filter's flicker frequency or, applied, forced on every channel's next
// frames. Frequencies are 16.16 Hz.
#include <string.h>

#include "camera/algorithms/ae/ae_filter.h"

namespace {

constexpr uint32_t kHz = 1u << 16, kHalfHz = kHz / 2;
constexpr uint32_t kMains[] = {50 * kHz, 60 * kHz};
constexpr uint32_t kCeiling = 70 * kHz;
// Mains harmonics a photometer sees but no exposure can be quantised to.
constexpr struct { uint32_t lo, hi; } kIgnored[] = {{0x638001, 0x647FFF}, {0x6C0001, 0x6CFFFF}};
constexpr uint64_t kNoPhotometerChannel = 5;
constexpr uint8_t kHoldOffFrames = 4;

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

int CAECorvane::PhotometerCommand(uint64_t ch, uint8_t* args) {
    aefilter::sCAERec* r = mRecs[ch];
    if (ch == kNoPhotometerChannel || !r) return 0;
    sFlickerArgs a;
    memcpy(&a, args, sizeof a);
    // The record holds two measurements whatever count the host gave.
    const uint32_t n = a.count < 2 ? a.count : 2;
    const uint16_t first[2] = {a.values[0][0], a.values[1][0]}, second[2] = {a.values[0][1], a.values[1][1]};
    mChannels[ch]->core.StoreFlickerMetaData(a.status, n, a.freq, first, second);
    if (!r->seen) return 0;
    const float rate = static_cast<float>(r->frameRateQ8) / 256.0f;
    const uint32_t f = a.freq[0];
    if (rate < (ch == 2 ? 60.0f : 30.0f) && f < kCeiling && Distance(f, kMains[0]) > kHalfHz &&
        Distance(f, kMains[1]) > kHalfHz)
        a.status = kPhotometerInvalid;
    const float prev = static_cast<float>(r->prevRate);
    const float lo = rate < prev ? rate : prev, hi = rate < prev ? prev : rate;
    const float limit = lo < 20.0f ? 4.0f - 0.125f * lo : 1.5f;
    if (hi / (lo + 1.0f) > limit) r->holdOff = kHoldOffFrames;
    else if (r->holdOff) --r->holdOff;
    r->prevRate = static_cast<uint32_t>(rate);
    if (!a.apply) {
        mFlicker.photometer = mFlicker.current = f;
    } else if (a.status == kPhotometerUnforce) {
        mFlicker.forced = 0xFFFFFFFFu;
    } else if (a.status == kPhotometerValid) {
        for (uint32_t m : kMains)
            if (Distance(a.freq[0], m) < kHalfHz) a.freq[0] = m;
        bool ignored = false;
        for (const auto& g : kIgnored) ignored = ignored || (a.freq[0] >= g.lo && a.freq[0] <= g.hi);
        if (!ignored && r->holdOff == 0) mFlicker.forced = a.freq[0];
    }
    memcpy(args, &a, sizeof a);
    return 0;
}

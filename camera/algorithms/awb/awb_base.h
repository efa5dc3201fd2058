// CAWBBase: the white-balance filter's base on the multi-channel 3A base.
// Its facades post their opcode to the filter's task; those the
// controller's set-up calls also note the request (CFacadeNotes), so the
// set-up stays visible in one list.
#pragma once
#include <string.h>

#include <stdint.h>

#include <atomic>

#include "camera/foundation/filters3a/facade_notes.h"
#include "camera/foundation/filters3a/filter_bases.h"

// White balance: gains in 4.12, calibration values in 2.14 fixed point.
struct sAWBGains {
    uint32_t r, g, b;
};

class CAWBBase : public CAMFBase, public filters3a::CFacadeNotes {
public:
    // Opcodes of the named facades.
    static constexpr uint32_t kOpPreflashRunCnt = 12, kOpGainsUnderFlash = 13, kOpBracketing = 14,
                              kOpSensorCalBias = 16, kOpSchemeSet = 17, kOpSchemeGet = 18, kOpCSC = 20, kOpCSC2 = 21,
                              kOpColorHist = 22, kOpCCM2D = 26, kOpCCMGet = 28, kOpSensorClock = 37, kOpCCMLuxClip = 38,
                              kOpLowLightWP = 42, kOpColorCalAbs = 53, kOpStableGet = 54, kOpIdealChannel = 55,
                              kOpCCMStrength = 56, kOpCCMDesat = 57;
    // The colour conversion and colour histogram records (60 bytes), the
    // second conversion's (48), the bracketing parameters (36, the frame
    // count first); the counted tables hold eight entries.
    static constexpr unsigned long kColourRecordBytes = 60, kCSC2Bytes = 42, kBracketingBytes = 36;
    static constexpr uint32_t kCountedEntries = 8;

    // Each facade notes its request and posts it; the calibration values
    // are 2.14, four 16-bit values at 16.
    int SensorCalBiasSet(uint64_t ch, uint32_t lowRG, uint32_t lowBG, uint32_t highRG, uint32_t highBG) {
        Note("SensorCalBiasSet", ch, Pack(lowRG, lowBG, highRG, highBG));
        return Four(ch, kOpSensorCalBias, lowRG, lowBG, highRG, highBG);
    }
    int SensorCalIdealChannelSet(uint64_t ch, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        Note("SensorCalIdealChannelSet", ch, Pack(a, b, c, d));
        return Four(ch, kOpIdealChannel, a, b, c, d);
    }
    int MultiSensorColorCalAbsSet(uint64_t ch, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        Note("MultiSensorColorCalAbsSet", ch, Pack(a, b, c, d));
        return Four(ch, kOpColorCalAbs, a, b, c, d);
    }
    int SensorClockFreqSet(uint64_t ch, uint32_t hz) {
        Note("SensorClockFreqSet", ch, hz);
        return Command(ch, kOpSensorClock, &hz, sizeof hz);
    }
    // The two pre-flash run counts (u8 at 16 and 17).
    int PreflashRunCntSet(uint64_t ch, uint32_t a, uint32_t b, bool immediate) {
        Note("PreflashRunCntSet", a, b);
        const uint8_t counts[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
        return Post(ch, kOpPreflashRunCnt, counts, sizeof counts, immediate);
    }
    // Three 16-bit gains at 16.
    int GainsUnderFlashSet(uint64_t ch, const sAWBGains& g, bool immediate) {
        Note("GainsUnderFlashSet", g.r, g.b);
        const uint16_t gains[3] = {static_cast<uint16_t>(g.r), static_cast<uint16_t>(g.g), static_cast<uint16_t>(g.b)};
        return Post(ch, kOpGainsUnderFlash, gains, sizeof gains, immediate);
    }
    // The statistics block's colour conversions and colour histogram as
    // the controller gives them (the records' first two bytes noted). The
    // block's records are not the core's copies (CAWBChannel keeps the
    // system's conversion in the core's own layout), so the conversion and
    // the histogram are noted only; opcodes 20 and 22 take the core's.
    int CSCConfigUpdate(uint64_t ch, const uint8_t* c) { return Note("CSCConfigUpdate", ch, c ? c[0] | c[1] << 8 : 0); }
    int CSC2ConfigUpdate(uint64_t ch, const uint8_t* c) {
        Note("CSC2ConfigUpdate", ch, c ? c[0] | c[1] << 8 : 0);
        return c ? Command(ch, kOpCSC2, c, kCSC2Bytes) : -1;
    }
    int ColorHistConfigUpdate(uint64_t ch, const uint8_t* c) {
        return Note("ColorHistConfigUpdate", ch, c ? c[0] | c[1] << 8 : 0);
    }
    // A burst of the parameters' frame count; none with 0 frames or while
    // one runs.
    int BracketingParamsSet(uint64_t ch, const void* params, bool immediate) {
        return params ? Post(ch, kOpBracketing, params, kBracketingBytes, immediate) : -1;
    }
    int SchemeSet(uint64_t ch, uint32_t scheme) { return Command(ch, kOpSchemeSet, &scheme, sizeof scheme); }
    int SchemeGet(uint64_t ch, uint32_t* scheme) { return Reply(ch, kOpSchemeGet, scheme, sizeof *scheme); }
    // Six 3x3 sets of s16, by address (read while the caller waits).
    int CCM2DCoefficientSet(uint64_t ch, const int16_t* a, const int16_t* b, const int16_t* c, const int16_t* d,
                            const int16_t* e, const int16_t* f) {
        const int16_t* sets[6] = {a, b, c, d, e, f};
        return Command(ch, kOpCCM2D, sets, sizeof sets);
    }
    // The current matrix, nine s32.
    int CCMGet(uint64_t ch, int32_t* m) { return Reply(ch, kOpCCMGet, m, 9 * sizeof *m); }
    int CCMLuxClipSet(uint64_t ch, uint16_t lux) { return Command(ch, kOpCCMLuxClip, &lux, sizeof lux); }
    // Enable at 16, strength at 18.
    int CCMDesatForSkinEnableSet(uint64_t ch, bool on, uint16_t strength) {
        uint8_t a[4] = {static_cast<uint8_t>(on)};
        memcpy(a + 2, &strength, sizeof strength);
        return Command(ch, kOpCCMDesat, a, sizeof a);
    }
    int StableGet(uint64_t ch, uint8_t* stable) { return Reply(ch, kOpStableGet, stable, 1); }
    // Whether the channel's white balance holds while the exposure and the
    // white balance are both stable: a byte set and read on the caller's
    // task (bit 31 of the channel ignored; -1 past the six channels).
    int SuspendUponAEStableSet(uint64_t ch, uint8_t value) {
        ch &= ~(uint64_t{1} << 31);
        if (ch >= kHoldChannels) return -1;
        mHoldUponAEStable[ch] = value != 0;
        return 0;
    }
    int SuspendUponAEStableGet(uint64_t ch, uint8_t* value) const {
        ch &= ~(uint64_t{1} << 31);
        if (ch >= kHoldChannels || !value) return -1;
        *value = mHoldUponAEStable[ch];
        return 0;
    }
    // The counted tables: count at 16, eight u32 at 20 and eight at 52; a
    // count past eight is refused and nothing is posted.
    int LowLightWPBlendingSet(uint64_t ch, uint32_t count, const uint32_t* x, const uint32_t* y) {
        return Counted(ch, kOpLowLightWP, count, x, y);
    }
    int CCMStrengthTuningTableSet(uint64_t ch, uint32_t count, const uint32_t* x, const uint32_t* y) {
        return Counted(ch, kOpCCMStrength, count, x, y);
    }
    int PropertyWrite(unsigned long ch, unsigned id, unsigned value, int timeout) override {
        Note("PropertyWrite", id, value);
        return CAMFBase::PropertyWrite(ch, id, value, timeout);
    }
    // Four 16-bit values in one word, the first in the low bits.
    static uint64_t Pack(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (a & 0xFFFFull) | (b & 0xFFFFull) << 16 | (c & 0xFFFFull) << 32 | (d & 0xFFFFull) << 48;
    }

    // One of the filter's own commands (6 to 62) with `bytes` of
    // arguments from byte 16, run at once while the caller waits; the
    // reply's first `replyBytes` from byte 16 are copied out on success.
    int Command(uint64_t ch, uint32_t op, const void* args, unsigned long bytes, void* reply = nullptr,
                unsigned long replyBytes = 0);
    static constexpr uint32_t kOpMultiCamSession = 15, kOpFlickerResult = 48;
    static constexpr unsigned long kSessionChannels = 6;
    // The flicker detector's result: status at 16, a pair at 20, a value
    // at 28 and three words at 32.
    int FlickerDetectionResultSet(uint64_t ch, uint32_t status, const int32_t* pair, int32_t value, uint32_t a,
                                  uint32_t b, uint32_t c) {
        const int32_t p[2] = {pair ? pair[0] : 0, pair ? pair[1] : 0};
        uint32_t w[7] = {
            status, static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]), static_cast<uint32_t>(value), a, b, c};
        return Command(ch, kOpFlickerResult, w, sizeof w);
    }

protected:
    using CAMFBase::CAMFBase;
    // `bytes` of arguments posted with the caller's flag: the post's result.
    int Post(uint64_t ch, uint32_t op, const void* args, unsigned long bytes, bool immediate) {
        filters3a::sMFRecord r{};
        if (bytes > sizeof r.args) return -1;
        r.channel = ch;
        r.immediate = immediate;
        memcpy(r.args, args, bytes);
        return PostMF(op, &r, bytes);
    }
    int Reply(uint64_t ch, uint32_t op, void* out, unsigned long bytes) {
        const uint8_t room[40] = {};
        return out && bytes <= sizeof room ? Command(ch, op, room, bytes, out, bytes) : -1;
    }
    int Four(uint64_t ch, uint32_t op, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        const uint16_t v[4] = {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c),
                               static_cast<uint16_t>(d)};
        return Command(ch, op, v, sizeof v);
    }
    int Counted(uint64_t ch, uint32_t op, uint32_t count, const uint32_t* x, const uint32_t* y) {
        if (count > kCountedEntries || (count && (!x || !y))) return -1;
        uint32_t a[1 + 2 * kCountedEntries] = {count};
        if (count) {
            memcpy(a + 1, x, count * sizeof *x);
            memcpy(a + 1 + kCountedEntries, y, count * sizeof *y);
        }
        return Command(ch, op, a, sizeof a);
    }
    static constexpr uint64_t kHoldChannels = 6;
    std::atomic<uint8_t> mHoldUponAEStable[kHoldChannels] = {};
};

// CAWBBase: the white-balance filter's base on the multi-channel 3A base.
// The set-up facades the controller calls have no handler yet: they note
// the request (CFacadeNotes) and answer 0. A property write is noted and
// also run on the task.
#pragma once
#include <string.h>

#include <stdint.h>

#include "camera/filters3a/facade_notes.h"
#include "camera/filters3a/filter_bases.h"

// White balance: gains in 4.12, calibration values in 2.14 fixed point.
struct sAWBGains {
    uint32_t r, g, b;
};

class CAWBBase : public CAMFBase, public filters3a::CFacadeNotes {
public:
    int SensorCalBiasSet(uint64_t ch, uint32_t lowRG, uint32_t lowBG, uint32_t highRG, uint32_t highBG) {
        return Note("SensorCalBiasSet", ch, Pack(lowRG, lowBG, highRG, highBG));
    }
    int SensorCalIdealChannelSet(uint64_t ch, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return Note("SensorCalIdealChannelSet", ch, Pack(a, b, c, d));
    }
    int MultiSensorColorCalAbsSet(uint64_t ch, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return Note("MultiSensorColorCalAbsSet", ch, Pack(a, b, c, d));
    }
    int SensorClockFreqSet(uint64_t ch, uint32_t hz) { return Note("SensorClockFreqSet", ch, hz); }
    int PreflashRunCntSet(uint64_t, uint32_t a, uint32_t b, bool) { return Note("PreflashRunCntSet", a, b); }
    int GainsUnderFlashSet(uint64_t, const sAWBGains& g, bool) { return Note("GainsUnderFlashSet", g.r, g.b); }
    // The statistics block's colour conversions and colour histogram as
    // the controller gives them (the records' first two bytes noted).
    int CSCConfigUpdate(uint64_t ch, const uint8_t* c) { return Note("CSCConfigUpdate", ch, c ? c[0] | c[1] << 8 : 0); }
    int CSC2ConfigUpdate(uint64_t ch, const uint8_t* c) { return Note("CSC2ConfigUpdate", ch, c ? c[0] | c[1] << 8 : 0); }
    int ColorHistConfigUpdate(uint64_t ch, const uint8_t* c) {
        return Note("ColorHistConfigUpdate", ch, c ? c[0] | c[1] << 8 : 0);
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
        uint32_t w[7] = {status, static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]),
                         static_cast<uint32_t>(value), a, b, c};
        return Command(ch, kOpFlickerResult, w, sizeof w);
    }

protected:
    using CAMFBase::CAMFBase;

};

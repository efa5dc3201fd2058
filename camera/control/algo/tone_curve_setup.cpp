// CAlgoControlRidez's tone-curve set-up: the tone-curve filter's curve into
// the colour block's gamma stage, and the curve's host section into the
// frame's host metadata.
#include <string.h>

#include "camera/control/algo/algo_ridez.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "framework/buffers/buffer.h"

namespace {

constexpr uint32_t kHostToneAt = 0x28;  // the header word of the tone-curve section
constexpr uint32_t kHostBuffer = 2;

const tonecurve::sToneCurveRecord* RecordOf(CBuffer* b) {
    if (!b || !b->BlockCount() || b->BlockSize(0) < tonecurve::kRecordBytes) return nullptr;
    return static_cast<const tonecurve::sToneCurveRecord*>(b->BlockAddress(0));
}

// The frame's tone-curve section, where the header names one inside the
// buffer with room for it.
uint8_t* HostSection(const CMsgQueue::sEntry& e, uint32_t bytes) {
    CBuffer* b = e.count > kHostBuffer ? e.ref.buffers[kHostBuffer] : nullptr;
    if (!b || !b->BlockCount() || b->BlockSize(0) < kHostToneAt + 4) return nullptr;
    auto* p = static_cast<uint8_t*>(b->BlockAddress(0));
    uint32_t at;
    memcpy(&at, p + kHostToneAt, 4);
    const uint32_t size = b->BlockSize(0);
    return at && at <= size && size - at >= bytes ? p + at : nullptr;
}

}  // namespace

uint32_t CISPCLRProcDrvRidez::GammaMemAccess(uint16_t* data, uint16_t a, uint16_t component, uint16_t count,
                                             bool write) {
    return Config() && data ? Config()->AccessTable(kGammaTable, data, count, a, component, write) : 0;
}

// A new curve is loaded into the stage; one already loaded stays while
// none comes (the channel lets its record go when local tone-map data
// arrives). Until the filter's first curve the stage is bypassed, not
// loaded with the channel's BT.709 table: the pictures stay linear until
// the tone curve runs. Each frame's host section is the one of the curve
// in the stage, so the host reads the curve its picture took (zeros while
// there is none).
void CAlgoControlRidez::ToneCurveSetup(uint64_t channel, const sEntry& entry) {
    ridez::sBlockState* b = Blocks(channel);
    if (!b || !b->drv.clrProc) return;
    ridez::sToneState& t = b->tone;
    CISPCLRProcDrvRidez& clr = *b->drv.clrProc;
    bool fresh = false;
    const tonecurve::sToneCurveRecord* r = RecordOf(ToneCurveTake(channel, &fresh));
    if (r && (fresh || !t.loaded)) {
        uint16_t curve[tonecurve::kGammaEntries];
        memcpy(curve, r->curve, sizeof curve);
        clr.GammaMemAccess(curve, 0, 0, tonecurve::kGammaEntries, true);
        if (r->hostValid) memcpy(t.host, &r->host, sizeof t.host);
        else memset(t.host, 0, sizeof t.host);
        t.loaded = true;
    }
    clr.GammaBypass(!t.loaded);
    // No curve: a section of zeros (not valid).
    if (uint8_t* host = HostSection(entry, sizeof t.host)) {
        if (t.loaded) memcpy(host, t.host, sizeof t.host);
        else memset(host, 0, sizeof t.host);
    }
}

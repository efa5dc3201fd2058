/*
 * Programs the vertical filter, chromatic filter, hue map and output colour range of one frame
 * through the drivers passed in. The functions keep no state of their own: what must outlast a
 * frame sits in the caller's `configured` flag and `applied` record. ColorRangeSetup fills that
 * record, and AppliedColourRangeGet later reads it back without touching the hardware.
 */
#include "camera/frame/blocksetup/recon_range_setups.h"

#include <string.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/colour_setups.h"
#include "camera/hardware/engine/driver/Ridez/stage_drivers.h"

namespace ridez {

bool RVFSetup(CISPRawProcDrvRidez& raw, const CISPRawProcDrvRidez::sRVFConfig* tuning, bool& configured) {
    // Without a tuning `configured` stays false, so a later frame that brings one still gets its
    // setting written.
    const bool write = tuning && !configured;
    if (write) raw.RVFConfig(tuning), configured = true;
    raw.RVFBypass(true);
    return write;
}

void CCFSetup(CISPRawProcDrvRidez& raw) { raw.CCFBypass(true); }

bool HueMapSetup(CISPHueMapDrvRidez& hue, const sHueMapFrame& f) {
    hue.Enable(false);
    // Leaves the stage disabled by the call above, so a map from an earlier frame does not stay
    // on.
    if (!f.mapBuffer || !f.hrFlag) return false;
    hue.SetSrcSize(HueMapSource(f.rawWidth, f.downScale[0]), HueMapSource(f.rawHeight, f.downScale[1]));
    hue.Enable(true);
    hue.Config(f.strength, f.factors, -int32_t{f.hueOffset}, HueMapGain(f.hueGain), static_cast<int>(f.firstPixel));
    hue.MCConfig(true);
    return true;
}

bool ColorRangeSetup(CISPCLRProcDrvRidez& clr, const sColourRangeChannel& ch, uint32_t requestKind,
                     const uint32_t* frameMode, uint32_t sensorType, sColourRangeApplied& applied) {
    // An earlier `applied` record survives here and is still what AppliedColourRangeGet answers.
    if (!ch.on) return false;
    algoctl::sCLRProcColorRangeSetting mapped;
    const algoctl::sCLRProcColorRangeSetting* s = &ch.preview;
    if (requestKind == kStillRequest) {
        s = &ch.still;
    } else if (requestKind == kReprocessRequest) {
        algoctl::MapColorRange(frameMode ? *frameMode : 0, &mapped);
        s = &mapped;
    }
    // Copied from the chosen setting and not from `m`, so the record is unaffected by the
    // luma-only reduction below.
    memcpy(applied.coefficients, s->forward, sizeof applied.coefficients);
    memcpy(applied.outputOffset, s->outputOffset, sizeof applied.outputOffset);
    applied.set = true;
    int16_t m[9] = {};
    const bool lumaOnly = sensorType == 1 || sensorType == 3;
    // Luma only copies 3 coefficients (6 bytes) and the other six keep the zeros of the
    // initialiser; otherwise all 9 (18 bytes) are copied.
    memcpy(m, s->forward, (lumaOnly ? 3 : 9) * sizeof m[0]);
    int32_t in[3], out[3], low[3];
    uint32_t high[3];
    for (uint32_t c = 0; c < 3; ++c) {
        in[c] = static_cast<int32_t>(s->inputOffset[c]), out[c] = static_cast<int32_t>(s->outputOffset[c]);
        low[c] = static_cast<int32_t>(s->lowerClip[c]), high[c] = s->upperClip[c];
    }
    clr.CSCCoefficientsSet(m);
    clr.CSCOffsetSet(in, out);
    clr.CSCClipSet(low, high);
    return true;
}

bool AppliedColourRangeGet(const sColourRangeApplied& applied, int16_t* forward, uint32_t* offsets) {
    if (!applied.set) return false;
    memcpy(forward, applied.coefficients, sizeof applied.coefficients);
    memcpy(offsets, applied.outputOffset, sizeof applied.outputOffset);
    return true;
}

}  // namespace ridez

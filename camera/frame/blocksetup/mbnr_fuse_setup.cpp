/*
 * Programs the multi-scale block for one frame: noise reduction through MbnrSetup and two-exposure
 * fusion through FuseSetup. MbnrSetup switches the single-scale stage, lets Process load its
 * coefficients on a full-path frame, then either builds the pyramid or turns it off, and last
 * settles the SBS companion. With SBM off it also bypasses the warp and fusion stages, so
 * FuseSetup has to come after it on a frame that fuses. The noise side keeps nothing between
 * frames; fusion carries its start and the last mode 4 flag in sFuseState.
 */
#include "camera/frame/blocksetup/mbnr_fuse_setup.h"

#include <math.h>
#include <string.h>

#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/frame/blocksetup/colour_setups.h"
#include "camera/frame/blocksetup/frame_adjust.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/parammaths/ms_fe_color.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/driver/Ridez/pdp_drv.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/reg_layout.h"

namespace ridez {

namespace {
// The default level of both noise reduction and fusion where the tuning gives none.
constexpr uint8_t kNeutral = 128;

// A null register image skips the write, so callers pass theirs unchecked. The index must lie
// inside kPipeSelFirst, as it is not checked here.
void PipeSelect(CIspHWRegConfigRidez* regs, uint32_t index, uint32_t code) {
    if (regs) regs->WriteRegValue(ispreg::kPipeSelFirst[index], code);
}

// The multi-scale block's levels word and flags with the pyramid off.
void PyramidOff(CISPMSProcDrvRidez& ms, CISPRawProcDrvRidez* raw, const sMbnrFrame& f, sMbnrPyramidOut* out) {
    const sMsProcConfig c = {f.sbmOn ? 2u : 1u, 1, 0, 1, 0, 0, 0, 0, static_cast<uint8_t>(!f.optC)};
    ms.SetMsProcConfig(c);
    if (out) {
        // Selection 17 takes 23 whenever no DMA records are made, here and in a pyramid limited to
        // three levels; 25 goes with the records.
        PipeSelect(out->regs, 17, 23);
        PipeSelect(out->regs, 19, 54);
        PipeSelect(out->regs, 20, 65564);
    }
    if (raw) raw->RsmProcMsPYRBypass(true);
    ms.MsProcMsMBNRBypass(true);
}

// The full path: strengths from the record, the noise filter's
// coefficients, the single-scale stage and, feeding the temporal output,
// the pyramid's levels.
void Process(CISPMSProcDrvRidez& ms, CISPRawProcDrvRidez* raw, const uint16_t wbGains[4], const sMbnrFrame& f) {
    using T = sIspNrSharpeningTuning;
    const uint8_t* r = f.strength;
    // The record holds four band pairs and the sets five entries, so the fifth repeats the fourth
    // before the tuning is applied.
    uint16_t a[5] = {r[2], r[4], r[6], r[8], r[8]}, b[5] = {r[3], r[5], r[7], r[9], r[9]};
    for (uint32_t i = 0; i < T::kSetEntries; ++i)
        a[i] = f.tuning.Or(T::kMbnrSetA + i, a[i]), b[i] = f.tuning.Or(T::kMbnrSetB + i, b[i]);
    uint16_t level = f.tuning.Or(T::kMbnrLevel, kNeutral);
    uint8_t strength = MbnrStrength(f);
    // Changes the strength, both sets and the level in place, so it has to come before the calls
    // below that read them.
    MbnrGainCurves(f.noise.sensorId, f.tfThisStep && !f.still, f.gainWord / 256.0f, strength, a, b, level);
    int16_t csc2[9] = {};
    if (raw) raw->RsmProcCSC2Get(csc2);
    uint16_t gains[4];
    MbnrNormalise(wbGains, gains);
    int8_t nf[9] = {}, nf2[9] = {};
    AlgoMisc* maths = AlgoMisc::mpInstance;
    if (maths) maths->CalcMBNRNFCoeff(f.gainWord, strength, r[1], f.tuningGain, 0, false, nf, nf2, f.temporal);
    ms.MBNRNFCoeffSet(nf);
    const float noiseScale = f.tuningGain * f.nrScale, divisor = static_cast<float>(f.demosaicWord) / 256.0f;
    ms.MBNRConfig(f.noise, kNeutral, 0, gains, csc2, noiseScale, divisor, f.scale[0], f.scale[1]);
    // The rest loads the pyramid's own converter and bands, which a frame without the temporal
    // output does not need: MbnrSetup turns its pyramid off.
    if (!f.temporalOutput) return;
    int16_t csc1[9];
    MbnrPyramidCsc1(gains, csc1);
    ms.MsProcMsMBNRCSC1CoeffSet(csc1);
    ms.MsMBNRSetup(f.noise, level, a, b, noiseScale, divisor, f.scale[0], f.scale[1], f.adaptive);
}

// The pyramid of a frame feeding the temporal output: its levels from the
// still size, the raster block and the flow's two DMA records (unless
// limited to three levels), the multi-scale block's levels and temporal
// flags, the raw block's pyramid and the pyramid's noise reduction on.
void Pyramid(CISPMSProcDrvRidez& ms, CISPRawProcDrvRidez* raw, const sMbnrFrame& f, sMbnrPyramidOut* out) {
    sMsMbnrMConfigInfo info;
    algoctl::ComputeMsMbnrMConfig(f.pyramidSize[0], f.pyramidSize[1], &info);
    const uint32_t n = info.levels;
    sMsProcConfig p{};
    p.mode = n;
    // Caps the levels at three (5 become 3, 2 stay 2) and leaves dmaFilled clear, so the flow has
    // no records to take.
    if (f.few) {
        p.mode = n < 3 ? n : 3;
        p.b3 = 1;
    } else if (out) {
        const uint8_t rast[2] = {static_cast<uint8_t>(n), 1};
        if (out->rast) out->rast->SetRastProcConfig(rast);
        MultiScaleDmaRecord(info, 0, f.tfLevelCount, out->dma[0]);
        MultiScaleDmaRecord(info, 1, f.tfLevelCount, out->dma[1]);
        out->dmaFilled = true;
    }
    const bool firstStepOfMode4 = f.stepMode == 4 && f.stepIndex == 0;
    if (f.tfThisStep || f.stepMode == 4) {
        // For a still in mode 4, step 1 alone clears b2. b4 needs the filter on this step, a level
        // count, the sequence's first step and a frame count above 0.
        p.b2 = f.still && f.stepMode == 4 ? f.stepIndex != 1 : 1;
        p.b4 = f.tfThisStep && f.tfLevelCount && firstStepOfMode4 && f.tfFrameCount;
        // A frame too small for any level has no level below the count.
        p.b5 = static_cast<uint8_t>(!f.tfFrameCount || !p.mode ? 0 : f.tfLevelCount ? p.mode : p.mode - 1);
    }
    p.b1 = !(f.still && firstStepOfMode4);
    p.b8 = !f.optC;
    ms.SetMsProcConfig(p);
    if (out) {
        PipeSelect(out->regs, 17, f.few ? 23 : 25);
        PipeSelect(out->regs, 19, 54);
        PipeSelect(out->regs, 20, 65564);
    }
    // The raw block takes the level count as two bits counted from three: 3 gives 0, 4 gives 1, 5
    // gives 2.
    if (raw) raw->SetRsmProcMsPYRConfig({(p.mode - 3) & 3, 0, 0, 0}, false);
    sMsProcMsMBNRConfig c{};
    // The list counts fields from one, so f[2] and f[20] below are fields 3 and 21 of the same
    // numbering.
    for (uint32_t field : {1, 2, 14, 15, 23, 26, 31, 32}) c.f[field - 1] = 1;
    c.f[2] = f.temporal ? 1 : 0;
    // One below the single-scale stage's radius, which must be at least 1: 0 would wrap to 255.
    c.f[20] = static_cast<uint8_t>(f.radius - 1);
    ms.SetMsProcMsMBNRConfig(c, false);
    ms.MsProcMsMBNRBypass(false);
}
}  // namespace

// Bytes 12-15, 17, 25 and 62-63 stay zero from the memset. The copy sizes come from the arrays of
// info, so these must keep six entries each; a longer one would run into the next field.
void MultiScaleDmaRecord(const sMsMbnrMConfigInfo& info, uint32_t group, uint8_t tfLevelCount,
                         uint8_t out[kMsDmaRecordBytes]) {
    memset(out, 0, kMsDmaRecordBytes);
    constexpr uint32_t kIds[3] = {70, 69, 68};
    constexpr uint32_t kLevelsAt = 16, kGroupAt = 18, kLevelBytesAt = 19, kHeightsAt = 26, kWidthsAt = 38,
                       kValuesAt = 50;
    memcpy(out, kIds, sizeof kIds);
    out[kLevelsAt] = static_cast<uint8_t>(info.levels);
    out[kGroupAt] = static_cast<uint8_t>(group);
    memcpy(out + kLevelBytesAt, info.enable, sizeof info.enable);
    // Has to follow the copy of the enables, whose first byte it replaces.
    if (group == 1) out[kLevelBytesAt] = tfLevelCount;
    memcpy(out + kHeightsAt, info.height, sizeof info.height);
    memcpy(out + kWidthsAt, info.width, sizeof info.width);
    memcpy(out + kValuesAt, info.table, sizeof info.table);
}

// Rounds to the nearest 1/64 and stores one less: a crop of 1920 to an output of 1280 gives 96,
// stored as 95, and equal sizes give 64, stored as 63. A result of 0 stays 0 instead of wrapping.
void MbnrScale(bool still, bool cropped, const uint16_t crop[2], const uint16_t out[2], uint16_t scale[2]) {
    for (uint32_t i = 0; i < 2; ++i) {
        scale[i] = 63;
        if (still || !cropped || !out[i]) continue;
        const uint32_t v = static_cast<uint32_t>(crop[i] * 64.0 / out[i] + 0.5);
        scale[i] = static_cast<uint16_t>(v ? v - 1 : 0);
    }
}

// Gains of 256, 512, 384 and 256 become 4096, 8192, 6144 and 4096. A gain 16 or more times the
// smallest would pass 16 bits and is held at 65535. The floor of 1 avoids a division by zero; a
// zero gain itself stays 0.
void MbnrNormalise(const uint16_t in[4], uint16_t out[4]) {
    uint32_t m = 0xFFFF;
    for (uint32_t i = 0; i < 4; ++i) m = in[i] < m ? in[i] : m;
    if (m < 1) m = 1;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = uint32_t{in[i]} * 4096 / m;
        out[i] = static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
    }
}

// Expects gains from MbnrNormalise, which are 0 or at least 4096: no inverse then exceeds 1.0 and
// the coefficients fit 16 bits. A gain of 8192 halves its row, so 4702 becomes 2351. A zero gain
// counts as 1.0.
void MbnrPyramidCsc1(const uint16_t gains[4], int16_t out[9]) {
    auto inv = [](uint16_t g) { return g ? 4096.0 / g : 1.0; };
    const double r = inv(gains[1]), gr = inv(gains[0]), b = inv(gains[2]);
    // Ties count, so four equal gains give -1 as the last coefficient.
    const bool bSmallest = gains[2] <= gains[0] && gains[2] <= gains[1] && gains[2] <= gains[3];
    const double m[9] = {4702 * r, 0, 5742 * r, 4702 * gr, -1410 * gr, -2926 * gr, 4702 * b, 7258 * b, 0};
    for (uint32_t i = 0; i < 9; ++i) out[i] = static_cast<int16_t>(static_cast<int32_t>(m[i]));
    out[8] = bSmallest ? -1 : 0;
}

namespace {
// The sensors' gain curves over the tuning gain (knots, values).
constexpr float kDampX[] = {1, 64, 96, 4096}, kDampY[] = {0.55f, 0.55f, 0.9f, 0.9f};
// The two level curves are flat up to gain 32 or 64 and again from 96, where they reach 1.25 and
// 1.1.
constexpr float kKAX[] = {1, 32, 96, 4096}, kKAY[] = {1, 1, 1.25f, 1.25f};
constexpr float kKBX[] = {1, 64, 96, 4096}, kKBY[] = {1, 1, 1.1f, 1.1f};
// The band curves: kFK serves the two level sensors and kF the others. Both hold 1.6 from gain 144
// on.
constexpr float kFKX[] = {1, 32, 64, 144, 4096}, kFKY[] = {1, 1, 1.1333f, 1.6f, 1.6f};
constexpr float kFX[] = {1, 32, 96, 144, 4096}, kFY[] = {1, 1, 1.26667f, 1.6f, 1.6f};
constexpr uint16_t kDampedSensor = 0x414, kLevelSensorA = 0x514, kLevelSensorB = 0x372;

// One N for both arrays makes a knot without its value fail to compile.
template <uint32_t N>
float Curve(const float (&x)[N], const float (&y)[N], float g) {
    return PwlCurve(x, y, N, g);
}

uint8_t Scaled8(float k, uint8_t v) { return static_cast<uint8_t>(k * v + 0.5f); }
}  // namespace

void MbnrGainCurves(uint16_t sensorId, bool tn, float g, uint8_t& strength, uint16_t a[5], uint16_t b[5],
                    uint16_t& level) {
    if (!tn) return;
    if (sensorId == kDampedSensor) {
        // At gain 96 k is 0.9, so a strength of 100 becomes 90. The first band is damped here and
        // scaled again by the curve below: 100 goes to 90 and then to 114.
        const float k = Curve(kDampX, kDampY, g);
        strength = Scaled8(k, strength);
        a[0] = static_cast<uint16_t>(k * a[0] + 0.5f);
    }
    float f = Curve(kFX, kFY, g);
    if (sensorId == kLevelSensorA || sensorId == kLevelSensorB) {
        const float k = sensorId == kLevelSensorA ? Curve(kKAX, kKAY, g) : Curve(kKBX, kKBY, g);
        // At gain 96 a level of 128 rises to 160 on sensor 0x514 and to 141 on 0x372.
        level = static_cast<uint16_t>(k * level + 0.5f);
        f = Curve(kFKX, kFKY, g);
    }
    // The bands drop their fraction here, while the strength and the level are rounded.
    for (uint32_t i = 0; i < 5; ++i) a[i] = static_cast<uint16_t>(a[i] * f), b[i] = static_cast<uint16_t>(b[i] * f);
}

// Gives the strength before the gain curves. Process starts from it and MbnrSetup tests it for
// zero, so both follow the same override rule.
uint8_t MbnrStrength(const sMbnrFrame& f) {
    const bool full = f.on && f.processing;
    return full ? static_cast<uint8_t>(f.tuning.Or(sIspNrSharpeningTuning::kMbnrStrength, f.strength[0]))
                : f.strength[0];
}

void MbnrSetup(CISPMSProcDrvRidez& ms, CISPRawProcDrvRidez* raw, CISPCLRProcDrvRidez* clr, const uint16_t wbGains[4],
               const sMbnrFrame& f, sMbnrPyramidOut* pyramid) {
    // Cleared first because Pyramid sets it only when it makes records; a reused struct would
    // otherwise offer those of an earlier frame.
    if (pyramid) pyramid->dmaFilled = false;
    if (!f.on) {
        ms.MBNRBypass(true);
        PyramidOff(ms, raw, f, pyramid);
    } else {
        ms.MBNRBypass(false);
        const uint8_t t = f.temporal ? 1 : 0;
        const sMsProcMBNRConfig c = {{1, 1, 1, 1, 1, t, 0, 0, 1, 1, 1, 0, f.radius, 1}};
        ms.SetMsProcMBNRConfig(c);
        // Off the full path no coefficients are written, yet the stage's switches above and the
        // pyramid's below still are.
        if (f.processing) Process(ms, raw, wbGains, f);
        // The pyramid's levels and its DMA are the temporal output's; a
        // frame without it leaves the pyramid off.
        if (f.temporalOutput) Pyramid(ms, raw, f, pyramid);
        else PyramidOff(ms, raw, f, pyramid);
    }
    if (f.sbmOn) {
        ms.SetMsProcSBSConfig(f.on, false);
        ms.SBSSetup();
        if (raw) raw->RsmProcPYRBypass(false);
        // Has to come after the switch-on above. SBS keeps running while the single-scale stage is
        // passed by at strength 0.
        if (MbnrStrength(f) == 0) ms.MBNRBypass(true);
        return;
    }
    ms.SBSBypass(true);
    if (clr) clr->SBMBypass(true), clr->HPPBypass(true);
    if (raw) raw->RsmProcPYRBypass(true);
    ms.MSFWarpBypass(true);
    ms.MsFuseBypass(true);
    ms.FuseBypass(true);
    ms.MsProcMsMBNRBypass(true);
}

// Later mode 4 steps fuse even with the host's setting off; the first step is judged like a frame
// of the other modes.
bool FuseRuns(const sFuseSetupFrame& f) {
    if (f.stepMode == 4 && f.stepIndex != 0) return true;
    return f.fuseEnabled != 0 && f.tfThisStep;
}

void FuseSetup(CISPMSProcDrvRidez& ms, CISPRawProcDrvRidez* raw, sFuseState& s, const sFuseSetupFrame& f) {
    const bool mode4 = f.stepMode == 4;
    // A streaming frame outside a mode 4 sequence's later steps is the
    // next frame's previous one.
    const bool save = !(mode4 && f.stepIndex != 0) && !f.still;
    if (!FuseRuns(f)) {
        ms.MSFWarpBypass(true), ms.MsFuseBypass(true), ms.FuseBypass(true);
        sMsFeColorSetting c{};
        // A fusing frame leaves a bare diagonal in the raw block's first converter, so the colour
        // setting has to be written again here.
        if (AlgoMisc* maths = AlgoMisc::mpInstance) maths->GetMsFeNonFusionColorSetting(&c);
        ms.MsFeYcc2YccCSC2Set(c.csc2In, c.csc2, c.csc2Out);
        const uint16_t max[3] = {c.csc2ClipMax, c.csc2ClipMax, c.csc2ClipMax};
        ms.MsFeYcc2YccCSC2ClipSet(c.csc2ClipMin, max);
        ms.MsFeYcc2YccYSet(2, c.y2In, c.y2Scale, c.y2Out);
        ms.MsFeYcc2YccYClipSet(2, c.y2ClipMin, c.y2ClipMax);
        if (raw) raw->CSC1CoefficientsSet(c.csc1);
        ms.SetFusePrimarySelect(false);
        // Stored on this path too, so that a later fusing frame does not read an outdated flag.
        if (save) s.stepFlag = mode4;
        return;
    }
    // Runs once for the life of the state; clearing initDone brings it back on the next fusing
    // frame.
    if (!s.initDone) ms.FuseInit(s.initOption), s.initDone = true;
    // No warper mesh is built here: fusion runs without the warp.
    ms.MSFWarpBypass(true);
    ms.MsFuseBypass(false), ms.FuseBypass(false);
    // Half the size is the picture's centre. The multi-scale stage gets a quarter and a radius
    // scale one lower, as for a picture half as large: 4032x3024 gives 2016, 1512 and then 1008,
    // 756. The radius must be at least 1.
    ms.FuseRadGainconfig(f.size[0] / 2, f.size[1] / 2, 63, 63, f.radius);
    ms.MsFuseRadGainconfig(f.size[0] / 4, f.size[1] / 4, 63, 63, static_cast<uint8_t>(f.radius - 1));
    // The exposure ratio on the raw path's diagonal (1.0 but at a mode 4
    // frame's first step).
    double m = 268431360.0;
    const CISPMSProcDrvRidez::sFuseFrame& x = f.frame;
    if (mode4 && f.stepIndex == 0) {
        // The ratio is the second exposure times its gain over the first times its own. A first
        // product of 0 leaves 1.0 in place.
        const double first = static_cast<double>(x.exposure[0]) * x.noise.gains[0];
        if (first > 0) m = m * (static_cast<double>(x.exposure[1]) * x.noise.gains[1]) / first;
    }
    // A ratio of 1.0 comes out as 4702 and 2.0 as 9404. The cap, reached near a ratio of 7, is
    // needed because converting a larger double to int16_t is undefined.
    const double v = fmin(m / 57087.0 + 0.5, 32767.0);
    const int16_t d = static_cast<int16_t>(v);
    const int16_t diag[9] = {d, 0, 0, 0, d, 0, 0, 0, d};
    if (raw) raw->CSC1CoefficientsSet(diag);
    using T = sIspNrSharpeningTuning;
    int c = static_cast<int>(f.fuseStrength * 128.0f + 0.5f);
    // Multiplies before it shifts: a strength of 1.0 is 128, and a tuned 64 makes it 128 * 64 >> 7
    // = 64.
    if (f.tuning.Valid(T::kFusion)) c = c * f.tuning.Or(T::kFusion, 0) >> 7;
    // The 0x514's level follows its curve over the tuning gain (no frame
    // carries sensor-mode flags: both count as clear).
    const uint16_t level = f.frame.noise.sensorId == kLevelSensorA
                               ? static_cast<uint16_t>(FuseLevel1300(static_cast<float>(f.gainWord) / 256.0f))
                               : f.tuning.Or(T::kFusion + 1, kNeutral);
    const float divisor = f.gainDownOn ? static_cast<float>(f.gainDownWord) / 256.0f : 1.0f;
    // Held to 16 bits with the fraction dropped: an nrScale of 1.5 and c at 128 give 192.
    const uint16_t invStdGain = static_cast<uint16_t>(fmaxf(0.0f, fminf(f.nrScale * static_cast<float>(c), 65535.0f)));
    // Reads stepFlag before the save below replaces it. In a streaming mode 4 sequence the first
    // step sees the previous frame's flag, and the later steps the one the first step stored.
    ms.FuseProcess(x, mode4 && s.stepFlag, mode4 && f.stepIndex == 1, s.initOption, 0, f.still, divisor, invStdGain,
                   level);
    if (save) s.stepFlag = mode4;
}

}  // namespace ridez

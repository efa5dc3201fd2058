// The group step of the exposure core: a synchronised group runs one AE
// loop on its master; each slave takes the master's result in its own
// sensor's timing, clock and sensitivity.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"

namespace aecore {

namespace {

// Converts a master sensor's exposure into settings a slave sensor can run. SetSlaveExposure picks
// the readout mode, turns frame time into slave lines, finds the integration room left, moves
// light between integration and gain, applies the caps, then derives the SIFR exposure and the
// EIT. Those steps build on each other: the room needs the frame and line width, and SIFR needs
// the final main exposure. SetSlaveExposureBKT rescales a bracketed frame using gains that must
// already be in the slave parameters. Gains are fixed point with eight fraction bits, hence the
// shifts by 8.
uint32_t RoundUp(uint32_t v, uint32_t step) { return step > 1 ? (v + step - 1) / step * step : v; }
uint32_t RoundDown(uint32_t v, uint32_t step) { return step > 1 ? v / step * step : v; }

// The master's frame time in the slave's lines.
uint32_t SlaveLines(float masterLineTime, uint32_t masterLines, const SensorConfigParams& m,
                    const SensorConfigParams& s, float slaveLineTime) {
    // The offset is the slave's in both cases, and a delayed master takes precedence if both
    // sensors are delayed. Truncated lines then go up to the granularity for a delayed slave and
    // down otherwise: 1003 lines on a step of 4 give 1004 or 1000.
    float t = masterLineTime * static_cast<float>(masterLines);
    if (m.delayedStart) t -= s.frameOffset;
    else if (s.delayedStart) t += s.frameOffset;
    if (t < s.minFrameTime) t = s.minFrameTime;
    const uint32_t lines = slaveLineTime > 0 ? static_cast<uint32_t>(t / slaveLineTime) : 0;
    return s.delayedStart ? RoundUp(lines, s.frameGranularity) : RoundDown(lines, s.frameGranularity);
}

// Shifting after each multiplication keeps the intermediate products small, and truncates each
// time, so reordering the factors can change the low bits.
uint64_t EITOf(uint64_t e, uint16_t a, uint16_t d, uint32_t residual, uint16_t factor) {
    return ((((e * a >> 8) * d >> 8) * residual >> 8) * factor) >> 8;
}

}  // namespace

// Lengthens the master's frame until both sensors can hold it. A delayed master also needs the
// slave's offset on top of the slave's minimum, because SlaveLines subtracts it again. Without
// both clocks or a positive line time, n comes back unchanged.
uint32_t CAEAFE::AdjuastMasterFrameTime(uint32_t n, bool split, const SensorConfigParams& m,
                                        const SensorConfigParams& s) const {
    if (!m.sensorClock || !s.sensorClock) return n;
    const float t = split ? m.splitLineTime : m.lineTime;
    if (t <= 0) return n;
    const float least = split ? m.splitMinFrameTime : m.minFrameTime;
    const float slave = s.minFrameTime + (m.delayedStart ? s.frameOffset : 0.0f);
    float frame = t * static_cast<float>(n);
    if (frame < least) frame = least;
    if (frame < slave) frame = slave;
    // The small subtraction absorbs float error before ceilf: 1000.00006 lines stay 1000 instead
    // of becoming 1001.
    return RoundUp(static_cast<uint32_t>(ceilf(frame / t - 1e-4f)), m.frameGranularity);
}

// Needs p's exposure, analog gain and digital gain filled in. Aims at ratio times the main
// exposure-gain product, with D the flicker period in ticks and room the longest integration
// allowed.
void CAEAFE::SetSlaveSifrParam(SlaveUpdateParams* p, float ratio, uint32_t room, uint64_t D) const {
    const uint64_t e = p->exposure;
    const uint32_t gain = p->analogGain;
    const double target = static_cast<double>(e * gain >> 8) * ratio;
    uint64_t sifr;
    uint32_t sifrGain;
    // With no period, or less than one period of light wanted, integration carries it all at unit
    // gain.
    if (!D || target < static_cast<double>(D)) {
        sifr = static_cast<uint32_t>(static_cast<double>(e) * gain / 256.0 * ratio);
        sifrGain = kUnit;
    } else {
        const double r = sqrt(ratio);
        // The cut is shared equally by time and gain unless gain would fall below unit. At ratio
        // 0.25, gain 1024 halves both; gain 300 would drop to 150, so time takes the whole cut
        // instead.
        const double scale = r * gain < 256.0 ? ratio * gain / 256.0 : r;
        sifr = (static_cast<uint64_t>(e * scale) + D - 1) / D * D;
        // Rounding up to whole periods may overshoot the target, which would need a gain below
        // unit, so one period is given back.
        if (static_cast<double>(sifr) > target && sifr >= D) sifr -= D;
        if (!sifr) sifr = D;
        sifrGain = static_cast<uint32_t>(target * 256.0 / static_cast<double>(sifr));
    }
    if (room < sifr) {
        const uint64_t before = sifr;
        sifr = D && room >= D ? room / D * D : room;
        // Gain rises as integration shrinks, keeping the product: half the time doubles the gain.
        if (sifr) sifrGain = static_cast<uint32_t>(before * sifrGain / sifr);
    }
    p->sifrExposure = sifr;
    p->sifrAnalogGain = static_cast<uint16_t>(sifrGain > 0xFFFF ? 0xFFFF : sifrGain);
    p->sifrDigitalGain = p->digitalGain;
}

bool CAEAFE::SetSlaveExposure(const sAEMetaData& X, SlaveUpdateParams* P, const SensorConfigParams& M,
                              const SensorConfigParams& S) {
    const EITUpdateParams* sent = sentExposure;
    const bool masterSifr = X.sifrEnable || X.sifrTurningOff;
    // 1. Readout mode.
    const bool wasSplit = sent && sent->splitPdReadout;
    const bool split = S.splitCapable && !masterSifr;
    P->splitPdReadout = split;
    // Must precede the room calculation, which multiplies lines by virtFrmWidth. The members are
    // touched only when the mode changes.
    if (split != wasSplit) {
        const sEITParams& a = Active();
        virtFrmWidth = split && a.splitLineLength ? a.splitLineLength : a.lineLength ? a.lineLength : virtFrmWidth;
        virtFrmHeight = split ? splitMinHeight : normalMinHeight;
        maxVirtFrmHeight = split ? splitMaxHeight : normalMaxHeight;
    }
    // 2, 3. The EIT factor and the frame.
    P->eitFactor = X.finalEITFactor ? X.finalEITFactor : kUnit;
    const float slaveLine = split ? S.splitLineTime : S.lineTime;
    const uint32_t lines = SlaveLines(X.splitPdReadout ? M.splitLineTime : M.lineTime, X.vFrameSize, M, S, slaveLine);
    P->frameLength = lines;
    // 4. SIFR state.
    P->sifrEnable = X.sifrEnable;
    P->sifrTurningOff = X.sifrTurningOff;
    const uint32_t o = masterSifr && !dynamicSifrOffset ? S.fixedSifrOffset : 0;
    P->sifrRdOffset = o;
    // 5. Integration room.
    uint32_t r = sent ? sent->sifrRdOffset : 0;
    if (X.sifrEnable && r < S.leastSifrOffset) r = RoundUp(S.leastSifrOffset, S.sifrOffsetGranularity);
    const uint32_t sifrLines = dynamicSifrOffset ? r : o;
    // The comparison keeps the unsigned subtraction from wrapping; a frame too short for offset
    // and margin leaves no room.
    const uint64_t usable = lines > sifrLines + S.marginLines ? lines - sifrLines - S.marginLines : 0;
    uint64_t room = usable * virtFrmWidth;
    if (wasSplit && !split) room = room > S.splitExtraTicks ? room - S.splitExtraTicks : 0;
    if (maxIntegration && room > maxIntegration) room = maxIntegration;
    // 6, 7. Flicker period, sensitivity and the master's integration here.
    const uint32_t f = flickerFreq ? flickerFreq : kDefaultFlicker;
    // Adding f / 2 rounds the period to the nearest tick. D is zero without a sensor clock, so
    // later divisions test it first.
    const uint64_t D = (static_cast<uint64_t>(S.sensorClock) * 32768u + f / 2) / f;
    const float q = M.aeRatio > 0 ? S.aeRatio / M.aeRatio : 1.0f;
    const uint64_t F = M.sensorClock ? X.exposure * S.sensorClock / M.sensorClock : X.exposure;
    uint64_t e = static_cast<uint32_t>(F < room ? F : room);
    uint32_t a = X.analogGain, residual = X.residualGain ? X.residualGain : kUnit;
    P->digitalGain = X.digitalGain ? X.digitalGain : kUnit;
    // 8. The gain in this sensor's sensitivity.
    const uint32_t K = static_cast<uint32_t>(q * static_cast<float>(X.analogGain));
    const uint64_t ticks82 = static_cast<uint64_t>(S.sensorClock) * 82 / 10000;
    const uint32_t maxAnalog = sensorMaxAnalogGain ? sensorMaxAnalogGain : 0xFFFF;
    // Analog gain cannot go below unit, so integration shrinks instead. With e 1000 and K 128, 500
    // ticks are wanted; a period of 400 cuts that to 400 and gain becomes 320, restoring the
    // product.
    if (K < kUnit) {
        const uint64_t ek = e * K;
        e = ek >> 8;
        a = kUnit;
        if (D && e >= D) {
            e = e / D * D;
            if (e) a = static_cast<uint32_t>((ek & ~uint64_t{0xFF}) / e);
        }
    } else if (q > 1.0f && e < ticks82) {
        uint64_t p = static_cast<uint64_t>(q * static_cast<float>(e));
        if (p > ticks82) p = ticks82;
        if (p > room) p = room;
        if (D && p >= D) p = p / D * D;
        if (p) {
            const uint32_t g = static_cast<uint32_t>(q * static_cast<float>(X.analogGain) * e / p);
            a = g < maxAnalog ? g : maxAnalog;
            if (a) residual = static_cast<uint32_t>(static_cast<uint64_t>(residual) * g / a);
            e = p;
        }
    } else {
        a = K < maxAnalog ? K : maxAnalog;
        if (a) residual = static_cast<uint32_t>(static_cast<uint64_t>(residual) * K / a);
    }
    // 9. The gain cap.
    if (e) {
        const float lim = maxIntegration ? static_cast<float>(maxIntegration) / static_cast<float>(e) : q;
        const uint32_t c =
            static_cast<uint32_t>((lim < q ? lim : q) * static_cast<float>((gainCapRemainder * maxHighAGC) >> 8));
        // A zero cap means no cap. Analog gain is kept when it fits under the cap and only the
        // residual is cut; otherwise analog takes the cap itself.
        if (c && c < ((residual * a) >> 8)) {
            if (c < a) a = c, residual = kUnit;
            else residual = c * kUnit / a;
        }
    }
    // Stored before the SIFR step because SetSlaveSifrParam reads these fields.
    P->exposure = e;
    P->analogGain = static_cast<uint16_t>(a > 0xFFFF ? 0xFFFF : a);
    P->residualGain = residual;
    // 10. SIFR.
    if (masterSifr) {
        const uint32_t W = virtFrmWidth ? virtFrmWidth : 1;
        const uint64_t least = S.leastSifrOffset;
        const auto linesOf = [&](uint64_t ticks) { return static_cast<uint32_t>(ticks / W + S.marginLines); };
        uint64_t s;
        if (dynamicSifrOffset) {
            // The long exposure's lines, or the sensor's least offset if larger, plus a margin are
            // taken from the frame; the short exposure gets what remains.
            const uint64_t v = RoundUp(linesOf(e), S.sifrOffsetGranularity);
            const uint64_t taken = S.marginLines + (v > least ? v : least);
            s = lines > taken ? (lines - taken) * uint64_t{W} : 0;
        } else {
            s = S.fixedSifrOffset > S.marginLines ? uint64_t{S.fixedSifrOffset - S.marginLines} * W : 0;
            if (maxIntegration && s > maxIntegration) s = maxIntegration;
        }
        // Limiting to 32 bits before the cast prevents a huge room from wrapping to a small one.
        SetSlaveSifrParam(P, 0.25f, static_cast<uint32_t>(s > 0xFFFFFFFFu ? 0xFFFFFFFFu : s), D);
        if (dynamicSifrOffset) {
            // The short exposure's readout offset: what it integrates plus
            // the margin, at least the sensor's least, on its granularity.
            const uint32_t o = linesOf(P->sifrExposure);
            P->sifrRdOffset = RoundUp(o > least ? o : static_cast<uint32_t>(least), S.sifrOffsetGranularity);
        }
    } else {
        P->sifrExposure = 0;
        P->sifrAnalogGain = P->sifrDigitalGain = 0;
    }
    memcpy(&P->sifrWeightBits, &X.sifrWeight, sizeof P->sifrWeightBits);
    // 11. The EIT.
    P->eit = EITOf(P->exposure, P->analogGain, P->digitalGain, P->residualGain, P->eitFactor);
    // 12. Changed against the exposure in flight.
    if (!sent) return false;
    if (P->splitPdReadout != sent->splitPdReadout) return true;
    const auto near = [&](uint64_t v, uint64_t w) {
        const uint64_t d = v > w ? v - w : w - v;
        // Both limits must hold: four lines of ticks and 0.1% of the sent value. For 1,000,000
        // ticks at width 1000, the limit is 1000, not 4000.
        return d <= 4ull * virtFrmWidth && d * 1000 <= w;
    };
    if (!near(P->exposure, sent->exposure) || (P->sifrEnable != 0) != (sent->sifrEnable != 0)) return true;
    return P->sifrEnable && !near(P->sifrExposure, sent->sifrExposure);
}

// Reads P's analog and digital gains, so they must be set beforehand.
void CAEAFE::SetSlaveExposureBKT(const EITUpdateParams& A, EITUpdateParams& B, SlaveUpdateParams* P,
                                 const SensorConfigParams& M, const SensorConfigParams& S) const {
    const uint8_t t = B.bracketType;
    // For other bracket types the caller's B is itself overwritten with A, and everything below
    // then uses A's values.
    if (!((t >= 5 && t <= 9) || t == 16 || t == 17)) B = A;
    const double k = M.sensorClock ? static_cast<double>(S.sensorClock) / M.sensorClock : 1.0;
    P->exposure = static_cast<uint32_t>(k * static_cast<double>(B.exposure));
    if (B.sifrExposure) P->sifrExposure = static_cast<uint32_t>(k * static_cast<double>(B.sifrExposure));
    P->frameLength = SlaveLines(A.splitPdReadout ? M.splitLineTime : M.lineTime, B.vFrameSize, M, S, S.lineTime);
    P->sifrRdOffset = S.fixedSifrOffset;
    P->eit = ((P->exposure * P->analogGain >> 8) * P->digitalGain >> 8) * evMinusFactor >> 8;
}

}  // namespace aecore

// The frame length of an exposure record and the record's fit into it: the
// frame holds the integration, the margin and, with SIFR, the short
// exposure's readout offset; what does not fit is cut (to whole flicker
// periods where it can) with the gain making up the difference, and the
// integration lands on the sensor's exposure-line steps. For time-lapse
// smoothing the frame divides each sampling period into whole frames.
#include "camera/algorithms/ae/ae_core.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

// ComputeFrameSize turns exposures into line counts by dividing by the frame width, picks a frame
// length that covers them, and writes the result back into the record. On the limited path
// AdjustExposureToBlank then shortens exposures against the largest usable frame, and time-lapse
// lengths come from ComputeVirtualFrameSizeForSampling. QuantiseLines runs last, because the room
// it works in depends on the final frame length and readout offset. Exposure and gain are changed
// together throughout, so that their product stays close to what was asked until a gain limit
// stops it.
constexpr uint32_t kMainLeastLines = 150;  // beyond the least SIFR offset
constexpr uint64_t kUnlimitedLines = 1ull << 24;
constexpr uint32_t kTraceFlag = 1u << 4;
constexpr uint8_t kKindTimelapse = 14, kKindTwoFrames = 3;

// A step of 0 or 1 leaves v as it is, so an unset granularity does not divide by zero. RoundUp(10,
// 4) is 12.
uint64_t RoundUp(uint64_t v, uint64_t step) { return step > 1 ? (v + step - 1) / step * step : v; }
uint64_t Max(uint64_t a, uint64_t b) { return a > b ? a : b; }
uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }
// Saturates instead of wrapping, which would turn a very high gain into a tiny one.
uint16_t Gain16(uint64_t g) { return static_cast<uint16_t>(g > 0xFFFF ? 0xFFFF : g); }

// Whole exposure lines from the base b in steps of g (0: single lines),
// within `room` lines; the gain makes up the change unless it sits at the
// cap already.
void QuantiseLines(uint64_t& e, uint16_t& gain, uint64_t b, uint64_t g, uint64_t W, uint64_t room, uint32_t cap) {
    if (e < b) e = b;
    uint64_t n = (e - b) / W;
    // Rounding goes up so that the gain comes down. With W 1000, b and g 0, e 10500 and gain 512,
    // n is 11, the exposure 11000 and the gain 488.
    n = g ? RoundUp(n, g) : n + 1;
    const uint64_t step = g ? g : 1;
    // A count past room goes back by a single step and never below one step, so e should already
    // be close to room on entry.
    const uint64_t m = n <= room ? (n ? n : step) : (n > step ? n - step : step);
    uint64_t x = b + m * W;
    uint64_t a = x ? e * gain / x : gain;
    // The gain cannot go under kUnit, so a longer exposure that would need that is shortened by
    // one step instead. In the example above, a gain of kUnit leads to an exposure of 10000 and a
    // gain of 1.05 kUnit.
    if (a < kUnit) {
        if (m > step) {
            x -= step * W;
            a = x ? e * gain / x : gain;
        }
        if (a < kUnit) a = kUnit;
    }
    // The test uses the gain as it came in; at the cap the exposure still moves to whole lines but
    // the gain is left alone.
    const bool atCap = gain >= cap;
    e = x;
    if (!atCap) gain = Gain16(a);
}

}  // namespace

// Works in place on r. With unlimited set, neither maxVirtFrmHeight nor AdjustExposureToBlank
// applies, and the frame simply grows with the need.
void CAEAFE::ComputeFrameSize(EITUpdateParams* r, uint32_t minFrame, bool unlimited, uint32_t minSifrOffset) {
    const sEITParams& p = Active();
    // A width of 0 becomes 1 because W is a divisor throughout.
    const uint64_t W = virtFrmWidth ? virtFrmWidth : 1;
    const uint64_t M = exposureMarginLines, least = minFrame ? minFrame : virtFrmHeight;
    const bool sifr = r->sifrEnable || r->sifrTurningOff;
    const uint8_t kind = expGainTable[kTypeCustomAE] ? expGainTable[kTypeCustomAE]->kind : 0;
    const bool trace = (debugFlags & kTraceFlag) != 0;
    // A lambda because it is needed twice: the SIFR exposure may be cut between the calls, and the
    // final offset must follow the cut value. A fixed offset ignores both the exposure and
    // minSifrOffset.
    const auto sifrLines = [&] {
        if (!dynamicSifrOffset) return static_cast<uint64_t>(sifr ? fixedSifrRdOffset : 0);
        const uint64_t s = r->sifrEnable ? Max((r->sifrExposure + W / 2) / W + M, p.minSifrOffset) : 0;
        return Max(s, minSifrOffset);
    };
    // Exposure is rounded to the nearest line before the margin is added: with W 1000 and M 10, an
    // exposure of 2000600 needs 2011 lines.
    const uint64_t e = Max((r->exposure + W / 2) / W + M, p.minSifrOffset + kMainLeastLines);
    const uint64_t s = sifrLines();
    const uint64_t need = Max(least, s + e);
    if (!unlimited) {
        const uint64_t nonQ = Min(need, maxVirtFrmHeight);
        r->vFrameSize = static_cast<uint32_t>(nonQ);
        if (kind == kKindTimelapse) {
            if (trace)
                CLogger::Print("TL/AE:%s:%d:{%.1f x%.1f} +[%.1f_x%.1f]: vFrS=%u+%u=%u\n", "ComputeFrameSize", __LINE__,
                               static_cast<double>(r->exposure), r->analogGain / 256.0,
                               static_cast<double>(r->sifrExposure), r->sifrAnalogGain / 256.0,
                               static_cast<unsigned>(e), static_cast<unsigned>(s), static_cast<unsigned>(need));
            uint64_t frame = nonQ;
            if (smoothingSamplingRate) {
                // With nothing sent yet cur is 0, so a nonzero sampling length is taken as an
                // increase.
                const uint64_t cur = sentExposure ? sentExposure->vFrameSize : 0;
                // The uncut need goes in, not nonQ, since the callee applies maxVirtFrmHeight
                // itself.
                const uint64_t v = ComputeVirtualFrameSizeForSampling(static_cast<uint32_t>(Min(need, 0xFFFFFFFFu)),
                                                                      smoothingSamplingRate);
                // The current length is the default, kept when v equals it or when a reduction is
                // refused.
                frame = cur;
                const auto fps = [&](uint64_t lines) {
                    return lines ? static_cast<double>(pixelClock) / (static_cast<double>(W) * lines) : 0.0;
                };
                const unsigned uNonQ = static_cast<unsigned>(nonQ), uCur = static_cast<unsigned>(cur),
                               uV = static_cast<unsigned>(v);
                if (v != cur && trace)
                    CLogger::Print("TL/AE:%s:%d:Frame size may chg: cur=%u=%.2f fps => %u (%.1f) / nonQ=%u (%.1f)\n",
                                   "ComputeFrameSize", __LINE__, uCur, fps(cur), uV, fps(v), uNonQ, fps(nonQ));
                // The margin test is strict: with nonQ at 1000, a v of 1100 is refused and 1101 is
                // accepted. This keeps the frame length from flipping back and forth on small
                // exposure changes.
                if (v < cur) {
                    // A shorter frame replaces the one in flight only with
                    // more than 10 % to spare over what the exposure needs.
                    if (v * 10 > nonQ * 11) frame = v;
                    if (trace && frame == v)
                        CLogger::Print(
                            "TL/AE:%s:%d:NonQ=%u: enough margin, accept reducing: %u => %u (%.1f->%.1ffps)\n",
                            "ComputeFrameSize", __LINE__, uNonQ, uCur, uV, fps(cur), fps(v));
                    else if (trace)
                        CLogger::Print("TL/AE:%s:%d:NonQ=%u: NOT enough margin, refuse reducing to %u (%.1f->%.1f)\n",
                                       "ComputeFrameSize", __LINE__, uNonQ, uV, fps(cur), fps(v));
                } else if (v > cur) {
                    frame = v;
                    if (trace)
                        CLogger::Print("TL/AE:%s:%d:NonQ=%u / cur=%u => need more space: %u (%.1f->%.1f fps)\n",
                                       "ComputeFrameSize", __LINE__, uNonQ, uCur, uV, fps(cur), fps(v));
                }
                // The maximum is applied last, so it wins if least is larger.
                r->vFrameSize = static_cast<uint32_t>(Min(Max(least, frame), maxVirtFrmHeight));
                if (trace)
                    CLogger::Print(
                        "TL/AE:%s:%d:=>out=vFrSz=%u vs nonQ=%u=MIN(MAX(min=%u, vFrSzFromExp=%u), maxVFrH=%u)\n",
                        "ComputeFrameSize", __LINE__, r->vFrameSize, static_cast<unsigned>(nonQ),
                        static_cast<unsigned>(least), static_cast<unsigned>(frame), maxVirtFrmHeight);
            }
        } else if (kind == kKindTwoFrames) {
            // With SIFR this kind stays on the short frame, matching the smaller bound
            // AdjustExposureToBlank uses in the same case.
            if (sifr && r->vFrameSize > virtFrmHeight) r->vFrameSize = virtFrmHeight;
            // Two frame lengths only: the shortest, or the longest once
            // the need passes it by 5 % of a 1/60 s frame.
            const double q = static_cast<double>(pixelClock) / (static_cast<double>(W) * 60.0);
            // With a pixelClock of 120000000 and W 1000, q is 2000 lines, so up to 100 lines over
            // virtFrmHeight still choose the short frame.
            r->vFrameSize = r->vFrameSize <= virtFrmHeight + 0.05 * q ? virtFrmHeight : maxVirtFrmHeight;
        }
        AdjustExposureToBlank(r, minSifrOffset);
    } else {
        r->vFrameSize = static_cast<uint32_t>(need >= kUnlimitedLines ? kUnlimitedLines : need);
        if (!dynamicSifrOffset && sifr) {
            // The fixed offset less the margin is all the time the short exposure has. A room of 0
            // skips the cut, which also avoids dividing by it.
            const uint64_t room = fixedSifrRdOffset > M ? (fixedSifrRdOffset - M) * W : 0;
            if (room && r->sifrExposure > room) {
                r->sifrAnalogGain = Gain16((r->sifrAnalogGain * r->sifrExposure + room / 2) / room);
                r->sifrExposure = room;
            }
        }
    }
    const uint64_t o = sifr ? RoundUp(sifrLines(), p.sifrOffsetGranularity) : 0;
    r->sifrRdOffset = static_cast<uint32_t>(o);
    // Must come before room is worked out, so that the lines gained by rounding up can be used by
    // the exposure.
    r->vFrameSize = static_cast<uint32_t>(RoundUp(r->vFrameSize, p.frameLengthGranularity));
    const uint64_t frame = r->vFrameSize;
    // A frame of 2200 lines with an offset of 200 and a margin of 10 leaves 1990 lines. The test
    // keeps the unsigned subtraction from wrapping.
    const uint64_t room = frame > o + M ? frame - o - M : 0;
    QuantiseLines(r->exposure, r->analogGain, p.baseIntegration, p.exposureLineGranularity, W, room, maxHighAGC);
    if (sifr && r->sifrExposure)
        QuantiseLines(r->sifrExposure, r->sifrAnalogGain, p.baseIntegration, p.exposureLineGranularity, W,
                      o > M ? o - M : 0, maxHighAGC);
}

// Cuts the main exposure first and the SIFR exposure second, each with its gain raised to match.
// Returns the part of a flicker period left over in the longest main exposure, taken before that
// is trimmed, or 0 without a flicker period.
float CAEAFE::AdjustExposureToBlank(EITUpdateParams* r, uint32_t minSifrOffset) {
    const sEITParams& p = Active();
    const uint64_t M = exposureMarginLines, W = virtFrmWidth;
    const bool sifr = r->sifrEnable || r->sifrTurningOff;
    const bool kind3 = expGainTable[kTypeCustomAE] && expGainTable[kTypeCustomAE]->kind == kKindTwoFrames;
    const uint64_t b = kind3 && sifr ? virtFrmHeight : maxVirtFrmHeight;
    uint64_t used;
    if (dynamicSifrOffset) {
        // Only an enabled SIFR raises the offset to the sensor's minimum; while it is turning off,
        // the caller's value stands.
        if (r->sifrEnable)
            minSifrOffset =
                static_cast<uint32_t>(Max(minSifrOffset, RoundUp(p.minSifrOffset, p.sifrOffsetGranularity)));
        used = minSifrOffset;
    } else {
        used = sifr ? fixedSifrRdOffset : 0;
    }
    const uint64_t d = b > used ? b - used : 0;
    uint32_t f = static_cast<uint32_t>((d > M ? d - M : 0) * W);
    float frac = 0;
    if (flickerPeriod) {
        const uint32_t rem = static_cast<uint32_t>(f % flickerPeriod);
        frac = static_cast<float>(rem) / static_cast<float>(flickerPeriod);
        // Within 5 % of a whole number of periods the limit stays as it is. If f is shorter than
        // one period, rem equals f and trimming would leave nothing, so it is skipped. An f of
        // 2500000 with a period of 1000000 becomes 2000000.
        if (frac > 0.05f && frac < 0.95f && rem < f) f -= rem;
    }
    if (f && r->exposure > f) {
        // Adding f / 2 rounds to nearest. An exposure of 3000000 at gain 256, cut to 2000000, gets
        // a gain of 384. If a limit below holds the gain lower, the exposure is still cut and the
        // frame comes out darker.
        uint64_t g = (r->exposure * r->analogGain + f / 2) / f;
        const uint32_t cap = secondGainLimit ? secondGainLimit : maxHighAGC;
        g = Min(Min(g, sensorMaxAnalogGain), cap);
        r->exposure = f;
        r->analogGain = Gain16(g);
    }
    if (!sifr) return frac;
    uint64_t m;
    if (dynamicSifrOffset) {
        // Uses the main exposure after its cut, since a shorter one leaves SIFR more room. With W
        // 1000, b 3000, M 10, an exposure of 2000000 and no larger minimum or granularity, v is
        // 2010 and m is 980 lines.
        const uint64_t v = W ? RoundUp(r->exposure / W + M, p.sifrOffsetGranularity) : 0;
        const uint64_t taken = M + Max(v, p.minSifrOffset);
        m = b > taken ? W * (b - taken) : 0;
    } else {
        m = fixedSifrRdOffset > M ? (fixedSifrRdOffset - M) * W : 0;
    }
    if (m && r->sifrExposure > m) {
        r->sifrAnalogGain =
            Gain16(Min((static_cast<uint64_t>(r->sifrAnalogGain) * r->sifrExposure + m / 2) / m, maxHighAGC));
        r->sifrExposure = m;
    }
    return frac;
}

// Finds a frame length that divides the sampling period into whole frames. Without a rate, a
// width, smoothing or a frame, the length is returned untouched.
uint32_t CAEAFE::ComputeVirtualFrameSizeForSampling(uint32_t frame, uint32_t rate) const {
    if (!rate || !virtFrmWidth || !timelapseSmoothing || !frame) return frame;
    const bool trace = (debugFlags & kTraceFlag) != 0;
    // Lines per second with eight fraction bits, which the shift in Q drops again.
    const uint64_t L = (static_cast<uint64_t>(pixelClock) * 256) / virtFrmWidth;
    // The rate has 24 fraction bits, so 1 << 24 means a period of one second.
    const double period = static_cast<double>(1u << 24) / rate;
    const uint64_t Q = static_cast<uint64_t>(period * static_cast<double>(L)) >> 8;
    uint64_t out = 0;
    bool fits = false;
    if (frame <= Q) {
        // Rounding nb down makes the result at least as long as frame. With Q 60000, a frame of
        // 2600 gives nb 23 and a length of 2608.
        const uint64_t nb = Q / frame;
        out = nb ? Q / nb : 0;
        fits = out <= maxVirtFrmHeight;
        if (!fits && trace)
            CLogger::Print("TL/AE:%s:%d: frSz=%u > maxVirtFrmHeight=%u => force quantif of max fr hght\n",
                           "ComputeVirtualFrameSizeForSampling", __LINE__, static_cast<unsigned>(out),
                           maxVirtFrmHeight);
    }
    if (!fits) {
        const uint64_t nb = maxVirtFrmHeight ? Q / maxVirtFrmHeight : 0;
        out = nb ? Q / nb : 0;
        const bool over = out > maxVirtFrmHeight;
        // One more frame per period brings the length under the maximum. With Q 60000 and a
        // maximum of 3500, 17 frames would need 3529 lines, so 18 frames of 3333 are used, which
        // can be shorter than the length asked for.
        if (over) out = Q / (nb + 1);
        if (trace)
            CLogger::Print(over ? "TL/AE:%s:%d: nb=0!  maxVirtFrmHeight=%u vs frmSize=%u => nb=%llu/%u+1=%llu\n"
                                : "TL/AE:%s:%d: nb=0!  maxVirtFrmHeight=%u vs frmSize=%u => nb=%llu/%u=%llu\n",
                           "ComputeVirtualFrameSizeForSampling", __LINE__, maxVirtFrmHeight, frame,
                           static_cast<unsigned long long>(Q), maxVirtFrmHeight,
                           static_cast<unsigned long long>(over ? nb + 1 : nb));
    }
    if (trace) {
        CLogger::Print("TL/AE:%s:%d:in=%u Q=%llu * %.1fs=%llu => %llu xQ => %u\n", "ComputeVirtualFrameSizeForSampling",
                       __LINE__, frame, static_cast<unsigned long long>(L >> 8), period,
                       static_cast<unsigned long long>(Q), static_cast<unsigned long long>(out ? Q / out : 0),
                       static_cast<unsigned>(out));
        CLogger::Print("TL/AE:%s:%d:virtFrmWidth=%u => requested FPS=%.3f\n", "ComputeVirtualFrameSizeForSampling",
                       __LINE__, virtFrmWidth,
                       out ? static_cast<double>(pixelClock) / (static_cast<double>(virtFrmWidth) * out) : 0.0);
    }
    return static_cast<uint32_t>(out > 0xFFFFFFFFu ? 0xFFFFFFFFu : out);
}

}  // namespace aecore

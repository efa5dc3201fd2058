// The next exposure: a converging gain and three candidate EITs (the full
// target, and steps sized for the gain and the integration latencies),
// each reduced by the EV-minus factor, split by the table, the one seen
// soonest chosen, and a sending gate that waits for the exposure in flight.
#include <math.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

// The lower bound is tested first, so a value below it returns lo even if hi is smaller still.
uint64_t Clamp64(uint64_t v, uint64_t lo, uint64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

bool Differs(uint64_t a, uint64_t b, uint64_t lines4) {
    const uint64_t d = a > b ? a - b : b - a;
    return d >= lines4 || d * 1000 > b;
}

// The same 0.1 percent without a floor, so below a gain of 1000 a single step already counts.
bool GainDiffers(uint32_t a, uint32_t b) {
    const uint32_t d = a > b ? a - b : b - a;
    return d * 1000 > b;
}

constexpr uint32_t kDebugTimelapse = 1u << 4, kDebugGainRing = 1u << 5;

// The converging gains in EV, one ring for every core: the overlay draws
// it as a history whose cursor is the count.
constexpr uint32_t kGainRingLength = 60;
float gGainRing[kGainRingLength];
uint32_t gGainRingCount;

}  // namespace

void CAEAFE::RecordGainStep(uint32_t gain) {
    // A gain of 0 has no logarithm and is dropped. 512 is stored as +1 EV and 128 as -1 EV.
    if (!gain || !(debugFlags & kDebugGainRing)) return;
    gGainRing[gGainRingCount % kGainRingLength] = log2f(gain / 256.0f);
    ++gGainRingCount;
    if (COverlayService* o = DebugOverlay(kDebugGainRing))
        o->setLut(aeChannel, "EITGain", gGainRing, kGainRingLength, eDebugOverlay_genFloat, eDebugOverlay_lutHistory,
                  static_cast<int>(gGainRingCount));
}

const void* CAEAFE::GainRing() { return gGainRing; }

// While one of these flags is set, splitPDToggleControl neither enters nor leaves split readout,
// whatever else asks for it.
bool CAEAFE::FlashHoldsReadout() const { return flash.preflashPrepared || flash.mainFlashPending || flash.applied; }

// Both gains are 8.8, so each product is shifted back: 1000 at gains of 1024 and 512 becomes 4000,
// then 8000.
uint64_t CAEAFE::MaxTarget() const { return (((maxIntegration * maxHighAGC) >> 8) * gainCapRemainder) >> 8; }

void CAEAFE::ComputeNextFrameEIT(uint64_t* target, uint64_t* gainStep, uint64_t* expStep) {
    const uint64_t current = curExpParams.currentEIT;
    const uint64_t ref = sentExposure ? sentExposure->currentEIT : current;
    // The floor of 5 avoids a division by zero and bounds the gain of a black frame: a target of
    // 50 asks for 10x at most.
    const uint32_t c = curSceneBrightnessEstimate > 5 ? curSceneBrightnessEstimate : 5;
    uint32_t r = static_cast<uint32_t>(static_cast<uint64_t>(targetSceneBrightness) * 256 / c);
    // CalculateNextTargetGain takes the reciprocal of this gain, so it must not be 0.
    if (r == 0) r = 1;
    // A pending restart skips the easing and goes for the whole gain at once.
    if (!restartPending) r = CalculateNextTargetGain(r, r < 256 ? gainConvSpeedL2S : gainConvSpeedS2L, true);
    RecordGainStep(r);
    *target = (current * r) >> 8;
    // u is the change wanted from the current EIT, v the change from the one last sent. They
    // differ while an exposure is still in flight.
    const double u = current ? static_cast<double>(*target) / current : 1.0;
    const double v = ref ? static_cast<double>(*target) / ref : 1.0;
    // The change is spread over the latency as a root: 4x with a latency of 2 makes steps of 2x. A
    // step is taken from ref only while the target lies beyond it; otherwise the candidate is the
    // target itself.
    double b = pow(u, 1.0 / expLatency), d = pow(u, 1.0 / gainLatency);
    // A root within 1 percent of 1 gives way to the full change, so the last small remainder is
    // not stretched out.
    if (b >= 0.99 && b <= 1.01) b = u;
    if (d >= 0.99 && d <= 1.01) d = u;
    // The sent exposure has already passed the target, so stepping on would overshoot; both steps
    // hold at ref.
    if ((v < 0.997 && u > 1.003) || (v > 1.003 && u < 0.997)) {
        *gainStep = *expStep = ref;
        if (aeInput && aeInput->applied && aeInput->applied->frameCounter == 0) *target = ref;
    } else {
        *expStep = ((b > 1.003 && v > b) || (b < 0.997 && v < b)) ? static_cast<uint64_t>(b * ref) : *target;
        *gainStep = ((d > 1.003 && v > d) || (d < 0.997 && v < d)) ? static_cast<uint64_t>(d * ref) : *target;
    }
    const uint64_t hi = MaxTarget();
    uint64_t* all[3] = {target, gainStep, expStep};
    for (uint64_t* e : all) {
        *e = Clamp64(*e, minExposure, hi);
        // In mode 1 the candidates also stay in a window around aeModeEIT, with limits in EV times
        // 256: 256 allows twice that EIT. It is applied after the range clamp and therefore wins
        // over it.
        if (aeMode != 1) continue;
        const uint64_t up = static_cast<uint64_t>(pow(2.0, aeModeLimits[0] / 256.0) * aeModeEIT);
        const uint64_t down = static_cast<uint64_t>(pow(2.0, aeModeLimits[1] / 256.0) * aeModeEIT);
        if (*e > up) *e = up;
        if (*e < down) *e = down;
    }
}

// Eases the requested 8.8 gain towards 1x. The size of the change is handled as a ratio of at
// least 1 and inverted at the end for darkening, so both directions share one curve.
uint32_t CAEAFE::CalculateNextTargetGain(uint32_t req, uint8_t speed, bool useFrameFactor) {
    float frameFactor = 1.0f, perSample = 1.0f;
    // A frame twice as long as at 30 fps converges twice as far, which keeps the speed per second.
    if (gainConvNormalization && lines30fps) frameFactor = static_cast<float>(curExpParams.vFrameSize) / lines30fps;
    if (timelapseSmoothing && smoothingSamplingRate && sentExposure && pixelClock) {
        const float frameTime = static_cast<float>(virtFrmWidth) * sentExposure->vFrameSize / pixelClock;
        // From here the factor counts sample periods per frame, and perSample is its inverse,
        // frames per sample period.
        const float samplePeriod = 16777216.0f / smoothingSamplingRate;
        if (frameTime > 0) {
            frameFactor = frameTime / samplePeriod;
            perSample = samplePeriod / frameTime;
        }
        if (debugFlags & kDebugTimelapse)
            CLogger::Print("TL/AE:%s:%d:sampling=%.1f / fr=%.3f dec=%.1f=>speedFrameRateAdjustFactor=%.3f\n",
                           "CalculateNextTargetGain", __LINE__, static_cast<double>(samplePeriod),
                           static_cast<double>(frameTime), static_cast<double>(perSample),
                           static_cast<double>(frameFactor));
    }
    const float g = req / 256.0f, l = g > 1 / g ? g : 1 / g;
    // Requests within 1.2x run at half speed; beyond that the speed grows with the square of the
    // excess, 1.64 at 2x, up to 4.
    const float f = l <= 1.2f ? 0.5f : fminf(4.0f, (l - 1.2f) * (l - 1.2f) + 1);
    const float k = useFrameFactor ? frameFactor * f * speed : speed;
    // a is the share of the change taken now. A latency of 2 and k = 128 give 0.5, so a request of
    // 2x yields 1.5x.
    const float a = fminf(1.0f, expLatency * 0.5f * k / 256);
    float t = l * a + (1 - a);
    // Beyond 3x the excess is reduced to its square root: 7 becomes 5. The minimum keeps the root
    // from enlarging an excess below 1.
    if (t > 3) t = 3 + fminf(t - 3, sqrtf(t - 3));
    const float s = g >= 1 ? t : 1 / t;
    uint32_t result = static_cast<uint32_t>(s * 256);
    if (!timelapseSmoothing) {
        // So close to 1x the easing would stall, so the result is moved 2 steps on, but not past
        // the request: 257 becomes 259 for a request of 270, and 258 for one of 258.
        if (result >= 255 && result <= 257) {
            if (s > 1) result = req < result + 2 ? req : result + 2;
            if (s < 1) result = req > result - 2 ? req : result - 2;
        }
        return result;
    }
    const float e = fabsf(log2f(s));
    if (debugFlags & kDebugTimelapse)
        CLogger::Print("TL/AE:%s:%d:reqGain=%u=%.3f final=%u=%.3f st/fr:%.3f st/spl=%.3f (dec=%.2f)\n",
                       "CalculateNextTargetGain", __LINE__, req, static_cast<double>(g), result, static_cast<double>(s),
                       static_cast<double>(e), static_cast<double>(perSample * e), static_cast<double>(perSample));
    // The change is limited to 0.12 EV per sample period. With one frame per period, brightening
    // is clipped to 278, about 1.09x.
    if (perSample * e > 0.12f) {
        result = result > 256 ? static_cast<uint32_t>((exp2f(0.12f / perSample) + 1.0f / 512) * 256)
                              : static_cast<uint32_t>((exp2f(-0.12f / perSample) - 1.0f / 512) * 256);
        if (debugFlags & kDebugTimelapse)
            CLogger::Print("TL/AE:%s:%d:Too fast: clipping to %.03f st/samp=%.03f st/fr=%u\n",
                           "CalculateNextTargetGain", __LINE__, static_cast<double>(0.12f / perSample), 0.12, result);
    }
    // The smoothed path has its own smallest step, to 258 or 254, again no farther than the
    // request.
    if (result >= 255 && result <= 257) {
        if (s > 1) result = req < 258 ? req : 258;
        if (s < 1) result = req < 255 ? 254 : req;
    }
    return result;
}

// Divides the EIT by an 8.8 factor, so 512 halves it. The factor is both input and output: it
// moves towards its goal from the value the caller passes in.
uint64_t CAEAFE::EVMinuAdjustment(uint64_t eit, uint32_t* factor, bool fast) {
    // Kept from the sensor, the factor darkens the picture unless a later
    // stage multiplies it back in.
    const bool returned = aeInput && aeInput->evMinusReturned;
    if (!evMinusEnable || !returned) {
        evMinusRampPending = false;
        *factor = 256;
        return eit;
    }
    uint32_t goal = (videoFormatFlag && aeChannel == 2) ? 512 : evMinusTarget;
    const uint64_t t = pixelClock ? eit * 1000000 / pixelClock : 0;
    const uint64_t m = t < evMinusMax ? t : evMinusMax;
    // Between the two times the goal fades linearly to 1x: a goal of 512 is 384 halfway.
    if (m > evMinusMin && evMinusMax > evMinusMin) {
        const int64_t span = static_cast<int64_t>((m - evMinusMin) * 256 / (evMinusMax - evMinusMin));
        goal = static_cast<uint32_t>(static_cast<int64_t>(goal) + (((256 - static_cast<int64_t>(goal)) * span) >> 8));
        if (m >= evMinusMax) goal = 256;
    }
    uint32_t limit = 0xFFFFFFFF;
    if (!fast) {
        // A goal of 512 allows 8 per call, and a goal of 256 falls back to the minimum of 3. A
        // goal below 256 wraps to a huge step and is reached at once.
        const uint32_t step = (goal - 256u) >> 5;  // unsigned, as the ramp has it
        limit = step > 3 ? step : 3;
    }
    const uint32_t f = *factor;
    const uint32_t dist = f > goal ? f - goal : goal - f;
    evMinusRampPending = dist > limit;
    const uint32_t move = dist < limit ? dist : limit;
    *factor = f > goal ? f - move : f + move;
    return *factor ? eit * 256 / *factor : 0;
}

bool CAEAFE::SeesSameIntegration(const EITUpdateParams& r, const EITUpdateParams& s) const {
    const uint64_t lines4 = 4ull * virtFrmWidth;
    if (Differs(r.exposure, s.exposure, lines4) || r.sifrEnable != s.sifrEnable) return false;
    // The sifr exposures are compared only when enabled, which the test above has shown to be
    // equal on both sides.
    return !(r.sifrEnable && Differs(r.sifrExposure, s.sifrExposure, lines4));
}

void CAEAFE::ComputeNextAESettings(bool oneFrame, uint64_t target, uint64_t gainStep, uint64_t expStep) {
    EITUpdateParams r{};
    const uint32_t counter = aeInput && aeInput->applied ? aeInput->applied->frameCounter : 0;
    const bool fast = counter >= 1 && counter <= 14;
    // Each candidate ramps from the same stored factor, so trying three does not advance the ramp
    // three times. Only the chosen one is stored, and only if the exposure is sent.
    uint32_t fT = evMinusFactor, fE = evMinusFactor, fG = evMinusFactor;
    const uint64_t eT = EVMinuAdjustment(target, &fT, fast);
    const uint64_t eE = EVMinuAdjustment(expStep, &fE, fast);
    const uint64_t eG = EVMinuAdjustment(gainStep, &fG, fast);
    uint32_t chosen = fT;
    SetParamsToMeetTargetEIT(eT, kTypeCustomAE, &r);
    const EITUpdateParams sent = sentExposure ? *sentExposure : curExpParams;
    if (oneFrame && !restartPending) {
        // The full target is kept if it needs no new gain; otherwise the split is redone for the
        // smaller gain step.
        if (gainLatency > 1 && (GainDiffers(r.analogGain, sent.analogGain) || r.sifrEnable != sent.sifrEnable ||
                                (r.sifrEnable && GainDiffers(r.sifrAnalogGain, sent.sifrAnalogGain)))) {
            SetParamsToMeetTargetEIT(eG, kTypeCustomAE, &r);
            chosen = fG;
        }
        // Tested on whichever split now stands, so a slower integration change overrides the gain
        // step.
        if (gainLatency < expLatency && !SeesSameIntegration(r, sent)) {
            SetParamsToMeetTargetEIT(eE, kTypeCustomAE, &r);
            chosen = fE;
        }
    }
    if (aeChannel != 3) {
        // On channels 0, 1 and 4 a new frame length alone also calls for a full update.
        const bool sameFrame = !(aeChannel == 0 || aeChannel == 1 || aeChannel == 4) || r.vFrameSize == sent.vFrameSize;
        r.updateFlags = (SeesSameIntegration(r, sent) && !recomputeRequest && sameFrame) ? kFlagsGainsOnly : kFlagsFull;
    }
    splitPDToggleControl(&r);
    if (r.updateFlags && r.sensorModeByte != sent.sensorModeByte) r.updateFlags |= kFlagsFull;
    if (!oneFrame) {
        // Waits until the applied frame has caught up with the counter, or while a low-light hold
        // is running.
        if (curCounter > counter || (oneFrameLowLight && oneFrameHoldCount > 0)) r.updateFlags = 0;
    } else {
        // Up to one latency of exposures may be outstanding: with frame 10 applied and a latency
        // of 2, counters 10 and 11 send and 12 waits.
        const uint32_t latency = (r.updateFlags & kFlagLongLatency) ? expLatency : gainLatency;
        if (!(curCounter < counter + latency)) r.updateFlags = 0;
    }
    if (r.updateFlags) {
        r.currentEIT = ComputeEIT(r, evMinusFactor);
        evMinusFactor = chosen;
        if (oneFrameLowLight && sent.currentEIT && r.currentEIT) {
            const uint64_t hi = r.currentEIT > sent.currentEIT ? r.currentEIT : sent.currentEIT;
            const uint64_t lo = r.currentEIT > sent.currentEIT ? sent.currentEIT : r.currentEIT;
            // Larger over smaller, so brightening and darkening hold equally long: a ratio of 1.25
            // sets 4.
            const double q = static_cast<double>(hi) / lo;
            if (q > 1.3) oneFrameHoldCount = 5;
            else if (q > 1.2) oneFrameHoldCount = 4;
            else if (q > 1.1) oneFrameHoldCount = 3;
        }
    } else {
        // Nothing goes out, so the next step must start from the EIT that was really sent.
        r.currentEIT = sent.currentEIT;
    }
    curExpParams = r;
}

void CAEAFE::splitPDToggleControl(EITUpdateParams* r) {
    const sEITParams& p = Active();
    if (!p.splitReadoutAllowed || p.lineLength == 0 || p.splitLineLength == 0) {
        r->splitPdReadout = 0;
        return;
    }
    const uint8_t s = sentExposure ? sentExposure->splitPdReadout : 0;
    const uint32_t ln = p.lineLength, ls = p.splitLineLength;
    if (s) {
        if (!(r->leaveSplitReadout || readoutPolicy == 1) || FlashHoldsReadout()) {
            r->splitPdReadout = s;
            return;
        }
        // Keeps the frame's duration while the line length changes: 2000 lines of 6000 clocks
        // become 3000 of 4000. It needs the old virtFrmWidth, which is replaced only further down.
        uint64_t f = (static_cast<uint64_t>(r->vFrameSize) * virtFrmWidth + ln / 2) / ln;
        f = Clamp64(f, normalMinHeight, normalMaxHeight);
        r->vFrameSize = static_cast<uint32_t>(f);
        const uint64_t room = ln * (f - exposureMarginLines);
        const uint64_t longest = room > p.readoutOverhead ? room - p.readoutOverhead : 0;
        // What the exposure loses, the analog gain makes up: 1200 cut to 1000 raises 256 to 307.
        // The gain has to be computed before the exposure is overwritten.
        if (r->exposure > longest && longest) {
            r->analogGain = static_cast<uint16_t>(r->analogGain * r->exposure / longest);
            r->exposure = longest;
        }
        maxVirtFrmHeight = normalMaxHeight;
        virtFrmHeight = normalMinHeight;
        virtFrmWidth = ln;
        r->splitPdReadout = 0;
        r->updateFlags |= kFlagsFull;
        return;
    }
    if (r->sifrEnable || r->sifrTurningOff || readoutPolicy == 1 || FlashHoldsReadout()) {
        r->splitPdReadout = 0;
        return;
    }
    // The frame must hold the exposure plus its margin, and should last as long as before; the
    // longer of the two counts is used.
    const uint64_t m = exposureMarginLines + (r->exposure + ls / 2) / ls;
    const uint64_t f = (static_cast<uint64_t>(r->vFrameSize) * virtFrmWidth + ls / 2) / ls;
    uint64_t len = f > m ? f : m;
    if (len < splitMinHeight) len = splitMinHeight;
    if (len > splitMaxHeight) len = splitMaxHeight;
    r->vFrameSize = static_cast<uint32_t>(len);
    const uint64_t longest = (len > exposureMarginLines ? len - exposureMarginLines : 0) * ls;
    // If the maximum height cut the frame short, the exposure is trimmed to fit, here without
    // raising the gain.
    if (r->exposure > longest) r->exposure = longest;
    maxVirtFrmHeight = splitMaxHeight;
    virtFrmWidth = ls;
    virtFrmHeight = splitMinHeight;
    r->splitPdReadout = 1;
    r->updateFlags |= kFlagsFull;
}

}  // namespace aecore

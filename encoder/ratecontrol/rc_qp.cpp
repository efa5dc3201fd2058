// The frame QP: fixed modes answer at once; rate control proper takes a
// model QP (fullness ratio x complexity x rate factor / target bits) or a
// rate-change step, clamps it around the previous QP, then applies the
// floors, data-rate-limit pressure, the hold rule, the temporal-layer
// offset, the look-ahead boost and the QP limits.
#include <math.h>

#include "encoder/ratecontrol/rate_control.h"
#include "encoder/ratecontrol/rc_math.h"
#include "framework/log/logger.h"

namespace {

// Entry i holds 0.85 * 2^((i - 24) / 6), so six entries double the value: entry 24 is 0.85 and
// entry 30 is 1.7. Static storage starts at zero, which lets a zero entry 24 mean that the table
// is still to be filled.
float sQscale[64];

const float* qscaleTable() {
    if (sQscale[24] == 0) {
        for (int i = 0; i < 64; ++i)
            sQscale[i] = static_cast<float>(round(0.85 * pow(2.0, (i - 24) / 6.0) * 1e6) / 1e6);
    }
    return sQscale;
}

enum RateChange { kNoChange, kRamped, kImmediate };

// m where `from` multiplied by 9/8 m times first reaches `to` (each step
// at least one, so a tiny rate still ends).
int ninthSteps(uint64_t from, uint64_t to) {
    int m = 0;
    for (uint64_t v = from; v < to && m < 64; ++m) {
        // Rounds v * 9/8 to the nearest integer. From 1000 to 1300 the values run 1125, 1266,
        // 1424, so the answer is 3. One QP step scales the quantiser by 2^(1/6), about 1.122, so
        // each 9/8 step of rate stands for roughly one QP.
        const uint64_t next = (v * 9 + 4) >> 3;
        // Rounding leaves 1 at 1 (13 >> 3), so the value is then pushed up by one to guarantee
        // progress.
        v = next > v ? next : v + 1;
    }
    return m;
}

}  // namespace

float CRateControlCore::qscaleTableEntry(int i) { return qscaleTable()[i < 0 ? 0 : i > 63 ? 63 : i]; }

// Maps an extended QP to its table entry by removing qpBdOffset and adding 12. With an offset of
// 0, QP 12 reads entry 24, which is 0.85. The signed cast lets a QP far below the offset become a
// negative index, which qscaleTableEntry clamps to 0.
float CRateControlCore::qscaleOf(uint32_t qp) const {
    const int32_t i = static_cast<int32_t>(qp) - ctx().qpBdOffset + 12;
    return qscaleTableEntry(i > 63 ? 63 : i);
}

// Inverse of qscaleOf. It finds the pair of entries around x and takes the one nearer by ratio,
// since the table is geometric. With offset 0 and x = 1.0 the neighbours are 0.954 (QP 13) and
// 1.071 (QP 14); 1.048 is the smaller ratio, so the answer is 13. An x above the last entry gives
// 51 + qpBdOffset.
uint32_t CRateControlCore::QpFromQscale(float x) const {
    const float* t = qscaleTable();
    const int32_t base = 12 - ctx().qpBdOffset;
    const int32_t first = base < 0 ? 0 : base;
    // Written as a negated comparison so that NaN is answered with 0, like zero, negative and too
    // small values.
    if (!(x > 0) || x < t[first]) return 0;
    for (int32_t k = first; k < 63; ++k) {
        if (t[k] <= x && x <= t[k + 1]) {
            const int32_t choice = t[k + 1] / x < x / t[k] ? k + 1 : k;
            return static_cast<uint32_t>(choice - base);
        }
    }
    return static_cast<uint32_t>(63 - base);
}

// Seconds since the reference point of the budget.
float CRateControlCore::sinceReference(const sCRCContext& c, uint32_t e) const {
    // Without timestamps, time is counted in frames: 60 frames after the reference at 30 fps gives
    // 2.0 seconds.
    if (!c.ptsValid) return static_cast<float>(e - c.rateChangeIndex) / static_cast<float>(c.frameRate);
    // Both stamps become doubles before the subtraction, so a frame stamped before the reference
    // gives a negative time instead of wrapping. The history is a ring of kRcHistory entries, so e
    // must still be among the recent frames.
    const double d = static_cast<double>(c.history[e % kRcHistory].stamp) - static_cast<double>(c.refStamp);
    return c.timeScale ? static_cast<float>(d / c.timeScale) : 0.0f;
}

void CRateControlCore::rampStepOnce(sCRCContext& c) {
    if (!c.rampActive) return;
    // The sum is taken in 64 bits so that neither a falling ramp below zero nor a rising one past
    // 32 bits wraps before it is limited to the target.
    const int64_t next = static_cast<int64_t>(c.rampCurrent) + c.rampStep;
    uint32_t rate;
    if (c.rampTarget > c.rampCurrent) rate = next > c.rampTarget ? c.rampTarget : static_cast<uint32_t>(next);
    else rate = next < c.rampTarget ? c.rampTarget : static_cast<uint32_t>(next);
    c.bitRate = c.rampCurrent = rate;
    // Reaching the target clears rampBusy, and until then applyRateChange turns down new requests.
    if (rate == c.rampTarget) c.rampActive = c.rampBusy = 0;
}

// A requested bit rate: ramped over ten steps from the next I frame on, or
// taken at once with the budget restarted at the new rate.
bool CRateControlCore::applyRateChange(sCRCContext& c, SliceType sliceType, uint32_t e, bool ramp, bool intraOnly) {
    const uint32_t next = c.requestedBitRate, old = c.bitRate;
    if (next == old || next == 0 || c.rampBusy) return false;
    if (intraOnly) {
        if (sliceType != SLICE_I) return false;
        const uint32_t last = c.lastIntraBitRate;
        c.lastIntraBitRate = next;
        const uint64_t diff = next > last ? next - last : last - next;
        // Changes under 3 percent are ignored: from 1,000,000 to 1,020,000 the integer result is
        // 20,000 * 100 / 1,020,000 = 1.
        if (diff * 100 / next < 3) return false;
    }
    if (ramp) {
        c.rampCurrent = old;
        c.rampTarget = next;
        c.rampPending = c.rampBusy = 1;
        c.rampStep = static_cast<int32_t>((static_cast<int64_t>(next) - static_cast<int64_t>(old) + 5) / 10);
        return true;
    }
    c.bitRate = next;
    if (c.dataRateLimitMode) deriveBufferFromLimits(c);
    if (!c.fpsAdaptiveBudget) {
        c.producedBits = static_cast<float>(next) * sinceReference(c, e);
        // Making the sum equal to its weight sets the remembered fullness ratio to 1, which is
        // neutral.
        c.fullnessAcc = c.fullnessNorm;
        if (!intraOnly) c.refStamp = c.history[e % kRcHistory].stamp;
        c.rateChangeIndex = c.lastChangeIndex = e;
        c.elapsedSeconds = c.ptsValid ? sinceReference(c, e) : 0.0f;
    }
    return true;
}

// Searches backwards from the record just before windowRead, so the nearest match wins if an index
// occurs twice. Returns -1 when there is none, which callers must test before indexing.
int CRateControlCore::findWindowRecord(uint32_t key) const {
    for (int j = 0; j < kRcWindowRecords; ++j) {
        // The remainder of a negative number is negative in C++, hence the second modulo: with
        // windowRead 0 and j 0, -1 becomes 39.
        const int i = ((windowRead - 1 - j) % kRcWindowRecords + kRcWindowRecords) % kRcWindowRecords;
        if (window[i].frameIndex == key) return i;
    }
    return -1;
}

void CRateControlCore::advanceWindowRead() {
    const int back = ((windowRead - 3) % kRcWindowRecords + kRcWindowRecords) % kRcWindowRecords;
    // The read position stays where it is while the record three places back carries holdQpFlag.
    if (!window[back].holdQpFlag) windowRead = (windowRead + 1) % kRcWindowRecords;
}

// Updates the fullness ratio first, then the moving QP limits and the borrowed-bit account, and
// last picks a QP by slice type. It changes the context as it goes, so it must run once per frame.
// The caller clamps the result around base.
uint32_t CRateControlCore::modelQp(sCRCContext& c, SliceType sliceType, uint32_t n, uint32_t e, uint32_t base,
                                   float x) {
    const int32_t off = c.qpBdOffset;
    // Read before rampStepOnce runs below, so the frame that takes a ramp step is still budgeted
    // here at the rate before the step.
    const float rate = static_cast<float>(c.bitRate);
    float B = c.vbvSeconds * rate;
    if (!c.dataRateLimitMode) {
        // The tolerated excess grows with the square root of elapsed time: after 16 seconds the
        // buffer counts four times, and in the first second it is unscaled.
        B *= fmaxf(1.0f, rcSqrt(x));
        if (c.fpsAdaptiveBudget) B *= c.fpsAdaptFactor;
    }
    const float E = rate * sinceReference(c, e);
    const float excess = c.dataRateLimitMode   ? c.drlBufferBits
                         : c.fpsAdaptiveBudget ? c.producedBits - c.expectedBitsAcc
                                               : c.producedBits - E;
    // A decaying average in which each older frame counts half as much as the next. With sum and
    // weight both at 2 and an excess of 0.3 of the buffer, the sum becomes 2.3, the weight stays 2
    // and the ratio is 1.15. An empty buffer adds no excess rather than dividing by zero.
    c.fullnessAcc = 0.5f * c.fullnessAcc + 1.0f + (B > 0 ? excess / B : 0.0f);
    c.fullnessNorm = 0.5f * c.fullnessNorm + 1.0f;
    if (c.fullnessAcc < 0) c.fullnessAcc = 0;
    float ratio = c.fullnessAcc / c.fullnessNorm;
    if (c.maxQpMode == 1) {
        if (rcIndex == 0) {
            // Underspending opens the lower limit towards off + 14. With minQp 22 and offset 0, a
            // ratio of 0.5 gives t = -8 and a minimum of 22 + 8 * -8 / 8 = 14; a ratio of 1 or
            // more leaves it at 22.
            const int32_t t = rcInt(20.0f * ratio - 20.0f) < -8 ? -8 : rcInt(20.0f * ratio - 20.0f);
            c.curMinQp = static_cast<uint32_t>(static_cast<int32_t>(c.minQp) +
                                               (static_cast<int32_t>(c.minQp) - off - 14) * (t < 0 ? t : 0) / 8);
            // Overspending raises the upper limit towards off + 48. With maxQp 40, offset 0 and x
            // at most 1, a full second of rate overspent gives u = 8 and a limit of 48, while 0.8
            // seconds gives u = 4 and 44.
            const int32_t u = rcClamp(rcInt(20.0f * (c.producedBits - E) / (fmaxf(x, 1.0f) * rate) - 12.0f), 0, 8);
            c.maxQpRaise = static_cast<uint32_t>((u * (off + 48 - static_cast<int32_t>(c.maxQp)) + 4) >> 3);
            c.curMaxQp = rcClampU(c.maxQp + c.maxQpRaise, off + 14, off + 48);
        } else {
            c.curMinQp = c.minQp;
            c.curMaxQp = c.maxQp;
        }
        c.maxQpCopy = c.curMaxQp;
    }
    // Clamped after the limits above have used the raw ratio. A factor of two in quantiser is six
    // QP, so fullness alone moves the model by at most six either way.
    ratio = rcClampF(ratio, 0.5f, 2.0f);
    // qpBoost and returnAllowed were left by an earlier getSliceWindowRCStats call, since this
    // frame's call comes further down.
    if (rcIndex == 0 && qpBoost == 0 && ratio < 1.1f && returnAllowed && c.borrowedBits - c.returnedBits > 0) {
        // Repays at most a third of the expected spend. With 9000 borrowed, 3000 returned and E at
        // 12000, the payment is 4000. Adding it to producedBits makes later frames see a fuller
        // budget.
        const float give = fminf(c.borrowedBits - c.returnedBits, E / 3.0f);
        c.returnedBits = fminf(c.returnedBits + give, c.borrowedBits);
        c.producedBits += give;
        Print(
            "\t\t\t[%3d], isHigherQpFrm = %d, isLowerQpFrm = %d, overflow = %d.%02d, total = %d, borrowed = %d, "
            "returned = %d, return = %d\n",
            n, qpBoost, 0, rcInt(ratio), rcInt((ratio - truncf(ratio)) * 100), rcInt(c.producedBits),
            rcInt(c.borrowedBits), rcInt(c.returnedBits), rcInt(give));
    }
    const bool intra = sliceType == SLICE_I && c.idrPeriod != 1;
    if (c.maxQpMode == 1) {
        if (e == 0) {
            c.lastIntraRatio = ratio;
        } else if (intra) {
            const float mean = c.avgQpCount > 0 ? truncf(c.avgQpSum / c.avgQpCount) : 0.0f;
            const uint32_t a = QpFromQscale(qscaleOf(rcUnsigned(mean)));
            if (a >= static_cast<uint32_t>(off + 40) && ratio < c.lastIntraRatio && c.lastIntraRatio - ratio > 0.03f &&
                c.vbvResetCount++ >= 2) {
                c.producedBits = E;
                Print("vbv reset to 0\n");
                // Refits the rate factor to the reset budget, so that complexity * rateFactor
                // equals producedBits * qscale again. A zero complexity keeps the old factor.
                c.rateFactor = c.complexity > 0 ? c.producedBits * c.qscale / c.complexity : c.rateFactor;
                c.fullnessAcc = c.fullnessNorm = 1.0f;
            }
            if (ratio >= 1.6f) c.vbvResetCount = 0;
            c.lastIntraRatio = ratio;
        }
    }
    int32_t qp;
    // Must be taken before rampStepOnce: the last step makes rampCurrent equal to rampTarget, and
    // a rising ramp would then be treated as a falling one.
    const bool rampingUp = c.rampTarget > c.rampCurrent;
    if (intra) {
        if (c.rampPending) c.rampActive = 1, c.rampPending = 0;
        if (rcIndex == 0 && !isSinglePass) {
            const int found = findWindowRecord(n);
            if (found >= 0) windowFound = found;
            advanceWindowRead();
        }
        const float h = c.hintFrames ? static_cast<float>(c.hintCount) / static_cast<float>(c.hintFrames) : 0.0f;
        c.hintFlag = h > 0.75f;
        c.hintCount = c.hintFlag;
        c.hintFrames = 1;
        if (h <= 0.75f || c.hierarchicalMode == 0) {
            const int32_t mean = c.avgQpCount > 0 ? rcInt(c.avgQpSum / c.avgQpCount) : 0;
            c.qscale = qscaleTableEntry(12 - off + mean) / c.intraQscaleFactor;
            qp = static_cast<int32_t>(QpFromQscale(c.qscale));
            if (c.dataRateLimitMode) qp = qp + 1 > static_cast<int32_t>(c.qpFloor) ? qp + 1 : c.qpFloor;
        } else {
            qp = static_cast<int32_t>(c.lastQp);
        }
        if (c.rampActive) {
            rampStepOnce(c);
            qp += rampingUp ? -3 : 3;
        }
    } else {
        rampStepOnce(c);
        // At very low complexity the bit model is skipped and the last quantiser is scaled by the
        // root of the ratio. A ratio of 2 therefore costs three QP, and the result never goes
        // below off + 20.
        if (c.rawComplexity <= 5.0f) {
            qp = static_cast<int32_t>(QpFromQscale(rcSqrt(ratio) * qscaleOf(base)));
            if (qp < off + 20) qp = off + 20;
        } else {
            const float fr = c.ptsValid ? c.fpsEstimate : static_cast<float>(c.frameRate);
            float T = rate / fr;
            if (rcIndex == 0 && !isSinglePass) {
                unsigned target = 0;
                getSliceWindowRCStats(sliceType, &target, nullptr, nullptr, n + frameBase, c.hierarchicalMode,
                                      c.useCavlcEstimate);
                // A look-ahead target of 0 means that no record was found, so the plain per-frame
                // share of the rate stays in force.
                if (target && e > 5) T = static_cast<float>(target);
            }
            if (c.fpsAdaptiveBudget) T *= c.fpsAdaptFactor;
            float q = ratio * c.complexity * c.rateFactor / T;
            // Division by 2^(1/6) allows the model to go one QP below the previous one, or three
            // in data-rate-limit mode.
            float least = qscaleOf(base) / 1.122462f;
            if (c.dataRateLimitMode) least = least / 1.122462f / 1.122462f;
            // The negated test also catches NaN, which a zero complexity over a zero target would
            // produce.
            if (!(q >= least)) q = least;
            c.qscale = q;
            qp = static_cast<int32_t>(QpFromQscale(q));
        }
        if (qp < static_cast<int32_t>(c.minQp)) qp = static_cast<int32_t>(c.minQp);
    }
    if (ratio < 1.0f && c.rampStep != 0) qp -= 1;
    return static_cast<uint32_t>(qp < 0 ? 0 : qp);
}

// The order matters: the time reference is set first, then a rate change is applied, then the QP
// is modelled and clamped, and finalQp applies the rest. Fixed and constant modes return before
// any budget state is touched.
uint32_t CRateControlCore::ProcessRateControl(uint32_t isReference, SliceType sliceType, uint32_t encodeOrder,
                                              uint32_t displayOrder, bool useIntraQp, uint32_t hierComplexitySample,
                                              bool rampBitRateChange, bool bitRateChangeAtIntraOnly, bool flatQpHint,
                                              uint32_t hintAtRateChange, int32_t qpFloorRaise) {
    sCRCContext& c = ctx();
    Print("+ CRateControl::ProcessRateControl rcIndex %d isSinglePass %d slice_type %d eo %d do %d mode %d\n", rcIndex,
          isSinglePass, sliceType, encodeOrder, displayOrder, c.rcMode);
    const uint32_t n = displayOrder - frameBase, e = encodeOrder - frameBase;
    if (n == 0) {
        if (c.ptsValid) c.refStamp = c.timeStamp;
        else c.rateChangeIndex = 0;
        c.hintFlag = flatQpHint;
        c.hintCount = flatQpHint;
        c.hintFrames = 1;
    } else {
        c.hintCount += flatQpHint;
        c.hintFrames += 1;
    }
    if (c.fpsAdaptiveBudget) {
        // The factor creeps up by 1.1 when the measured rate is above half the nominal rate plus
        // 5, for example above 35 at 60 fps, and otherwise creeps down, within 0.45 to 1.
        if (static_cast<int32_t>(c.frameRate / 2 + 5) < rcInt(c.fpsEstimate)) c.fpsAdaptFactor *= 1.1f;
        else c.fpsAdaptFactor /= 1.1f;
        c.fpsAdaptFactor = rcClampF(c.fpsAdaptFactor, 0.45f, 1.0f);
    }
    c.history[n % kRcHistory].frameInfoValue = c.frameInfoValue;
    if (c.rcMode == ORVO_RC_FIXQP) {
        const bool intra = useIntraQp || sliceType == SLICE_I || n == 0;
        c.returnedQp = intra ? c.initialQpI : sliceType == SLICE_P ? c.initialQpP : c.initialQpB;
        return c.returnedQp;
    }
    if (c.rcMode == ORVO_RC_OFF || c.rcMode > ORVO_RC_LOWRATE) return c.cqp;
    c.elapsedSeconds = c.ptsValid ? sinceReference(c, e) : static_cast<float>(e) / static_cast<float>(c.frameRate);
    // A value of 1 keeps the buffer tolerance in modelQp from growing with time.
    const float x = c.shortBufferMode && c.codecType == kRcCodecHevc ? 1.0f : c.elapsedSeconds;
    // Saved here because applyRateChange may overwrite bitRate, and the step count below needs
    // both rates.
    const uint32_t oldRate = c.bitRate, newRate = c.requestedBitRate;
    const bool ramped = rampBitRateChange;
    const bool changed = applyRateChange(c, sliceType, e, rampBitRateChange, bitRateChangeAtIntraOnly);
    const uint32_t F = rcUnsigned(c.fpsEstimate + 0.5f);
    c.targetBitsPerFrame = F ? (c.bitRate + F / 2) / F : 0;
    uint32_t qp, base;
    if (n == 0) {
        if (rcIndex == 0 && !isSinglePass)
            getSliceWindowRCStats(sliceType, nullptr, nullptr, nullptr, displayOrder, 0, false);
        qp = c.initialQpI;
        base = 0;
    } else {
        base = c.lastQp;
        // A non-reference B frame starts from the coarser of the last two QPs.
        if (!isReference && sliceType == SLICE_B && c.prevQp > base) base = c.prevQp;
        int32_t q;
        if (changed && !ramped) {
            const int m = oldRate < newRate ? ninthSteps(oldRate, newRate) : ninthSteps(newRate, oldRate);
            // An immediate change moves the QP by one less than the number of 9/8 steps. From
            // 1,000,000 to 1,300,000 takes three steps, so QP 30 becomes 28. The model, with its
            // fullness update, is skipped for this frame.
            q = static_cast<int32_t>(c.lastQp) + (oldRate < newRate ? -(m - 1) : m - 1);
            c.hintFlag = hintAtRateChange != 0;
            c.hintCount = c.hintFlag;
            c.hintFrames = 1;
        } else {
            q = static_cast<int32_t>(modelQp(c, sliceType, n, e, base, x));
        }
        const int32_t b = static_cast<int32_t>(base);
        if (changed) q = rcClamp(q, b - 5, b + 5);
        else if (e <= 3 && c.dataRateLimitMode) q = rcClamp(q, b - 3, b + 1);
        else q = rcClamp(q, b - 3, b + 3);
        qp = static_cast<uint32_t>(q < 0 ? 0 : q);
    }
    return finalQp(c, qp, sliceType, n, e, base, hierComplexitySample, qpFloorRaise);
}

uint32_t CRateControlCore::finalQp(sCRCContext& c, uint32_t qpIn, SliceType sliceType, uint32_t n, uint32_t e,
                                   uint32_t base, uint32_t hierComplexitySample, int32_t qpFloorRaise) {
    const int32_t off = c.qpBdOffset;
    const float rate = static_cast<float>(c.bitRate);
    int32_t qp = static_cast<int32_t>(qpIn);
    int32_t floor = off + (c.idrPeriod == 1 ? 4 : 12);
    // At 90 percent of either window, or with a full buffer, the QP is raised, and by less when it
    // is already high: with offset 0, 28 becomes 31, 32 becomes 34 and 38 becomes 39. A window
    // size of 0 switches its test off.
    if (c.dataRateLimitMode &&
        ((c.limitASize > 0 && c.windowASum >= 0.9f * c.limitASize) ||
         (c.limitBSize > 0 && c.windowBSum >= 0.9f * c.limitBSize) || c.drlBufferBits >= c.vbvSeconds * rate))
        qp += qp < off + 30 ? 3 : qp < off + 36 ? 2 : 1;
    c.qpFloorParams[0] = 12000;
    c.qpFloorParams[1] = 29;
    const int64_t mbs = c.numMbs ? c.numMbs : 1;
    if (n > 0 && (c.bitRate + mbs / 2) / mbs < 12000) {
        const int64_t f = c.codecType == kRcCodecHevc ? 2 : 1;
        // A floor that rises as the bits per macroblock fall. At 1000 bits per second per
        // macroblock, AVC gives 325000 / 12000 = 27, and a complexity of 30 takes off 2, leaving
        // 25 plus the offset. HEVC counts the rate twice and ends at 22.
        const int64_t v = 348000 - (29 * f * c.bitRate + mbs / 2) / mbs + 6000;
        const int64_t w = v / 12000;
        int32_t fl = rcInt(static_cast<float>(w) - (c.complexity + 10.0f) / 20.0f);
        const float expected = c.fpsAdaptiveBudget ? c.expectedBitsAcc : rate * sinceReference(c, e);
        const int32_t over = rcInt(c.producedBits - expected);
        if (over < 0) {
            const int64_t o = over;
            // An unspent budget lowers the floor by 3, 6 or 9 for one, two or three seconds of
            // rate. The largest case is tested first because it also satisfies the others.
            if (o <= -3 * static_cast<int64_t>(c.bitRate)) fl = (fl > 9 ? fl : 9) - 9;
            else if (o <= -2 * static_cast<int64_t>(c.bitRate)) fl = (fl > 6 ? fl : 6) - 6;
            else if (o <= -static_cast<int64_t>(c.bitRate)) fl = (fl > 3 ? fl : 3) - 3;
        }
        fl = rcClamp(fl, 0, 26) + off;
        c.qpFloor = static_cast<uint32_t>(fl);
        if (fl > floor) floor = fl;
    }
    if (c.externalQpControl && qpFloorRaise <= 0) {
        if (qpFloorRaise == 0) floor += 1;
        else if (qpFloorRaise >= -2) floor += 2;
        else if (qpFloorRaise >= -5) floor += 3;
        else floor += -2 - qpFloorRaise;
    }
    if (qp > static_cast<int32_t>(c.maxQpAbs)) qp = static_cast<int32_t>(c.maxQpAbs);
    // Applied after the upper limit, so the floor wins if the two conflict.
    if (qp < floor) qp = floor;
    c.qscale = qscaleOf(static_cast<uint32_t>(qp));
    c.prevQp = c.lastQp;
    // Stored before the hold rule, layer offset and boost. The next frame is therefore clamped
    // around the underlying QP, and offsets do not build up from frame to frame.
    c.lastQp = static_cast<uint32_t>(qp);
    c.avgQpSum = 0.95f * c.avgQpSum + static_cast<float>(qp + (sliceType == SLICE_I ? c.intraQpOffset : 0));
    c.avgQpCount = 0.95f * c.avgQpCount + 1.0f;
    Print("- CRateControl::ProcessRateControl\n");
    if (rcIndex == 0 && contexts[0].holdQpFlag) {
        const bool late = c.ptsValid ? sinceReference(c, e) > 2.0f : e > 2 * c.frameRate;
        if (late) qp = off + 22;
    }
    qp = static_cast<int32_t>(temporalLayerOffset(c, static_cast<uint32_t>(qp), sliceType, n, hierComplexitySample));
    if (rcIndex == 0 && n > 8 && qpBoost) {
        int32_t q = qp - static_cast<int32_t>(qpBoost);
        if (q < 0) q = 0;
        if (q > static_cast<int32_t>(c.maxQpAbs)) q = static_cast<int32_t>(c.maxQpAbs);
        if (q < floor) q = floor;
        q = rcClamp(q, static_cast<int32_t>(base) - 3, static_cast<int32_t>(base) + 3);
        qp = q;
        // returnedQp still holds the previous frame's answer here. Once the boosted QP equals it,
        // the boost has settled and is dropped.
        if (static_cast<uint32_t>(qp) == c.returnedQp) qpBoost = 0;
    }
    if (qp <= static_cast<int32_t>(c.curMinQp)) qp = static_cast<int32_t>(c.curMinQp);
    else if (qp > static_cast<int32_t>(c.curMaxQp)) qp = static_cast<int32_t>(c.curMaxQp);
    if (c.maxQpMode == 1 && c.vbvResetCount > 2) {
        c.curMaxQp = c.maxQpCopy - 4;
        if (sliceType == SLICE_P || sliceType == SLICE_I) qp = static_cast<int32_t>(c.maxQpCopy) - 4;
    }
    if (qp > static_cast<int32_t>(c.curMaxQp)) qp = static_cast<int32_t>(c.curMaxQp);
    // Recomputed because the offsets and limits above have moved the QP since qscale was first
    // stored.
    c.qscale = qscaleOf(static_cast<uint32_t>(qp < 0 ? 0 : qp));
    c.prevReturnedQp = c.returnedQp;
    c.returnedQp = static_cast<uint32_t>(qp < 0 ? 0 : qp);
    return c.returnedQp;
}

// The QP offset of the frame's temporal layer.
uint32_t CRateControlCore::temporalLayerOffset(sCRCContext& c, uint32_t qpIn, SliceType sliceType, uint32_t n,
                                               uint32_t hierComplexitySample) {
    int32_t qp = static_cast<int32_t>(qpIn);
    const int32_t off = c.qpBdOffset, top = static_cast<int32_t>(c.maxQpAbs);
    const bool intra = sliceType == SLICE_I;
    // kOrvoUnset is a very large number and is ruled out explicitly, so an unset rate is never
    // taken as a real one.
    const bool droppable = c.nonDroppableFrameRate != kOrvoUnset && c.frameRate > c.nonDroppableFrameRate;
    if (c.hierarchicalMode == HIER_NONE && droppable && c.hierPLayers == 0 && !c.dataRateLimitMode) {
        // The number of nominal frame periods this frame covers: 6000 ticks at 30 fps and a scale
        // of 90000 give 2.
        const uint32_t p = c.ptsValid && c.timeScale ? rcUnsigned(c.instantDuration * c.frameRate / c.timeScale) : 1;
        int32_t d, hc;
        if (p == 1 && c.periodStart) {
            d = static_cast<int32_t>(++c.droppablePosition);
            hc = rcInt(c.complexity);
        } else {
            if (intra || static_cast<int32_t>(c.droppablePosition) >= c.droppablePerBase) c.droppablePosition = 0;
            else c.droppablePosition += p;
            d = static_cast<int32_t>(c.droppablePosition);
            // Scales complexity up when many blocks are excluded: with 800 of 1000 excluded, 1000
            // / 201 gives a factor of 4. The added 1 keeps a fully excluded frame from dividing by
            // zero.
            const uint32_t divisor = c.numBlocks8x8 - c.excludedBlockCount + 1;
            const uint32_t s = divisor ? c.numBlocks8x8 / divisor : 0;
            c.hierComplexity = rcInt(c.complexity * static_cast<float>(s));
            hc = c.hierComplexity / 2 + c.hierComplexitySmoothed / 2;
        }
        c.hierComplexitySmoothed = hc;
        if ((d == 1 && ((intra && n > 0) || !c.periodStart)) || (d != 1 && intra && n > 0)) {
            c.hierQpDelta = hc < 200 ? 4 : hc < 300 ? 3 : hc < 500 ? 2 : hc < 1000 ? 1 : 0;
            if (c.droppablePerBase == 1) c.hierQpDelta >>= 1;
        }
        if (d != 0 && c.hierQpDelta > 0) {
            // Positions count from 1, and those beyond the pattern repeat its last entry.
            const uint32_t at = static_cast<uint32_t>(d) < c.patternLength ? static_cast<uint32_t>(d) : c.patternLength;
            qp += c.pattern[at - 1] + c.hierQpDelta;
            if (qp > top) qp = top;
        }
        return static_cast<uint32_t>(qp);
    }
    if (c.hierarchicalMode == HIER_NONE || c.dataRateLimitMode) {
        if (sliceType == SLICE_B && c.bQpBoost && (c.hierarchicalMode == HIER_NONE || c.codecType == kRcCodecAvc))
            qp = qp + 3 > top ? top : qp + 3;
        return static_cast<uint32_t>(qp);
    }
    if (n == 0) {
        c.hierSampleSum = c.hierSampleCount = c.hierState = 0;
        c.hierQpDelta = 2;
        return static_cast<uint32_t>(qp);
    }
    if (c.hierState == 1) {
        uint64_t sample = hierComplexitySample;
        // Smaller pictures are scaled to a common count of 32640 blocks so that the thresholds
        // below fit them: with 14400 blocks, a sample of 1000 becomes 2266. The product is 64-bit
        // to avoid overflow.
        if (c.width < 1920 && c.height < 1088 && c.numBlocks8x8) sample = sample * 32640 / c.numBlocks8x8;
        c.hierSampleSum += static_cast<uint32_t>(sample);
        c.hierSampleCount += 1;
    }
    if (c.tempIdB == 3) {
        int32_t d = c.hierQpDelta;
        // The offset shrinks as the QP gets high. With offset 0, QP 41 and a delta of 4, the first
        // two tests pass and the third fails (43 < 44), so 2 is used. It is stored, so later
        // frames of this layer start from the reduced value.
        if (qp + d >= off + 40) {
            d = 3 * c.hierQpDelta / 4;
            if (qp + d >= off + 42) {
                d = c.hierQpDelta / 2;
                if (qp + c.hierQpDelta / 2 >= off + 44) d = c.hierQpDelta / 4;
            }
        }
        c.hierQpDelta = d;
        if (c.hintFlag) c.hierQpDelta = 0;
        else qp += d;
        if (qp > top) qp = top;
        c.hierState = 1;
        return static_cast<uint32_t>(qp);
    }
    c.hierState = 0;
    // At the lowest layer the average of the samples gathered since the last choice sets the next
    // offset: 2100 gives 3. Low averages allow a larger offset, and with no samples the old one
    // stays.
    if (c.tempIdB < 2 && c.tempIdA == 0) {
        if (c.hintFlag) {
            c.hierQpDelta = 0;
        } else if (c.hierSampleCount > 0) {
            const uint32_t avg = c.hierSampleSum / c.hierSampleCount;
            c.hierComplexitySmoothed = static_cast<int32_t>(avg);
            c.hierQpDelta = avg < 2000 ? 4 : avg < 2400 ? 3 : avg < 2800 ? 2 : avg < 3200 ? 1 : 0;
        }
        c.hierSampleSum = c.hierSampleCount = 0;
    }
    return static_cast<uint32_t>(qp);
}

// Finds the frame's look-ahead record, averages the QP of comparable records, and decides whether
// the next frames may be boosted or may repay bits. Outputs may be null and are zeroed first, so a
// missing record leaves zeros and the old boost state.
void CRateControlCore::getSliceWindowRCStats(SliceType sliceType, unsigned* target, unsigned* windowQp,
                                             float* windowQscale, unsigned displayIndex, uint32_t mode,
                                             bool useCavlcEstimate) {
    if (target) *target = 0;
    if (windowQp) *windowQp = 0;
    if (windowQscale) *windowQscale = 0;
    const uint32_t key = displayIndex - frameBase;
    const int found = findWindowRecord(key);
    if (found < 0) return;
    windowFound = found;
    if (sliceType == SLICE_I) {
        advanceWindowRead();
        return;
    }
    sCRCContext& c = ctx();
    const sCRCSliceWindowEntry& record = window[found];
    const uint32_t span = 2 * windowSpan < windowLateWrites ? 2 * windowSpan : windowLateWrites;
    uint32_t average = c.maxQpAbs;
    bool intraAhead = false;
    if (span >= 1) {
        const int end = windowRead - (useCavlcEstimate ? 3 : 1);
        uint32_t sum = 0, count = 0;
        for (uint32_t j = 0; j < span; ++j) {
            const sCRCSliceWindowEntry& w =
                window[((end - static_cast<int>(j)) % kRcWindowRecords + kRcWindowRecords) % kRcWindowRecords];
            // Only records of the same cost class that have not been consumed yet enter the
            // average. If there are none, maxQpAbs stands.
            if (w.costClass == record.costClass && !w.used) sum += w.qp, ++count;
        }
        if (count) average = (sum + count / 2) / count;
        for (uint32_t j = 0; j < span; ++j) {
            const int i =
                ((windowWrite - 1 - static_cast<int>(j)) % kRcWindowRecords + kRcWindowRecords) % kRcWindowRecords;
            if (i == found) break;
            if (window[i].slice_type == SLICE_I) {
                intraAhead = true;
                break;
            }
        }
    }
    // Cost relative to its smoothed value; the added 1 prevents division by zero.
    const float r = static_cast<float>(record.lookaheadCost) / (record.smoothedCost + 1.0f);
    if (r >= 1.18f && key >= 9 && c.producedBits > 15.0f * c.borrowedBits) {
        qpBoost = r >= 1.35f ? 2 : 1;
        // Repayment stays blocked after a boost. Each later call without a boost counts down by
        // one, and the sixth reaches zero and may allow it again.
        boostHold = 6;
    } else {
        qpBoost = 0;
        boostHold = boostHold ? boostHold - 1 : 0;
    }
    returnAllowed = r < 0.9f && boostHold == 0 && !intraAhead;
    const uint32_t qp = average < c.maxQpAbs ? average : c.maxQpAbs;
    if (windowQp) *windowQp = qp;
    if (windowQscale) *windowQscale = qscaleOf(qp);
    if (target) *target = c.frameRate ? c.bitRate / c.frameRate : 0;
    windowReads += 1;
    advanceWindowRead();
    // Uses the saved index because windowRead may have moved on by now.
    if (mode >= 1) window[found].used = 1;
}

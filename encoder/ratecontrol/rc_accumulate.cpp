// What a frame cost: the bits the pipe and the transcode report, the
// charge against the budget (the CAVLC estimate corrected two frames
// later), the data-rate-limit windows and the drop decision, the
// complexity and the per-class rate factors the next QP decision uses, and
// the look-ahead record for the final pass.
#include <math.h>

#include "encoder/ratecontrol/rate_control.h"
#include "encoder/ratecontrol/rc_math.h"
#include "framework/log/logger.h"

namespace {

// Turns the measured size and complexity of a coded frame into the budget, buffer and rate-factor
// state kept for later frames. ProcessUpdateBits files bit counts in a history ring;
// ProcessAccumulate then decides on a drop if data-rate limits are on, charges a kept frame, and
// updates complexity and rate factors. An estimated charge is corrected two frames later from that
// history, so the measured counts must be filed by then. In a two-pass run, context 1 also leaves
// a record that a boosted final pass charges from. Ring indices that may be negative go through
// wrap: wrap(-1, 8) is 7.
int wrap(int i, int n) { return (i % n + n) % n; }

// c^0.75 decade by decade: 10^(0.75k) * (c / 10^k)^0.75.
float power075(float c) {
    // Entry k is 10^(0.75k). For c = 2000 the loop stops at k = 3 with y = 2, giving 177.83 *
    // 1.682, about 299. The loop ends at k = 7, the last entry; a larger c just leaves y above 10,
    // and the formula still holds.
    static const float kDecade[] = {1.0f,    5.623413f, 31.622777f, 177.82794f,
                                    1000.0f, 5623.413f, 31622.777f, 177827.94f};
    float scale = 1.0f;
    int k = 0;
    while (k < 7 && c >= scale * 10.0f) scale *= 10.0f, ++k;
    const float y = c / scale;
    return kDecade[k] * sqrtf(sqrtf(y * y * y));
}

// The result indexes classSlotCounts, classFrames and classRateFactor. Every type other than P and
// B, SI included, falls into class 2.
int classOf(SliceType t) { return t == SLICE_P ? 0 : t == SLICE_B ? 1 : 2; }

}  // namespace

// Stores only the count that belongs to the reporting engine, so the CAVLC and transcode reports
// of one frame can arrive in either order. An unknown engine is logged and changes nothing.
void CRateControlCore::ProcessUpdateBits(uint32_t frameNumber, const sCRCStatPerFrame* stats, Engine engine,
                                         int context) {
    sCRCContext& c = contexts[context & 1];
    const uint32_t n = frameNumber - frameBase;
    // A slot is reused after kRcHistory frames, so a report that comes later than that would land
    // in a newer frame's entry.
    sCRCRateHistoryEntry& h = c.history[n % kRcHistory];
    if (engine == ENGINE_CAVLC) {
        h.bitsFromCAVLC = stats->bitsFromCAVLC;
        if (context == 1) Print("ProcessUpdateBits idx %d bitsFromCAVLC %d\n", n, stats->bitsFromCAVLC);
    } else if (engine == ENGINE_TRANSCODE) {
        h.bitsFromTranscode = stats->bitsFromTranscode;
        if (context == 1) Print("ProcessUpdateBits idx %d bitsFromTranscode %d\n", n, stats->bitsFromTranscode);
    } else {
        CLogger::Print("Wrong engine type = %d!!! \n", engine);
    }
}

// Limits both debt and credit. With B = 1,000,000 the level stays between -500,000 and 2,000,000.
// At the QP floor the credit stops at -250,000, since a lower QP is not available to spend it.
void CRateControlCore::clampDrlBuffer(sCRCContext& c, float B) {
    c.drlBufferBits = rcClampF(c.drlBufferBits, -0.5f * B, 2.0f * B);
    if (c.returnedQp <= c.qpFloor && c.drlBufferBits < 0) c.drlBufferBits = fmaxf(c.drlBufferBits, -0.25f * B);
}

// The data-rate-limit step: true when the frame is dropped.
bool CRateControlCore::dropDecision(sCRCContext& c, SliceType sliceType, uint32_t n, float bits, float now,
                                    float target, float B) {
    c.frameDropped = 0;
    // Ages the windows to this frame's time with a zero-bit sample, so the test below does not
    // count bits that have already expired. The write index stays put, and the real sample later
    // overwrites this one.
    if (n > 4 && c.windowAStart != c.sampleWrite && c.windowBStart != c.sampleWrite)
        updateDataRateLimitsBuffer(0, now, true);
    // Counts consecutive frames at or above the maximum QP and saturates at 3; one frame below it
    // resets the count.
    c.qpAtMaxCount = c.returnedQp < c.curMaxQp ? 0 : (c.qpAtMaxCount + 1 > 3 ? 3 : c.qpAtMaxCount + 1);
    // Counts consecutive frames that would bring the buffer to B or beyond, also up to 3.
    c.overflowCount = B <= c.drlBufferBits + bits - target ? (c.overflowCount + 1 > 3 ? 3 : c.overflowCount + 1) : 0;
    // Duration and size must both be positive, which also keeps the divisions below from dividing
    // by zero.
    const bool limitA = c.limitADuration > 0 && c.limitASize > 0, limitB = c.limitBDuration > 0 && c.limitBSize > 0;
    const float rate = static_cast<float>(c.bitRate);
    // Loosens a limit that lies close to the target rate. At 5,000,000 bits/s, a limit of
    // 10,000,000 bits over 2 s gives 1.1, so the test allows 11,000,000 bits; a limit rate of
    // 8,000,000 bits/s gives 0.69, raised to 1.
    const float tA = limitA ? fmaxf(1.0f, 1.1f * rate / (c.limitASize / c.limitADuration)) : 1.0f;
    const float tB = limitB ? fmaxf(1.0f, 1.1f * rate / (c.limitBSize / c.limitBDuration)) : 1.0f;
    // About one second counted in frames, but at least 30, so low frame rates do not shorten the
    // hold.
    const int32_t period = rcInt(c.ptsValid ? c.fpsEstimate : static_cast<float>(c.frameRate)) > 30
                               ? rcInt(c.ptsValid ? c.fpsEstimate : static_cast<float>(c.frameRate))
                               : 30;
    const bool drop = sliceType != SLICE_I && n != 0 && c.useFrameDrop && c.consecutiveDrops < c.maxConsecutiveDrops &&
                      ((limitB && c.windowBProspect + bits > c.limitBSize * tB) ||
                       (limitA && c.windowAProspect + bits > c.limitASize * tA));
    if (!drop) {
        c.consecutiveDrops = 0;
        // Keeps one more step of QP history, which the drop path needs when it rolls back.
        c.prevPrevReturnedQp = c.prevReturnedQp;
        // The level rises quickly and falls slowly. With a period of 30, a rise to 3 is held for
        // 90 calm frames before it drops to 2, then 30 more for each further step.
        if (c.qpAtMaxCount < 3 && c.overflowCount < 3) {
            c.drlHold = c.drlHold > 0 ? c.drlHold - 1 : 0;
            if (c.drlHold == 0) {
                c.drlHold = period;
                c.drlLevel = c.drlLevel > 0 ? c.drlLevel - 1 : 0;
            }
        } else {
            c.drlHold = 3 * period;
            c.drlLevel = c.drlLevel < 7 ? c.drlLevel + 1 : 7;
        }
        c.drlBufferBits += bits - target * (sliceType == SLICE_I ? 3.0f : 1.0f);
        clampDrlBuffer(c, B);
        return false;
    }
    // A dropped frame sends nothing, so the buffer drains by one full frame budget.
    c.drlBufferBits -= target;
    clampDrlBuffer(c, B);
    c.frameDropped = 1;
    c.totalDrops += 1;
    c.consecutiveDrops += 1;
    c.drlHold = 3 * period;
    c.drlLevel = c.drlLevel < 7 ? c.drlLevel + 1 : 7;
    updateDataRateLimitsBuffer(0, now, false);  // the next frame reuses the slot
    // The dropped frame's QP must not count as the last one used, so the QP history moves back one
    // step.
    c.returnedQp = c.prevReturnedQp;
    c.prevReturnedQp = c.prevPrevReturnedQp;
    return true;
}

// The bits charged for a frame that was kept.
float CRateControlCore::charge(sCRCContext& c, const sCRCStatPerFrame& s, uint32_t n, uint32_t d, float target,
                               float* lateActual, float* lateCharged, float* cavlcUsed) {
    // Only the final pass borrows. Its charge then follows the look-ahead's bits, and borrowedBits
    // tracks how far its own output departs from them.
    const bool boosted = rcIndex == 0 && qpBoost != 0;
    sCRCSliceWindowEntry& record = window[wrap(windowFound, kRcWindowRecords)];
    float bits;
    *cavlcUsed = static_cast<float>(s.bitsFromCAVLC);
    // Source 1 has the measured transcode size at hand and needs no correction. Any other source
    // charges an estimate scaled from the CAVLC count.
    if (s.bitSource == 1) {
        if (boosted) {
            bits = static_cast<float>(record.actualBits);
            c.borrowedBits += static_cast<float>(s.bitsFromTranscode) - bits;
        } else {
            bits = static_cast<float>(s.bitsFromTranscode);
        }
    } else {
        // The first two frames have no earlier estimate to settle.
        if (n >= 2) {
            float actual, charged, cavlc;
            if (boosted) {
                const sCRCSliceWindowEntry& late = window[wrap(windowFound - 2, kRcWindowRecords)];
                actual = static_cast<float>(late.actualBits);
                charged = static_cast<float>(late.chargedBits);
                cavlc = static_cast<float>(late.cavlcBits);
            } else {
                const sCRCRateHistoryEntry& h = c.history[(n - 2) % kRcHistory];
                actual = static_cast<float>(h.bitsFromTranscode);
                charged = static_cast<float>(h.chargedBits);
                cavlc = static_cast<float>(h.bitsFromCAVLC);
            }
            // Settles the estimate of two frames ago. If 90,000 was charged and 100,000 produced,
            // 10,000 is added now. With a CAVLC count of 125,000 and an old ratio of 0.72, the new
            // ratio is 0.5 * 0.8 + 0.5 * 0.72 = 0.76. A zero count would divide by zero, so it
            // leaves the ratio alone.
            c.producedBits += actual - charged;
            if (cavlc > 0) c.cavlcToFinalRatio = 0.5f * actual / cavlc + 0.5f * c.cavlcToFinalRatio;
            *lateActual = actual;
            *lateCharged = charged;
        }
        const float basis = boosted ? static_cast<float>(record.cavlcBits) : static_cast<float>(s.bitsFromCAVLC);
        *cavlcUsed = basis;
        // Uses the ratio just updated above; adding 0.5 before the truncation rounds to the
        // nearest bit.
        bits = static_cast<float>(rcUnsigned(c.cavlcToFinalRatio * basis + 0.5f));
        // Must be stored for every estimated frame, because the correction two frames later
        // subtracts exactly this value.
        c.history[n % kRcHistory].chargedBits = rcUnsigned(bits);
        if (boosted) {
            const float mine = static_cast<float>(rcUnsigned(c.cavlcToFinalRatio * s.bitsFromCAVLC + 0.5f));
            // Only an excess over the look-ahead's charge counts as borrowed; a smaller frame
            // earns no credit here.
            c.borrowedBits += fmaxf(0.0f, mine - static_cast<float>(record.chargedBits));
        }
    }
    c.producedBits += bits;
    if (c.dataRateLimitMode) {
        const float now = c.ptsValid && c.timeScale ? static_cast<float>(static_cast<double>(c.timeStamp) / c.timeScale)
                                                    : static_cast<float>(d) / static_cast<float>(c.frameRate);
        // The sample is written at the current index before the index advances. Dropped frames
        // never get here, so they take no slot of their own.
        updateDataRateLimitsBuffer(bits, now, false);
        c.sampleWrite = (c.sampleWrite + 1) % kRcSamples;
    }
    if (c.fpsAdaptiveBudget) c.expectedBitsAcc += target * c.fpsAdaptFactor;
    // The first frame is costly, so part of it is written off. With numMbs 8160 the threshold is
    // 11,424,000 bits/s; at 8,000,000 a first frame of 1,000,000 bits leaves 780,000 charged. This
    // is also where the first class slot starts.
    if (n == 0) {
        const float k = c.bitRate < 1400u * c.numMbs ? 0.22f : 0.33f;
        c.producedBits -= k * bits;
        c.slotStart = c.ptsValid ? static_cast<uint32_t>(c.timeStamp) : d;
    }
    return bits;
}

// Averages two complexity sums with halving weights, divides by numMbs, then smooths the result a
// second time in the same way. The caller must raise accumulatedFrames only afterwards, as 0 and 1
// select the start-up paths.
float CRateControlCore::calculateComplexity(uint32_t frameCount, SliceType sliceType, const sCRCStatPerFrame& s) {
    sCRCContext& c = ctx();
    if (frameCount < 2) {
        c.sumA = static_cast<float>(s.complexitySumA);
        c.sumB = static_cast<float>(s.complexitySumB);
        c.countA = c.countB = 1.0f;
    } else if ((sliceType == SLICE_I || sliceType == SLICE_SI) && c.idrPeriod != 1) {
        // Feeds the current average back in, so an intra frame leaves it unchanged: sum 300 and
        // count 1.5 become 350 and 1.75, still 200. The sum must be updated before the count it
        // divides by. With idrPeriod 1 intra frames are measured normally.
        c.sumA = 0.5f * c.sumA + c.sumA / c.countA;
        c.countA = 0.5f * c.countA + 1.0f;
        c.sumB = 0.5f * c.sumB + c.sumB / c.countB;
        c.countB = 0.5f * c.countB + 1.0f;
    } else {
        c.sumA = 0.5f * c.sumA + static_cast<float>(s.complexitySumA);
        c.countA = 0.5f * c.countA + 1.0f;
        c.sumB = 0.5f * c.sumB + static_cast<float>(s.complexitySumB);
        c.countB = 0.5f * c.countB + 1.0f;
    }
    const float value = (c.sumA / c.countA + c.sumB / c.countB) / static_cast<float>(c.numMbs ? c.numMbs : 1);
    if (frameCount == 0) {
        c.smoothValue = value;
        c.smoothWeight = 1.0f;
    } else {
        // Dividing by the matching weight removes start-up bias: values 10 and then 16 give 21 /
        // 1.5 = 14.
        c.smoothValue = value + 0.5f * c.smoothValue;
        c.smoothWeight = 0.5f * c.smoothWeight + 1.0f;
    }
    return c.smoothValue / c.smoothWeight;
}

// The one-second class slots, then the complexity and the rate factors.
void CRateControlCore::slotAndRateFactor(sCRCContext& c, SliceType sliceType, uint32_t n, uint32_t d, float bits) {
    // The age is in seconds, from time stamps if valid and otherwise from display numbers. The
    // unsigned subtraction stays correct across a 32-bit wrap of the time stamp.
    const float slotAge =
        c.ptsValid && c.timeScale
            ? static_cast<float>(static_cast<uint32_t>(c.timeStamp) - c.slotStart) / static_cast<float>(c.timeScale)
            : static_cast<float>(d - c.slotStart) / static_cast<float>(c.frameRate);
    // At 30 fps without time stamps, the slot closes at frame 29 after its start, since 29 / 30 =
    // 0.967.
    if (slotAge > 0.96f) {
        // The totals are taken before the oldest slot is cleared, so classFrames covers the three
        // slots up to this point and excludes the current frame.
        for (int k = 0; k < 3; ++k)
            c.classFrames[k] = c.classSlotCounts[k][0] + c.classSlotCounts[k][1] + c.classSlotCounts[k][2];
        c.slotStart = c.ptsValid ? static_cast<uint32_t>(c.timeStamp) : d;
        c.slotIndex = (c.slotIndex + 1) % 3;
        for (int k = 0; k < 3; ++k) c.classSlotCounts[k][c.slotIndex] = 0;
    }
    const int cls = classOf(sliceType);
    c.classSlotCounts[cls][c.slotIndex] += 1;
    // Very low complexity would make the quotient below unstable, so such a frame is counted in
    // its slot but leaves the rate factors alone.
    if (c.rawComplexity <= 5.0f) {
        c.complexity = c.rawComplexity;
        return;
    }
    c.complexity = fmaxf(1.0f, power075(c.rawComplexity));
    // The bits a frame costs per unit of complexity, normalised by qscale: qscale 20, 100,000 bits
    // and raw complexity 10,000 (1,000 after the power) give 2,000.
    const float x = c.qscale * bits / c.complexity;
    const uint32_t N = c.classSlotCounts[cls][0] + c.classSlotCounts[cls][1] + c.classSlotCounts[cls][2];
    const float sinceRef = c.ptsValid && c.timeScale
                               ? static_cast<float>((static_cast<double>(c.timeStamp) - c.refStamp) / c.timeScale)
                               : static_cast<float>(d) / static_cast<float>(c.frameRate);
    // A class with few recent frames adapts faster. Moving from 2,000 towards 3,000 gives 2,500
    // while unsettled and 2,150 once settled.
    const bool settled = cls == 2 ? (N > 2 || sinceRef >= 1.0f) : N > 5;
    const float keep = settled ? 0.85f : 0.5f;
    float& w = c.classRateFactor[cls];
    w = keep * w + (1.0f - keep) * x;
    // Frame 0 has no mix of classes to weight yet, so the intra class factor is taken directly.
    if (n == 0) {
        c.rateFactor = c.classRateFactor[2];
        return;
    }
    // Weights each class by its share of recent frames, so rare types have little effect on the
    // overall factor. The floor of 1 avoids dividing by zero when no slot has closed.
    float frames = 0, weighted = 0;
    for (int k = 0; k < 3; ++k) {
        frames += static_cast<float>(c.classFrames[k]);
        weighted += c.classRateFactor[k] * static_cast<float>(c.classFrames[k]);
    }
    const float W = weighted / fmaxf(frames, 1.0f);
    c.rateFactor = n < 6 ? 0.5f * c.rateFactor + 0.5f * W : 0.85f * c.rateFactor + 0.15f * W;
}

void CRateControlCore::ProcessAccumulate(SliceType sliceType, uint32_t encodeOrder, uint32_t displayOrder,
                                         const sCRCStatPerFrame* stats, uint8_t flagged) {
    sCRCContext& c = ctx();
    // Without statistics, or in a mode that does no budget accounting, the context is left
    // untouched.
    if (!stats || c.rcMode == ORVO_RC_OFF || c.rcMode == ORVO_RC_FIXQP || c.rcMode > ORVO_RC_LOWRATE) return;
    const sCRCStatPerFrame& s = *stats;
    const uint32_t n = encodeOrder - frameBase, d = displayOrder - frameBase;
    const float fr = c.ptsValid ? c.fpsEstimate : static_cast<float>(c.frameRate);
    // Bits allowed per frame: 5,000,000 bits/s at 50 fps gives 100,000.
    const float target = static_cast<float>(c.bitRate) / fr;
    const float now = c.ptsValid && c.timeScale ? static_cast<float>(static_cast<double>(c.timeStamp) / c.timeScale)
                                                : static_cast<float>(d) / static_cast<float>(c.frameRate);
    const float B = c.vbvSeconds * static_cast<float>(c.bitRate);
    Print("+ CRateControl::ProcessAccumulate: rcIndex %d isSinglePass %d\n", rcIndex, isSinglePass);
    float lateActual = 0, lateCharged = 0, cavlcUsed = static_cast<float>(s.bitsFromCAVLC), bits;
    bool dropped = false;
    if (c.dataRateLimitMode) {
        // A provisional size for the drop test. charge replaces it for a kept frame; a dropped
        // frame carries it on into the rate factors and the look-ahead record.
        bits = c.useCavlcEstimate ? static_cast<float>(rcUnsigned(c.cavlcToFinalRatio * s.bitsFromCAVLC + 0.5f))
                                  : static_cast<float>(s.bitsFromTranscode);
        dropped = dropDecision(c, sliceType, n, bits, now, target, B);
    } else {
        c.drlLevel = 0;
    }
    if (!dropped) bits = charge(c, s, n, d, target, &lateActual, &lateCharged, &cavlcUsed);
    // Runs for dropped frames too, so the complexity average follows the content without gaps. It
    // must precede slotAndRateFactor, which reads rawComplexity.
    c.rawComplexity = calculateComplexity(c.accumulatedFrames, sliceType, s);
    slotAndRateFactor(c, sliceType, n, d, bits);
    c.accumulatedFrames += 1;
    // Comes last because the record copies the complexity and QP just settled in the context.
    if (rcIndex != 0 && !isSinglePass)
        setSliceWindowRCStats(sliceType, s, lateActual, lateCharged, cavlcUsed, bits, displayOrder, encodeOrder,
                              flagged, c.holdQpFlag, c.useCavlcEstimate);
    Print("- CRateControl::ProcessAccumulate\n");
}

void CRateControlCore::setSliceWindowRCStats(SliceType sliceType, const sCRCStatPerFrame& s, float prevActual,
                                             float prevCharged, float cavlcBits, float bits, uint32_t displayIndex,
                                             uint32_t encodeIndex, uint8_t flagged, uint8_t holdQpFlag,
                                             bool useCavlcEstimate) {
    const sCRCContext& c = ctx();
    const int w = wrap(windowWrite, kRcWindowRecords);
    sCRCSliceWindowEntry& r = window[w];
    r.complexity = c.complexity;
    r.qp = c.returnedQp;
    r.qscaleInt = rcUnsigned(qscaleOf(r.qp));
    r.actualBits = rcUnsigned(bits);
    // A measured size needs no later correction, so its charged value is 0; an estimate is kept
    // for the final pass to compare against.
    r.chargedBits = useCavlcEstimate ? rcUnsigned(bits) : 0;
    r.cavlcBits = useCavlcEstimate ? rcUnsigned(cavlcBits) : rcUnsigned(bits);
    r.weightedBits = static_cast<float>(r.qscaleInt) * bits;
    r.lookaheadCost = s.lookaheadCost;
    r.frameIndex = displayIndex - frameBase;
    r.slice_type = sliceType;
    r.used = 0;
    const float cost = static_cast<float>(s.lookaheadCost);
    // In the first seven display frames a higher cost is adopted at once; otherwise it moves by a
    // tenth. From 1,000, a cost of 2,000 gives 2,000 at frame 3 but 1,100 at frame 10.
    if (r.frameIndex < 7 && (r.frameIndex == 0 || cost > smoothedCost)) smoothedCost = cost;
    else smoothedCost = 0.1f * cost + 0.9f * smoothedCost;
    r.smoothedCost = smoothedCost;
    r.costClass = (sliceType == SLICE_P && windowHier) || (flagged && enableStaticAreasLowQP) ? 2
                  : sliceType == SLICE_I                                                      ? 0
                                                                                              : 1;
    // Replaces the estimate in the record two places back with the sizes charge has just read from
    // history. weightedBits is recomputed with that record's own qscale, and the hold flag goes
    // there as well.
    if (windowWrite >= 2 && useCavlcEstimate) {
        sCRCSliceWindowEntry& late = window[wrap(w - 2, kRcWindowRecords)];
        late.actualBits = rcUnsigned(prevActual);
        late.chargedBits = rcUnsigned(prevCharged);
        late.weightedBits = static_cast<float>(late.qscaleInt) * prevActual;
        late.holdQpFlag = holdQpFlag;
    } else {
        r.holdQpFlag = holdQpFlag;
    }
    windowWrite = (w + 1) % kRcWindowRecords;
    windowWrites += 1;
    if (encodeIndex - frameBase >= 2) windowLateWrites += 1;
}

// The data-rate-limit windows: the sample at the write index joins both
// sums, and every sample as old as a window's duration leaves it. The
// prospective call, made before a frame's bits are known, does the same
// at the frame's time, so the prospect is what the window will hold when
// the frame's bits join it. The newest sample never leaves (a window
// cannot run past the writes).
void CRateControlCore::updateDataRateLimitsBuffer(float bits, float time, bool) {
    sCRCContext& c = ctx();
    // Time is kept in units of 0.1 ms, so 2.5 s becomes 25,000.
    const int32_t T = rcInt(time * 10000.0f);
    c.samples[c.sampleWrite] = {bits, T};
    c.windowASum += bits;
    c.windowBSum += bits;
    // Pointers to each window's fields let one loop update both in place.
    struct Window {
        int32_t* start;
        float* sum;
        float* prospect;
        float duration;
    } windows[2] = {{&c.windowAStart, &c.windowASum, &c.windowAProspect, c.limitADuration},
                    {&c.windowBStart, &c.windowBSum, &c.windowBProspect, c.limitBDuration}};
    for (Window& win : windows) {
        const uint32_t L = rcUnsigned(win.duration * 10000.0f);
        int i = *win.start;
        for (int k = 0; k < kRcSamples && i != c.sampleWrite; ++k) {
            // Samples are in time order, so the first one young enough ends the scan. With a
            // duration of 2 s and T = 50,000, a sample at 30,000 leaves and one at 30,001 stays.
            if (static_cast<uint32_t>(T - c.samples[i].time) < L) break;
            *win.sum -= c.samples[i].bits;
            i = (i + 1) % kRcSamples;
        }
        *win.start = i;
        *win.prospect = *win.sum;
    }
}

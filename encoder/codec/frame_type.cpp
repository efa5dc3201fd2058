// The frame-type decision. Key frames fall due by frame count (the IDR
// period) or by time (the key interval, with 1/2000 early tolerance); a B
// run in progress finishes first, and an IDR due right after a B frame
// waits one frame behind a P. Hierarchical streams place each frame by its
// position in its group (eight frames for B pyramids, 2^layers for P).
#include "encoder/codec/frame_type.h"

#include <string.h>

#include <initializer_list>

// One flag for all CFrameType objects, so init does not clear it. Only the low-delay path of
// flatRule reads it, to make the frame after a key frame a P.
uint8_t CFrameType::afterKeyFrame = 0;

namespace {

// The row is the layer count, the column the position in a group of eight. With two layers,
// positions 0 and 4 get layer 0, 2 and 6 layer 1, and the odd ones layer 2.
constexpr uint16_t kLayers[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 2, 1, 2, 0, 2, 1, 2}, {0, 3, 2, 3, 1, 3, 2, 3}};

uint16_t layer(uint32_t row, uint32_t v) { return kLayers[row > 3 ? 3 : row][v & 7]; }

// The signed result keeps a stamp that lies before its mark negative; as an unsigned difference it
// would look like a huge elapsed time and make a key frame due.
int64_t since(uint64_t now, uint64_t then) { return static_cast<int64_t>(now - then); }

}  // namespace

void CFrameType::init(const sCFrameTypeInitParams* p) {
    *this = CFrameType();
    if (p) params = *p;
    bFramesEnabled = params.bFrameCount != 0;
    // The assignment above copied a pointer into the temporary's own states, so current must be
    // pointed back at this object before its first use.
    current = &states[0];
    states[0].adaptiveBCount = params.bFrameCount;
}

void CFrameType::UpdateFpsAndDuration(float f, float duration) {
    fps = f;
    frameDurationTs = duration;
}

// The two states keep separate marks, B-run counters and positions, while params, the intervals
// and frameDurationTs are shared. Frame 0 sets up only the state selected at that moment.
void CFrameType::SelectPass(uint32_t pass) {
    passSelect = pass == 2;
    current = &states[passSelect ? 1 : 0];
}

uint32_t CFrameType::fullCount(const AdaptiveB& adaptive) const {
    return adaptive.enabled ? current->adaptiveBCount : params.bFrameCount;
}

// The key and IDR intervals in units of the time scale.
void CFrameType::intervals(int32_t ts) {
    const uint64_t scale = ts > 0 ? static_cast<uint64_t>(ts) : 0;
    // With keyIntervalTime 20000 (2 s) and a scale of 90000, the interval is 180000 and the
    // tolerant one 180000 - 90 = 179910. A scale of zero or less gives zero intervals.
    keyInterval = idrInterval = params.keyIntervalTime * scale / 10000;
    keyIntervalTol = idrIntervalTol = keyInterval - params.keyIntervalTime * scale / 20000000;
    if (!params.allKeyFramesIdr && params.idrPeriod == kNoIdrPeriod && params.expectedFrameRate &&
        params.expectedFrameRate != kOrvoUnset && scale) {
        const double d = static_cast<double>(scale) / params.expectedFrameRate;
        frameDurationTs = d;
        // Moves the threshold to half a frame before a position of the form 4k + 1. At 30 frames
        // per second and scale 90000, d is 3000, k is (59.97 + 3) / 4 cut to 15, and the threshold
        // is 3000 * 61 - 1500 = 181500: frame 60 is too early, frame 61 is due.
        const uint64_t k = static_cast<uint64_t>((static_cast<double>(keyIntervalTol) / d + 3) / 4);
        keyIntervalTol = idrIntervalTol = static_cast<uint64_t>(d * static_cast<double>(4 * k + 1) - d / 2);
    }
}

// Frame 0 is an IDR whatever was requested, and every mark the later decisions measure from starts
// here. The key and the IDR period both come from idrPeriod.
void CFrameType::firstFrame(RCFrameInfo* info, AdaptiveB& adaptive) {
    sCFrameTypeState& S = *current;
    frameType = kFrameIdr;
    frameTypeRequest = 0;
    if (adaptive.enabled) {
        S.bRemaining = S.adaptiveBCount;
        S.adaptiveBUsed = 0;
        adaptive.currentBFrames = S.adaptiveBCount;
    } else {
        S.bRemaining = params.bFrameCount;
    }
    intervals(info->timeScale);
    firstStamp = S.lastIdrStamp = S.lastKeyStamp = S.baseStamp = info->timeStamp;
    lastTimeScale = info->timeScale;
    keyPeriodFrames = idrPeriodFrames = params.idrPeriod;
    S.lastIdrFrame = S.lastKeyFrame = S.anchorPosition = 0;
    S.inBRun = S.isLastPInGop = S.idrPending = 0;
    S.temporalId = S.layerId = 0;
    S.gopPosition = S.lastPosition = S.positionOffset = 0;
    info->gopPosition = 0;
}

// Each mark keeps its own grid: the frame mark moves on by a whole period
// when the count made the frame due, the stamp mark by a whole interval
// when the time did; otherwise (a request, or the other rule alone) the
// mark moves to the frame itself.
void CFrameType::markKey(uint64_t n, uint64_t s, uint32_t r, bool periodPassed, bool byTime) {
    sCFrameTypeState& S = *current;
    // Example: with period 30, a key frame due at 30 but held back to 31 by a closing P leaves the
    // mark at 30, so the next falls due at 60 and the delay does not add up. A request drops the
    // grid and restarts it at the frame.
    S.lastKeyFrame = r ? n : periodPassed ? S.lastKeyFrame + keyPeriodFrames : n;
    S.lastKeyStamp = byTime && !r ? S.lastKeyStamp + keyInterval : s;
}

void CFrameType::markIdr(uint64_t n, uint64_t s, uint32_t r, bool periodPassed, bool byTime) {
    sCFrameTypeState& S = *current;
    // Only request 2 asks for an IDR, so with any other request the IDR grid is kept when the
    // period or interval has passed.
    S.lastIdrFrame = r == 2 ? n : periodPassed ? S.lastIdrFrame + idrPeriodFrames : n;
    S.lastIdrStamp = byTime && r != 2 ? S.lastIdrStamp + idrInterval : s;
}

// bRemaining drives the B run: equal to the total, no run has begun; in between, a run is open; at
// zero, a P or key frame closes it. With a total of 2 the frames after an IDR go B (1 left), B (0
// left), P (back to 2).
uint32_t CFrameType::flatRule(uint64_t n, uint64_t s, uint32_t r, bool keyDue, bool idrDue, bool keyByN, bool idrByN,
                              bool keyByT, bool idrByT, AdaptiveB& adaptive) {
    sCFrameTypeState& S = *current;
    uint32_t granted = 0;
    if (adaptive.enabled && adaptive.TakeDue(static_cast<uint32_t>(n), &granted)) {
        S.adaptiveBCount = granted;
        if (S.adaptiveBCount >= S.adaptiveBUsed) S.bRemaining = S.adaptiveBCount - S.adaptiveBUsed;
    }
    const uint32_t total = fullCount(adaptive);
    auto bFrame = [&] {
        S.bRemaining -= 1;
        if (adaptive.enabled) S.adaptiveBUsed += 1;
        S.inBRun = 1;
        return kFrameB;
    };
    auto pFrame = [&] {
        S.bRemaining = total;
        S.inBRun = 0;
        return kFrameP;
    };
    // Comes before the key-frame test so that an open run is finished first, even when a key frame
    // was requested.
    if (total && S.bRemaining && S.bRemaining < total) return bFrame();
    if (keyDue) {
        if (total && S.inBRun && (idrDue || params.allKeyFramesIdr)) return pFrame();  // the key frame follows
        S.bRemaining = total;
        S.inBRun = 0;
        markKey(n, s, r, keyByN, keyByT);
        afterKeyFrame = 1;
        if (!idrDue && !params.allKeyFramesIdr) return kFrameI;
        markIdr(n, s, r, idrByN, idrByT);
        return kFrameIdr;
    }
    if (total) return S.bRemaining ? bFrame() : pFrame();
    if (!params.lowDelay) return kFrameP;
    // Without B runs, a low-delay stream gets one P after each key frame, which uses up the flag,
    // and then B frames until the next key frame.
    if (afterKeyFrame) {
        afterKeyFrame = 0;
        return kFrameP;
    }
    return kFrameB;  // low-delay B: references in the past only
}

uint32_t CFrameType::hierarchicalRule(RCFrameInfo* info, bool timeActive, bool keyDue, bool idrDue, bool keyByN,
                                      bool idrByN, bool keyByT, bool idrByT, AdaptiveB& adaptive) {
    sCFrameTypeState& S = *current;
    const uint64_t n = info->frameNumber, s = info->timeStamp;
    const uint32_t r = frameTypeRequest;
    if (adaptive.enabled && params.hierPLayers <= 1) {
        uint32_t granted = 0;
        if (adaptive.TakeDue(static_cast<uint32_t>(n), &granted)) S.adaptiveBCount = granted;
        // FrameType has already made its due tests with the previous mode, so a switch here
        // affects those tests from the next frame on.
        params.hierarchicalMode = S.adaptiveBCount ? HIER_B : HIER_P2;
    }
    const bool pyramidB = params.hierarchicalMode != HIER_P2;
    // P groups have 1, 2, 4 or 8 frames for 0, 1, 2 or 3 and more layers. The cap at 8 matches the
    // width of the layer table.
    const uint32_t group = pyramidB ? 8u : 1u << (params.hierPLayers > 3 ? 3 : params.hierPLayers);
    const bool rateKnown = params.expectedFrameRate && params.expectedFrameRate != kOrvoUnset;
    if (rateKnown && info->timeScale > 0)
        frameDurationTs = static_cast<double>(info->timeScale) / params.expectedFrameRate;
    else if (info->timeScale > 0 && n > S.lastKeyFrame && n - S.lastKeyFrame < group && s > S.lastKeyStamp)
        // Without a rate, the first group after a key frame measures the
        // frames' mean distance from it.
        frameDurationTs = static_cast<double>(s - S.lastKeyStamp) / static_cast<double>(n - S.lastKeyFrame);
    uint32_t u;
    const bool timed = timeActive && rateKnown && frameDurationTs > 0;
    if (timed) {
        const uint64_t from = params.allKeyFramesIdr ? S.lastIdrStamp : S.lastKeyStamp;
        // Adding 0.5 rounds to the nearest frame slot, so jittery stamps still hit their position:
        // 9100 units after the mark at 3000 per frame is 3.03, position 3. Dropped frames show up
        // as a gap in the positions.
        u = static_cast<uint32_t>((params.allKeyFramesIdr ? 0 : S.positionOffset) +
                                  static_cast<double>(since(s, from)) / frameDurationTs + 0.5);
    } else {
        u = static_cast<uint32_t>(params.allKeyFramesIdr ? n - S.lastIdrFrame : n + S.positionOffset - S.lastKeyFrame);
    }
    info->gopPosition = u;
    // u is the running position, v the place within the group. Taking the offset off again makes
    // the group start anew at the last key frame.
    uint32_t v = (params.allKeyFramesIdr ? u : u - S.positionOffset) % group;
    // Two frames rounded to the same slot mean the stamps do not follow the expected rate.
    // Clearing the rate makes later calls count frames, until init sets it again; this call keeps
    // timed true and takes the next position by hand.
    if (timed && u <= S.lastPosition && S.lastPosition) {
        params.expectedFrameRate = kOrvoUnset;  // positions are counted from here on
        u = S.lastPosition + 1;
        info->gopPosition = u;
        v = (S.gopPosition + 1) % group;
        if (params.nonDroppableFrameRate && info->timeScale > 0)
            baseInterval = static_cast<double>(info->timeScale) / params.nonDroppableFrameRate;
    }
    uint32_t type;
    S.isLastPInGop = 0;
    if (keyDue) {
        // Just one case falls through: an unrequested IDR due in a B pyramid where all key frames
        // are IDRs and no anchor P has been placed yet. idrPending ensures the next decision takes
        // this branch.
        if (r || !pyramidB || S.idrPending || !idrDue || !params.allKeyFramesIdr) {
            const bool idr = params.allKeyFramesIdr || r == 2;
            type = idr ? kFrameIdr : kFrameI;
            markKey(n, s, r, keyByN, keyByT);
            // The group starts again at the key frame. Past an I that is no
            // IDR the position (the picture's order) goes on from its own:
            // counted from the key frame again, it would give the pictures
            // after it the orders of those before it.
            const uint32_t from = idr ? 0 : u;
            if (idr) {
                markIdr(n, s, r, idrByN, idrByT);
                info->gopPosition = 0;
            }
            S.positionOffset = from;
            S.bRemaining = fullCount(adaptive);
            S.temporalId = S.layerId = 0;
            S.gopPosition = 0;
            S.lastPosition = from;
            S.anchorPosition = from;
            S.idrPending = 0;
            afterKeyFrame = 1;
            // The change to P only waits for a key frame, where a new group starts, so no group
            // changes its structure halfway.
            if (S.transitionToPOnly && (params.hierarchicalMode == HIER_P1 || params.hierarchicalMode == HIER_B)) {
                params.hierarchicalMode = HIER_P2;
                params.hierPMode = 0;
            }
            return type;
        }
        // A B pyramid in progress: a P anchor at the group boundary now,
        // the IDR at the next decision.
        v ^= 4;
        S.isLastPInGop = 1;
        S.idrPending = 1;
        S.temporalId = layer(params.hierPLayers, v);
        S.layerId = layer(3, v);
        S.gopPosition = v;
        S.lastPosition = u;
        return kFrameP;
    }
    const bool hasStamp = info->timeScale != 0;
    // Positions were skipped and at least four have passed since the anchor mark, so the P at a
    // multiple of four may be among the lost ones and this frame stands in for it. With the last
    // position 3, the anchor at 0 and u = 5, steps is 1 and the anchor moves to 4. This mark moves
    // only here and at key frames.
    if (u > S.lastPosition + 1 && (u - S.anchorPosition) / 4 >= 1) {
        const uint32_t steps = (u - static_cast<uint32_t>(S.anchorPosition)) / 4;
        S.anchorPosition += 4 * steps;
        type = kFrameP;
        S.temporalId = steps > 2 ? 0 : layer(params.hierPLayers, v & 4);
        S.layerId = steps > 2 ? 0 : layer(3, v & 4);
    } else if (!timed && hasStamp && params.nonDroppableFrameRate && baseInterval > 0 &&
               static_cast<double>(since(s, S.baseStamp)) >= baseInterval) {
        // Reached only after the fallback above has set baseInterval. It forces a P once that much
        // stamp time has passed, and the mark advances by the interval, not to the frame, so
        // lateness does not accumulate.
        type = kFrameP;
        S.isLastPInGop = 1;
        S.baseStamp += static_cast<uint64_t>(baseInterval);
        S.temporalId = layer(params.hierPLayers, v);
        S.layerId = layer(3, v);
    } else {
        // In a B pyramid the eight positions give P, B, non-reference B, B, P, B, non-reference B,
        // B. In P mode with hierPMode 0 and adaptive B off, all of them are P.
        const bool odd = v & 1, quarter = v == 2 || v == 6;
        if (v > 7 || v == 0 || v == 4) type = kFrameP;
        else if (odd) type = pyramidB || (adaptive.enabled && params.hierPLayers == 1) ? kFrameB : kFrameP;
        else if (quarter)
            type = pyramidB || params.hierPMode > 1 || (params.hierPMode && params.hierPLayers == 1) ? kFrameNonRefB
                                                                                                     : kFrameP;
        else type = kFrameP;
        if (timed) {
            S.temporalId = layer(params.hierPLayers, v);
            S.layerId = layer(3, v);
        } else if (!hasStamp) {
            S.temporalId = 0;
            S.layerId = layer(3, v);
        } else if (odd) {
            // With counted positions and a time scale, the temporal layer is 3 for odd positions,
            // 2 for 2 and 6, and 1 for 0 and 4, each capped by hierPLayers. Unlike the table, this
            // gives layer 0 only when there are no layers.
            S.temporalId = params.hierPLayers < 3 ? params.hierPLayers : 3;
            S.layerId = 3;
        } else if (v == 0 || v == 4) {
            S.temporalId = params.hierPLayers ? 1 : 0;
            S.layerId = 1;
        } else {
            S.temporalId = params.hierPLayers < 2 ? params.hierPLayers : 2;
            S.layerId = 2;
        }
    }
    S.gopPosition = v;
    // The next call compares its position with this one to detect stamps that stand still and
    // positions that were skipped.
    S.lastPosition = u;
    return type;
}

sFrameTypeAnswer CFrameType::FrameType(RCFrameInfo* info, unsigned* lowDelayOut, AdaptiveB& adaptive) {
    frameType = kFrameNone;
    if (lowDelayOut) *lowDelayOut = params.lowDelay;
    if (!info) return {kFrameNone, 0, 0, 0, params.hierarchicalMode};
    sCFrameTypeState& S = *current;
    timeKeyed = params.keyIntervalTime != 0;
    const uint64_t n = info->frameNumber, s = info->timeStamp;
    const int32_t ts = info->timeScale;
    const uint32_t r = info->frameTypeRequest;
    if (n == 0) {
        firstFrame(info, adaptive);
        return {frameType, 0, 0, 0, params.hierarchicalMode};
    }
    // firstFrame leaves the shared flag alone, so it is set here to make frame 1 of a low-delay
    // stream a P.
    if (n == 1) afterKeyFrame = 1;
    // A zero stamp or a zero time scale switches the time rule off for this frame; the frame count
    // still applies.
    const bool timeActive = timeKeyed && s && ts;
    frameTypeRequest = r;
    if (ts != lastTimeScale) {
        intervals(ts);
        // The marks must be in the same units as the new stamps: 180000 at scale 90000 becomes
        // 2000 at scale 1000. If either scale is not positive they restart at zero.
        for (uint64_t* stamp : {&S.lastIdrStamp, &S.lastKeyStamp, &firstStamp})
            *stamp = lastTimeScale > 0 && ts > 0
                         ? *stamp * static_cast<uint64_t>(ts) / static_cast<uint64_t>(lastTimeScale)
                         : 0;
        lastTimeScale = ts;
    }
    const bool pyramidB = params.hierarchicalMode == HIER_B;
    // A B pyramid may need one frame for its closing P, so the time rule falls due one frame
    // duration early, as the count rule does below.
    const int64_t g = pyramidB ? static_cast<int64_t>(frameDurationTs) : 0;
    const bool keyByT = timeActive && since(s, S.lastKeyStamp) >= static_cast<int64_t>(keyIntervalTol) - g;
    const bool idrByT = timeActive && since(s, S.lastIdrStamp) >= static_cast<int64_t>(idrIntervalTol) - g;
    const uint64_t keyLess = pyramidB && params.allKeyFramesIdr ? 1 : 0, idrLess = pyramidB ? 1 : 0;
    // With period 32 and all key frames IDRs, a B pyramid is due at frame 31: that becomes the
    // anchor P and the IDR lands on 32. The inner test keeps a period of 0 from wrapping round;
    // with 0 the rule holds at each frame.
    const bool keyByN = n - S.lastKeyFrame >= keyPeriodFrames - (keyPeriodFrames >= keyLess ? keyLess : 0);
    const bool idrByN = n - S.lastIdrFrame >= idrPeriodFrames - (idrPeriodFrames >= idrLess ? idrLess : 0);
    const bool keyDue = r != 0 || keyByN || keyByT, idrDue = r == 2 || idrByN || idrByT;
    frameType = params.hierarchicalMode == HIER_NONE
                    ? flatRule(n, s, r, keyDue, idrDue, keyByN, idrByN, keyByT, idrByT, adaptive)
                    : hierarchicalRule(info, timeActive, keyDue, idrDue, keyByN, idrByN, keyByT, idrByT, adaptive);
    // Read after flatRule has moved the key mark, so a key frame that falls on its mark reports
    // position 0.
    if (params.hierarchicalMode == HIER_NONE) info->gopPosition = static_cast<uint32_t>(n - S.lastKeyFrame);
    return {frameType, current->temporalId, current->layerId, current->isLastPInGop, params.hierarchicalMode};
}

// ---- adaptive B ----

void AdaptiveB::Init(uint32_t maxB, uint32_t delay, bool on, uint32_t codec) {
    *this = AdaptiveB();
    maxBFrames = currentBFrames = previousBFrames = maxB;
    decisionDelay = delay;
    enabled = on;
    codecType = codec;
}

bool AdaptiveB::TakeDue(uint32_t n, uint32_t* bFrames) {
    bool found = false;
    // Decisions leave oldest first and a later one overwrites an earlier: with delay 5 and
    // decisions from frames 10 and 12, frame 17 takes the count of 12. With none due, *bFrames
    // stays untouched.
    while (held > 0 && ring[read].frameNumber + decisionDelay <= n) {
        *bFrames = ring[read].bFrames;
        read = (read + 1) % kRing;
        --held;
        found = true;
    }
    return found;
}

void AdaptiveB::rememberPercent(int8_t* values, int count, int8_t pct) {
    for (int i = count - 1; i > 0; --i) values[i] = values[i - 1];
    values[0] = pct;
}

// HEVC switches between no B frames and the maximum; the other branch grades from 0 to 3, each
// level under stricter limits, capped by the maximum. A minimum of -1 means no percentage yet and
// passes the less-than tests.
uint32_t AdaptiveB::decide(uint32_t avgA, uint32_t avgB, uint32_t pctDenominator, uint32_t holdCount) const {
    if (codecType == kRcCodecHevc) {
        if (currentBFrames == 0) return avgB <= 16 && avgA <= 25 ? maxBFrames : 0;
        if (pctDenominator <= 3 * holdCount) return currentBFrames;
        if (avgB > 17 || avgA > 26) return 0;
        // Example: a P minimum of 72 against a B minimum of 24 meets 72 >= 3 * 24 and turns B
        // frames off; against 25 it does not.
        if (minPctP >= 66 && (minPctB < 0 || minPctP >= 3 * minPctB)) return 0;
        return currentBFrames;
    }
    uint32_t level = 0;
    if (avgA < 89 && avgB < 65 && minPctB < 71 && minPctP < 75) {
        level = 1;
        if (avgA < 65 && avgB < 46 && minPctB < 20 && minPctP < 10) {
            level = 2;
            if (minPctP < 7 && minPctB < 9 && avgB < 14 && avgA < 10) level = 3;
        }
    }
    return level < maxBFrames ? level : maxBFrames;
}

void AdaptiveB::UpdateStats(SliceType slice, uint32_t pctNumerator, uint32_t pctDenominator, int32_t motionSumA,
                            int32_t motionSumB, uint32_t weight, uint32_t holdCount, uint32_t n) {
    if (!enabled) return;
    uint32_t gap;
    if (slice == SLICE_B) {
        // A B picture is measured from the P before the newest one, as the newest lies after it in
        // display order. For pictures arriving as 0, 3, 1, the P has gap 3 and the B gap 1.
        gap = n - prevPFrame;
    } else {
        const uint32_t old = lastPFrame;
        prevPFrame = lastPFrame;
        lastPFrame = n;
        gap = n - old;
    }
    uint32_t avgA = 0, avgB = 0;
    if (gap) {
        const uint32_t a = static_cast<uint32_t>(motionSumA < 0 ? -static_cast<int64_t>(motionSumA) : motionSumA) / gap;
        const uint32_t b = static_cast<uint32_t>(motionSumB < 0 ? -static_cast<int64_t>(motionSumB) : motionSumB) / gap;
        uint64_t sumA = a, sumB = b, sumW = weight;
        // A picture with little weight borrows from history until twice the denominator is
        // reached: with denominator 100 and weights 80, 70, 60, the sum stops at 210. The history
        // shifts only afterwards, so this picture is not counted twice.
        for (int i = 0; i < kHistory && weight < 2 * pctDenominator && sumW < 2ull * pctDenominator; ++i) {
            sumA += motionA[i];
            sumB += motionB[i];
            sumW += motionWeight[i];
        }
        for (int i = kHistory - 1; i > 0; --i) {
            motionA[i] = motionA[i - 1];
            motionB[i] = motionB[i - 1];
            motionWeight[i] = motionWeight[i - 1];
        }
        motionA[0] = a;
        motionB[0] = b;
        motionWeight[0] = weight;
        avgA = sumW ? static_cast<uint32_t>(sumA / sumW) : a;
        avgB = sumW ? static_cast<uint32_t>(sumB / sumW) : b;
    }
    // Intra pictures feed the motion history and the reference distance but do not lead to a
    // decision; B pictures add their percentage and return as well.
    if (slice == SLICE_I || slice == SLICE_SI) return;
    if (pctDenominator) {
        const uint64_t pct64 = uint64_t{pctNumerator} * 100 / pctDenominator;
        const int8_t pct = static_cast<int8_t>(pct64 > 100 ? 100 : pct64);
        if (slice == SLICE_B) {
            rememberPercent(pctB, 3, pct);
            minPctB = -1;
            for (int8_t x : pctB)
                if (x >= 0 && (minPctB < 0 || x < minPctB)) minPctB = x;
            return;
        }
        rememberPercent(pctP, 2, pct);
        minPctP = -1;
        for (int8_t x : pctP)
            if (x >= 0 && (minPctP < 0 || x < minPctP)) minPctP = x;
    } else if (slice == SLICE_B) {
        return;
    }
    const uint32_t count = decide(avgA, avgB, pctDenominator, holdCount);
    previousBFrames = currentBFrames;
    if (count == currentBFrames) return;
    // The percentages were gathered under the old B count, so the new one starts without them.
    for (int8_t& x : pctP) x = -1;
    for (int8_t& x : pctB) x = -1;
    minPctP = minPctB = -1;
    // A full ring gives up its oldest decision to make room for the newest.
    if (held == kRing) {
        read = (read + 1) % kRing;
        --held;
    }
    ring[write] = {n, count, n + currentBFrames + 2};
    write = (write + 1) % kRing;
    ++held;
    // Takes effect here at once, while the frame-type side sees the count only when TakeDue finds
    // it due.
    currentBFrames = count;
}

// The reference-picture managers' questions: is this frame a droppable
// non-reference frame, and which earlier frame (counted from the most
// recent candidate) does each list entry use. kOrvoNoReference answers an
// entry that has none, never a negative index.
#include "encoder/ratecontrol/rate_control.h"

namespace {
constexpr uint32_t kTypeI = 0, kTypeP = 1, kTypeB = 2, kTypeIdr = 3, kTypeIntra = 9;
constexpr uint32_t kNone = kOrvoNoReference;
}  // namespace

// Decides by mode first, then by an explicit mark, then by frame rate. The last path advances
// nonRefAccumulator, so asking twice for the same frame changes later answers.
bool CRateControlCore::getIsThisFrameMarkedAsNonReference(RCFrameInfo* info, int* flags) {
    if (!info) return false;
    sCRCContext& c = ctx();
    const uint32_t n = info->frameNumber;
    // A zero stamp is accepted for frame 0 only, where it can be a real start time.
    const bool noStamps = info->timeScale == 0 || (n != 0 && info->timeStamp == 0);
    if (c.hierarchicalMode != HIER_NONE) return info->frameType == kTypeB;
    if (info->markNonRefP && info->frameType == kTypeP) {
        // Overwrites flags, while the end of the function only sets its lowest bit.
        if (flags) *flags = 1;
        return true;
    }
    if (noStamps || c.nonDroppableFrameRate == kOrvoUnset) return info->frameType == kTypeB && c.lowDelay == 0;
    bool result;
    const float nonDrop = static_cast<float>(c.nonDroppableFrameRate);
    if (c.fpsEstimate <= nonDrop || (n != 0 && c.frameDuration <= 0)) {
        c.nonRefAccumulator = 0;
        result = false;
    } else {
        // r is the number of frames per required reference, and t is this frame's duration in
        // nominal frames. At 60 fps with 15 required, r is 4. Frame 0 sets the sum to 1, three P
        // frames raise it to 4 and are droppable, and the fourth is a reference and takes it back
        // to 1.
        const float r = c.fpsEstimate / nonDrop;
        const float t = c.fpsEstimate * c.instantDuration / static_cast<float>(info->timeScale);
        if (info->frameType == kTypeIdr || info->frameType == kTypeI) {
            result = false;
            if (n == 0) c.nonRefAccumulator += 1.0f;
            else c.nonRefAccumulator = c.nonDroppableFrameRate == 1 ? t : t + (c.nonRefAccumulator - r);
        } else if (info->frameType == kTypeB) {
            result = true;
            c.nonRefAccumulator += t;
        } else if (c.nonDroppableFrameRate == 1 || c.nonRefAccumulator < r) {
            result = true;
            c.nonRefAccumulator += t;
        } else {
            result = false;
            c.nonRefAccumulator = c.nonRefAccumulator - r + t;
        }
    }
    if (flags && result) *flags |= 1;
    return result;
}

// Besides answering, this records the state that the list-1 questions read: refState is the type
// of the last reference, and refOffset counts further reference B frames after the first. The
// answer for a B frame is formed before the update.
uint32_t CRateControlCore::getFrameIndexReferenceFrameL00(RCFrameInfo* info) {
    if (!info) return kNone;
    const sCRCContext& c = ctx();
    const bool reference = !info->isNonReference;
    if (info->frameType == kTypeB) {
        const uint32_t result = c.lowDelay == 0 && (refState == 1 || refState == 2) ? 1 : 0;
        if (reference) {
            if (refState == 1) {
                refState = 2;
                refRun = 1;
            } else if (refState == 2) {
                refRun += 1;
                refOffset += 1;
            }
        }
        return result;
    }
    if (reference) {
        refState = info->frameType;
        if (info->frameType == kTypeIdr) refRun = 0;
        refOffset = 0;
    }
    return 0;
}

// With lowDelay 0 this is the most recent candidate, and getFrameIndexReferenceFrameL00 then takes
// the one before it. Otherwise the two roles are swapped.
uint32_t CRateControlCore::getFrameIndexReferenceFrameL10(RCFrameInfo* info) {
    if (!info || info->frameType != kTypeB) return kNone;
    if (ctx().lowDelay == 0) return 0;
    return refState == 1 || refState == 2 ? 1 : 0;
}

namespace {
// List-1 entry k (1..3) of a B frame.
uint32_t laterEntry(const sCRCContext& c, const RCFrameInfo* info, uint32_t k, uint32_t count, uint32_t refState,
                    uint32_t refOffset) {
    if (!info || info->frameType != kTypeB || c.refCountBL1 <= k) return kNone;
    if (k == 1 ? count == 0 : count < k) return kNone;
    if (refState == 1) return k;
    // Reference B frames lie between this frame and the older candidates, so the index skips them:
    // with refOffset 2, entry 1 is 3. getFrameIndexReferenceFrameL00 changes refOffset, so the
    // order of the two calls affects the answer.
    if (refState == 2) return refOffset + k;
    return 0;
}
}  // namespace

uint32_t CRateControlCore::getFrameIndexReferenceFrameL11(RCFrameInfo* info) {
    return laterEntry(ctx(), info, 1, ctx().pCount1, refState, refOffset);
}
uint32_t CRateControlCore::getFrameIndexReferenceFrameL12(RCFrameInfo* info) {
    return laterEntry(ctx(), info, 2, ctx().pCount2, refState, refOffset);
}
uint32_t CRateControlCore::getFrameIndexReferenceFrameL13(RCFrameInfo* info) {
    return laterEntry(ctx(), info, 3, ctx().pCount3, refState, refOffset);
}

// Must be asked once per frame, since each P frame is counted here and an intra frame clears the
// count.
uint32_t CRateControlCore::getFrameIndexReferenceFrameL01(RCFrameInfo* info) {
    if (!info) return kNone;
    sCRCContext& c = ctx();
    switch (info->frameType) {
        // The frame itself is counted before the test. The first P after an IDR therefore has
        // count 1 and no second reference, and the next one gets index 1.
        case kTypeP: c.pCount1 += 1; return c.refCountP < 2 ? kNone : c.pCount1 > 1 ? 1 : kNone;
        case kTypeIdr:
        case kTypeIntra: c.pCount1 = 0; return kNone;
        case kTypeB:
            if (c.refCountBL0 < 2 || c.pCount1 == 0) return kNone;
            // With one P frame since the reset there is no candidate at index 2, so the entry
            // falls back to 0.
            if (c.refCountBL0 == 2) return c.pCount1 > 1 ? 2 : 0;
            return c.pCount1 != 1 ? 2 : 0;
        default: return c.pCount1 > 1 ? 1 : kNone;
    }
}

uint32_t CRateControlCore::getFrameIndexReferenceFrameL02(RCFrameInfo* info) {
    if (!info) return kNone;
    sCRCContext& c = ctx();
    switch (info->frameType) {
        case kTypeP: c.pCount2 += 1; return c.refCountP < 3 ? kNone : c.pCount2 > 2 ? 2 : kNone;
        case kTypeIdr:
        case kTypeIntra: c.pCount2 = 0; return kNone;
        case kTypeB:
            if (c.refCountBL0 < 3 || c.pCount2 < 2) return kNone;
            // With three list-0 references, two counted P frames give 0 and three give 3.
            return c.refCountBL0 <= c.pCount2 ? 3 : 0;
        default: return c.pCount2 > 2 ? 2 : kNone;
    }
}

uint32_t CRateControlCore::getFrameIndexReferenceFrameL03(RCFrameInfo* info) {
    if (!info) return kNone;
    sCRCContext& c = ctx();
    switch (info->frameType) {
        case kTypeP: c.pCount3 += 1; return c.refCountP < 4 ? kNone : c.pCount3 > 3 ? 3 : kNone;
        case kTypeIdr:
        case kTypeIntra: c.pCount3 = 0; return kNone;
        case kTypeB:
            // Relies on pCount1, which getFrameIndexReferenceFrameL01 maintains. Requiring at
            // least 3 also keeps the subtraction below from wrapping.
            if (c.refCountBL0 < 4 || c.pCount1 < 3) return kNone;
            return c.refCountBL0 <= c.pCount1 ? 3 : c.pCount1 - 3;
        default: return c.pCount3 > 3 ? 3 : kNone;
    }
}

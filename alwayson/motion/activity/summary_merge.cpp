/*
 * Reduces three activity summaries to one and derives from it the type, confidence and moving flag
 * for the stream. The merge starts from the quiescence summary, which a2 may replace, or which a2
 * and a1 may relabel as parked; the verdict then tests the merged type against the variance and
 * speed evidence. Nothing is kept between calls, so the last stale flag comes in with the inputs.
 */
#include "alwayson/motion/activity/summary_merge.h"

namespace {

constexpr uint32_t kStill = 0x1, kLying = 0x2, kQuiescentMoving = 0x4, kParkedStill = 0x100, kParkedOther = 0x200;
constexpr float kMovingVariance = 0.000928125f, kHeldSpeed = 5.556f, kMovingSpeed = 0.2778f;

}  // namespace

void mtq_merge_summaries(const MtqMergeInputs& in, MtqActivitySummary* out) {
    const MtqActivitySummary &r1 = *in.quiescence, &r2 = *in.a2, &r3 = *in.a1;
    // Built in a copy that is stored last, so out may be one of the three inputs. Where r1 is not
    // static, its own type still stands if its mask is 0 or r2 is static.
    MtqActivitySummary r = r1;
    if (r1.typeMask & kMtqTypeStaticGroup) {
        // Still inside a vehicle: the static kind says so.
        const uint32_t parked = (r1.typeMask & kStill) ? kParkedStill : kParkedOther;
        if (r2.vehicular) {
            r.typeMask = parked;
            r.confidence = r2.confidence;
        }
        if (r3.vehicular) {
            r.secondaryTypeMask = parked;
            r.secondaryConfidence = r3.confidence;
        }
    } else if (!(r2.typeMask & kMtqTypeStaticGroup) && r1.typeMask != 0) {
        r = r2;
    }
    r.vehicular = r2.vehicular;
    r.secondaryVehicular = r3.vehicular;
    r.moduleFlags = in.moduleFlags;
    r.mounted = r1.mounted;
    r.mountedQuality = r1.mountedQuality;
    r.timestamp = r1.timestamp;
    r.scores[0] = r3.scores[1];  // the 64-bit value's words swapped
    r.scores[1] = r3.scores[0];
    r.scores[2] = r3.scores[2];
    r.subKind = r2.subKind;
    r.stale = in.classified ? 0 : in.lastStale;
    *out = r;
}

MtqStreamVerdict mtq_stream_verdict(const MtqActivitySummary& r, const MtqActivitySummary& a2,
                                    const MtqMotionEvidence& e) {
    bool varies = false;
    // One axis above the bound is enough; a NaN variance compares false and counts as no
    // variation.
    for (float v : e.windowVariance) varies = varies || v > kMovingVariance;
    MtqStreamVerdict out = {r.typeMask, r.confidence, 0};
    if (r.typeMask & kMtqTypeStaticGroup) {
        if (varies) out.type = kQuiescentMoving;  // moving after all
        else out.confidence = 1;
    } else if (!varies) {
        out.type = kLying;
        out.confidence = 1;
    }
    const bool gpsMoving = e.gpsFresh && e.gpsSpeed > (e.heldStill ? kHeldSpeed : kMovingSpeed);
    out.moving = varies || r.moving || gpsMoving ? 1 : 0;
    // Comes after the evidence has settled the type: a merged 0x1 with one variance at 0.001 is
    // 0x4 by now and ends as driving, while with all three low it ends as 0x100 with confidence 1.
    if (a2.vehicular) {
        if (out.type == kStill) out.type = kParkedStill;
        else if (out.type == kLying) out.type = kParkedOther;
        else if (out.type == kQuiescentMoving) out.type = kMtqTypeDriving;
    }
    return out;
}

// Compares field by field, so a field added to the summary does not count as news until it is
// listed here.
bool mtq_summaries_equal(const MtqActivitySummary& a, const MtqActivitySummary& b) {
    return a.typeMask == b.typeMask && a.confidence == b.confidence && a.mounted == b.mounted &&
           a.reserved7 == b.reserved7 && a.vehicular == b.vehicular && a.moving == b.moving &&
           a.reserved11 == b.reserved11 && a.moduleFlags == b.moduleFlags && a.subKind == b.subKind &&
           a.reserved44 == b.reserved44 && a.reserved48 == b.reserved48 && a.wakeMarker == b.wakeMarker &&
           a.youth == b.youth;
}

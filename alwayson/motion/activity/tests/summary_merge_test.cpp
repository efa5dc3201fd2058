// Merging the quiescence, A2 and A1 verdicts, and the stream's final type.
#include <gtest/gtest.h>

#include "alwayson/motion/activity/summary_merge.h"

namespace {

// The braces zero the remaining fields, so a test sets just what it wants to see carried over.
MtqActivitySummary verdict(uint32_t type, uint8_t confidence, uint8_t vehicular = 0) {
    MtqActivitySummary s{};
    s.typeMask = type;
    s.confidence = confidence;
    s.vehicular = vehicular;
    return s;
}

// The three inputs carry confidences 2, 3 and 1, so each nonzero confidence in the result tells
// which verdict it was taken from. In the first row 3 comes from r2 and the secondary 1 from r3.
TEST(MotionSummaryMerge, TheQuiescenceVerdictYieldsToTheVehicleOrTheActivity) {
    struct Case {
        uint32_t r1, r2;
        uint8_t r2Vehicular, r3Vehicular;
        uint32_t type, secondary;
        uint8_t confidence, secondaryConfidence;
    };
    const Case cases[] = {
        {1, 0x1000, 1, 1, 0x100, 0x100, 3, 1},  // held still in a vehicle
        {2, 0x1000, 1, 0, 0x200, 2, 3, 2},      // lying still in one, A1 unsure
        {2, 0x10, 0, 0, 2, 2, 2, 2},
        {4, 0x10, 0, 0, 0x10, 0, 3, 0},  // moving: the activity's verdict
        {4, 0x2, 0, 0, 4, 4, 2, 2},      // A2 without a verdict: stays
        {0, 0x10, 0, 0, 0, 0, 2, 2},     // no quiescence verdict yet
    };
    for (const Case& c : cases) {
        MtqActivitySummary r1 = verdict(c.r1, 2), r2 = verdict(c.r2, 3, c.r2Vehicular);
        // The type here is the same in all rows; what changes is the vehicular flag, which decides
        // whether the secondary verdict agrees with the vehicle or falls back to the quiescence
        // type.
        MtqActivitySummary r3 = verdict(0x1000, 1, c.r3Vehicular);
        r1.secondaryTypeMask = c.r1;
        r1.secondaryConfidence = 2;
        // The mounted flag and timestamp differ between r1 and r2, so the expectations below prove
        // that they are taken from r1, while subKind is taken from r2.
        r1.mounted = 1, r1.mountedQuality = 2, r1.timestamp = 42;
        r2.mounted = 0, r2.timestamp = 7, r2.subKind = 4;
        // Three different scores make the order visible: the merge swaps the first two and leaves
        // the third, so 1, 2, 3 comes out as 2, 1, 3.
        r3.scores[0] = 1.0f, r3.scores[1] = 2.0f, r3.scores[2] = 3.0f;
        MtqActivitySummary out;
        mtq_merge_summaries({&r1, &r2, &r3, 0x11, false, 1}, &out);
        EXPECT_EQ(out.typeMask, c.type) << c.r1 << " " << c.r2;
        EXPECT_EQ(out.confidence, c.confidence) << c.r1 << " " << c.r2;
        EXPECT_EQ(out.secondaryTypeMask, c.secondary) << c.r1 << " " << c.r2;
        EXPECT_EQ(out.secondaryConfidence, c.secondaryConfidence) << c.r1 << " " << c.r2;
        EXPECT_EQ(out.vehicular, c.r2Vehicular);
        EXPECT_EQ(out.secondaryVehicular, c.r3Vehicular);
        EXPECT_EQ(out.mounted, 1);
        EXPECT_EQ(out.mountedQuality, 2);
        EXPECT_EQ(out.timestamp, 42u);
        EXPECT_EQ(out.subKind, 4);
        EXPECT_EQ(out.moduleFlags, 0x11);
        EXPECT_EQ(out.stale, 1);
        EXPECT_EQ(out.scores[0], 2.0f);
        EXPECT_EQ(out.scores[1], 1.0f);
        EXPECT_EQ(out.scores[2], 3.0f);
    }
    MtqActivitySummary r1 = verdict(4, 2), r2 = verdict(0x10, 3), r3 = verdict(0x10, 1), out;
    // Both inputs are stale and the last argument is 1 again, so the 0 can be due to nothing but
    // the true flag before it.
    r1.stale = r2.stale = 1;
    mtq_merge_summaries({&r1, &r2, &r3, 0, true, 1}, &out);
    EXPECT_EQ(out.stale, 0);  // classified in this batch
}

// A variance of 0.001 counts as moving and 0.0009 does not. A quiet window turns a moving type
// into a still one, 0x10 into 2, or into 0x200 with the vehicular flag; a moving window turns the
// still type 1 into 4, or into 0x1000 with that flag.
TEST(MotionSummaryMerge, TheStreamTypeFollowsTheWindowVariance) {
    struct Case {
        uint32_t type;
        float variance;
        uint8_t a2Vehicular;
        uint32_t final;
        uint8_t confidence, moving;
    };
    const Case cases[] = {
        {1, 0.0f, 0, 1, 1, 0},        {1, 0.001f, 0, 4, 3, 1},       {1, 0.0f, 1, 0x100, 1, 0},
        {1, 0.001f, 1, 0x1000, 3, 1}, {0x200, 0.0f, 0, 0x200, 1, 0}, {0x10, 0.001f, 0, 0x10, 3, 1},
        {0x10, 0.0009f, 0, 2, 1, 0},  // just under the line: lying
        {0x10, 0.0f, 1, 0x200, 1, 0},
    };
    for (const Case& c : cases) {
        // Both inputs have confidence 3, so the 1 expected in the quiet rows is set by the verdict
        // itself and not passed through.
        const MtqActivitySummary r = verdict(c.type, 3), a2 = verdict(0x1000, 3, c.a2Vehicular);
        // No fresh speed is given, which leaves the variance alone to decide about movement.
        const MtqStreamVerdict v = mtq_stream_verdict(r, a2, {{0, c.variance, 0}, false, 0, false});
        EXPECT_EQ(v.type, c.final) << c.type << " " << c.variance;
        EXPECT_EQ(v.confidence, c.confidence) << c.type << " " << c.variance;
        EXPECT_EQ(v.moving, c.moving) << c.type << " " << c.variance;
    }
}

// The variance is 0 throughout, so movement must come from the speed or from the verdict's own
// flag. A speed of 3 is enough with the last flag clear; with it set, 3 is too little and 6 is
// enough.
TEST(MotionSummaryMerge, AFreshGpsSpeedMeansMovingAboveTheLimitOfTheState) {
    const MtqActivitySummary r = verdict(1, 2), a2 = verdict(0x4, 2);
    EXPECT_EQ(mtq_stream_verdict(r, a2, {{0, 0, 0}, true, 3.0f, false}).moving, 1);
    EXPECT_EQ(mtq_stream_verdict(r, a2, {{0, 0, 0}, true, 3.0f, true}).moving, 0);
    EXPECT_EQ(mtq_stream_verdict(r, a2, {{0, 0, 0}, true, 6.0f, true}).moving, 1);
    // Even a speed of 30 is ignored when it is not fresh.
    EXPECT_EQ(mtq_stream_verdict(r, a2, {{0, 0, 0}, false, 30.0f, false}).moving, 0);
    MtqActivitySummary walking = verdict(0x10, 2);
    // A verdict that already says moving keeps it, without any speed or variance to support it.
    walking.moving = 1;
    EXPECT_EQ(mtq_stream_verdict(walking, a2, {{0, 0, 0}, false, 0, false}).moving, 1);
}

TEST(MotionSummaryMerge, OnlyTheComparedFieldsMakeASummaryNew) {
    const MtqActivitySummary base = verdict(0x10, 2);
    struct Case {
        void (*change)(MtqActivitySummary&);
        bool equal;
    };
    // Each row changes one field, so a failing row points at that field alone. The two 64-bit
    // values use bit 40, which a comparison narrowed to 32 bits would miss.
    const Case cases[] = {
        {[](MtqActivitySummary& s) { s.typeMask = 0x20; }, false},
        {[](MtqActivitySummary& s) { s.confidence = 3; }, false},
        {[](MtqActivitySummary& s) { s.mounted = 1; }, false},
        {[](MtqActivitySummary& s) { s.reserved7 = 1; }, false},
        {[](MtqActivitySummary& s) { s.vehicular = 1; }, false},
        {[](MtqActivitySummary& s) { s.moving = 1; }, false},
        {[](MtqActivitySummary& s) { s.reserved11 = 1; }, false},
        {[](MtqActivitySummary& s) { s.moduleFlags = 1; }, false},
        {[](MtqActivitySummary& s) { s.subKind = 2; }, false},
        {[](MtqActivitySummary& s) { s.reserved44 = 1; }, false},
        {[](MtqActivitySummary& s) { s.reserved48 = 1; }, false},
        {[](MtqActivitySummary& s) { s.wakeMarker = 1ull << 40; }, false},
        {[](MtqActivitySummary& s) { s.youth = 1ull << 40; }, false},
        {[](MtqActivitySummary& s) { s.mountedQuality = 2; }, true},
        {[](MtqActivitySummary& s) { s.stale = 1; }, true},
        {[](MtqActivitySummary& s) { s.timestamp = 5; }, true},
        {[](MtqActivitySummary& s) { s.secondaryTypeMask = 4; }, true},
        {[](MtqActivitySummary& s) { s.secondaryConfidence = 1; }, true},
        {[](MtqActivitySummary& s) { s.scores[1] = 1.0f; }, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        // A fresh copy for each row keeps one change from leaking into the next.
        MtqActivitySummary changed = base;
        c.change(changed);
        EXPECT_EQ(mtq_summaries_equal(base, changed), c.equal) << i++;
    }
}

}  // namespace

// The phase-detection result as laid and its curve look-up: the segment
// the argument falls in, the ends held, a vertical segment.
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "camera/hardware/phase_layouts/pdaf_result.h"

namespace {

using PDAF::CurvePoint;
using PDAF::EstimateCurve;

// Slopes of 1, -2 and 2 make a wrong choice of segment show: x = 15 is halfway from (10, 20) to
// (20, 0) and gives 10, while x = 30 gives 20.
TEST(PdafCurve, PiecewiseLinearWithTheEndsHeld) {
    const CurvePoint c[4] = {{0, 10}, {10, 20}, {20, 0}, {40, 40}};
    struct Case {
        float x, y;
    } cases[] = {{-5, 10}, {0, 10}, {5, 15}, {10, 20}, {15, 10}, {30, 20}, {40, 40}, {90, 40}};
    for (const Case& cs : cases) EXPECT_FLOAT_EQ(EstimateCurve(c, 4, cs.x), cs.y) << cs.x;
    const CurvePoint v[3] = {{0, 1}, {5, 7}, {5, 9}};  // the last segment vertical
    // Past a vertical last segment the result is 7, the y of that segment's first point, not 9;
    // interpolating there would divide by the zero width 5 - 5.
    EXPECT_FLOAT_EQ(EstimateCurve(v, 3, 8), 7);
    EXPECT_FLOAT_EQ(EstimateCurve(v, 3, 2.5f), 4);
    EXPECT_FLOAT_EQ(EstimateCurve(c, 1, 30), 10);
    // No points, or a null table whatever the count, gives 0.
    EXPECT_FLOAT_EQ(EstimateCurve(c, 0, 30), 0);
    EXPECT_FLOAT_EQ(EstimateCurve(nullptr, 4, 30), 0);
}

TEST(PdafCurve, ResultFieldsAtTheirOffsets) {
    auto r = std::make_unique<CPDAFResult>();
    memset(r.get(), 0, sizeof *r);
    r->Set<uint32_t>(8, PDAF::TRACKING);
    r->Set<uint16_t>(20, 123), r->Set<float>(24, 130.5f), r->Set<uint16_t>(30, 9);
    // A point is 8 bytes with y after x, so the y of point 7 is at 36 + 56 + 4 = 96.
    r->Set<float>(36 + 8 * 7 + 4, 2.5f);
    r->Set<uint16_t>(138, 40);  // past the 32 positions
    r->bytes[106 + 31] = 200;
    r->bytes[144] = 33, r->Set<int32_t>(148, -1), r->Set<int32_t>(152 + 16 * 2 + 12, 500);
    EXPECT_EQ(r->status(), PDAF::TRACKING);
    EXPECT_EQ(r->focusPos(), 123);
    EXPECT_EQ(r->focusPosTarget(), 130.5f);
    EXPECT_EQ(r->maxStep(), 9);
    EXPECT_EQ(r->speedCurve(7).y, 2.5f);
    uint8_t pos[32];
    // The stored count of 40 has to be cut to 32, or the copy would overrun pos.
    EXPECT_EQ(r->searchPositions(pos), 32u);
    EXPECT_EQ(pos[31], 200);
    EXPECT_EQ(r->regionType(), 33);
    EXPECT_EQ(r->regionIndex(), -1);
    EXPECT_EQ(r->regionRect(2, 3), 500);
}

}  // namespace

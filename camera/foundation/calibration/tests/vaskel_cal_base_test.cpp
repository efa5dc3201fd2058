// The Vaskel blocks' base: which Hall channel answers which drive axis
// and with which sign, pairs in record order and back, and a stop set's
// hard stops with and without their quadratic corrections.
#include <gtest/gtest.h>
#include <math.h>

#include "camera/foundation/calibration/calibration_blocks.h"
#include "framework/tests/rig.h"

namespace {

struct Vaskel : CNVMParserVaskelCalBase {
    Vaskel(float hx, float hy, float bx, float by) : CNVMParserVaskelCalBase("Vaskel", nullptr, nullptr) {
        DetectHxBxAlignment({hx, hy, bx, by, {1.5f, 2.5f}, {3.5f, 4.5f}});
    }
    uint32_t GetOISCalData(sOisCalData*, float) override { return 0; }
    uint32_t GetAPSCalData(sApsCalData*) override { return 0; }
};

TEST(VaskelCalBase, TheHallAxesAlignmentAndSigns) {
    fwtest::Rig rig;
    rig.run([] {
        const struct {
            float hx, hy, bx, by;
            bool swapped;
            int8_t sx, sy;
            float ratio0;
            bool hxNear, bxNear;
        } cases[] = {
            {0, 90, 15, 105, false, 1, 1, 1.5f, true, true},  {0, 90, 20.5f, 110.5f, true, 1, -1, 3.5f, true, false},
            {180, 90, 0, 90, false, -1, 1, 1.5f, true, true}, {90, 180, 0, 90, true, -1, 1, 3.5f, false, true},
            {0, 270, 0, 90, false, 1, -1, 1.5f, true, true},  {45, 135, 45, 135, false, 1, 1, 1.5f, false, false},
        };
        for (const auto& c : cases) {
            Vaskel v(c.hx, c.hy, c.bx, c.by);
            EXPECT_EQ(v.Swapped(), c.swapped) << c.hx << " " << c.bx;
            EXPECT_EQ(v.SignX(), c.sx) << c.hx << " " << c.bx;
            EXPECT_EQ(v.SignY(), c.sy) << c.hx << " " << c.bx;
            EXPECT_EQ(v.AxisRatio()[0], c.ratio0);
            EXPECT_EQ(v.AxisRatio()[1], c.ratio0 + 1.0f);
            EXPECT_EQ(v.HxNearZero(), c.hxNear) << c.hx;
            EXPECT_EQ(v.BxNearZero(), c.bxNear) << c.bx;
        }
    });
}

TEST(VaskelCalBase, PairsInRecordOrderAndBack) {
    fwtest::Rig rig;
    rig.run([] {
        Vaskel swapped(90, 180, 0, 90);  // swapped, signs -1, +1
        float f[2];
        swapped.CheckHxSignFlip(f, 3.0f, 5.0f, true);
        EXPECT_EQ(f[0], -5.0f);
        EXPECT_EQ(f[1], 3.0f);
        float back[2];
        swapped.UndoCheckHxSignFlip(back, f[0], f[1], true);
        EXPECT_EQ(back[0], 3.0f);
        EXPECT_EQ(back[1], 5.0f);
        swapped.CheckHxSignFlip(f, 3.0f, 5.0f, false);
        EXPECT_EQ(f[0], 5.0f);
        EXPECT_EQ(f[1], 3.0f);
        int32_t i[2];
        swapped.CheckHxSignFlip(i, 3, 5, true);
        EXPECT_EQ(i[0], -5);
        EXPECT_EQ(i[1], 3);
        Vaskel aligned(180, 90, 0, 90);  // aligned, signs -1, +1
        aligned.CheckHxSignFlip(i, 3, 5, true);
        EXPECT_EQ(i[0], -3);
        EXPECT_EQ(i[1], 5);
        aligned.UndoCheckHxSignFlip(back, -3.0f, 5.0f, true);
        EXPECT_EQ(back[0], 3.0f);
        EXPECT_EQ(back[1], 5.0f);
    });
}

// A record of unit gains, both Hall axes along X, no coupling.
sOisCalData unitRecord() {
    sOisCalData c{};
    c.hToMicrons[0] = c.hToMicrons[1] = 256;
    c.calFudgeFactor = 1.0f;
    return c;
}

QuadParams stops(float px, float nx, float py, float ny) { return {{px, nx, py, ny}}; }

TEST(VaskelCalBase, HardStopsProjectedAndBoundedByTheMinimum) {
    fwtest::Rig rig;
    rig.run([] {
        Vaskel v(0, 90, 0, 90);
        const sOisCalData c = unitRecord();
        const float zero[2] = {0, 0};
        const QuadParams none[2] = {stops(0, 0, 0, 0), stops(0, 0, 0, 0)};
        QuadParams out{};
        // Projections of 100.7 inside the minimum take the minimum; the
        // Y stops project through the sines (0 here).
        v.ComputeHardStop(c, 0, false, 23040, zero, none, stops(100.7f, -100.7f, 5, 5), stops(0, 0, 0, 0), &out);
        EXPECT_EQ(out.v[0], 23040.0f);
        EXPECT_EQ(out.v[1], -23040.0f);
        EXPECT_EQ(out.v[2], 23040.0f);
        EXPECT_EQ(out.v[3], -23040.0f);
        // Outside it the projection is truncated: the second channel adds
        // along Y's gain, the drive's coupling and the offsets come off.
        sOisCalData coupled = c;
        coupled.emCoupling[0] = 65536;
        const float offsets[2] = {6.0f, 0.0f};
        const QuadParams drive[2] = {stops(1, 1, 0, 0), stops(0, 0, 0, 0)};
        v.ComputeHardStop(coupled, 0, false, 10, offsets, drive, stops(256, -256, 0, 0), stops(0.9f, -0.9f, 0, 0),
                          &out);
        EXPECT_EQ(out.v[0], 249.0f);   // 256 - 7 + 0.9, truncated
        EXPECT_EQ(out.v[1], -263.0f);  // -256 - 7 - 0.9
    });
}

TEST(VaskelCalBase, HardStopsCorrectedByTheQuadraticsOrTheirLinearClamp) {
    fwtest::Rig rig;
    rig.run([] {
        Vaskel v(0, 90, 0, 90);
        sOisCalData c = unitRecord();
        c.quadH0X[0] = 0.5f, c.quadH0X[1] = 0.25f;
        const float zero[2] = {0, 0};
        const QuadParams none[2] = {stops(0, 0, 0, 0), stops(0, 0, 0, 0)};
        QuadParams out{};
        // t = 256 / 256 / 1 = 1: the gain grows by 0.5 + 0.25.
        v.ComputeHardStop(c, 1, false, 10, zero, none, stops(256, 0, 0, 0), stops(0, 0, 0, 0), &out);
        EXPECT_EQ(out.v[0], 448.0f);
        EXPECT_EQ(out.v[1], -10.0f);
        // The clamp cuts the linear term at a tenth of the gain.
        v.ComputeHardStop(c, 1, true, 10, zero, none, stops(256, 0, 0, 0), stops(0, 0, 0, 0), &out);
        EXPECT_EQ(out.v[0], 281.0f);
        // Twice: t from the corrected value.
        v.ComputeHardStop(c, 2, true, 10, zero, none, stops(256, 0, 0, 0), stops(0, 0, 0, 0), &out);
        EXPECT_EQ(out.v[0], 281.0f);
        // A swapped module reads the second channel for the first axis.
        Vaskel s(90, 180, 0, 90);
        s.ComputeHardStop(c, 0, false, 10, zero, none, stops(0, 0, 0, 0), stops(-300, 0, 0, 0), &out);
        EXPECT_EQ(out.v[0], 300.0f);  // sign -1 on the record's x slot
    });
}

TEST(VaskelCalBase, AZeroFudgeFactorGivesBoundedStops) {
    fwtest::Rig rig;
    rig.run([] {
        Vaskel v(0, 90, 0, 90);
        sOisCalData c = unitRecord();
        c.calFudgeFactor = 0;
        c.quadH0X[0] = 0.5f;
        const float zero[2] = {0, 0};
        const QuadParams none[2] = {stops(0, 0, 0, 0), stops(0, 0, 0, 0)};
        QuadParams out{};
        v.ComputeHardStop(c, 1, false, 10, zero, none, stops(256, -256, 0, 0), stops(0, 0, 0, 0), &out);
        for (float s : out.v) EXPECT_TRUE(isfinite(s)) << s;
        EXPECT_GE(out.v[0], 10.0f);
        EXPECT_LE(out.v[1], -10.0f);
    });
}

}  // namespace

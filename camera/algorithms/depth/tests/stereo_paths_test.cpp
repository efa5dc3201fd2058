// The stereo paths' standalone rules: the GMS corrections of the rear
// pairs and of the stereo calibration processor, the GDR passes, the
// split-PD geometry, the front pair's limit and fusion, and the host's
// general-process stereo request.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/depth/front_stereo.h"
#include "camera/algorithms/depth/gdr_passes.h"
#include "camera/algorithms/depth/sdof_gms.h"

namespace {

TEST(SdofGms, LineFitsMovePpyThenClampAndEflStaysInItsBounds) {
    sdof::sGmsTotals t;
    // The flags stand in the order x, scale, y, as the cases here and in the next test show: the
    // third moves ppy, the second efl. The first fit adds 0.6 of 40, which is 24; a second full
    // step would give 48, but the total stops at 28.
    ASSERT_TRUE(sdof::ApplyLineFit(t, {false, false, true}, 40, 1));
    EXPECT_DOUBLE_EQ(t.ppy, 24);
    ASSERT_TRUE(sdof::ApplyLineFit(t, {false, false, true}, 40, 1));
    EXPECT_DOUBLE_EQ(t.ppy, 28);
    EXPECT_EQ(t.cid, 2);
    for (int i = 0; i < 20; ++i) sdof::ApplyLineFit(t, {false, true, false}, 0, 1.5);
    EXPECT_DOUBLE_EQ(t.efl, sdof::kEflHigh);
    // Compared as float because the bound need not be the double 1.1, just a value that rounds to
    // 1.1f.
    EXPECT_EQ(static_cast<float>(t.efl), 1.1f);
    // These fits start from the upper bound, so the loop has to cross the whole permitted range
    // before it rests on the lower one.
    for (int i = 0; i < 40; ++i) sdof::ApplyLineFit(t, {false, true, false}, 0, 0.5);
    EXPECT_DOUBLE_EQ(t.efl, sdof::kEflLow);
    EXPECT_FALSE(sdof::ApplyLineFit(t, {false, false, false}, 40, 2));  // no flag: nothing moves
    // The counter wraps to 1 and skips 0, the value fresh totals hold; ApplyAnswer refuses an
    // answer whose CID equals the current one.
    t.cid = 65535;
    EXPECT_EQ(sdof::NextCid(t.cid), 1);
}

TEST(SdofGms, EpipolarFitsTakeTheBoardsStepsAndStayWithinOne) {
    sdof::sGmsTotals t;
    // Twenty fits of 1.0 would carry ppx far beyond 1, so the total is held there, while the CID
    // still advances with each fit.
    for (int i = 0; i < 20; ++i) sdof::ApplyEpipolarFit(t, 224, 0, {true, false, false}, 1, 1.0, 0);
    EXPECT_DOUBLE_EQ(t.ppx, 1.0);
    EXPECT_EQ(t.cid, 20);
    sdof::sGmsTotals s;
    ASSERT_TRUE(sdof::ApplyEpipolarFit(s, 226, 0, {false, true, false}, 1.05, 0.5, 0.5));
    EXPECT_DOUBLE_EQ(s.ppx, 0);  // the scale flag alone moves neither point
    EXPECT_DOUBLE_EQ(s.ppy, 0);
    // The step is 0.6 of the measured change: 1 + 0.6 * 0.05 = 1.03.
    EXPECT_DOUBLE_EQ(s.efl, 1.03);
    EXPECT_EQ(s.cid, 1);
    sdof::sGmsTotals q;  // quarter turn on board 227: x from b, y from -a
    sdof::ApplyEpipolarFit(q, 227, 0, {true, false, true}, 1, 0.5, 0.25);
    // The same 0.6 applies after the axes are swapped: 0.6 * 0.25 = 0.15 for x and -0.6 * 0.5 =
    // -0.3 for y.
    EXPECT_DOUBLE_EQ(q.ppx, 0.15);
    EXPECT_DOUBLE_EQ(q.ppy, -0.3);
    sdof::sGmsTotals none;  // a board outside the tables: no steps, the CID still counts
    sdof::ApplyEpipolarFit(none, 240, 0, {true, false, true}, 1, 0.5, 0.25);
    EXPECT_DOUBLE_EQ(none.ppx, 0);
    EXPECT_EQ(none.cid, 1);
    EXPECT_TRUE(sdof::ResetsTotals(4));
    EXPECT_TRUE(sdof::ResetsTotals(1));
    EXPECT_FALSE(sdof::ResetsTotals(0));
}

TEST(SdofGms, AnAnswerAppliesOnlyWithItsPairsChannelsAndANewCid) {
    sdof::sGmsTotals t;
    // The answer carries the inverse of the scale, so 1 / 1.02 must become an efl of 1.02. The
    // last two fields are the CID, 7, and the lens pair, 1.
    const sdof::sGmsAnswer a{0.5, -0.25, 1 / 1.02, 7, 1};
    EXPECT_FALSE(sdof::ApplyAnswer(t, a, 1u << 0));  // channel 4 stopped
    EXPECT_EQ(t.cid, 0);
    // The mask has one bit per running channel. Pair 1 needs channels 0 and 4; pair 0 further down
    // is accepted with 0x3, channels 0 and 1.
    ASSERT_TRUE(sdof::ApplyAnswer(t, a, 1u << 0 | 1u << 4));
    EXPECT_DOUBLE_EQ(t.ppx, 0.5);
    EXPECT_NEAR(t.efl, 1.02, 1e-12);
    EXPECT_FALSE(sdof::ApplyAnswer(t, a, 0x3F));  // the same CID again
    // An answer without a fit is still accepted under its new CID, but its zero scale leaves efl
    // as it was.
    const sdof::sGmsAnswer invalid{0, 0, 0, 8, 0};
    ASSERT_TRUE(sdof::ApplyAnswer(t, invalid, 0x3));
    EXPECT_NEAR(t.efl, 1.02, 1e-12);               // no scale: no division by zero
    EXPECT_EQ(sdof::DepthHeight(960, 640), 360u);  // exactly 1.5
    EXPECT_EQ(sdof::DepthHeight(640, 480), 480u);
}

TEST(GdrPasses, TheFirstRequestAfterAStopHasNoTemporalInputTheSecondHas) {
    // One sequence serves both requests, since s.previous must survive from the first to the
    // second: it turns the pre-pass trigger from 8 into 7. Start gives the first pass and Next the
    // following ones until kIdle.
    gdr::sGdrSequence s;
    std::vector<uint32_t> triggers;
    for (int request = 0; request < 2; ++request) {
        uint32_t pass = s.Start(request == 1);
        while (pass != gdr::kIdle) {
            triggers.push_back(gdr::Plan(pass, s.previous).trigger);
            pass = s.Next();
        }
    }
    // First: pre-pass 8, QVGA 15, VGA 16; second, rotated: rotation 0, pre-pass 7, 15, 16.
    EXPECT_EQ(triggers, (std::vector<uint32_t>{8, 15, 16, 0, 7, 15, 16}));
    // A stop drops the history, so the next pre-pass is 8 again although two requests have
    // completed.
    s.Stopped();
    EXPECT_EQ(gdr::Plan(s.Start(false), s.previous).trigger, 8u);
    EXPECT_EQ(gdr::PassHeight(1920, 1280), 360u);
    EXPECT_EQ(gdr::PassHeight(1920, 1440), 480u);
}

TEST(FrontStereo, SplitPdReprogramsOnlyOnAGeometryChange) {
    // Both variables are updated by the call: the first one stores the geometry and sets valid,
    // which is why the identical second call reports no change.
    frontstereo::sSplitPdGeometry kept{};
    bool valid = false;
    EXPECT_TRUE(frontstereo::SplitPdGeometryChanged(kept, valid, {4032, 756, 8064, 1, 0}));
    EXPECT_FALSE(frontstereo::SplitPdGeometryChanged(kept, valid, {4032, 756, 8064, 1, 0}));
    EXPECT_FALSE(frontstereo::SplitPdGeometryChanged(kept, valid, {4035, 756, 8064, 1, 0}));  // low bits ignored
    EXPECT_TRUE(frontstereo::SplitPdGeometryChanged(kept, valid, {4032, 756, 8064, 1, 1}));
    EXPECT_EQ(frontstereo::EmbeddedOffset(100), 128u);
}

TEST(FrontStereo, ALargeColourFrameIsDeclinedAndFusionReplacesOnlyTheMissingValue) {
    EXPECT_FALSE(frontstereo::ColourFrameFits(1024, 600));
    EXPECT_TRUE(frontstereo::ColourFrameFits(784, 768));
    // 8191 marks a missing value; 8190 is an ordinary one and must survive. Rows hold four entries
    // here but three are fused, so the 8191 in the last column stays.
    uint16_t sl[2][4] = {{8190, 8191, 5, 8191}, {8191, 1, 2, 3}};
    const uint16_t st[2][3] = {{100, 101, 102}, {200, 201, 202}};
    // Strides are in bytes, 8 and 6 here, while width and height count values.
    frontstereo::FuseDx(&sl[0][0], sizeof sl[0], &st[0][0], sizeof st[0], 3, 2);
    EXPECT_EQ(sl[0][0], 8190);
    EXPECT_EQ(sl[0][1], 101);
    EXPECT_EQ(sl[0][3], 8191);  // past the width
    EXPECT_EQ(sl[1][0], 200);
}

TEST(FrontStereo, AGeneralProcessStereoRequestIsCheckedAndItsOutputsRunInTurn) {
    int dummy = 0;
    // A sound request gives null, a bad one the text of the failed condition. Each fault is tried
    // alone, so buffers goes back to 5 before the offset is cleared.
    frontstereo::sGpStereoRequest r{5, &dummy, &dummy, &dummy, &dummy, &dummy, 32, 64, &dummy};
    EXPECT_EQ(frontstereo::CheckGpStereo(r), nullptr);
    r.buffers = 4;
    EXPECT_STREQ(frontstereo::CheckGpStereo(r), "pIn->inputNumRefs == 5");
    r.buffers = 5;
    r.calibrationOffset = 0;
    EXPECT_STREQ(frontstereo::CheckGpStereo(r), "pGPParam->offsets[CISP_GENERAL_PROCESS_PARAM_DEPTH_CAL_DATA] != 0");
    // NextRun returns positions, not the listed values: entries 3 and 4 run, 1 and 9 are passed
    // over, and a negative result ends the loop.
    frontstereo::sGpOutputs o{{3, 1, 4, 3, 9, 4}, 6};
    std::vector<int> runs;
    for (int i; (i = o.NextRun()) >= 0;) runs.push_back(i);
    EXPECT_EQ(runs, (std::vector<int>{0, 2, 3, 5}));
    EXPECT_EQ(frontstereo::ResultMessages(6), 2u);
    EXPECT_EQ(frontstereo::ResultMessages(4), 1u);
}

}  // namespace

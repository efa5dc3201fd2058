#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <vector>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_post_proc.h"

namespace {

// A network whose tracker passes feature 0 on (W_n's row 0 all ones, the
// update gate shut by b_z = -100) and whose output layer sums the hidden
// units into the second class output alone: heads box 5 and class 2 make
// G = 7, whose packed blocks are 4, 2 and 1 rows, the last that output.
struct PostProcRig {
    std::unique_ptr<FwDetectorFdPostProcConfig> cfg = std::make_unique<FwDetectorFdPostProcConfig>();
    std::vector<uint8_t> state = std::vector<uint8_t>(FwDetectorFdPostProc::kStateBytes);
    std::vector<uint8_t> map = std::vector<uint8_t>(kFdFeatures * kFdRows * kFdColumns, 0);
    FwDetectorFdPostProc pp;
    sCIspFwDetectorFDResults result{};

    PostProcRig() {
        FwDetectorFdPostProcConfig& c = *cfg;
        memset(&c, 0, sizeof c);
        memcpy(c.version, "cfg-1.0", 8);
        c.imageWidth = 1104, c.imageHeight = 1312;
        c.outputFormat = kFwDetectorU8;
        c.selectThreshold = 0.9f, c.selectThresholdHigh = 0.8f, c.candidateThreshold = 0.5f;
        c.dequantMin = -1.0f, c.dequantMax = 1.0f;
        // Packed K x N: 8-column panels of K rows, then a 2-column one (N = 250).
        for (uint32_t p = 0; p < 31; ++p)
            for (uint32_t col = 0; col < 8; ++col) c.Wn[p * kFdFeatures * 8 + col] = 1.0f;
        c.Wn[31 * kFdFeatures * 8] = c.Wn[31 * kFdFeatures * 8 + 1] = 1.0f;
        for (float& b : c.bz) b = -100.0f;
        for (uint32_t k = 0; k < kFdHidden; ++k) c.outWeights[6 * kFdHidden + k] = 1.0f;
        c.outBias[2] = 60.0f, c.outBias[3] = 64.0f, c.outBias[6] = -5.0f;
        const uint32_t heads[6] = {5, 2, 0, 0, 0, 0};
        memcpy(c.heads, heads, sizeof heads);
    }
    bool start(uint32_t platform = 3, FwDetectorOcStorage oc = {0, 512, 0, 2.0f, 10.0f}) {
        return pp.start(*cfg, oc, state.data(), state.size(), false, {}, platform);
    }
    // Feature 0 of cell (x, y) lies at row y, column x.
    void bright(uint32_t x, uint32_t y) { map[y * kFdColumns + x] = 255; }
    bool process(uint32_t format = kFwDetectorU8) {
        FwDetectorBuffer b{
            reinterpret_cast<uint64_t>(map.data()), kFdFeatures * kFdRows, kFdColumns, kFdColumns, format, 1.0f, 0.0f};
        return pp.process(b, 1000, kFdSensitivityNormal, result);
    }
};

TEST(FdPostProc, TheBrightCellBecomesTheFaceThroughTrackerAndOutputLayer) {
    PostProcRig rig;
    ASSERT_TRUE(rig.start());
    rig.bright(3, 2);
    ASSERT_TRUE(rig.process());
    ASSERT_EQ(rig.result.faceCount, 1u);
    const sCIspFwDetectorFace f = rig.result.faces[0];
    EXPECT_FLOAT_EQ(f.x, 384.375f);
    EXPECT_FLOAT_EQ(f.y, 246.0f);
    EXPECT_FLOAT_EQ(f.width, 307.5f);
    EXPECT_FLOAT_EQ(f.height, 328.0f);
    EXPECT_GT(f.score, 0.999f);  // 250 tanh(1) - 5 over 0
    EXPECT_EQ(f.selected, 1);
    EXPECT_FLOAT_EQ(f.distance, 10.0f);  // the customisation: 10 + 2 x 0
    EXPECT_STREQ(rig.result.configVersion, "cfg-1.0");
    EXPECT_FLOAT_EQ(rig.result.thresholdUsed, 0.9f);
    EXPECT_FLOAT_EQ(rig.result.candidateThreshold, 0.5f);
    EXPECT_FLOAT_EQ(rig.result.customScale, 2.0f);
    // A dark picture: no face, the header still written.
    PostProcRig dark;
    ASSERT_TRUE(dark.start());
    ASSERT_TRUE(dark.process());
    EXPECT_EQ(dark.result.faceCount, 0u);
    EXPECT_STREQ(dark.result.configVersion, "cfg-1.0");
}

TEST(FdPostProc, TheDistanceHeadReadsItsOwnBins) {
    // Output weights all zero: every cell is its biases. Small boxes keep
    // the 56 cells apart; the distance head's bias puts all on bin 2.
    PostProcRig rig;
    FwDetectorFdPostProcConfig& c = *rig.cfg;
    memset(c.outWeights, 0, sizeof c.outWeights);
    memset(c.outBias, 0, sizeof c.outBias);
    c.imageWidth = 216, c.imageHeight = 256;
    c.outBias[2] = 2.0f, c.outBias[3] = 2.0f, c.outBias[6] = 10.0f;
    c.outBias[9] = 50.0f;  // distance outputs 7, 8, 9
    const uint32_t heads[6] = {5, 2, 0, 0, 0, 3};
    memcpy(c.heads, heads, sizeof heads);
    c.bins[3][0] = 300.0f, c.bins[3][1] = 400.0f, c.bins[3][2] = 500.0f;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.process());
    ASSERT_EQ(rig.result.faceCount, 16u);
    EXPECT_NEAR(rig.result.faces[0].distance, 10.0f + 2.0f * 500.0f, 1e-2);
}

TEST(FdPostProc, TheResultCarriesTheModeInForceNotTheOneAtStart) {
    PostProcRig rig;
    ASSERT_TRUE(rig.start());  // started in tracking mode
    rig.bright(3, 2);
    rig.pp.decoder().setSingleFrameMode(true);
    ASSERT_TRUE(rig.process());
    EXPECT_EQ(rig.result.singleFrame, 1);
    ASSERT_EQ(rig.result.faceCount, 1u);
    EXPECT_EQ(rig.result.faces[0].newTrack, 1);  // single-frame: every face new
    rig.pp.decoder().setSingleFrameMode(false);
    ASSERT_TRUE(rig.process());
    EXPECT_EQ(rig.result.singleFrame, 0);
}

TEST(FdPostProc, RefusesWhatItCannotRun) {
    PostProcRig rig;
    EXPECT_FALSE(rig.start(0));  // no platform
    FwDetectorFdPostProc idle;
    sCIspFwDetectorFDResults r{};
    FwDetectorBuffer b{reinterpret_cast<uint64_t>(rig.map.data()), 1024, 7, 7, kFwDetectorU8, 1.0f, 0.0f};
    EXPECT_FALSE(idle.process(b, 0, 0, r));  // before start
    ASSERT_TRUE(rig.start());
    EXPECT_FALSE(rig.process(kFwDetectorF32));
    b.height = 1023;
    EXPECT_FALSE(rig.pp.process(b, 0, 0, rig.result));
    rig.cfg->heads[2] = 72, rig.cfg->heads[3] = 72, rig.cfg->heads[4] = 72, rig.cfg->heads[5] = 72;
    EXPECT_FALSE(rig.start());  // G = 295
    rig.cfg->heads[5] = 71;
    EXPECT_TRUE(rig.start());
    rig.pp.stop();  // the work area is the caller's again
    EXPECT_FALSE(rig.process());
    ASSERT_TRUE(rig.start());
    EXPECT_TRUE(rig.process());
}

}  // namespace

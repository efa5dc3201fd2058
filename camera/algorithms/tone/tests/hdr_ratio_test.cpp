// The HDR exposure-ratio search: the highlight bands the tone curve
// marks, the lux target, the ratio's fall and its bounded rise, a pinned
// range, the reset and hold properties and the AE-bias steps through the
// table.
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/tests/camera_rig.h"
#include "camera/algorithms/tone/hdr_exposure_ratio.h"

namespace camtest {
namespace {

using namespace tonecurve;

// Every entry at the top of the range: all pixels count as clipped.
sToneCurveMetaData Clipping() {
    sToneCurveMetaData c{};
    for (uint16_t& v : c.curve) v = 65535;
    c.curve[0] = 0;
    return c;
}

sRGBHistStats Ones() {
    sRGBHistStats s{};
    for (auto& ch : s.bins)
        for (uint32_t& b : ch) b = 1;
    return s;
}

// A search fed every frame with the same histograms and clipping curve.
struct Search {
    CAEHdrExposureRatio h{"HDRRatioDrv", nullptr};
    sRGBHistStats s = Ones();
    sToneCurveMetaData clip = Clipping();
    sAEHDRExposureOutputMeta o{};
    void Step(const sHdrFrame& f) {
        h.BuildEndHist(&s, &clip);
        h.Process(f, &o);
    }
};

sHdrFrame Frame(float lux, uint16_t ratio, uint16_t bias = 256) {
    sHdrFrame f{};
    f.lux = lux;
    f.ratioWord = ratio;
    f.biasWord = bias;
    f.cropWidth = 16;
    f.cropHeight = 16;
    return f;
}

TEST(HdrRatio, BandsSkipTheBinBelowTheClipLevel) {
    Camera c;
    c.run([&] {
        CAEHdrExposureRatio h("HDRRatioDrv", nullptr);
        sToneCurveMetaData curve{};
        for (int i = 0; i <= 240; ++i) curve.curve[i] = static_cast<uint16_t>(i * 200);
        for (int i = 241; i <= 250; ++i) curve.curve[i] = 65100;  // near, under the clip level
        for (int i = 251; i <= 256; ++i) curve.curve[i] = 65535;
        sRGBHistStats s = Ones();
        s.bins[1][249] = 1000;  // in neither band
        s.bins[2][255] = 10;
        h.BuildEndHist(&s, &curve);
        const float* sum = h.Sums();
        EXPECT_FLOAT_EQ(sum[0], 9);  // near red: 240 ... 248
        EXPECT_FLOAT_EQ(sum[1], 6);  // clipped red: 250 ... 255
        EXPECT_FLOAT_EQ(sum[2], 9);
        EXPECT_FLOAT_EQ(sum[3], 6);
        EXPECT_FLOAT_EQ(sum[5], 15);
        // A curve that never reaches the clip level has no bands.
        sToneCurveMetaData low{};
        h.BuildEndHist(&s, &low);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(h.Sums()[i], 0.0f) << i;
    });
}

TEST(HdrRatio, TheLuxTargetRunsFromTheMinimumToTheMaximum) {
    Camera c;
    c.run([&] {
        CAEHdrExposureRatio h("HDRRatioDrv", nullptr);
        EXPECT_FLOAT_EQ(h.LuxTarget(500), 1.0f);
        EXPECT_FLOAT_EQ(h.LuxTarget(1000), 8.0f);
        EXPECT_FLOAT_EQ(h.LuxTarget(750), 4.5f);
        EXPECT_FLOAT_EQ(h.LuxTarget(100000), 8.0f);
        h.PropertyWrite(2593, 2 * 256);
        h.PropertyWrite(2594, 20 * 256);  // capped at 8
        EXPECT_FLOAT_EQ(h.LuxTarget(750), 5.0f);
        h.PropertyWrite(2594, 256);  // raised to the minimum
        EXPECT_FLOAT_EQ(h.LuxTarget(1000), 2.0f);
    });
}

// Above the target the ratio falls 1 % a frame to the minimum; it rises
// 2 % a frame only while it stays within two steps of the frame's own.
TEST(HdrRatio, RatioFallsFreelyAndRisesWithinItsBound) {
    Camera c;
    c.run([&] {
        Search down;
        for (int i = 0; i < 300; ++i) down.Step(Frame(500, 8 * 256));
        EXPECT_FLOAT_EQ(down.h.Ratio(), 1.0f);
        EXPECT_EQ(down.o.mode, CAEHdrExposureRatio::kModeRatio);
        EXPECT_EQ(down.o.value, 256);
        Search up;
        std::vector<uint16_t> values;
        std::vector<uint8_t> changed;
        for (int i = 0; i < 6; ++i) {
            up.Step(Frame(1000, 256));
            values.push_back(up.o.value);
            changed.push_back(up.o.changed);
        }
        // From 1.0: 1.02, 1.0404, 1.0612, then held: past 1.0404 at entry.
        EXPECT_EQ(values, (std::vector<uint16_t>{261, 266, 271, 271, 271, 271}));
        EXPECT_EQ(changed, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));
    });
}

TEST(HdrRatio, PinnedRangeResetsAndHold) {
    Camera c;
    c.run([&] {
        Search x;
        CAEHdrExposureRatio& h = x.h;
        sAEHDRExposureOutputMeta& o = x.o;
        h.PropertyWrite(2593, 3 * 256);
        h.PropertyWrite(2594, 3 * 256);
        for (int i = 0; i < 3; ++i) {
            x.Step(Frame(800, 256));
            EXPECT_FLOAT_EQ(h.Ratio(), 3.0f);
            EXPECT_EQ(h.Smoothed(), 0.0f);
        }
        h.PropertyWrite(2593, 256);
        h.PropertyWrite(2594, 8 * 256);
        // Reset values: 0 is 1.0, 8.0 is 7.5; a reprocessed frame leaves
        // the request unapplied but still spent.
        h.PropertyWrite(2641, 0x800);
        sHdrFrame reprocessed = Frame(800, 256);
        reprocessed.frameType = CAEHdrExposureRatio::kReprocessed;
        h.PropertyWrite(2561, 0);  // hold
        h.Process(reprocessed, &o);
        EXPECT_FLOAT_EQ(h.Ratio(), 3.0f);
        EXPECT_EQ(o.held, 0);  // a reset waits: not held
        h.PropertyWrite(2641, 0x800);
        h.Process(Frame(800, 256), &o);
        EXPECT_FLOAT_EQ(h.Ratio(), 7.5f);
        EXPECT_EQ(o.held, 0);
        h.PropertyWrite(2641, 0);
        h.Process(Frame(800, 256), &o);
        EXPECT_FLOAT_EQ(h.Ratio(), 1.0f);
        uint32_t read = 0xABCD;
        h.PropertyRead(2643, &read);
        EXPECT_EQ(read, 0xABCDu);
        h.PropertyRead(2642, &read);
        EXPECT_EQ(read, 256u);
        // Held, the ratio stands whatever the lux asks.
        h.Process(Frame(2000, 256), &o);
        EXPECT_FLOAT_EQ(h.Ratio(), 1.0f);
        EXPECT_EQ(o.held, 1);
    });
}

// The bias steps an eighth of a stop at a time up to its maximum, 4.0.
TEST(HdrRatio, BiasStepsThroughTheTable) {
    Camera c;
    c.run([&] {
        Search x;
        CAEHdrExposureRatio& h = x.h;
        const sAEHDRExposureOutputMeta& o = x.o;
        h.PropertyWrite(2656, CAEHdrExposureRatio::kModeBias);
        h.PropertyWrite(2625, 200);  // no effect: the bias set's alpha is 0
        std::vector<uint16_t> values;
        for (int i = 0; i < 30; ++i) {
            x.Step(Frame(800, 256, 256));
            values.push_back(o.value);
        }
        EXPECT_EQ(o.mode, CAEHdrExposureRatio::kModeBias);
        EXPECT_EQ(o.alpha, 0);
        EXPECT_EQ(h.StepIndex(), 16);
        EXPECT_FLOAT_EQ(h.Bias(), 4.0f);
        EXPECT_EQ(values[0], static_cast<uint16_t>(1.0905f * 256));
        EXPECT_EQ(values[7], 512);
        // No crop: the bands count nothing, the score is the intercept and
        // the counter walks down from its limit, then the bias a step.
        sHdrFrame none = Frame(800, 256, 256);
        none.cropWidth = 0;
        for (int i = 0; i < 2; ++i) x.Step(none);
        EXPECT_EQ(h.StepIndex(), 15);
        EXPECT_EQ(o.value, static_cast<uint16_t>(3.668f * 256));
    });
}

// The frame's own record: a search starts from the HDR ratio the frame
// was exposed with, and either AE bracketing flag lets a low score take
// the ratio down a step (no crop: every band counts 0, so the score is
// the intercept, below the target).
TEST(HdrRatio, TheFramesRatioAndBracketingFlagsCount) {
    Camera c;
    c.run([&] {
        struct Case {
            uint8_t bracketing;
            uint16_t crop;
            uint16_t value;
        } cases[] = {
            {0, 0, 1024},                                        // 4.0 stands
            {1, 0, static_cast<uint16_t>(4.0f * 0.99f * 256)},   // first flag
            {2, 0, static_cast<uint16_t>(4.0f * 0.99f * 256)},   // second flag
            {3, 16, static_cast<uint16_t>(4.0f * 1.02f * 256)},  // all clipped: up
        };
        for (const Case& k : cases) {
            Search x;
            sMetaData m{};
            m.lux = 2000;  // the lux target is the maximum, 8.0
            m.hdrRatio = 4 * 256;
            m.aeBracketing = k.bracketing;
            m.crop[2] = m.crop[3] = k.crop;
            x.h.BuildEndHist(&x.s, &x.clip);
            x.h.Process(&m, &x.o);
            EXPECT_EQ(x.o.value, k.value) << int(k.bracketing);
            EXPECT_EQ(x.o.mode, CAEHdrExposureRatio::kModeRatio);
        }
        // A read of any id but the ratio's leaves the word alone.
        Search x;
        uint32_t read = 7;
        x.h.PropertyRead(2656, &read);
        EXPECT_EQ(read, 7u);
    });
}

}  // namespace
}  // namespace camtest

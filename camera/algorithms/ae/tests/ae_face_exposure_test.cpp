// The face-aware exposure: scene metering and key, the face weight and its
// corrections, the face state and blend; the core's face-metering entry and
// settings; the motion estimate against a pyramidal Lucas-Kanade tracker's
// shifts on the same grids.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "camera/algorithms/ae/ae_scripted_detections.h"
#include "camera/algorithms/ae/ae_fd_exposure.h"
#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/stats/stat_face_af.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/tests/camera_rig.h"

#include "ae_motion_vectors.inc"

namespace camtest {
namespace {

using namespace aecore;

constexpr uint8_t kChannel = 2;  // a channel with a tracker of its own in these tests

// One channel's call: a 16 x 16 scene of `scene`, the tracker's 32 x 24
// map of the same with faces painted in, a histogram in one bin.
struct ExposureRig {
    uint32_t luma16[256], w16[256], luma32[32 * 24], hist[256] = {};
    uint16_t w32[32 * 24];
    sDetectionNode node{};
    sCAEFDExposureState st{};
    sCAEFDExposureParameters p{120, 0, 0, 0, 4096, 0, 0, 140, 1024, 102, 512, 922};
    sFDAEExposureDebugParams debug{};
    sBodyDebug body{};
    sNonFilterParameters nf{};
    sFDExposureReport rep{};
    uint32_t avg = 0, tgt = 0, frame = 0;
    bool first = true, reset = false, useNode = true, boost = false, bracketing = false, flashWeights = false,
         flashCapture = false;  // flashWeights sets both flash arguments, flashCapture the first alone
    s3AMapSize size32{32, 32, 24};
    uint64_t eit = 1000000;
    uint8_t previewMaster = 0, statsMaster = 0;
    int32_t prevKey = 0;
    float ltm = 0, multiplier = 1.0f;
    uint32_t flags = 0;  // the core's debug flags (bit 2 the trace)
    explicit ExposureRig(uint32_t scene = 120) {
        for (uint32_t& v : luma16) v = scene;
        for (uint32_t& v : w16) v = 1;
        for (uint32_t& v : luma32) v = scene;
        for (uint16_t& v : w32) v = 256;
        hist[100] = 1000;
    }
    // A face of w x h tiles at (x, y) of the 32 x 24 map, of brightness v.
    void face(uint32_t id, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t v) {
        for (uint32_t r = y; r < y + h; ++r)
            for (uint32_t c = x; c < x + w; ++c) luma32[r * 32 + c] = v;
        node.faces[node.faceCount++] = {id, {x / 32.0f, y / 24.0f, w / 32.0f, h / 24.0f}, 900, 0, 1, 0, 0};
    }
    void run() {
        ++frame;
        node.timestamp = frame * 33000ull;
        node.zerxID = frame;
        node.selected = 0xFFFFFFFF;
        sFDExposureArgs a{};
        a.luma16 = luma16;
        a.weights16 = w16;
        a.size16 = {16, 16, 16};
        a.luma32 = luma32;
        a.weights32 = w32;
        a.size32 = size32;
        a.histogram = hist;
        a.node = useNode ? &node : nullptr;
        a.bracketing = bracketing;
        a.flashWeights = flashWeights;
        a.flashCapture = flashWeights || flashCapture;
        a.previewMaster = previewMaster;
        a.statsMaster = statsMaster;
        a.EIT = eit;
        a.reset = reset;
        a.state = &st;
        a.params = &p;
        a.debug = &debug;
        a.aeAverage = &avg;
        a.aeTarget = &tgt;
        a.nonFilteredSceneTarget = 140;
        a.prevFilteredKeyScale = prevKey;
        a.nonFiltered = &nf;
        a.highlightBoost = boost;
        a.lux = 100;
        a.bodyDebug = &body;
        a.firstFrame = &first;
        a.channel = kChannel;
        a.faceWeightMultiplier = multiplier;
        a.ltmFaceAdjRatio = &ltm;
        a.debugFlags = flags;
        computeExposureParameters(a, &rep);
    }
};

int32_t Blend(int32_t w, int32_t s, int32_t f) { return ((1024 - w) * s + w * f) >> 10; }

TEST(FaceExposure, IntegerSquareRoot) {
    const struct { uint32_t x, r; } cases[] = {{0, 0}, {1, 1}, {15, 3}, {16, 4}, {65535, 255}, {0xFFFFFFFF, 65535}};
    for (const auto& c : cases) EXPECT_EQ(sqrti(c.x), c.r) << c.x;
}

// Resampling between grids: block means with rounding, blocks cut by the
// factor's remainder left out, replication upward, mixed directions refused.
TEST(FaceExposure, MapResampling) {
    uint32_t src[16 * 12], dst[16 * 12];
    for (uint32_t i = 0; i < 16 * 12; ++i) src[i] = i * 7 % 23;
    std::fill(std::begin(dst), std::end(dst), 0xDEADu);
    ASSERT_EQ(downscaleMap(src, {16, 16, 12}, dst, {8, 8, 6}), 0);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t* b = src + 2 * y * 16 + 2 * x;
            EXPECT_EQ(dst[y * 8 + x], (b[0] + b[1] + b[16] + b[17] + 2) / 4) << x << "," << y;
        }
    // 15 columns to 4: blocks of 3, the last three columns unread.
    uint16_t s15[15], d4[5] = {0, 0, 0, 0, 0xBEEF};
    for (uint16_t i = 0; i < 15; ++i) s15[i] = i < 12 ? static_cast<uint16_t>(10 * i) : 60000;
    ASSERT_EQ(downscaleMap(s15, {15, 15, 1}, d4, {4, 4, 1}), 0);
    EXPECT_EQ(d4[0], 10u);  // (0 + 10 + 20 + 1) / 3
    EXPECT_EQ(d4[3], 100u);
    EXPECT_EQ(d4[4], 0xBEEFu);  // past the destination's width
    EXPECT_EQ(downscaleMap(src, {16, 8, 6}, dst, {16, 9, 6}), -1);
    EXPECT_EQ(downscaleMap(src, {16, 8, 6}, dst, {16, 8, 7}), -1);
    // Up: each element fills a 2 x 2 block; one way up, the other down: -1.
    uint32_t small[8 * 6];
    for (uint32_t i = 0; i < 8 * 6; ++i) small[i] = 100 + i;
    ASSERT_EQ(rescaleMap(small, {8, 8, 6}, dst, {16, 16, 12}), 0);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(dst[y * 16 + x], small[y / 2 * 8 + x / 2]) << x << "," << y;
    EXPECT_EQ(rescaleMap(src, {16, 16, 6}, dst, {8, 8, 12}), -1);
    // Down through the same entry, and equal sizes copy with each stride.
    uint32_t down[8 * 6] = {};
    ASSERT_EQ(rescaleMap(dst, {16, 16, 12}, down, {8, 8, 6}), 0);
    EXPECT_TRUE(std::equal(std::begin(down), std::end(down), std::begin(small)));
    uint16_t a16[4 * 2] = {1, 2, 3, 9, 4, 5, 6, 9}, b16[3 * 2] = {};
    ASSERT_EQ(rescaleMap(a16, {4, 3, 2}, b16, {3, 3, 2}), 0);
    EXPECT_EQ(b16[3], 4u);
    EXPECT_EQ(b16[5], 6u);
}

TEST(FaceExposure, TrimmedSceneKey) {
    uint32_t h[256] = {};
    for (uint32_t i = 40; i < 200; ++i) h[i] = 50 + i;
    EXPECT_EQ(computeTrimmedSceneKeyScale(h, 256, 1, 0), 1024);  // in the dark both means agree
    EXPECT_NE(computeTrimmedSceneKeyScale(h, 256, 1, 1000), 1024);
    EXPECT_EQ(computeTrimmedSceneKeyScale(h, 256, 1u << 30, 500), 0);  // no bin passes
}

TEST(FaceExposure, HighlightBoostWeighsBrightTilesAndKeepsThem) {
    struct Case {
        bool boost;
        int16_t brightOutliers;
        uint32_t brightWeight;
        float average;
    } cases[] = {
        {false, 0, 1, (100 * 1 + 1024 * 1) / 2.0f},
        {true, 0, 1, (100 * 1 + 1024 * 2) / 3.0f},    // weight 1 x 2.5, truncated to 2
        {true, 0, 2, (100 * 1 + 1024 * 5) / 6.0f},    // 2 x 2.5
        {true, 512, 1, (100 * 1 + 1024 * 2) / 3.0f},  // never trimmed with the boost
        {true, 900, 2, (100 * 1 + 1024 * 5) / 6.0f},
        {false, 512, 1, 100},  // the bright half trimmed
    };
    for (const Case& c : cases) {
        ExposureRig r;
        for (uint32_t i = 0; i < 256; ++i) r.w16[i] = 0;
        r.w16[0] = 1;
        r.w16[1] = c.brightWeight;
        r.luma16[0] = 100;
        r.luma16[1] = 1024;
        r.boost = c.boost;
        r.p.brightOutliers = c.brightOutliers;
        r.useNode = false;
        r.run();
        EXPECT_NEAR(r.rep.sceneAverage, c.average, 1e-3) << c.boost << " " << c.brightOutliers;
        EXPECT_EQ((r.rep.steps & 0x20) != 0, c.boost);
    }
}

TEST(FaceExposure, SceneKeyAndHistogramChange) {
    ExposureRig r;
    r.useNode = false;
    memset(r.hist, 0, sizeof r.hist);
    r.hist[0] = 1000;  // low + high = 0
    r.run();
    EXPECT_EQ(r.rep.keyScale, 1024);
    EXPECT_FLOAT_EQ(r.rep.hYCh, -1.0f);  // first frame
    memset(r.hist, 0, sizeof r.hist);
    r.hist[50] = 1000;
    r.run();
    EXPECT_FLOAT_EQ(r.rep.hYCh, -1.0f);  // no centre before: it sat in bin 0
    r.hist[50] = 0;
    r.hist[150] = 1000;
    r.run();
    EXPECT_FLOAT_EQ(r.rep.hYCh, 3.0f);
    r.hist[150] = 0;
    r.hist[100] = 1000;
    r.run();
    EXPECT_FLOAT_EQ(r.rep.hYCh, 0.0f);  // integer division
}

// A bright key raises the scene target; with 30 % or more of the pixels
// in the last bin it falls back to the default target.
TEST(FaceExposure, HighKeyAndItsSaturation) {
    for (uint32_t last : {250u, 255u}) {
        ExposureRig r(120);
        r.useNode = false;
        r.p.highKey = 512;
        r.prevKey = 2000;
        memset(r.hist, 0, sizeof r.hist);
        r.hist[10] = 100;
        r.hist[200] = 400;
        r.hist[last] = 500;
        r.run();
        EXPECT_EQ(r.rep.keyScale, 2048 * 200 / (10 + static_cast<int32_t>(last)));
        EXPECT_EQ(r.rep.filteredKeyScale, (r.rep.keyScale + 7 * 2000) / 8);
        EXPECT_NE(r.rep.steps & 0x800, 0u);
        if (last == 255) {
            EXPECT_NE(r.rep.steps & 0x1000, 0u);
            EXPECT_EQ(r.rep.sceneTarget, 120u);
        } else {
            EXPECT_EQ(r.rep.steps & 0x1000, 0u);
            EXPECT_GT(r.rep.sceneTarget, 120u);
        }
    }
}

// A dark key (many dark pixels, a few bright) lowers the scene target by
// its strength (Q10); the key scale clamps at its minimum.
TEST(FaceExposure, LowKeyLowersTheSceneTarget) {
    for (int16_t minimum : {0, 1000}) {
        ExposureRig r(120);
        r.useNode = false;
        r.p.lowKey = 512;
        r.p.minKeyScale = minimum;
        memset(r.hist, 0, sizeof r.hist);
        r.hist[10] = 10000;
        r.hist[200] = 10;
        r.run();
        const int32_t trimmed = computeTrimmedSceneKeyScale(r.hist, 256, 5, 100);
        ASSERT_LT(trimmed, 1000);
        const int32_t scale = minimum ? minimum : trimmed;  // the IIR (128) lies below
        EXPECT_EQ(r.rep.sceneTarget,
                  static_cast<uint32_t>((int64_t{scale - 1024} * 512 + (1 << 20)) * 120 / (1 << 20)));
        EXPECT_EQ((r.rep.steps & 0x200) != 0, minimum != 0);
        EXPECT_EQ(r.rep.steps & 0x800, 0u);
    }
}

TEST(FaceExposure, DarkFaceRaisesItsWeight) {
    ExposureRig r(120);
    r.face(1, 10, 8, 5, 5, 40);
    r.run();
    const int32_t fw = static_cast<int32_t>(r.body.w[46]);
    EXPECT_EQ(fw, 8 * static_cast<int32_t>(sqrti(2133)));  // 25 tiles of 768
    EXPECT_EQ(r.body.w[47], 40u);
    const int32_t raised = static_cast<int32_t>(r.body.w[44]);
    EXPECT_GT(raised, fw);
    EXPECT_EQ(static_cast<int32_t>(r.body.w[49]), (fw + 2 * raised) / 3);
    // With the raised weight the face would sit at about 80 at the target.
    const float atTarget = 40.0f * Blend(raised, 120, 140) / Blend(raised, 120, 40);
    EXPECT_NEAR(atTarget, 80, 2);
    EXPECT_EQ(r.body.w[52], r.body.w[49]);  // a face of 25 tiles takes the whole correction
    // The local-tone-map ratio: the blend raised by the ramping, at most 0.9.
    float b = (1 + r.rep.ramping) * static_cast<float>(r.rep.blend) / 1024;
    b = b > 0.9f ? 0.9f : b;
    const float avg2 = b * r.rep.faceAverage + (1 - b) * r.rep.sceneAverage;
    const float tgt2 = (1 - b) * static_cast<float>(r.rep.sceneTarget) + b * 140;
    ASSERT_GT(r.rep.blend, 0u);
    EXPECT_NEAR(r.ltm, std::min(static_cast<float>(r.avg) * tgt2 / (avg2 * static_cast<float>(r.tgt)), 4.0f), 1e-4);
    EXPECT_GT(r.ltm, 1.0f);
}

// The flash weights' flag keeps the tracker from correcting a face by its
// dark core; a flash capture alone does not.
TEST(FaceExposure, FlashWeightsLeaveTheDarkCoreUncorrected) {
    struct Case {
        bool capture, weights, corrected;
    } cases[] = {{false, false, true}, {true, false, true}, {true, true, false}};
    for (const Case& k : cases) {
        ExposureRig r(120);
        r.size32 = {32, 31, 24};  // the inner measurement needs at most 31 columns
        r.face(1, 10, 8, 5, 5, 100);
        for (uint32_t y = 9; y < 12; ++y)
            for (uint32_t x = 11; x < 14; ++x) r.luma32[y * 32 + x] = 40;
        r.flashCapture = k.capture;
        r.flashWeights = k.weights;
        r.run();
        const float plain = (16 * 100 + 9 * 40) / 25.0f;
        if (k.corrected) EXPECT_LT(r.rep.faceAverage, plain - 5) << k.capture << k.weights;
        else
            EXPECT_NEAR(r.rep.faceAverage, plain, 1.5f)
                << k.capture << k.weights;  // the box a little off the 31 columns
    }
}

TEST(FaceExposure, SmallFacesKeepTheirMeasuredWeight) {
    ExposureRig r(120);
    r.face(1, 10, 8, 2, 2, 40);
    r.run();
    EXPECT_GT(r.body.w[49], r.body.w[46]);
    EXPECT_EQ(r.body.w[52], r.body.w[49]);  // no burnt background
    EXPECT_EQ(r.body.w[35], r.body.w[46]);  // the ramp's coefficient is 0
    EXPECT_NE(r.rep.steps & 0x2000, 0u);
}

TEST(FaceExposure, BrightFaceInLowLightKeepsItsWeight) {
    ExposureRig r(2);
    r.face(1, 10, 8, 5, 5, 9);
    r.run();
    EXPECT_EQ(r.body.w[52], r.body.w[46]);
    EXPECT_EQ(r.rep.steps & 0x2000, 0u);
}

// A dark face on a dark scene: raised for the face, then held back where
// the scene would burn past 400 at the target.
TEST(FaceExposure, BurntBackgroundLimitsTheRaise) {
    ExposureRig r(150);
    r.face(1, 10, 8, 5, 5, 10);
    r.run();
    const int32_t fw = static_cast<int32_t>(r.body.w[46]), sA = 150, fA = 10, sT = 120, fT = 140;
    const int32_t e = sT - static_cast<int32_t>(80.0f / fA * sA),
                  raised = std::min(std::max(fw, e * 1024 / (e - fT + 80)), 1024);
    const int32_t w = (fw + 2 * raised) / 3;
    ASSERT_GT(int64_t{Blend(w, sT, fT)} * sA, int64_t{Blend(w, sA, fA)} * 400);
    const int32_t maxW = (sT - 400) * 1024 / (sT - 400 - fT + fA * 400 / sA);
    ASSERT_LT(maxW, w);
    ASSERT_GT(maxW, fw);
    EXPECT_EQ(static_cast<int32_t>(r.body.w[45]), maxW);
    // Words 49-51 hold the dark face's raise, 52-54 the burnt background's
    // limit (above the measured weight: taken as it is).
    EXPECT_EQ(static_cast<int32_t>(r.body.w[49]), w);
    EXPECT_EQ(static_cast<int32_t>(r.body.w[50]), Blend(w, sA, fA));
    EXPECT_EQ(static_cast<int32_t>(r.body.w[52]), maxW);
    EXPECT_EQ(static_cast<int32_t>(r.body.w[54]), Blend(maxW, sT, fT));
}

// With the trace on, a dark face on a bright scene traces every step it
// takes, in the steps' order: the dark-face test and raise, the burnt
// background's test and limit, the ramp, the state, the smoothing, the
// blend, the non-filtered record, the final values and the tone-map ratio.
TEST(FaceExposure, TheTraceFollowsTheSteps) {
    std::string out;
    Camera c;
    c.run([&] {
        const size_t from = fwtest::gPrinted.size();
        ExposureRig r(150);
        r.flags = 4;
        r.face(1, 10, 8, 5, 5, 10);
        r.run();
        r.run();
        out = fwtest::gPrinted.substr(from);
    });
    const char* const lines[] = {
        "FDAE[2]:Step 4/DarkFace? tgt:",
        "FDAE[2]:Step 4/DarkFace? faceAvgAtTgt=",
        "FDAE[2]:Step 4/DarkFace! adj average",
        "FDAE[2]:Step 4/BurntBg? fW=",
        "FDAE[2]:Step 4/BurntBg: orig w=",
        "FDAE[2]:Step 4/BurntBg: after adj. average",
        "FDAE[2]:Step4/Dark|Bright: clamp coef",
        "FDAE[2]:Step4/Dark|Bright: final corr on weight",
        "FDAE[2]:Tracker: faces(",
        "FDAE[2]:Step 6 === status",
        "FDAE[2]:Step7: curWeight=",
        "FDAE[2]:Step 7 ==> status",
        "FDAE[2]:Step 8: BrightFace? blend",
        "FDAE[2]:Step 8:Blend filtered:",
        "FDAE[2]:Step 8/nonF: avg:",
        "FDAE[2]:Step 8/nonF: tgt:",
        "FDAE[2]:Final:Filt: tgt:",
        "FDAE[2]:Step 9/LTM: fAvg=",
    };
    size_t at = out.find("FDAE[2]:Step 4/DarkFace? avg:", out.find("FDAE[2]:Step 4/DarkFace? avg:") + 1);
    ASSERT_NE(at, std::string::npos);  // the second frame's
    for (const char* line : lines) {
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line;
        at = next;
    }
}

// The scene steps' traces, in order, with their values: the frame's begin,
// the tele camera's highlight threshold, the weight dump when the weight
// sum changes under flags 0x24, the counted weight, the multiplied face
// weight and the key corrections; a bracket frame names its exposure
// change and a dark key its correction.
TEST(FaceExposure, TheSceneStepsTraceTheirValues) {
    struct Case {
        const char* what;
        bool bracketing;
        uint32_t flags;
        std::vector<std::string> lines;
    } cases[] = {
        {"bright key on the tele camera",
         false,
         0x24,
         {"FDAE[2]:BEGIN: firstFrame 1 frameID 0 zerxID 1 resetFlag 0 bracket=0 faceWMult 1.5\n",
          "FDAE[2]:Tele is preview master, Wide is stast master=>chg HL threshold boost:800",
          "FDAE[2] INFO computeExposureParameters:", "W[ 0] {   1    1", "L[ 0] { 120  120",
          "FDAE[2]:sumWeightNoOutlier=256 / total=256 / lo:0 hi:256\n", "FDAE[2]:faceWeight ",
          "(x faceWeightMultiplier 1.500000)\n", "FDAE[2]:Step 3:High key correction: ",
          "FDAE[2]:Step 3:High key: c=saturated=histo[255]=500/pixCnt=1000 => c=460\n",
          "FDAE[2]:Step 3:High key: Correct scene key: default(120) * c(1.00) + (1-c)*sceneTarget => 120\n"}},
        {"bracket frame without the weight dump",
         true,
         0x4,
         {"FDAE[2]:BEGIN: firstFrame 1 frameID 0 zerxID 1 resetFlag 0 bracket=1",
          "FDAE[2]:Step 1: bracketing=use expoCh=prevScA(1.0)/curScA(120.0)=120.000 vs EIT:1.000\n",
          "FDAE[2]:Step 3:High key correction: "}},
    };
    for (const Case& k : cases) {
        std::string out;
        Camera c;
        c.run([&] {
            const size_t from = fwtest::gPrinted.size();
            ExposureRig r(120);
            r.flags = k.flags;
            r.boost = true;
            r.previewMaster = 1, r.statsMaster = 0;
            r.multiplier = 1.5f;
            r.bracketing = k.bracketing;
            r.p.highKey = 512;
            r.prevKey = 2000;
            memset(r.hist, 0, sizeof r.hist);
            r.hist[10] = 100, r.hist[200] = 400, r.hist[255] = 500;
            r.face(1, 10, 8, 5, 5, 120);
            r.run();
            out = fwtest::gPrinted.substr(from);
        });
        size_t at = 0;
        for (const std::string& line : k.lines) {
            const size_t next = out.find(line, at);
            ASSERT_NE(next, std::string::npos) << k.what << ": " << line << "\nin:\n" << out;
            at = next;
        }
        EXPECT_EQ(out.find("W[ 0]") != std::string::npos, (k.flags & 0x20) != 0) << k.what;
    }
}

// A face brighter than 1.2 x the scene and 0.9 x its target raises the
// blend by up to a fifth and lowers the face target by up to a ninth.
TEST(FaceExposure, BrightFaceOnADarkBackground) {
    ExposureRig r(50);
    r.p.maxFaceWeight = 600;
    r.face(1, 10, 8, 5, 5, 200);
    r.run();
    EXPECT_NE(r.rep.steps & 0x20000, 0u);
    const uint32_t before = r.body.w[36];
    EXPECT_EQ(r.rep.blend, std::min<uint32_t>(static_cast<uint32_t>(1.2f * before), 600));
    const int32_t fT = 140 - static_cast<int32_t>(0.2f * (140 / 9) / 0.2f);
    const int32_t b = static_cast<int32_t>(r.rep.blend);
    EXPECT_EQ(static_cast<int32_t>(r.tgt), ((1024 - b) * 120 + b * fT + 512) / 1024);
}

TEST(FaceExposure, RateLimitHoldsASuddenFaceChange) {
    ExposureRig r(120);
    r.face(1, 10, 8, 5, 5, 100);
    for (int i = 0; i < 30; ++i) r.run();
    ASSERT_EQ(r.st.status, FD_STATUS_DETECTED);
    const uint32_t before = r.avg;
    for (uint32_t y = 8; y < 13; ++y)
        for (uint32_t x = 10; x < 15; ++x) r.luma32[y * 32 + x] = 400;
    r.run();
    EXPECT_NE(r.rep.steps & 0x100000, 0u);
    EXPECT_EQ(r.avg, static_cast<uint32_t>(1.025f * 120.0f * before / 120.0f));
}

TEST(FaceExposure, BracketingFramesLeaveTheStateAlone) {
    ExposureRig r(120);
    r.face(1, 10, 8, 5, 5, 100);
    for (int i = 0; i < 5; ++i) r.run();
    const sCAEFDExposureState before = r.st;
    r.bracketing = true;
    for (uint32_t& v : r.luma16) v = 240;
    r.run();
    EXPECT_EQ(r.st.status, FD_STATUS_LOST);
    EXPECT_NE(r.rep.steps & 0x80, 0u);
    EXPECT_NE(r.rep.steps & 0x10000, 0u);
    EXPECT_FLOAT_EQ(r.rep.expoCh, 2.0f);  // from the scene averages
    EXPECT_FLOAT_EQ(r.rep.faceAverage, static_cast<float>(static_cast<int32_t>(2.0f * before.prevFaceAverage + 0.5f)));
    EXPECT_EQ(r.st.faceSceneWeight, before.faceSceneWeight);
    EXPECT_EQ(r.st.detectionCount, before.detectionCount);
    EXPECT_EQ(r.st.prevAeAverage, before.prevAeAverage);
    EXPECT_FLOAT_EQ(r.st.prevSceneAverageF, before.prevSceneAverageF);
    EXPECT_EQ(r.st.prevEIT, before.prevEIT);
}

TEST(FaceExposure, HugeWeightMultiplierStaysBounded) {
    for (float m : {1e9f, INFINITY}) {
        ExposureRig r(120);
        r.multiplier = m;
        r.face(1, 10, 8, 5, 5, 40);
        r.run();
        EXPECT_EQ(r.rep.faceWeight, 65536u);
        EXPECT_LE(r.rep.blend, 1024u);
        EXPECT_GE(r.avg, 1u);
    }
}

// A flash capture with the tele camera previewing and the wide one
// metering takes the fixed centre spot's weights, and boosts highlights
// only from 800.
TEST(FaceExposure, TeleFlashCaptureMetersTheFixedSpot) {
    struct Case {
        bool flash;
        uint8_t preview, stats;
        float average;
    } cases[] = {
        {true, 1, 0, 700},                            // the spot's tiles alone, 700 not boosted
        {true, 0, 0, (700 * 36 + 1000 * 2) / 38.0f},  // the weight matrix; 1000 boosted from 650 (x2.4)
        {false, 1, 0, (700 * 36 + 1000) / 37.0f},     // from 800 (x1.8, truncated to 1)
    };
    for (const Case& c : cases) {
        ExposureRig r(300);  // any weight outside the spot would pull the average down
        r.useNode = false;
        for (uint32_t i = 0; i < 256; ++i) {
            const bool spot = i / 16 >= 5 && i / 16 <= 10 && i % 16 >= 5 && i % 16 <= 10;
            r.w16[i] = spot ? 1 : 0;
            r.luma16[i] = spot ? 700 : 300;
        }
        r.w16[0] = 1;
        r.luma16[0] = 1000;
        r.flashWeights = c.flash;
        r.previewMaster = c.preview;
        r.statsMaster = c.stats;
        r.boost = true;
        r.run();
        EXPECT_NEAR(r.rep.sceneAverage, c.average, 0.01f) << c.flash << " " << int{c.preview};
    }
}

TEST(FaceExposure, ResetTakesTheWeightAtOnce) {
    ExposureRig r(120);
    r.face(1, 10, 8, 5, 5, 100);
    r.run();
    r.node.faceCount = 0;
    for (int i = 0; i < 3; ++i) r.run();
    r.face(1, 10, 8, 5, 5, 100);
    r.run();
    ASSERT_NE(r.st.faceSceneWeight, r.rep.weightAfterStep4);  // smoothed
    r.reset = true;
    r.run();
    EXPECT_EQ(r.st.faceSceneWeight, r.rep.weightAfterStep4);
    EXPECT_GT(r.st.faceSceneWeight, 0u);
}

// Each of the three weight corrections' denominators at 0 is logged and
// taken as 1: the outputs stay defined.
TEST(FaceExposure, ZeroDenominatorsAreLoggedAndTakenAsOne) {
    struct Case {
        uint32_t scene, face;
        int16_t sceneTarget, faceTarget;
        const char* line;
    } cases[] = {
        // A dark face: 120 - 80 / 20 x 120 - 20 + 80 = 0.
        {120, 20, 420, 20, "expectedSceneAve(-60) - faceTarget(20) + minFaceAve(80)=0"},
        // A burnt background: 480 - 400 - 120 + 40 x 400 / 400 = 0.
        {400, 40, 480, 120, "maxSceneAve(400) - faceTarget(120) + faceAveWhenSceneReachMax(40)=0"},
        // A bright face: 600 - 240 / 200 x 100 - 720 + 240 = 0.
        {100, 200, 600, 720, "expectedSceneAve(480) - faceTarget(720) + maxFaceAve(240)=0"},
    };
    Camera c;
    c.run([&] {
        for (const Case& k : cases) {
            ExposureRig r(k.scene);
            r.p.defSceneTgt = k.sceneTarget;
            r.p.faceTarget = k.faceTarget;
            r.face(1, 10, 8, 5, 5, k.face);
            const size_t before = Camera::count(k.line);
            r.run();
            EXPECT_EQ(Camera::count(k.line), before + 1) << k.line;
            EXPECT_GE(r.avg, 1u);
            EXPECT_LE(r.rep.weightAfterStep4, 1024u);
        }
    });
}

TEST(FaceExposure, WithoutFacesTheBlendDecays) {
    ExposureRig r(120);
    r.useNode = false;
    r.run();
    r.st.faceSceneWeight = 512;
    r.st.status = FD_STATUS_FADING;
    uint32_t w = 512;
    for (int i = 0; i < 8; ++i) {
        r.run();
        w = (9 * w + 8) / 16;
        if (w < 20) w = 0;
        EXPECT_EQ(r.st.faceSceneWeight, w) << i;
        EXPECT_FLOAT_EQ(r.ltm, 1.0f);
        EXPECT_GE(r.avg, 1u);
    }
    EXPECT_EQ(r.st.status, FD_STATUS_INIT);
    EXPECT_EQ(r.avg, 120u);
}

TEST(FaceExposure, ConfirmedAfterTwentyFourDetections) {
    ExposureRig r(120);
    r.face(1, 10, 8, 4, 4, 100);
    for (int i = 1; i <= 24; ++i) {
        r.run();
        const uint16_t want = i == 1 ? FD_STATUS_NEW : i < 24 ? FD_STATUS_CONFIRMING : FD_STATUS_DETECTED;
        EXPECT_EQ(r.st.status, want) << i;
    }
    EXPECT_EQ(r.st.detectionCount, 24);
    // Lost: LOST, then FADING while the weight lasts.
    r.node.faceCount = 0;
    std::vector<uint16_t> states;
    for (int i = 0; i < 40 && r.st.status != FD_STATUS_INIT; ++i) {
        r.run();
        states.push_back(r.st.status);
    }
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), FD_STATUS_INIT);
    EXPECT_NE(std::find(states.begin(), states.end(), FD_STATUS_FADING), states.end());
}

const sOverlayMapSlot* MapSlot(const COverlayService& o, uint32_t ch, const char* name) {
    for (const sOverlayMapSlot& m : o.Record(ch)->maps)
        if (m.data && m.name && strcmp(m.name, name) == 0) return &m;
    return nullptr;
}
const sOverlayLutSlot* LutSlot(const COverlayService& o, uint32_t ch, const char* name) {
    for (const sOverlayLutSlot& l : o.Record(ch)->luts)
        if (l.data && l.name && strcmp(l.name, name) == 0) return &l;
    return nullptr;
}

// The debug overlay's face maps and histories: only under their flags, the
// histories one sample a frame, the tracker's maps showing its face tiles;
// the core's maps are unregistered with the core.
TEST(FaceExposure, DebugOverlayMapsAndHistories) {
    Camera c;
    c.run([&] {
        COverlayService o;
        ExposureRig r(120);
        r.face(1, 10, 8, 5, 5, 60);
        r.run();
        EXPECT_EQ(o.Record(kChannel)->slotCount, 0u);  // no flag, nothing shown
        o.setOverlayFlags(eDebugOverlay_flagFDAETracking);
        r.run();
        EXPECT_EQ(MapSlot(o, kChannel, "Weights"), nullptr);
        const sOverlayMapSlot* faces = MapSlot(o, kChannel, "facesTiles");
        ASSERT_NE(faces, nullptr);
        EXPECT_EQ(faces->stride, 32);
        EXPECT_EQ(faces->rows, 24);
        const auto* tiles = static_cast<const uint16_t*>(faces->data);
        EXPECT_EQ(tiles[8 * 32 + 10], 60u);
        EXPECT_EQ(tiles[12 * 32 + 14], 60u);
        EXPECT_EQ(tiles[0], 0u);
        EXPECT_EQ(tiles[8 * 32 + 15], 0u);
        const sOverlayMapSlot* cat = MapSlot(o, kChannel, "FD.cat");
        ASSERT_NE(cat, nullptr);
        EXPECT_EQ(cat->stride, 33);
        EXPECT_EQ(cat->type, eDebugOverlay_genS8);
        EXPECT_EQ(static_cast<const char*>(cat->data)[8 * 33 + 10], 'f');
        ASSERT_NE(MapSlot(o, kChannel, "FD.aeTiles"), nullptr);
        EXPECT_EQ(MapSlot(o, kChannel, "FD.aeTiles")->data, r.luma32);
        ASSERT_NE(MapSlot(o, kChannel, "FD.wght"), nullptr);

        o.setOverlayFlags(eDebugOverlay_flagFDAE);
        std::vector<uint32_t> blends;
        for (int i = 0; i < 3; ++i) {
            r.run();
            blends.push_back(r.rep.blend);
        }
        const sOverlayMapSlot* w = MapSlot(o, kChannel, "Weights");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->data, r.w16);
        EXPECT_EQ(w->mode, eDebugOverlay_mapGreyThenColour);
        ASSERT_NE(MapSlot(o, kChannel, "Matrix"), nullptr);
        EXPECT_EQ(MapSlot(o, kChannel, "Matrix")->data, r.luma16);
        const sOverlayLutSlot* avg = LutSlot(o, kChannel, "faceAvg");
        const sOverlayLutSlot* weight = LutSlot(o, kChannel, "faceWeight");
        const sOverlayLutSlot* ev = LutSlot(o, kChannel, "faceEV");
        ASSERT_TRUE(avg && weight && ev && LutSlot(o, kChannel, "nF.faceAvg") && LutSlot(o, kChannel, "nF.faceWeight"));
        EXPECT_EQ(avg->cursor, 2);
        EXPECT_EQ(avg->length, 60);
        EXPECT_EQ(avg->mode, eDebugOverlay_lutHistory);
        const auto* wv = static_cast<const int16_t*>(weight->data);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(wv[i], static_cast<int16_t>(blends[i])) << i;
        EXPECT_EQ(static_cast<const int16_t*>(avg->data)[2], static_cast<int16_t>(r.rep.faceAverage));
        const double want = 100 * log2(static_cast<double>(r.rep.faceAverage) / (1000000 / 1.02e8));
        EXPECT_NEAR(static_cast<const int16_t*>(ev->data)[2], want, 1.0);
        uint32_t luts = 0;
        for (const sOverlayLutSlot& l : o.Record(kChannel)->luts) luts += l.data != nullptr;
        EXPECT_EQ(luts, 5u);
        for (const sOverlayLutSlot& l : o.Record(kChannel + 1)->luts) EXPECT_EQ(l.data, nullptr);
        // Without an exposure product the face has no EV.
        r.eit = 0;
        r.run();
        EXPECT_EQ(static_cast<const int16_t*>(ev->data)[3], 0);
        EXPECT_GT(static_cast<const int16_t*>(avg->data)[3], 0);
        // A core registers its own maps and takes them back when it goes.
        {
            AEFrame f;
            CAEAFE ae("AEDev00", nullptr, 0);
            ae.Initialize();
            sCAEFDExposureParameters p{0, 0, 0, 0, 4096, 0, 0, 140, 1024, 102, 512, 922};
            ae.SetFDMeteringParams(&p);
            ae.SetMeteringMode(1);
            ae.SetStats(&f.in, &f.st);
            ae.EstimateCurrentBrightness();
            ASSERT_NE(MapSlot(o, 0, "Weights"), nullptr);
            EXPECT_EQ(MapSlot(o, 0, "Weights")->data, &ae.tileWeights[0][0]);
        }
        EXPECT_EQ(MapSlot(o, 0, "Weights"), nullptr);
        EXPECT_EQ(MapSlot(o, 0, "Matrix"), nullptr);
    });
}

uint64_t Bits(float a, float b) {
    uint32_t x, y;
    memcpy(&x, &a, 4);
    memcpy(&y, &b, 4);
    return x | uint64_t{y} << 32;
}

// The scripted detections: lists per frame and channel, the latest at or
// before the frame; refusals store nothing; the node's 16 faces at most.
TEST(ScriptedDetections, ScriptsListsPerFrame) {
    Camera c;
    c.run([&] {
        CAEScriptedDetections s("AEDetect", nullptr);
        const auto head = [](uint32_t op, uint32_t ch, uint32_t from) { return op | ch << 8 | uint64_t{from} << 32; };
        sDetectionNode n{};
        EXPECT_FALSE(s.Frame(0, 10, 0, &n));
        EXPECT_EQ(s.SpecialFn(head(3, 255, 5), Bits(0.1f, 0.1f), Bits(0.2f, 0.2f), 1), 2u);  // no list yet
        EXPECT_EQ(s.SpecialFn(head(1, 255, 5), 0, 0, 0), 0u);
        EXPECT_EQ(s.SpecialFn(head(3, 255, 5), Bits(0.1f, 0.1f), Bits(0.2f, 0.2f), 7), 0u);
        EXPECT_EQ(s.SpecialFn(head(3, 255, 5), Bits(0.9f, 0.1f), Bits(0.2f, 0.2f), 8), 2u);  // outside
        EXPECT_EQ(s.SpecialFn(head(3, 255, 5), Bits(NAN, 0.1f), Bits(0.2f, 0.2f), 8), 2u);
        EXPECT_EQ(s.SpecialFn(head(9, 255, 5), 0, 0, 0), 1u);
        EXPECT_EQ(s.SpecialFn(head(1, 6, 5), 0, 0, 0), 1u);
        EXPECT_EQ(s.SpecialFn(head(2, 1, 8), 0, 0, 0), 0u);  // channel 1's bodies from 8
        EXPECT_EQ(s.SpecialFn(head(4, 1, 8), Bits(0.0f, 0.0f), Bits(0.5f, 1.0f), 3), 0u);
        EXPECT_EQ(s.SpecialFn(head(1, 255, 20), 0, 0, 0), 0u);  // none from 20
        EXPECT_FALSE(s.Frame(0, 4, 0, &n));
        ASSERT_TRUE(s.Frame(0, 5, 123, &n));
        EXPECT_EQ(n.faceCount, 1u);
        EXPECT_EQ(n.faces[0].Id, 7u);
        EXPECT_FLOAT_EQ(n.faces[0].window.w, 0.2f);
        EXPECT_EQ(n.timestamp, 123u);
        EXPECT_EQ(n.zerxID, 5u);
        ASSERT_TRUE(s.Frame(1, 9, 0, &n));
        EXPECT_EQ(n.faceCount, 1u);
        EXPECT_EQ(n.objectCount, 1u);
        EXPECT_EQ(n.objects[0].category, 1u);
        EXPECT_EQ(s.Frame(0, 9, 0, &n), true);
        EXPECT_EQ(n.objectCount, 0u);
        ASSERT_TRUE(s.Frame(0, 25, 0, &n));
        EXPECT_EQ(n.faceCount, 0u);
        // 20 faces: the node keeps 16.
        EXPECT_EQ(s.SpecialFn(head(1, 2, 30), 0, 0, 0), 0u);
        for (uint32_t i = 0; i < 20; ++i)
            EXPECT_EQ(s.SpecialFn(head(3, 2, 30), Bits(0.04f * i, 0.1f), Bits(0.03f, 0.03f), i + 1), 0u);
        ASSERT_TRUE(s.Frame(2, 31, 0, &n));
        EXPECT_EQ(n.faceCount, sDetectionNode::kFaces);
        // A full script refuses the next entry.
        uint32_t refused = 0;
        for (uint32_t i = 0; i < CAEScriptedDetections::kEntries; ++i)
            refused += s.SpecialFn(head(3, 2, 30), Bits(0.5f, 0.5f), Bits(0.1f, 0.1f), 99) == 3;
        EXPECT_GT(refused, 0u);
    });
}

// A scripted frame's faces go into the detection list as the detection
// filter lays them: the face AF reader finds the largest as the main face
// with its box; a frame without faces names none (-1); an older frame's
// node is refused by the list and a channel past the service's is not laid.
TEST(ScriptedDetections, ScriptedFacesReachTheDetectionList) {
    Camera c;
    c.run([&] {
        CROIService roi("ROI", nullptr, 35, 5);
        sDetectionNode n{};
        n.faceCount = 2;
        n.faces[0] = {7, {0.1f, 0.1f, 0.1f, 0.1f}, 1000.0f, 0, 1, 0, 0};
        n.faces[1] = {8, {0.4f, 0.3f, 0.3f, 0.4f}, 1000.0f, 0, 1, 0, 0};
        CAEScriptedDetections::Publish(4, 12, 5000, n);
        festat::sFaceFrame f = festat::FaceFrameOf(4, 4, 12);
        ASSERT_TRUE(f.found);
        EXPECT_EQ(f.primary, 1);
        EXPECT_EQ(f.faces, 2u);
        EXPECT_FLOAT_EQ(f.face[1], 0.3f);
        EXPECT_FLOAT_EQ(f.face[3], 0.4f);
        sDetectionNode none{};
        CAEScriptedDetections::Publish(4, 11, 4000, none);  // older: refused
        EXPECT_EQ(festat::FaceFrameOf(4, 4, 12).primary, 1);
        CAEScriptedDetections::Publish(4, 13, 6000, none);
        f = festat::FaceFrameOf(4, 4, 13);
        EXPECT_EQ(f.primary, -1);
        EXPECT_EQ(f.faces, 0u);
        CAEScriptedDetections::Publish(6, 14, 7000, n);
        EXPECT_FALSE(festat::FaceFrameOf(6, 6, 14).found);
    });
}

// The face metering entry and settings of the core.
TEST(FaceMetering, LuxTargetsAndTheFaceCap) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.Initialize();
        ae.luxTargetCurve = {3, {15, 30, 60, 0}, {92, 140, 184, 0}};
        const struct { uint32_t L, t; } points[] = {{0, 92}, {15, 92}, {30, 140}, {60, 184}, {1000, 184}, {45, 162}};
        for (const auto& p : points) EXPECT_EQ(ae.LuxSceneTarget(p.L), p.t) << p.L;
        ae.luxTargetCurve = {1, {50, 0, 0, 0}, {77, 0, 0, 0}};
        for (uint32_t L : {0u, 50u, 5000u}) EXPECT_EQ(ae.LuxSceneTarget(L), 77u) << L;

        ae.luxTargetCurve = {3, {15, 30, 60, 0}, {92, 140, 184, 0}};
        EXPECT_EQ(ae.FlashSceneTarget(200), 140u);  // the highlight map is empty
        for (uint32_t i = 0; i < 30; ++i) ae.flash.flashOffLuma[i / 16][i % 16] = 950;
        EXPECT_EQ(ae.FlashSceneTarget(700), static_cast<uint32_t>(1.2f * 184));

        // A face target of 300 with a scene target of 100 below the last point.
        ae.luxTargetCurve = {2, {10, 500, 0, 0}, {100, 300, 0, 0}};
        sCAEFDExposureParameters p{0, 0, 0, 0, 4096, 0, 0, 300, 1024, 102, 512, 922};
        ae.SetFDMeteringParams(&p);
        AEFrame f;
        ae.SetStats(&f.in, &f.st);
        ae.luxRounded[0] = 5;
        uint32_t avg = 0;
        bool first = true;
        ae.fdAE(false, &avg, 200, &first);
        EXPECT_EQ(ae.fdNonFilter.faceTarget, 175u);
        sCAEFDExposureParameters back{};
        ae.GetFDMeteringParams(&back);
        EXPECT_EQ(back.defSceneTgt, 100);  // the lux target is written back
        EXPECT_EQ(back.faceTarget, 300);
        EXPECT_FALSE(first);
    });
}

// A flash capture hands back the non-filtered results (the slow-sync ratio
// when slow sync is in use); context-switch configuration 1 keeps the
// target at most the incoming one.
TEST(FaceMetering, FlashCaptureAndContextSwitchOutputs) {
    Camera c;
    c.run([&] {
        AEFrame f;
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.Initialize();
        sCAEFDExposureParameters p{0, 0, 0, 0, 4096, 0, 0, 140, 1024, 102, 512, 922};
        ae.SetFDMeteringParams(&p);
        ae.SetStats(&f.in, &f.st);
        ae.EstimateCurrentBrightness(f.st.tiles);
        ae.flash.mainFlashPending = 1;
        ae.flash.slowSyncInUse = 1;
        ae.flash.ltmRatio = 1.75f;
        uint32_t avg = 0;
        bool first = true;
        const uint32_t t = ae.fdAE(false, &avg, 1000, &first);
        EXPECT_EQ(avg, ae.fdNonFilter.aeAverage);
        EXPECT_EQ(t, ae.fdNonFilter.aeTarget);
        EXPECT_EQ(ae.fdNonFilter.sceneTarget, ae.FlashSceneTarget(ae.luxRounded[0]));
        EXPECT_FLOAT_EQ(ae.ltmFaceAdjRatio, 1.75f);
        ae.flash.slowSyncInUse = 0;
        ae.fdAE(false, &avg, 1000, &first);
        EXPECT_FLOAT_EQ(ae.ltmFaceAdjRatio, 1.0f);
        ae.flash = {};
        ae.contextSwitchConfig = 1;
        EXPECT_EQ(ae.fdAE(false, &avg, 20, &first), 20u);
        ae.contextSwitchConfig = 0;
        EXPECT_GT(ae.fdAE(false, &avg, 20, &first), 20u);
    });
}

TEST(FaceMetering, FaceDataAndSettings) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.Initialize();
        ae.SetFdaeWeightMultiplier(24);
        EXPECT_FLOAT_EQ(ae.fdaeWeightMultiplier, 1.5f);
        CAEAFE::sCIspFDProcDescr d{};
        CAEAFE::sCIspFDProcFaceDescr faces[12] = {};
        for (uint32_t i = 0; i < 12; ++i) faces[i] = {i + 1, 2 * i, 10, 10, 0};
        d.w[6] = 12;
        d.w[4] = 0x12345;
        ae.SetFaceData(&d, faces, nullptr);
        EXPECT_EQ(ae.fd.rects[9][0], 10);
        EXPECT_EQ(ae.fd.descrWords[0], 0x2345);
        // During a pending main flash fewer faces are dropped.
        ae.flash.mainFlashPending = 1;
        d.w[6] = 3;
        ae.SetFaceData(&d, faces, nullptr);
        EXPECT_EQ(ae.fd.descr.w[6], 12u);
        d.w[6] = 12;
        faces[0].x = 77;
        ae.SetFaceData(&d, faces, nullptr);
        EXPECT_EQ(ae.fd.rects[0][0], 77);
        // The pre-scene brightness only on the first frame.
        ae.restartPending = false;
        ae.curSceneBrightnessEstimate = 5;
        ae.SetPreSceneBrightness(300);
        EXPECT_EQ(ae.curSceneBrightnessEstimate, 5u);
        ae.restartPending = true;
        ae.SetPreSceneBrightness(300);
        EXPECT_EQ(ae.curSceneBrightnessEstimate, 300u);
        uint8_t g = 7;
        ae.SetGainConvergenceNormalization(9);
        ae.GetGainConvergenceNormalization(&g);
        EXPECT_EQ(g, 1);
    });
}

// A darker face in metering mode 1 pulls the metered brightness below the
// scene's; mode 0 meters the scene alone.
TEST(FaceMetering, ModeOneMetersTheFace) {
    Camera c;
    uint32_t metered[3] = {}, weight[3] = {};
    c.run([&] {
        for (uint32_t k : {0u, 1u, 2u}) {
            const uint32_t mode = k ? 1 : 0;
            AEFrame f;
            CAEAFE ae("AEDev00", nullptr, 0);
            ae.Initialize();
            sCAEFDExposureParameters p{0, 0, 0, 0, 4096, 0, 0, 140, 1024, 102, 512, 922};
            ae.SetFDMeteringParams(&p);
            ae.SetMeteringMode(mode);
            ae.SetFdaeWeightMultiplier(k == 2 ? 32 : 16);
            for (uint32_t y = 12; y < 20; ++y)
                for (uint32_t x = 12; x < 20; ++x) {
                    aecore::_TILE_Stat_Elem& t = f.tiles[y * 32 + x];
                    t.R[0] = t.G[0] = t.B[0] = 25 * AEFrame::kTilePixels;
                }
            sDetectionNode n{};
            n.faceCount = 1;
            n.faces[0] = {5, {12 / 32.0f, 12 / 32.0f, 8 / 32.0f, 8 / 32.0f}, 900, 0, 1, 0, 0};
            n.selected = 0xFFFFFFFF;
            CAEAFE::sCIspFDProcDescr d{};
            d.w[6] = 1;
            ae.SetFaceData(&d, nullptr, &n);
            ae.SetStats(&f.in, &f.st);
            ae.EstimateCurrentBrightness();
            metered[k] = ae.meteredBrightness;
            weight[k] = ae.fdReport.faceWeight;
            if (mode == 1) {
                EXPECT_TRUE(ae.fdMetered);
                EXPECT_EQ(ae.fd.state.status, FD_STATUS_NEW);
                EXPECT_GT(ae.fdReport.blend, 0u);
                EXPECT_LT(ae.fdReport.faceAverage, ae.fdReport.sceneAverage / 2);
            }
        }
    });
    EXPECT_LT(metered[1], metered[0]);
    EXPECT_LT(metered[2], metered[1]);  // the host's weight multiplier doubles the face's
    EXPECT_EQ(weight[2], 2 * weight[1]);
}

TEST(AEMotion, IdenticalFlatAndShiftedGrids) {
    const MotionVector& still = kMotionVectors[0];
    float A[768], B[768];
    for (int i = 0; i < 768; ++i) A[i] = B[i] = still.a[i];
    float u = 9, v = 9;
    EXPECT_EQ(computeLKOF(&u, &v, A, B, 24, 32), 1);
    EXPECT_FLOAT_EQ(u, 0);
    EXPECT_FLOAT_EQ(v, 0);
    // A flat grid reports no motion, not a division by 0.
    sCAEFDExposureState st{};
    uint16_t flat[768 * 4] = {};
    for (int i = 0; i < 768; ++i) flat[i * 4 + 3] = 300;
    bool valid = false;
    float dx = 5, dy = 5;
    computeMotionParameters(flat, 4, &st, &dx, &dy, &valid);  // first frame
    EXPECT_TRUE(valid);
    EXPECT_EQ(dx, 0);
    st.frameCount = 1;
    computeMotionParameters(flat, 4, &st, &dx, &dy, &valid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    computeMotionParameters(nullptr, 4, &st, &dx, &dy, &valid);
    EXPECT_FALSE(valid);
}

TEST(AEMotion, AgreesWithTheReferenceTracker) {
    for (const MotionVector& m : kMotionVectors) {
        float A[768], B[768];
        for (int i = 0; i < 768; ++i) {
            A[i] = m.a[i];
            B[i] = m.b[i];
        }
        float u = 0, v = 0;
        computeLKOF(&u, &v, A, B, 24, 32);
        // Both report how far the content moved from the previous grid.
        EXPECT_NEAR(u, m.cvU, 0.5f) << m.dx << "," << m.dy;
        EXPECT_NEAR(v, m.cvV, 0.5f) << m.dx << "," << m.dy;
        if (m.dx == 1.0f && m.dy == 0) {
            EXPECT_NEAR(fabsf(u), 1.0f, 0.25f);
            EXPECT_NEAR(v, 0, 0.1f);
        }
    }
}

TEST(AEMotion, TwoFramesApartHalveTheShift) {
    const MotionVector& m = kMotionVectors[1];
    float one[2], two[2];
    for (uint32_t gap : {1u, 2u}) {
        sCAEFDExposureState st{};
        uint16_t grid[768 * 4] = {};
        for (int i = 0; i < 768; ++i) grid[i * 4 + 3] = m.a[i];
        float dx = 0, dy = 0;
        bool valid = false;
        computeMotionParameters(grid, 4, &st, &dx, &dy, &valid);
        for (int i = 0; i < 768; ++i) grid[i * 4 + 3] = m.b[i];
        st.frameCount = static_cast<uint16_t>(gap);
        computeMotionParameters(grid, 4, &st, &dx, &dy, &valid);
        EXPECT_EQ(st.lastMotionFrame, gap);
        (gap == 1 ? one : two)[0] = dx;
        (gap == 1 ? one : two)[1] = dy;
    }
    EXPECT_FLOAT_EQ(two[0], one[0] / 2);
    EXPECT_FLOAT_EQ(two[1], one[1] / 2);
}

}  // namespace
}  // namespace camtest

// The attention filter's modules at their defining values: the crop
// requests, the normalisation, mean and deviation, the turn upright, the
// eyes-closed score, landmarks and morphology, the engagement limits by
// platform, the object score and its smoothing, the depth distance and the
// UX codes, the attention section's writes and the face posted as a region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camera/foundation/device/isp_utils.h"
#include "camera/algorithms/neural_vision/DCN/ad_dcn_proc.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/attn_container.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_test_values.h"
#include "camera/algorithms/neural_vision/DCN/modules/fd/tavi_meta.h"
#include "camera/tests/camera_rig.h"
#include "crop_vectors.inc"

namespace {

using namespace fdmeta;

sCIspFwDetectorBoundingBox box(float x, float y, float w, float h) { return {1, {}, x, y, w, h}; }

FwDetectorMtPreProcAdSimple gPre[2];
FwDetectorMtPreProc& pre(bool freeAspect) {
    FwDetectorMtPreProcAdSimple* p = gPre;
    FwDetectorMtPreProcConfig c = FwDetectorMtPreProcBuiltin();
    c.freeAspect = freeAspect;
    p[freeAspect].start(c, 3);
    return p[freeAspect];
}

TEST(AttnPreProc, CropRequestsFollowTheFaceBox) {
    FwDetectorCropResizeCfg c;
    bool full = false;
    // 100 x 100: s = 133, d = 0.9624, no upscaling.
    ASSERT_TRUE(pre(false).generateCropResizeCfgNoAspectRatioChange(box(500, 600, 100, 100), full, c));
    EXPECT_TRUE(full);
    EXPECT_EQ(c.stepX, 68096u);
    EXPECT_EQ(c.stepY, 68096u);
    EXPECT_EQ(c.upX, 0);
    EXPECT_EQ(c.dstWidth, 128u);
    // 24 x 24: d = 4.01.
    EXPECT_FALSE(pre(false).generateCropResizeCfgNoAspectRatioChange(box(500, 600, 24, 24), full, c));
    // 800 x 800: the reduced image, d = 0.615.
    ASSERT_TRUE(pre(false).generateCropResizeCfgNoAspectRatioChange(box(150, 250, 800, 800), full, c));
    EXPECT_FALSE(full);
    EXPECT_NEAR(c.scaleX / 65536.0, 128.0 / 1064.0 / (216.0 / 1104.0), 1e-4);
    // A square 20 pixels past the left edge: shrunk without aspect change,
    // stretched over the whole destination with it.
    const float side = 100 * 1.33f, x = -20 + side / 2 - 50;
    ASSERT_TRUE(pre(false).generateCropResizeCfgNoAspectRatioChange(box(x, 600, 100, 100), full, c));
    EXPECT_GT(c.dstX, 0);
    EXPECT_LT(c.dstWidth, 128u);
    FwDetectorAdPreProcMmsCfg mms;
    ASSERT_TRUE(pre(true).generateCropResizeMmsCfgs(box(x, 600, 100, 100), full, c, mms));
    EXPECT_EQ(c.dstX, 0);
    EXPECT_EQ(c.dstWidth, 128u);
    EXPECT_EQ(c.srcX, 0);
    EXPECT_EQ(mms.range, 0x0FFFu << 16);
}

TEST(AttnPreProc, StatisticsGainAndTurnUpright) {
    float mean, sd;
    FwDetectorMtPreProc::computeMeanStddev(1, 10, 100, mean, sd);
    EXPECT_FLOAT_EQ(mean, 40.0f);
    EXPECT_FLOAT_EQ(sd, 1e-7f);
    FwDetectorMtPreProc::computeMeanStddev(4, 4 * 100, 4 * 100 * 100 + 3 * 4, mean, sd);  // variance 4 after n - 1
    EXPECT_FLOAT_EQ(mean, 400.0f);
    EXPECT_NEAR(sd, 4 * std::sqrt(4.0f * 100 * 100 / 3 + 4 - 100 * 100), 0.01);
    FwDetectorAdPreProcGocCfg g;
    pre(true).generateGocParam(1000.0f, 100.0f, 4, g);
    EXPECT_EQ(g.clipMax, 16383);
    pre(true).generateGocParam(1000.0f, 100.0f, 1, g);
    EXPECT_EQ(g.clipMax, 255);
    EXPECT_EQ(g.inputOffset, -1000);
    EXPECT_EQ(g.outputOffset, 85);  // 255 x 2.5 / 7.5
    EXPECT_EQ(g.gain, static_cast<uint16_t>(255.0f / (7.5f * 100.0f) * 4096.0f));
    // A 3 x 2 source (rows of 3) turned by each orientation.
    const uint16_t src[2][3] = {{1, 2, 3}, {4, 5, 6}};
    struct Case {
        uint32_t o, w, h;
        std::vector<uint16_t> want;
    } cases[] = {{1, 3, 2, {1, 2, 3, 4, 5, 6}},
                 {2, 2, 3, {4, 1, 5, 2, 6, 3}},
                 {3, 2, 3, {3, 6, 2, 5, 1, 4}},
                 {4, 3, 2, {6, 5, 4, 3, 2, 1}}};
    for (const Case& c : cases) {
        std::vector<uint16_t> dst(c.w * c.h, 0);
        FwDetectorBuffer s{reinterpret_cast<uintptr_t>(src), 2, 3, 6, 4, 1, 0};
        FwDetectorBuffer d{reinterpret_cast<uintptr_t>(dst.data()), c.h, c.w, c.w * 2, 4, 1, 0};
        pre(true).rotateUpright(s, c.o, d);
        EXPECT_EQ(dst, c.want) << c.o;
    }
}

// The vision pipe's rule on the core: a one-to-one request copies, a 2:1
// request averages neighbours, MMS counts v >> 2 inside the range.
TEST(AttnPreProc, TheCoreCropFollowsTheResizeRule) {
    std::vector<uint16_t> src(16 * 16);
    for (uint32_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(4 * i);
    const sAttnPlane plane{reinterpret_cast<const uint8_t*>(src.data()), 16, 16, 32};
    std::vector<uint16_t> out(8 * 8, 0xFFFF);
    FwDetectorCropResizeCfg same{8 * 4, 8 * 4, 65536, 65536, 65536, 65536, 0, 0, 8, 8, 0, 0};
    FwDetectorAdPreProcMmsCfg mms{0, 0, 8, 8, 0xFFFFu << 16 | 100};
    sAttnMms stats{};
    ASSERT_EQ(AttnCropResize(plane, same, reinterpret_cast<uint8_t*>(out.data()), 8, 8, 16, &mms, &stats), 0);
    uint64_t count = 0, sum = 0;
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t c = 0; c < 8; ++c) {
            EXPECT_EQ(out[r * 8 + c], src[(r + 4) * 16 + c + 4]);
            const uint32_t v = src[(r + 4) * 16 + c + 4] >> 2;
            if (v >= 100) ++count, sum += v;
        }
    EXPECT_EQ(stats.count, count);
    EXPECT_EQ(stats.sum, sum);
    FwDetectorCropResizeCfg half{0, 0, 131072, 131072, 32768, 32768, 0, 0, 8, 8, 0, 0};
    ASSERT_EQ(AttnCropResize(plane, half, reinterpret_cast<uint8_t*>(out.data()), 8, 8, 16, nullptr, nullptr), 0);
    EXPECT_EQ(out[0], (src[0] + src[1] + src[16] + src[17] + 2) / 4);
    FwDetectorCropResizeCfg outside{8 * 20, 0, 65536, 65536, 65536, 65536, 0, 0, 8, 8, 0, 0};
    EXPECT_EQ(AttnCropResize(plane, outside, reinterpret_cast<uint8_t*>(out.data()), 8, 8, 16, nullptr, nullptr), -1);
}

// The core's crop against OpenCV's resize of the same region (within the
// one level of rounding), its MMS sums against numpy's, for a face on the
// raw frame, a free-aspect region, the whole network image and an upscale.
TEST(AttnPreProc, TheCoreCropMatchesTheReferenceResize) {
    using namespace crop_vectors;
    for (const Case& c : kCases) {
        std::vector<uint16_t> src(size_t{c.srcW} * c.srcH);
        for (uint32_t y = 0; y < c.srcH; ++y)
            for (uint32_t x = 0; x < c.srcW; ++x)
                src[size_t{y} * c.srcW + x] = static_cast<uint16_t>((x * 37 + y * 91 + ((x * y) % 211) * 7) % 16384);
        const sAttnPlane plane{reinterpret_cast<const uint8_t*>(src.data()), c.srcW, c.srcH, 2 * c.srcW};
        const uint32_t sx = c.width * 65536 / 128, sy = c.height * 65536 / 128;
        const FwDetectorCropResizeCfg cfg{static_cast<int32_t>(8 * c.left),
                                          static_cast<int32_t>(8 * c.top),
                                          sx,
                                          sy,
                                          uint32_t(65536ull * 65536 / sx),
                                          uint32_t(65536ull * 65536 / sy),
                                          0,
                                          0,
                                          128,
                                          128,
                                          sx < 65536,
                                          sy < 65536};
        const FwDetectorAdPreProcMmsCfg mms{0, 0, 128, 128, kRange};
        std::vector<uint16_t> out(128 * 128);
        sAttnMms stats{};
        ASSERT_EQ(AttnCropResize(plane, cfg, reinterpret_cast<uint8_t*>(out.data()), 128, 128, 256, &mms, &stats), 0)
            << c.name;
        uint32_t worst = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const uint32_t d = out[i] > c.crop[i] ? out[i] - c.crop[i] : c.crop[i] - out[i];
            worst = d > worst ? d : worst;
        }
        EXPECT_LE(worst, 1u) << c.name;
        EXPECT_EQ(stats.count, c.count) << c.name;
        EXPECT_EQ(stats.sum, c.sum) << c.name;
        EXPECT_EQ(stats.squares, c.squares) << c.name;
    }
}

struct Post {
    FwDetectorMtPostProcState work{};
    FwDetectorMtPostProcAdEyes post;
    explicit Post(uint32_t platform = 3) {
        FwDetectorAdPreProcParams p;
        pre(true).getParams(p);
        EXPECT_TRUE(post.start(FwDetectorMtPostProcBuiltin(), p, work, platform));
    }
};

TEST(AttnPostProc, EyesLandmarksAndMorphology) {
    FwDetectorDblExpTemporalFilter f;
    const int8_t logits[128] = {};
    int8_t two[128] = {};
    FwDetectorBuffer b{reinterpret_cast<uintptr_t>(logits), 2, 1, 64, 0, 0.249118f, 0};
    float score = 0;
    ASSERT_TRUE(computeEyesClosedScore(b, true, f, score));
    EXPECT_FLOAT_EQ(score, 0.5f);
    two[64] = 20;  // eyes closed wins
    b.data = reinterpret_cast<uintptr_t>(two);
    computeEyesClosedScore(b, true, f, score);
    EXPECT_GT(score, 0.99f);

    // Landmark maps of int8 planes: channel 0 peaks at row 5, column 8 with
    // a window symmetric about it; the rest is far below.
    Post p;
    std::vector<int8_t> lo(128 * 64, -127);
    auto set = [&](uint32_t ch, uint32_t r, uint32_t c, int8_t v) { lo[(16 * ch + r) * 64 + c] = v; };
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc)
            set(0, 5 + dr, 8 + dc, static_cast<int8_t>(60 - 5 * (std::abs(dr) + std::abs(dc))));
    set(1, 3, 0, 100);  // column 0: a window of columns 0 to 2
    sCIspFwDetectorFace face{};
    face.selected = 1, face.x = 400, face.y = 500, face.width = 200, face.height = 200, face.score = 0.9f;
    face.orientation = 1, face.distance = 400;
    sCIspFwDetectorADResults r{};
    r.crop[0] = 0, r.crop[1] = 0, r.crop[2] = 1, r.crop[3] = 1;  // pixels = normalised
    const FwDetectorBuffer out{reinterpret_cast<uintptr_t>(lo.data()), 128, 16, 64, 0, 1, 0};
    FwDetectorMtPostProcConfig cfg = FwDetectorMtPostProcBuiltin();
    ASSERT_TRUE(p.post.postProcessLO(face, &out, 1, r, 1));
    EXPECT_FLOAT_EQ(r.landmarks.point[0][0], 17.0f / 32);
    EXPECT_FLOAT_EQ(r.landmarks.point[0][1], 11.0f / 32);
    EXPECT_FLOAT_EQ(r.landmarks.point[0][2], 1.0f);
    EXPECT_LT(r.landmarks.point[1][0], 3.0f / 32);  // weighted over columns 0 to 2
    (void)cfg;
    // Occlusion where no landmark map says "face" is not the face's: the
    // seven landmark maps low, the occlusion map high everywhere.
    std::vector<int8_t> bare(128 * 64, -127);
    for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t c = 0; c < 16; ++c) bare[(16 * 7 + row) * 64 + c] = 127;
    const FwDetectorBuffer bareOut{reinterpret_cast<uintptr_t>(bare.data()), 128, 16, 64, 0, 1, 0};
    sCIspFwDetectorADResults occ{};
    occ.crop[2] = occ.crop[3] = 1;
    ASSERT_TRUE(p.post.postProcessLO(face, &bareOut, 1, occ, 1));
    EXPECT_EQ(occ.faceOccluded, 0);
    EXPECT_EQ(occ.occludedRegions, 0u);
    // Inside the face region (landmark maps high) the same map occludes all four.
    for (uint32_t ch = 0; ch < 7; ++ch)
        for (uint32_t row = 0; row < 16; ++row)
            for (uint32_t c = 0; c < 16; ++c) bare[(16 * ch + row) * 64 + c] = 0;
    ASSERT_TRUE(p.post.postProcessLO(face, &bareOut, 1, occ, 1));
    EXPECT_EQ(occ.faceOccluded, 1);
    EXPECT_EQ(occ.occludedRegions, 0xFu);

    float map[16 * 16] = {}, grown[16 * 16], back[16 * 16];
    map[5 * 16 + 5] = 1;
    fwDetectorDilateBox3x3(map, grown, 16, 16);
    for (int r2 = 0; r2 < 16; ++r2)
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(grown[r2 * 16 + c], (r2 >= 4 && r2 <= 6 && c >= 4 && c <= 6) ? 1.0f : 0.0f) << r2 << " " << c;
    fwDetectorErodeBox3x3(grown, back, 16, 16);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(back[i], map[i]) << i;
}

// Seven single-cell peaks turned back by each orientation: (x, y) becomes
// (y, 1 - x) for 2, (1 - y, x) for 3, (1 - x, 1 - y) for 4. The bytes
// around the eight planes (the rows' unused columns, the rows after the
// last plane) hold peaks too: a read past the planes' cells or channels
// would move the landmarks.
TEST(AttnPostProc, LandmarksTurnBackByOrientationAndStayInTheirPlanes) {
    Post p;
    std::vector<int8_t> lo(128 * 64 + 16 * 64, 127);
    for (uint32_t c = 0; c < 8; ++c)
        for (uint32_t r = 0; r < 16; ++r)
            for (uint32_t x = 0; x < 16; ++x) lo[(16 * c + r) * 64 + x] = -128;
    for (uint32_t j = 0; j < 7; ++j) lo[(16 * j + 3 + j) * 64 + 2 + j] = 127;  // landmark j at cell (2 + j, 3 + j)
    const FwDetectorBuffer out{reinterpret_cast<uintptr_t>(lo.data()), 128, 16, 64, 0, 1, 0};
    for (uint32_t o = 1; o <= 4; ++o) {
        sCIspFwDetectorFace face{};
        face.selected = 1, face.x = 400, face.y = 500, face.width = 200, face.height = 200, face.score = 0.9f;
        face.orientation = o, face.distance = 400;
        sCIspFwDetectorADResults r{};
        r.crop[2] = r.crop[3] = 1;  // pixels = normalised
        ASSERT_TRUE(p.post.postProcessLO(face, &out, 1, r, o)) << o;
        for (uint32_t j = 0; j < 7; ++j) {
            const float x = (2.0f * (2 + j) + 1) / 32, y = (2.0f * (3 + j) + 1) / 32;
            const float want[5][2] = {{}, {x, y}, {y, 1 - x}, {1 - y, x}, {1 - x, 1 - y}};
            EXPECT_NEAR(r.landmarks.point[j][0], want[o][0], 1e-4) << "orientation " << o << " landmark " << j;
            EXPECT_NEAR(r.landmarks.point[j][1], want[o][1], 1e-4) << "orientation " << o << " landmark " << j;
            EXPECT_EQ(r.landmarks.point[j][2], 1.0f);
        }
    }
}

// verifyNetOutput counts the bytes where the outputs differ from the test
// outputs and their absolute differences, over the attention blob and 16
// bytes of each landmark row.
TEST(AttnContainer, VerifyNetOutputCountsTheDifferences) {
    std::vector<uint8_t> attn(192), lo(8192);
    TaviAttnAlgoContainer::testAttnOutput(attn.data());
    TaviAttnAlgoContainer::testLoOutput(lo.data());
    lo[64 * 127 + 15] ^= 3, lo[64 * 127 + 16] ^= 9;  // the second lies outside the compared 16 bytes of a row
    attn[64] = 5, attn[128] = 7;                     // the second lies past the blob's 128 bytes
    TaviAttnAlgoContainerEyeOc box;
    const FwDetectorMetaBuffer A{reinterpret_cast<uintptr_t>(attn.data()), 128, {0, 0}, 1};
    const FwDetectorMetaBuffer B{reinterpret_cast<uintptr_t>(lo.data()), 8192, {0, 0}, 1};
    EXPECT_EQ(box.verifyNetOutput(A, B), 0);
    EXPECT_EQ(box.lastDifference().attnBytes, 1u);
    EXPECT_EQ(box.lastDifference().attnSum, 5u);
    EXPECT_EQ(box.lastDifference().loBytes, 1u);
    EXPECT_EQ(box.lastDifference().loSum, 3u);
    // An output without data is left out, whatever its size says.
    const FwDetectorMetaBuffer none{0, 8192, {0, 0}, 1};
    EXPECT_EQ(box.verifyNetOutput(none, none), 0);
    EXPECT_EQ(box.lastDifference().attnBytes + box.lastDifference().loBytes, 0u);
}

// A network input's row pitch: the format's bytes per element in 64-byte
// steps, none for a format past the table.
TEST(AttnContainer, InputPitchByFormat) {
    const uint32_t want[10] = {128, 128, 256, 256, 256, 256, 448, 256, 0, 0};
    const uint32_t formats[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 255};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(TaviAttnAlgoContainer::inputPitch(100, formats[i]), want[i]) << formats[i];
}

TEST(AttnPostProc, EngagementLimitsByPlatform) {
    struct Case {
        uint32_t platform;
        float distance, yaw;
        uint32_t mode;
        bool strict;
        uint32_t flags;
        uint8_t attention;  // after the pose test
    } cases[] = {
        {1, 640, 0, 0, false, 0, 1},         {1, 640, 0, 2, true, kEngTooFar, 1},  {7, 400, 30, 0, false, kEngPose, 0},
        {7, 400, 30, 1, false, kEngPose, 1}, {27, 400, 30, 0, false, kEngPose, 1}, {3, 150, 0, 0, false, kEngClose, 1},
    };
    for (const Case& c : cases) {
        Post p(c.platform);
        sCIspFwDetectorFace f{};
        f.selected = 1, f.orientation = 1, f.distance = c.distance, f.yaw = c.yaw;
        sCIspFwDetectorADResults r{};
        r.attentionPresent = 1;
        p.post.setEngagementStatus(f, r, c.strict, c.mode);
        EXPECT_EQ(r.engagement, c.flags) << c.platform << " " << c.distance;
        EXPECT_EQ(r.attentionPresent, c.attention) << c.platform;
        EXPECT_EQ(r.engaged, c.flags == 0 ? 1 : 0) << c.platform;
    }
}

TEST(AttnObject, RequestScoreAndSmoothing) {
    FwDetectorOdPreProc odPre;
    ASSERT_TRUE(odPre.start(FwDetectorOdPreProcBuiltin(), 13));
    FwDetectorCropResizeCfg c;
    ASSERT_TRUE(odPre.process(c));
    EXPECT_EQ(c.stepX, 110592u);
    EXPECT_EQ(c.stepY, 131072u);
    EXPECT_EQ(c.upX | c.upY, 0);
    camtest::Camera cam;
    cam.run(
        [&] {
            FwDetectorOdPreProcConfig wide = FwDetectorOdPreProcBuiltin();
            wide.reducedWidth = 600;
            ASSERT_TRUE(odPre.start(wide, 13));
            EXPECT_FALSE(odPre.process(c));
            EXPECT_EQ(camtest::Camera::count("Scaling factor less than 1/4!"), 1u);
            wide.reducedWidth = 16;
            ASSERT_TRUE(odPre.start(wide, 13));
            EXPECT_FALSE(odPre.process(c));
            EXPECT_EQ(camtest::Camera::count("Scaling factor over 4!"), 1u);
        },
        1000000);

    FwDetectorOdPostProc od;
    ASSERT_TRUE(od.start(FwDetectorOdPostProcBuiltin(), false, 13));
    std::vector<float> half(32 * 32, 0.0f), low(32 * 32, -10.0f);
    FwDetectorBuffer o{reinterpret_cast<uintptr_t>(half.data()), 32, 32, 128, kFwDetectorF32, 1, 0};
    EXPECT_FLOAT_EQ(od.computeOdScore(o, 0.1875f), 1.0f);
    o.data = reinterpret_cast<uintptr_t>(low.data());
    EXPECT_FLOAT_EQ(od.computeOdScore(o, 0.1875f), 0.0f);
    sCIspFwDetectorOdResults r{};
    o.data = reinterpret_cast<uintptr_t>(half.data());
    od.process(o, 1000, r);
    EXPECT_FLOAT_EQ(r.score, 1.0f);
    o.data = reinterpret_cast<uintptr_t>(low.data());
    od.process(o, 2000, r);
    EXPECT_FLOAT_EQ(r.score, 0.5f);
    EXPECT_EQ(r.detected, 1);
    o.data = 0;
    od.process(o, 3000, r);
    EXPECT_FLOAT_EQ(r.score, -1.0f);
    EXPECT_EQ(r.detected, 0);
}

TEST(AttnUx, DepthDistanceAndCodes) {
    // The grid of a face box on a 216 x 256 map: only some points in range.
    std::vector<uint16_t> depth(256 * 224, 0);
    FwDetectorBuffer d{reinterpret_cast<uintptr_t>(depth.data()), 256, 216, 448, 5, 1, 0};
    const sCIspFwDetectorBoundingBox b = box(300, 400, 500, 500);
    FwDetectorUxFeedbackProc ux;
    ASSERT_TRUE(ux.start(FwDetectorUxFeedbackProcBuiltin(), false, 3));
    for (uint32_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>(((i % 2) ? 300 : 330) << 3);
    const float mid = ux.computeDepthDistance(d, b);
    EXPECT_TRUE(mid == 300.0f || mid == 330.0f || mid == 315.0f);
    for (uint16_t& v : depth) v = 100 << 3;  // out of range everywhere
    EXPECT_FLOAT_EQ(ux.computeDepthDistance(d, b), 0.0f);

    struct Case {
        const char* what;
        float distance, pitch, depthValue;
        uint8_t eyesClosed;
        uint32_t engagement, code;
    } cases[] = {
        {"too far", 620, 0, 400, 0, 0, 4},
        {"pose, eyes open", 400, -50, 400, 0, kEngPose, 1024},
        {"pose, eyes closed", 400, -50, 400, 1, kEngPose, 0},
        {"close by depth", 400, 0, 150, 0, 0, 2},
        {"no depth at the face", 400, 0, 100, 0, 0, 64},
    };
    for (const Case& c : cases) {
        FwDetectorUxFeedbackProc u;
        ASSERT_TRUE(u.start(FwDetectorUxFeedbackProcBuiltin(), false, 3));
        for (uint16_t& v : depth) v = static_cast<uint16_t>(static_cast<uint32_t>(c.depthValue) << 3);
        sCIspFwDetectorFace f{};
        f.selected = 1, f.orientation = 1, f.distance = c.distance, f.pitch = c.pitch;
        f.x = 300, f.y = 400, f.width = 500, f.height = 500;
        sCIspFwDetectorADResults ad{};
        ad.entries = 1, ad.engaged = 1, ad.engagement = c.engagement, ad.eyesClosed = c.eyesClosed;
        sCIspFwDetectorOdResults od{};
        ASSERT_TRUE(u.process(d, 1000, 1000, 0, 0, f, od, ad));
        EXPECT_EQ(ad.uxCode, c.code) << c.what;
    }
    // A depth frame 600,001 after the face frame gives no new distance.
    FwDetectorUxFeedbackProc late;
    ASSERT_TRUE(late.start(FwDetectorUxFeedbackProcBuiltin(), false, 3));
    sCIspFwDetectorFace f{};
    f.selected = 1, f.orientation = 1, f.distance = 400, f.x = 300, f.y = 400, f.width = 500, f.height = 500;
    sCIspFwDetectorADResults ad{};
    ad.entries = 1;
    sCIspFwDetectorOdResults od{};
    late.process(d, 1000, 601001, 0, 0, f, od, ad);
    EXPECT_FLOAT_EQ(ad.depthDistance, -1.0f);
}

// The attention section's writes and the face posted as a region.
struct Host {
    static constexpr uint32_t kFrameAt = kHostHeaderBytes, kFdAt = kFrameAt + 780, kAttnAt = kFdAt + kFdBytes,
                              kAuxAt = kAttnAt + kAttnBytes, kCrcAt = kAuxAt + 4, kTotal = kCrcAt + kCrcBytes;
    std::vector<uint8_t> host = std::vector<uint8_t>(kTotal, 0), meta = std::vector<uint8_t>(kMetaBytes, 0);
    CDcnTAVIMetaManager m{nullptr};
    Host() {
        Put32(host.data(), kHostFrameAt, 7);
        Put32(host.data(), kHostTableAt + 4 * kSectionFrame, kFrameAt);
        Put32(host.data(), kHostTableAt + 4 * kSectionFd, kFdAt);
        Put32(host.data(), kHostTableAt + 4 * kSectionAttn, kAttnAt);
        Put32(host.data(), kHostTableAt + 4 * kSectionAttnAux, kAuxAt);
        Put32(host.data(), kHostTableAt + 4 * kSectionCrc, kCrcAt);
        m.initialize(meta.data(), meta.size(), host.data(), host.size());
    }
    uint8_t* fd() { return host.data() + kFdAt; }
    uint8_t* attn() { return host.data() + kAttnAt; }
    void face(uint32_t slot, float x, float y, float w, float h) {
        uint8_t* r = fd() + kFdFacesAt + kFdFaceBytes * slot;
        Put32(r, 0, 1 | 1 << 1);
        const float b[4] = {x, y, w, h};
        memcpy(r + 20, b, sizeof b);
        Put32(fd(), kFdHeaderAt, kFdHeaderWord | kFdHeaderPresent);
        Put32(fd(), kFdFaceCountAt, slot + 1);
        Put32(fd(), kFdFrameFlagsAt, 1);
    }
};

TEST(AttnMeta, TheSectionAndTheRegionRecord) {
    camtest::Camera cam;
    cam.run(
        [&] {
            Host h;
            h.face(3, 552, 656, 110.4f, 131.2f);
            Put32(h.fd(), kFdFaceCountAt, 20);  // more than the slots: only 16 are looked at
            sCIspFwDetectorFace f;
            uint32_t slot = 0;
            ASSERT_EQ(h.m.getOneFace(f, slot), 1u);
            EXPECT_EQ(slot, 3u);
            EXPECT_EQ(f.orientation, 1u);
            ASSERT_EQ(h.m.roiAdd(3), 0);
            float rect[4];
            memcpy(rect, h.m.roiNode().bytes + _sROIInfoNode::kList1At, sizeof rect);
            EXPECT_FLOAT_EQ(rect[0], 0.5f);
            EXPECT_FLOAT_EQ(rect[1], 0.5f);
            EXPECT_FLOAT_EQ(rect[2], 0.1f);
            EXPECT_FLOAT_EQ(rect[3], 0.1f);
            EXPECT_EQ(U32(h.m.roiNode().bytes, _sROIInfoNode::kList1CountAt), 1u);

            // No entry: header, flags and UX state, not the per-face fields nor 41.
            sCIspFwDetectorADResults ad{};
            ad.engagement = kEngNoFace;
            ad.uxCode = 64;
            memset(h.attn() + attnmeta::kScoreAt, 0x5A, 4);
            ASSERT_EQ(h.m.attnWriteResult(ad, 0x1008), 1u);
            EXPECT_EQ(U32(h.attn(), 0) & 0x3FFFF, 20u | attnmeta::kPresent);
            EXPECT_EQ(U64(h.attn(), attnmeta::kFrameFlagsAt), 0x1008u);
            EXPECT_EQ(U32(h.attn(), attnmeta::kUxCodeAt), 64u);
            EXPECT_EQ(U32(h.attn(), attnmeta::kScoreAt), 0x5A5A5A5Au);
            EXPECT_EQ(h.host[Host::kAuxAt], 0);
            const uint8_t* crc = h.host.data() + Host::kCrcAt + 4 * kSectionAttn;
            EXPECT_EQ(U32(crc, 0), CRC16Truncated(reinterpret_cast<const uint32_t*>(h.attn()), 512, 512) | 512u << 16);
            // An entry: the per-face fields and section 41's word 10; UX code 64
            // held back by bit 6 of section 0's word at 634.
            ad.entries = 1, ad.faceIndex = 3, ad.engaged = 1, ad.attentionPresent = 1, ad.attentionScore = 0.75f;
            h.host[Host::kFrameAt + 634] = 0x40;
            ASSERT_EQ(h.m.attnWriteResult(ad, 9), 1u);
            EXPECT_EQ(U32(h.attn(), 0) & 0x3FFFF, 20u | attnmeta::kPresent | attnmeta::kEngaged);
            EXPECT_EQ(U32(h.attn(), attnmeta::kUxCodeAt), 0u);
            EXPECT_EQ(U32(h.attn(), attnmeta::kBitsAt), 1u);
            float score;
            memcpy(&score, h.attn() + attnmeta::kScoreAt, 4);
            EXPECT_FLOAT_EQ(score, 0.75f);
            EXPECT_EQ(h.host[Host::kAuxAt], 10);
            // A face index beyond the faces: the per-face fields are skipped.
            ad.faceIndex = 25;
            ad.attentionScore = 0.25f;
            h.m.attnWriteResult(ad, 9);
            memcpy(&score, h.attn() + attnmeta::kScoreAt, 4);
            EXPECT_FLOAT_EQ(score, 0.75f);
            // An unfinished face frame posts no region.
            Put32(h.fd(), kFdFrameFlagsAt, 0);
            EXPECT_EQ(h.m.roiAdd(3), -1);
        },
        1000000);
}

TEST(AttnMeta, PlatformIdentifiers) {
    const std::pair<uint32_t, uint32_t> ids[] = {{13, 30}, {80, 13},  {83, 16}, {85, 26}, {162, 1}, {169, 9},
                                                 {226, 2}, {174, 24}, {195, 3}, {11, 27}, {99, 0}};
    for (auto [code, id] : ids) EXPECT_EQ(dcnSysPlatformId(code), id) << code;
    // The supported codes, at both ends of each range; 13, 162 and 174
    // have identifiers but are not supported.
    for (uint32_t code : {11u, 12u, 80u, 87u, 167u, 170u, 172u, 173u, 175u, 194u, 196u, 224u, 227u, 231u, 234u})
        EXPECT_TRUE(dcnPlatformSupported(code)) << code;
    for (uint32_t code : {10u, 13u, 79u, 88u, 162u, 166u, 171u, 174u, 176u, 193u, 197u, 223u, 228u, 230u, 235u})
        EXPECT_FALSE(dcnPlatformSupported(code)) << code;
}

}  // namespace

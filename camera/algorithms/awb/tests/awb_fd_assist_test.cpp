// The face assist: the tile probabilities and the skin threshold, the
// faces that count, the blob weight's steps and the histogram blend, the
// face-mask probability and the skin-only gains' blending time; and the
// whole face step in the core's frames on a face scene.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/awb/awb_fd_assist.h"
#include "camera/algorithms/awb/awb_ridez.h"
#include "camera/algorithms/awb/tests/awb_fixture.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace awbfd;

TEST(AWBFDAssist, FullCoveragePassesTheThresholdInTheSixthFrame) {
    sFDState s{};
    const sFaceBox face{4, 4, 8, 8, 10000};
    const uint8_t want[6] = {40, 72, 104, 136, 168, 200};
    uint32_t tiles[kTiles];
    for (int f = 0; f < 6; ++f) {
        CAWBAFEFDAssist::UpdateFDTileProbTable(&s, &face, 1, 0, 32, 32);
        EXPECT_EQ(s.faceProb[5 * kGrid + 5], want[f]) << f;
        EXPECT_EQ(CAWBAFEFDAssist::SkinTiles(s, 32, 32, tiles, kTiles), f < 5 ? 0u : 16u) << f;
    }
    EXPECT_EQ(s.faceFrames, 6);
    // Half a tile covered: 20; without faces every tile decays by 8.
    sFDState h{};
    const sFaceBox half{0, 0, 0.5f, 1, 100};
    CAWBAFEFDAssist::UpdateFDTileProbTable(&h, &half, 1, 0, 32, 32);
    EXPECT_EQ(h.faceProb[0], 20);
    CAWBAFEFDAssist::UpdateFDTileProbTable(&h, nullptr, 0, -1, 32, 32);
    EXPECT_EQ(h.faceProb[0], 12);
    EXPECT_EQ(h.faceFrames, 0);
    // Capped at 255.
    for (int f = 0; f < 40; ++f) CAWBAFEFDAssist::UpdateFDTileProbTable(&s, &face, 1, 0, 32, 32);
    EXPECT_EQ(s.faceProb[5 * kGrid + 5], 255);
}

TEST(AWBFDAssist, FacesUnderAQuarterOfTheSelectedAreIgnored) {
    sFDState s{};
    const sFaceBox faces[3] = {{0, 0, 4, 4, 4000}, {10, 10, 12, 12, 1000}, {20, 20, 22, 22, 1001}};
    CAWBAFEFDAssist::UpdateFDTileProbTable(&s, faces, 3, 0, 32, 32);
    EXPECT_EQ(s.facesUsed, 2);
    EXPECT_EQ(s.faceProb[10 * kGrid + 10], 0);
    EXPECT_EQ(s.faceProb[20 * kGrid + 20], 40);
    // A selected index past the list counts no face.
    CAWBAFEFDAssist::UpdateFDTileProbTable(&s, faces, 3, 7, 32, 32);
    EXPECT_EQ(s.facesUsed, 0);
}

TEST(AWBFDAssist, BlobWeightStepsAndTheBlend) {
    std::vector<uint32_t> hist(kBins * kBins, 0);
    std::vector<float> blob(kBins * kBins, 0.0f);
    hist[100] = 1000;
    blob[200] = 1000;
    // One skin point: nothing changes, status 1.
    sFDState s{};
    s.faceFrames = 1;
    s.blobWeight = 0.5f;
    CAWBAFEFDAssist::ModifyColorHistogram(&s, 1, 0.5f, hist.data(), blob.data());
    EXPECT_EQ(s.fdStatus, 1u);
    EXPECT_EQ(s.blobWeight, 0.0f);
    EXPECT_EQ(hist[100], 1000u);
    EXPECT_EQ(hist[200], 0u);
    // From 0 to a target of 0.5 in steps of 1/32; within 1/32 it stays.
    s.faceFrames = 1;
    for (int f = 1; f <= 15; ++f) {
        std::vector<uint32_t> h = hist;
        CAWBAFEFDAssist::ModifyColorHistogram(&s, 5, 0.5f, h.data(), blob.data());
        EXPECT_NEAR(s.blobWeight, f / 32.0f, 1e-6) << f;
        EXPECT_EQ(s.fdStatus, 0u);
        EXPECT_EQ(s.fdWeight, s.blobWeight);
        // The mass is kept: 1000 split between the frame and the blob.
        EXPECT_NEAR(static_cast<double>(h[100]) + h[200], 1000.0, 1.0) << f;
    }
    const float held = s.blobWeight;
    CAWBAFEFDAssist::ModifyColorHistogram(&s, 5, held + 1.0f / 32, hist.data(), blob.data());
    EXPECT_EQ(s.blobWeight, held);
}

TEST(AWBFDAssist, SkinCentroidAndWhitePoint) {
    sSkinState s{};
    const sSkinPoint one[1] = {{10, 10}};
    EXPECT_FALSE(SkinCentroid(&s, one, 1, false));
    EXPECT_EQ(s.historyValid, 0);
    // Two points: the mean, no spread; a far third weighs 0.01.
    const sSkinPoint two[2] = {{10, 10}, {12, 10}};
    ASSERT_TRUE(SkinCentroid(&s, two, 2, false));
    EXPECT_NEAR(s.centroid[0], 11, 1e-5);
    EXPECT_EQ(s.spread, 0.0f);
    // The next frame is smoothed 1 : 3 with the last, not under flash.
    const sSkinPoint moved[2] = {{14, 10}, {16, 10}};
    ASSERT_TRUE(SkinCentroid(&s, moved, 2, false));
    EXPECT_NEAR(s.centroid[0], (15 + 3 * 11) / 4.0f, 1e-5);
    ASSERT_TRUE(SkinCentroid(&s, moved, 2, true));
    EXPECT_NEAR(s.centroid[0], 15, 1e-5);
    const sSkinPoint three[3] = {{10, 10}, {11, 10}, {12, 10}};
    ASSERT_TRUE(SkinCentroid(&s, three, 3, true));
    EXPECT_NEAR(s.spread, 0.57735f, 1e-4);  // distances 1, 0, 1
    // The table: the entries near the skin point weigh, far ones not.
    uint8_t table[848] = {};
    const uint16_t near[4] = {16 * 256, 15 * 256, 11 * 256, 10 * 256},
                   far[4] = {30 * 256, 30 * 256, 25 * 256, 25 * 256};
    memcpy(table, near, 8);
    for (uint32_t i = 1; i < kSkinToWhiteEntries; ++i) memcpy(table + 8 * i, far, 8);
    const float c[2] = {11, 10};
    float wp[2];
    ASSERT_TRUE(MapSkinColorToWhite_probWeighted(table, c, wp));
    EXPECT_NEAR(wp[0], 16, 1e-4);
    EXPECT_NEAR(wp[1], 15, 1e-4);
    const float away[2] = {0, 0};
    memcpy(table, far, 8);
    EXPECT_FALSE(MapSkinColorToWhite_probWeighted(table, away, wp));
}

TEST(AWBFDAssist, MaskProbability) {
    const float same[3] = {1.0f, 0.5f, 1.0f};
    EXPECT_NEAR(CAWBAFEFDAssist::MaskProbability(same, same), 1 - 1 / (1 + expf(-4.6162f)), 1e-6);
    EXPECT_LT(CAWBAFEFDAssist::MaskProbability(same, same), kMaskThreshold);
    const float masked[3] = {0.9f, 0.8f, 1.1f};
    EXPECT_GT(CAWBAFEFDAssist::MaskProbability(masked, same), kMaskThreshold);
    const float bad[3] = {NAN, 0, 0};
    const float p = CAWBAFEFDAssist::MaskProbability(bad, same);
    EXPECT_TRUE(p >= 0 && p <= 1);
}

TEST(AWBFDAssist, SkinOnlyGainsBlendInTenFramesAt30fps) {
    float w = 0;
    int frames = 0;
    while (w < 1.0f && frames < 100) w = SkinWeightStep(w, true, 30 * 256), ++frames;
    EXPECT_EQ(frames, 10);
    frames = 0;
    while (w > 0.0f && frames < 100) w = SkinWeightStep(w, false, 30 * 256), ++frames;
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(SkinWeightStep(0.5f, true, 0), 1.0f);  // a rate of 0: the whole step
}

// Skin-only gains at 30 fps: ten frames from the plain gains to the
// face's target, ten back without faces; outside steady state the weight
// holds.
TEST(AWBFDAssist, SkinOnlyGainsFollowTheWeight) {
    camtest::Camera c;
    c.run([&] {
        CAWBAFERidez awb("AWBDev", nullptr);
        camtest::Configure(awb);
        awb.frameRate = 30 * 256;
        awb.frameCount = awb.steadyFrame;
        awb.smoothedWhitePoint[0] = awb.smoothedWhitePoint[1] = 15.5f;
        float g0[2];
        awb.ComputeChannelGainsfromHistWP(15.5f, 15.5f, &g0[0], &g0[1]);
        sSkinGains s{};
        std::vector<uint32_t> blue;  // the face moves the second axis: blue
        for (int f = 0; f < 10; ++f) {
            float face[2] = {15.5f, 12.0f};
            calculateSkinOnlyWBGain(awb, &s, 0, face, 1.0f, 500);
            blue.push_back(s.gain[2]);
        }
        EXPECT_NEAR(s.weight, 1.0f, 1e-5);
        const auto q12 = [](float g) { return static_cast<uint32_t>(floorf(g * 4096 + 0.5f)); };
        EXPECT_EQ(blue[9], q12(s.target[1]));
        EXPECT_EQ(blue[4], q12(0.5f * s.target[1] + 0.5f * g0[1]));
        EXPECT_NE(blue[9], q12(g0[1]));
        EXPECT_EQ(s.gain[1], 4096u);
        int frames = 0;
        while (s.weight > 0 && frames < 100) {
            float face[2] = {15.5f, 12.0f};
            calculateSkinOnlyWBGain(awb, &s, 1, face, 1.0f, 500);
            ++frames;
        }
        EXPECT_EQ(frames, 10);
        EXPECT_EQ(s.gain[2], q12(g0[1]));
        awb.frameCount = 0;
        s.weight = 0.5f;
        float face[2] = {15.5f, 12.0f};
        calculateSkinOnlyWBGain(awb, &s, 0, face, 1.0f, 500);
        EXPECT_EQ(s.weight, 0.5f);
    });
}

// A 1080p face scene on the 32 x 32 tiles: grey (100, 100, 100) around a
// face of skin (150, 100, 70) whose lower part, with `masked`, is a blue
// mask (90, 110, 140); the face rectangle's inner box is tiles 11-19
// across and 9.6-22.4 down.
struct FaceScene {
    static constexpr uint32_t kW = 1920, kH = 1080;
    static constexpr uint32_t kFace[4] = {600, 270, 600, 540};
    camtest::AWBStats s;
    CAWBAFERidez awb{"AWBDev", nullptr};
    float skin[2] = {};
    uint32_t channel = 0;
    explicit FaceScene(bool masked) {
        for (uint32_t r = 8; r <= 24; ++r)
            for (uint32_t c = 10; c <= 20; ++c) {
                if (masked && r >= 17) s.tile(r * 32 + c, 90, 110, 140);
                else s.tile(r * 32 + c, 150, 100, 70);
            }
        camtest::Configure(awb);
        awb.SetScheme(kAWBSchemeAuto);
        awb.MinimalReset();
        float v[3] = {150, 100, 70};
        awb.GetBinIndices(&skin[0], &skin[1], v, kAWBLumaLevels);
    }
    // The skin-to-white table: one entry says this skin is seen under
    // white point `wp`; the others lie far from any skin.
    void table(const float wp[2]) {
        uint8_t t[848];
        const uint16_t far[4] = {2 * 256, 30 * 256, 2 * 256, 30 * 256};
        for (uint32_t i = 0; i < kSkinToWhiteEntries; ++i) memcpy(t + 8 * i, far, 8);
        const uint16_t near[4] = {static_cast<uint16_t>(wp[0] * 256), static_cast<uint16_t>(wp[1] * 256),
                                  static_cast<uint16_t>(lroundf(skin[0] * 256)),
                                  static_cast<uint16_t>(lroundf(skin[1] * 256))};
        memcpy(t + 8 * 50, near, 8);
        awb.SetSkinToWhiteLut(kSkinToWhiteEntries, t);
    }
    void frames(int n, bool faces = true) {
        const uint32_t rects[1][4] = {{kFace[0], kFace[1], kFace[2], kFace[3]}}, angles[1] = {0};
        sAWBFrameInput f{};
        f.aeLux = 500;
        f.analogGain = f.digitalGain = f.ispGain = 256;
        f.sceneBrightness = 200;
        f.channel = channel;
        for (int i = 0; i < n; ++i) {
            awb.SetStats(s.record(), nullptr, camtest::AWBStats::kBytes);
            awb.SetFaceData(faces ? 1 : 0, faces ? 0 : -1, rects, angles, kW, kH);
            awb.Process(&f);
        }
    }
};

// Under the overlay's white-balance flag the face probabilities are its
// "WB.fdProb" map on the frame's channel, the record naming that channel;
// a core that goes takes the map with it.
TEST(AWBFDAssist, TheFaceProbabilitiesAreTheOverlaysMap) {
    camtest::Camera c;
    c.run([&] {
        COverlayService o;
        const auto map = [&](uint64_t ch) -> const sOverlayMapSlot* {
            for (const sOverlayMapSlot& m : o.Record(ch)->maps)
                if (m.data && m.name && strcmp(m.name, "WB.fdProb") == 0) return &m;
            return nullptr;
        };
        {
            FaceScene f(false);
            f.channel = 2;
            f.awb.SetFDAWBEnable(true);
            f.frames(2);
            EXPECT_EQ(map(2), nullptr);
            o.setOverlayFlags(eDebugOverlay_flagWB);
            f.frames(1);
            EXPECT_EQ(f.awb.faceRecord.channel, 2u);
            const sOverlayMapSlot* m = map(2);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(map(0), nullptr);
            EXPECT_EQ(m->type, eDebugOverlay_genU8);
            EXPECT_EQ(m->stride, 32);
            EXPECT_EQ(m->columns, 32);
            EXPECT_EQ(m->rows, 32);
            // A tile inside the face's inner box, three frames of 40 less 8.
            EXPECT_EQ(static_cast<const uint8_t*>(m->data)[15 * 32 + 15], 104);
        }
        EXPECT_EQ(map(2), nullptr);
    });
}

uint16_t HostWord(const std::vector<uint8_t>& h, uint32_t at) {
    uint16_t v;
    memcpy(&v, &h[at], 2);
    return v;
}

// The skin says the light is warmer than the grey world shows: with the
// face assist the white point moves toward the table's white of that
// skin, and the host section reports the skin statistics; the same scene
// without it stays where the histogram alone puts it.
TEST(AWBFDAssist, AFaceSceneMovesTheGainsTowardTheSkinsWhite) {
    camtest::Camera c;
    c.run([&] {
        const float white[2] = {18.0f, 13.5f};
        FaceScene plain(false), assisted(false);
        for (FaceScene* f : {&plain, &assisted}) f->table(white);
        assisted.awb.SetFDAWBEnable(true);
        plain.frames(40);
        assisted.frames(40);
        const float* p = plain.awb.smoothedWhitePoint;
        const float* a = assisted.awb.smoothedWhitePoint;
        const auto apart = [&](const float* q) { return hypotf(q[0] - white[0], q[1] - white[1]); };
        EXPECT_LT(apart(a), apart(p) - 0.5f);
        // A warmer white: less red gain, more blue.
        EXPECT_LT(assisted.awb.wbGain[0], plain.awb.wbGain[0] - 200);
        EXPECT_GT(assisted.awb.wbGain[2], plain.awb.wbGain[2] + 200);
        const sAWBFaceRecord& fr = assisted.awb.faceRecord;
        EXPECT_EQ(fr.fd.fdStatus, 0u);
        EXPECT_GT(fr.fd.fdWeight, 0.0f);
        EXPECT_NEAR(fr.faceWhitePoint[0], white[0], 0.05f);
        EXPECT_NEAR(fr.faceWhitePoint[1], white[1], 0.05f);
        EXPECT_NEAR(fr.skin.centroid[0], assisted.skin[0], 0.01f);
        EXPECT_EQ(plain.awb.faceRecord.fd.fdStatus, 5u);
        std::vector<uint8_t> h(CAWBAFE::kSharedAWBBytes, 0);
        sAWBMetaData m{};
        assisted.awb.GetMetaData(&m, h.data());
        EXPECT_EQ(HostWord(h, 118), 0);
        EXPECT_EQ(HostWord(h, 180), 1);
        EXPECT_EQ(HostWord(h, 182), 35);  // the five frames before any tile passed 192 reset it
        EXPECT_EQ(HostWord(h, 184), fr.fd.skinCount);
        EXPECT_GT(fr.fd.skinCount, 50);
        EXPECT_EQ(HostWord(h, 192), static_cast<uint16_t>(fr.skin.centroid[0] * 256));
        EXPECT_EQ(HostWord(h, 196), static_cast<uint16_t>(fr.faceWhitePoint[0] * 256));
        EXPECT_EQ(HostWord(h, 198), static_cast<uint16_t>(fr.faceWhitePoint[1] * 256));
        EXPECT_EQ(m.fdMode, 0);
        EXPECT_EQ(m.fdConfidence, static_cast<uint32_t>(fr.fd.fdWeight * 256));
    });
}

// Every face the record holds at once (and two more than it holds): the
// face taken is the last slot's, and the scene moves as with that face
// alone.
TEST(AWBFDAssist, EveryFaceSlotAtOnceTakesTheSelectedLastFace) {
    camtest::Camera c;
    c.run([&] {
        const float white[2] = {18.0f, 13.5f};
        FaceScene f(false);
        f.table(white);
        f.awb.SetFDAWBEnable(true);
        f.awb.SetFaceMaskDetectionEnable(true);
        constexpr uint32_t kGiven = kMaxFaces + 2;
        uint32_t rects[kGiven][4], angles[kGiven] = {};
        for (auto& r : rects) memcpy(r, FaceScene::kFace, sizeof r);
        sAWBFrameInput in{};
        in.aeLux = 500;
        in.analogGain = in.digitalGain = in.ispGain = 256;
        for (int i = 0; i < 40; ++i) {
            f.awb.SetStats(f.s.record(), nullptr, camtest::AWBStats::kBytes);
            f.awb.SetFaceData(kGiven, kMaxFaces - 1, rects, angles, FaceScene::kW, FaceScene::kH);
            f.awb.Process(&in);
        }
        const sAWBFaceRecord& fr = f.awb.faceRecord;
        EXPECT_EQ(fr.selected, static_cast<int32_t>(kMaxFaces - 1));
        EXPECT_EQ(fr.fd.fdStatus, 0u);
        EXPECT_NEAR(fr.faceWhitePoint[0], white[0], 0.05f);
        EXPECT_NEAR(fr.faceWhitePoint[1], white[1], 0.05f);
        EXPECT_GT(fr.fd.skinCount, 50u);
    });
}

// With spatial CCM the skin-only gains follow the face's white: fully
// blended in by the end, warmer than the frame's gains, and in the record
// and the host section with the calibration.
TEST(AWBFDAssist, SpatialCcmTakesSkinOnlyGainsFromTheFace) {
    camtest::Camera c;
    c.run([&] {
        const float white[2] = {18.0f, 13.5f};
        FaceScene f(false);
        f.table(white);
        f.awb.SetFDAWBEnable(true);
        f.awb.SetSpatialCCMEnable(true);
        f.awb.SensorCalBiasSet(15000, 17000, 15000, 17000);
        f.frames(40);
        const awbfd::sSkinGains& g = f.awb.skinGains;
        EXPECT_FLOAT_EQ(g.weight, 1.0f);
        EXPECT_EQ(f.awb.internal.facePull, 0.0f);  // no face pull beside spatial CCM
        std::vector<uint8_t> h(CAWBAFE::kSharedAWBBytes, 0);
        sAWBMetaData m{};
        f.awb.GetMetaData(&m, h.data());
        const auto cal = [](uint32_t v, uint32_t k) { return static_cast<uint16_t>((uint64_t{v} * k) >> 14); };
        EXPECT_EQ(m.altGainValid, 1);
        EXPECT_EQ(m.skinGain[0], cal(g.gain[0], m.colorCalGain[0]));
        EXPECT_EQ(m.skinGain[1], 4096);
        EXPECT_EQ(m.skinGain[2], 4096);
        EXPECT_EQ(m.skinGain[3], cal(g.gain[2], m.colorCalGain[1]));
        EXPECT_LT(m.skinGain[0], m.gain[0] - 100);
        EXPECT_GT(m.skinGain[3], m.gain[3] + 100);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(HostWord(h, 556 + 2 * k), m.skinGain[k == 2 ? 3 : k]) << k;
    });
}

// Without a table entry near the skin (the table's default) the step finds
// no white point: the histogram stays the frame's own and the record says
// the face was not used; faces gone, the tiles decay and the step stops.
TEST(AWBFDAssist, NoWhiteForTheSkinLeavesTheHistogram) {
    camtest::Camera c;
    c.run([&] {
        FaceScene plain(false), assisted(false);
        assisted.awb.SetFDAWBEnable(true);
        plain.frames(30);
        assisted.frames(30);
        EXPECT_EQ(assisted.awb.faceRecord.fd.fdStatus, 1u);
        EXPECT_EQ(assisted.awb.faceRecord.fd.fdWeight, 0.0f);
        EXPECT_GT(assisted.awb.faceRecord.fd.skinCount, 50);
        EXPECT_EQ(assisted.awb.wbGain[0], plain.awb.wbGain[0]);
        EXPECT_EQ(assisted.awb.wbGain[2], plain.awb.wbGain[2]);
        EXPECT_EQ(memcmp(assisted.awb.filteredHist, plain.awb.filteredHist, sizeof plain.awb.filteredHist), 0);
        assisted.frames(40, false);
        EXPECT_EQ(assisted.awb.faceRecord.fd.skinCount, 0);
        EXPECT_EQ(assisted.awb.faceRecord.fd.faceFrames, 0);
        EXPECT_EQ(assisted.awb.faceRecord.fd.fdStatus, 1u);
    });
}

// A masked face: its lower rows (down the face, an upright face's lower
// tiles) differ from its upper ones, so with the mask test on the mask's
// tiles take no skin probability and the host section reports the mask
// and the upper face's colour.
TEST(AWBFDAssist, AMaskedLowerFaceStaysOutOfTheSkin) {
    camtest::Camera c;
    c.run([&] {
        FaceScene off(true), on(true);
        on.awb.SetFaceMaskDetectionEnable(true);
        for (FaceScene* f : {&off, &on}) {
            f->awb.SetFDAWBEnable(true);
            f->frames(24);
        }
        EXPECT_EQ(off.awb.faceRecord.fd.maskDetected, 0);
        EXPECT_EQ(on.awb.faceRecord.fd.maskDetected, 1);
        // Skin above the mask only: rows 9-16 of columns 11-18 against rows
        // 9-22 without the test (the box's edge rows, 0.4 covered, pass 192
        // in the 23rd frame).
        EXPECT_EQ(off.awb.faceRecord.fd.skinCount, 14 * 8);
        EXPECT_EQ(on.awb.faceRecord.fd.skinCount, 8 * 8);
        std::vector<uint8_t> h(CAWBAFE::kSharedAWBBytes, 0);
        sAWBMetaData m{};
        on.awb.GetMetaData(&m, h.data());
        EXPECT_EQ(HostWord(h, 822), 1);
        EXPECT_EQ(HostWord(h, 816), static_cast<uint16_t>(1.5f * 256));  // R / Y of the skin
        EXPECT_EQ(HostWord(h, 820), static_cast<uint16_t>(0.7f * 256));  // B / Y
    });
}

// A core for the face pulls: every projection point weighted, the frame's
// grey at the histogram's four bins from (`x`, 15), five frames in, lux
// 6400.
void PullCore(CAWBAFERidez& awb, uint32_t (&hist)[32 * 32], uint32_t x) {
    camtest::Configure(awb);
    memset(awb.curWeight, 1, sizeof awb.curWeight);
    memcpy(awb.framePoints, awb.projectionPoints, sizeof awb.framePoints);
    memset(hist, 0, sizeof hist);
    hist[15 * 32 + x] = hist[15 * 32 + x + 1] = hist[16 * 32 + x] = hist[16 * 32 + x + 1] = 5000;
    awb.frameCount = 5;
    awb.internal.luxLevel = 6400;
}

// The pull toward a face white of a light warmer than the region holds:
// the mean of the last weight and curve(distance) x curve(lux), only with
// usable faces seen for more than one frame and without spatial CCM.
TEST(AWBFDAssist, TheFacePullMovesTheWhitePointTowardTheFace) {
    camtest::Camera c;
    c.run([&] {
        const struct {
            uint32_t status;
            int32_t faceFrames;
            bool spatial;
            int pull;  // 1 pulled, 0 none, -1 the last weight kept
        } cases[] = {{0, 2, false, 1}, {1, 2, false, -1}, {0, 1, false, 0}, {0, 2, true, 0}};
        for (const auto& t : cases) {
            SCOPED_TRACE(t.status * 100 + t.faceFrames * 10 + t.spatial);
            float got[2][2];
            for (int run = 0; run < 2; ++run) {
                CAWBAFERidez awb("AWBDev", nullptr);
                static uint32_t hist[32 * 32];
                PullCore(awb, hist, 15);
                awb.internal.facePull = 0.25f;
                awb.SetSpatialCCMEnable(t.spatial);
                sAWBFaceRecord& fr = awb.faceRecord;
                fr.fd.fdStatus = run ? t.status : 1;
                fr.fd.faceFrames = t.faceFrames;
                fr.faceWhitePoint[0] = 23, fr.faceWhitePoint[1] = 15;
                fr.rawFaceWhitePoint[1] = 30;
                awb.ComputeAWBGainsCore(hist, awb.framePoints, &awb.internal);
                got[run][0] = awb.whitePoint[0], got[run][1] = awb.whitePoint[1];
                if (!run) continue;
                // From 0.25: the kept weight, or (0.25 + the frame's) / 2, the
                // frame's the distance curve {0: 0, 2: 64, 10: 128} at the
                // whole bins to the face times the lux curve's 96 at 6400.
                const int a = static_cast<int>(23 - got[0][0] + 0.5f);
                const float term = (a <= 2 ? 32.0f * a : 64 + 8.0f * (a - 2)) / 256 * 0.375f;
                const float U = t.pull < 0 ? 0.25f : t.pull > 0 ? (0.25f + term) / 2 : 0;
                EXPECT_NEAR(awb.internal.facePull, U, 1e-5);
                const float moved = t.pull > 0 ? U : 0;
                EXPECT_NEAR(got[1][0], got[0][0] * (1 - moved) + moved * 23, 1e-4);
                EXPECT_NEAR(got[1][1], got[0][1] * (1 - moved) + moved * 15, 1e-4);
                EXPECT_FLOAT_EQ(awb.internal.estimatedWhitePoint[0], got[1][0]);
            }
            if (t.pull > 0) {
                EXPECT_GT(got[1][0], got[0][0] + 0.5f);
            }
        }
    });
}

// The bright-scene pull (property 1028) toward a face left of the region
// when the white point itself lay left of it: the mean of the last weight
// and curve {1: 192, 3: 128, 5: 64}(whole bins) x the lux curve's 128 at
// 6400.
TEST(AWBFDAssist, TheBrightFacePullMovesTowardAFaceLeftOfTheRegion) {
    camtest::Camera c;
    c.run([&] {
        float got[2][2], pull = 0;
        for (int run = 0; run < 2; ++run) {
            CAWBAFERidez awb("AWBDev", nullptr);
            static uint32_t hist[32 * 32];
            PullCore(awb, hist, 7);
            awb.internal.brightFacePull = 0.25f;
            awb.PropertyWrite(1028, run);
            sAWBFaceRecord& fr = awb.faceRecord;
            fr.fd.fdStatus = 0;
            fr.fd.faceFrames = 2;
            fr.faceWhitePoint[0] = 6, fr.faceWhitePoint[1] = 16;
            awb.ComputeAWBGainsCore(hist, awb.framePoints, &awb.internal);
            got[run][0] = awb.whitePoint[0], got[run][1] = awb.whitePoint[1];
            pull = awb.internal.brightFacePull;
            if (!run) {
                EXPECT_EQ(pull, 0.0f);
            }
        }
        const int a = static_cast<int>(got[0][0] - 6 + 0.5f);
        const float term = (a <= 1 ? 192 : a >= 5 ? 64 : 192 - 32.0f * (a - 1)) / 256 * 0.5f;
        const float V = (0.25f + term) / 2;
        EXPECT_NEAR(pull, V, 1e-5);
        EXPECT_NEAR(got[1][0], got[0][0] * (1 - V) + V * 6, 1e-4);
        EXPECT_LT(got[1][0], got[0][0] - 0.5f);
        EXPECT_FLOAT_EQ(got[1][1], got[0][1]);  // this pull moves x alone
    });
}

// A face over the whole picture with both AWB face windows enabled and
// counted: both windows and every tile of its inner box are skin, the
// windows' first; a window enabled with no pixels gives none.
TEST(AWBFDAssist, TheFaceWindowsComeFirstBeforeTheTiles) {
    camtest::Camera c;
    c.run([&] {
        FaceScene f(false);
        f.s.fill(150, 100, 70);
        // Window n's element lies 96 x n bytes behind window 0's (the tap
        // window's, at the end of the fixture's record).
        const uint32_t tap = camtest::AWBStats::kBytes - 64;
        f.s.bytes.resize(tap + 96 * 3 + 64);
        const auto window = [&](uint32_t n, uint32_t r, uint32_t g, uint32_t b, uint32_t count) {
            f.s.bytes[stathdr::kAWBWindowEnable + n] = 1;
            f.s.put32(tap + 96 * n, r * count), f.s.put32(tap + 96 * n + 16, g * count);
            f.s.put32(tap + 96 * n + 32, b * count), f.s.put32(tap + 96 * n + 48, count);
        };
        window(2, 160, 100, 60, 300);
        window(3, 140, 100, 80, 300);
        f.awb.SetFDAWBEnable(true);
        const uint32_t whole[1][4] = {{0, 0, FaceScene::kW, FaceScene::kH}}, angles[1] = {0};
        sAWBFrameInput in{};
        in.aeLux = 500;
        in.analogGain = in.digitalGain = in.ispGain = 256;
        for (int i = 0; i < 12; ++i) {
            f.awb.SetStats(f.s.record(), nullptr, static_cast<uint32_t>(f.s.bytes.size()));
            f.awb.SetFaceData(1, 0, whole, angles, FaceScene::kW, FaceScene::kH);
            f.awb.Process(&in);
        }
        uint32_t tiles[kTiles];
        const uint32_t skinTiles = CAWBAFEFDAssist::SkinTiles(f.awb.faceRecord.fd, 32, 32, tiles, kTiles);
        EXPECT_EQ(skinTiles, 26u * 26u);  // 3.2 to 28.8 each way
        EXPECT_EQ(f.awb.faceRecord.fd.skinCount, 2 + skinTiles);
        float v[3] = {160, 100, 60}, x, y;
        f.awb.GetBinIndices(&x, &y, v, kAWBLumaLevels);
        EXPECT_FLOAT_EQ(f.awb.fdAssist.skinPoints[0].x, x);
        EXPECT_FLOAT_EQ(f.awb.fdAssist.skinPoints[0].y, y);
        f.s.put32(tap + 96 * 3 + 48, 0);
        f.awb.SetStats(f.s.record(), nullptr, static_cast<uint32_t>(f.s.bytes.size()));
        f.awb.SetFaceData(1, 0, whole, angles, FaceScene::kW, FaceScene::kH);
        f.awb.Process(&in);
        EXPECT_EQ(f.awb.faceRecord.fd.skinCount, 1 + skinTiles);
    });
}

// Faces and tables as the host may give them: rectangles past the picture
// or as wide as 32 bits, a picture of 1 x 1 or 0 x 0, rolls past 360, a
// table of all ones; the step stays within the tiles and the histogram's
// mass, the white point on the histogram.
TEST(AWBFDAssist, HostileFacesAndTablesStayInBounds) {
    camtest::Camera c;
    c.run([&] {
        const struct {
            uint32_t rect[4], w, h, angle;
            uint16_t word;  // every word of the skin-to-white table
        } cases[] = {{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1920, 1080, 0xFFFFFFFF, 0xFFFF},
                     {{0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 1, 1, 725, 0xFFFF},
                     {{600, 270, 600, 540}, 0, 0, 90, 0},
                     {{0, 0, 1920, 1080}, 1920, 1080, 45, 15 * 256}};
        for (const auto& t : cases) {
            SCOPED_TRACE(t.w + t.angle);
            FaceScene f(true);
            f.awb.SetFDAWBEnable(true);
            f.awb.SetFaceMaskDetectionEnable(true);
            uint8_t table[848];
            for (uint32_t i = 0; i < 424; ++i) memcpy(table + 2 * i, &t.word, 2);
            f.awb.SetSkinToWhiteLut(kSkinToWhiteEntries, table);
            sAWBFrameInput in{};
            in.aeLux = 500;
            in.analogGain = in.digitalGain = in.ispGain = 256;
            for (int i = 0; i < 30; ++i) {
                f.awb.SetStats(f.s.record(), nullptr, camtest::AWBStats::kBytes);
                const uint32_t rects[1][4] = {{t.rect[0], t.rect[1], t.rect[2], t.rect[3]}}, angles[1] = {t.angle};
                f.awb.SetFaceData(1, 0, rects, angles, t.w, t.h);
                f.awb.Process(&in);
                double mass = 0;
                for (uint32_t k = 0; k < 32 * 32; ++k) mass += f.awb.currentHist[k / 32][k % 32];
                ASSERT_GT(mass, 0);
            }
            const sAWBFaceRecord& fr = f.awb.faceRecord;
            EXPECT_LE(fr.fd.fdStatus, 1u);
            EXPECT_TRUE(fr.fd.fdWeight >= 0 && fr.fd.fdWeight <= 1);
            for (float v : f.awb.smoothedWhitePoint) EXPECT_TRUE(v >= 0 && v <= 32) << v;
            EXPECT_LE(fr.fd.skinCount, 32u * 32u);
        }
    });
}

}  // namespace

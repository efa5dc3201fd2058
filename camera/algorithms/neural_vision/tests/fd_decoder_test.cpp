/*
 * Feeds hand-built network output to the face decoder and checks the faces it reports, then checks
 * the temporal filters and the rectangle-circle area routine on their own. DecoderRig owns the
 * angle and distance tables, scratch, cells and result. A decoder test adjusts cfg, calls start,
 * writes cells with face, calls process and reads result. cfg and the field of view reach the
 * decoder through start, so a test that changes them calls start again. Cells persist between
 * process calls, so a face stays until it is overwritten.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_decoder.h"

namespace {

// Heads: box 4, class 2, pitch 3, yaw 3, roll 2 (bins 170 and -170), distance 3.
constexpr uint32_t kL = 17, kColumns = 7, kRows = 8;
// Running sums of the head widths: pitch starts at 4 + 2 = 6, roll at 4 + 2 + 3 + 3 = 12, and all
// six add up to kL = 17. They must change together with cfg.heads.
constexpr uint32_t kClassAt = 4, kPitchAt = 6, kRollAt = 12;

// The buffer carries the bare address of v, so v must outlive it and must not reallocate
// meanwhile. width counts floats; the fourth field is the row length in bytes.
FwDetectorBuffer floats(std::vector<float>& v, uint32_t rows, uint32_t width) {
    return {reinterpret_cast<uint64_t>(v.data()), rows, width, width * 4, kFwDetectorF32, 1.0f, 0.0f};
}

struct DecoderRig {
    std::vector<float> pitch{-10, 0, 10}, yaw{-20, 0, 20}, roll{170, -170}, distance{300, 400, 500};
    std::vector<uint8_t> scratch = std::vector<uint8_t>(FwDetectorFdDecoder::kScratchBytes);
    std::vector<float> cells;
    FwDetectorFdDecoder decoder;
    // Expected boxes scale from network to image by the larger of 1312 / 256 = 5.125 and 1104 /
    // 216 = 5.11. Selection needs 0.9 at normal and 0.7 at high sensitivity; 0.5 is the candidate
    // threshold.
    FwDetectorFdDecoderConfig cfg{1104, 1312, 216, 256, 0.9f, 0.7f, 0.5f, {4, 2, 3, 3, 2, 3}};
    sCIspFwDetectorFDResults result{};
    float used = 0;

    explicit DecoderRig(uint32_t rows = kRows) : cells(rows * kColumns * kL, 0.0f) { clear(); }
    bool start(const sCIspFwDetectorFdFov& fov = {}, bool single = false) {
        FwDetectorBuffer s{reinterpret_cast<uint64_t>(scratch.data()),
                           1,
                           FwDetectorFdDecoder::kScratchBytes,
                           FwDetectorFdDecoder::kScratchBytes,
                           kFwDetectorU8,
                           1.0f,
                           0.0f};
        // Yaw is passed before pitch, though the pitch head comes first in a cell. Both tables
        // hold three floats, so a swap would not show in their sizes, only in wrong angles.
        return decoder.start(cfg, floats(yaw, 1, 3), floats(pitch, 1, 3), floats(roll, 1, 2), floats(distance, 1, 3), s,
                             single, fov);
    }
    // Row-major with kL floats per cell: cell(3, 2) begins at (2 * 7 + 3) * 17 = 289.
    float* cell(uint32_t col, uint32_t row) { return &cells[(row * kColumns + col) * kL]; }
    // Every cell far below any threshold.
    void clear() {
        // The second class output stays 0, so the score is about e^-20. An all-zero cell would
        // score 0.5 and count as a candidate.
        for (uint32_t i = 0; i < cells.size() / kL; ++i) cells[i * kL + kClassAt] = 20.0f;
    }
    // A face at the cell with class outputs giving `score`.
    void face(uint32_t col, uint32_t row, float dx, float dy, float dw, float dh, float score = 0.99f) {
        float* c = cell(col, row);
        c[0] = dx, c[1] = dy, c[2] = dw, c[3] = dh;
        c[kClassAt] = 0.0f;
        // Inverse of the two-way softmax: with the first output at 0, a score of 0.99 needs
        // log(99) = 4.595. score must lie strictly between 0 and 1.
        c[kClassAt + 1] = logf(score / (1.0f - score));
    }
    bool process(uint64_t ts = 0, uint32_t sensitivity = kFdSensitivityNormal) {
        FwDetectorBuffer b = floats(cells, static_cast<uint32_t>(cells.size() / (kColumns * kL)), kColumns * kL);
        return decoder.process(&b, ts, sensitivity, result, used);
    }
};

TEST(FdDecoder, CellBoxScoreAndBinsAsTheGridPlacesThem) {
    DecoderRig rig;
    rig.cfg.candidateThreshold = 0.5f;
    rig.cfg.selectThreshold = 0.5f;
    ASSERT_TRUE(rig.start());
    float* c = rig.cell(3, 2);
    // The cell's centre is (15 + 30 * 3, 16 + 32 * 2) = (105, 80) in network pixels. Left is (105
    // - 30) * 5.125 = 384.375, top (80 - 32) * 5.125 = 246, and the size scales to 307.5 by 328.
    c[2] = 60, c[3] = 64;
    c[kClassAt] = c[kClassAt + 1] = 0.0f;  // score 0.5: a candidate at threshold 0.5
    c[kPitchAt + 2] = 50.0f;               // pitch all in the 10-degree bin
    ASSERT_TRUE(rig.process());
    ASSERT_EQ(rig.result.faceCount, 1u);
    const sCIspFwDetectorFace f = rig.result.faces[0];
    EXPECT_FLOAT_EQ(f.x, 384.375f);
    EXPECT_FLOAT_EQ(f.y, 246.0f);
    EXPECT_FLOAT_EQ(f.width, 307.5f);
    EXPECT_FLOAT_EQ(f.height, 328.0f);
    EXPECT_FLOAT_EQ(f.score, 0.5f);
    EXPECT_NEAR(f.pitch, 10.0f, 1e-3);
    EXPECT_NEAR(f.yaw, 0.0f, 1e-4);  // even over -20, 0, 20
    EXPECT_EQ(f.selected, 1);
    EXPECT_EQ(f.newTrack, 1);
    EXPECT_STREQ(rig.result.moduleVersion, "4f2e303");
    // Just below the threshold: no candidate, and the track stands.
    rig.cfg.candidateThreshold = 0.5001f;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.process());
    EXPECT_EQ(rig.result.faceCount, 0u);
}

TEST(FdDecoder, CandidatesOverlapUpToTwoThirdsOfTheirWidths) {
    struct Case {
        float apart;
        uint32_t faces;
    };
    // The widths sum to 200 and two thirds of that is 133.3, so 133 apart leaves one face and 134
    // leaves two. Boxes 100 wide do not touch at either distance, so a plain intersection test
    // would keep both.
    for (const Case k : {Case{133, 1}, Case{134, 2}}) {
        DecoderRig rig;
        rig.cfg.imageWidth = 216, rig.cfg.imageHeight = 256;  // R = 1
        ASSERT_TRUE(rig.start());
        // Centres at 15 + 30 col + dx: cells 0 and 4 (120 apart) moved by dx.
        rig.face(0, 3, 0, 0, 100, 50, 0.99f);
        rig.face(4, 3, k.apart - 120, 0, 100, 50, 0.98f);
        ASSERT_TRUE(rig.process());
        EXPECT_EQ(rig.result.faceCount, k.faces) << k.apart;
        EXPECT_FLOAT_EQ(rig.result.faces[0].score, 0.99f);
    }
}

TEST(FdDecoder, SixteenBestOfTwentyAndTooManyCandidatesFail) {
    DecoderRig rig;
    rig.cfg.imageWidth = 216, rig.cfg.imageHeight = 256;
    ASSERT_TRUE(rig.start());
    // Twenty cells apart (30 and 32 pixels between neighbours, boxes of 2).
    for (uint32_t i = 0; i < 20; ++i) rig.face(i % 7, i / 7, 0, 0, 2, 2, 0.6f + 0.01f * i);
    // All twenty scores, 0.60 to 0.79, pass the 0.5 candidate threshold, so it is the limit of 16
    // that cuts the list.
    ASSERT_TRUE(rig.process());
    EXPECT_EQ(rig.result.faceCount, 16u);
    for (uint32_t i = 1; i < 16; ++i) EXPECT_GE(rig.result.faces[i - 1].score, rig.result.faces[i].score);

    DecoderRig many(9);  // 63 cells, all candidates
    ASSERT_TRUE(many.start());
    // Equal class outputs score exactly 0.5, which meets the threshold. The faceCount of 7 set
    // below shows that a failing process also clears the count.
    for (float& v : many.cells) v = 0.0f;
    many.result.faceCount = 7;
    EXPECT_FALSE(many.process());
    EXPECT_EQ(many.result.faceCount, 0u);
}

TEST(FdDecoder, RollSplitOverPlusMinus170AveragesTo180) {
    DecoderRig rig;
    ASSERT_TRUE(rig.start({}, true));
    rig.face(2, 2, 0, 0, 40, 40);
    // Equal outputs weigh 170 and -170 alike. A plain mean would be 0, the opposite direction, so
    // the average must go round the circle; fabsf accepts 180 with either sign.
    rig.cell(2, 2)[kRollAt] = rig.cell(2, 2)[kRollAt + 1] = 1.0f;
    ASSERT_TRUE(rig.process());
    ASSERT_EQ(rig.result.faceCount, 1u);
    EXPECT_NEAR(fabsf(rig.result.faces[0].roll), 180.0f, 1e-3);
    EXPECT_EQ(rig.result.faces[0].orientation, static_cast<uint32_t>(kFaceOrientationUpsideDown));
    // Single-frame mode: every selected face is a new track, none is kept.
    EXPECT_EQ(rig.result.faces[0].newTrack, 1);
    EXPECT_FALSE(rig.decoder.trackValid());
}

TEST(FdDecoder, TrackGapOf600000KeepsTheTrackAndOneMoreEndsIt) {
    struct Case {
        uint64_t gap;
        uint8_t newTrack;
    };
    for (const Case k : {Case{600000, 0}, Case{600001, 1}}) {
        DecoderRig rig;
        ASSERT_TRUE(rig.start());
        rig.face(3, 3, 0, 0, 40, 40);
        ASSERT_TRUE(rig.process(1000));
        EXPECT_EQ(rig.result.faces[0].newTrack, 1);
        rig.face(3, 3, 2, 0, 40, 40);  // moved a little: still overlapping
        // The 205-pixel box moves by only 2 * 5.125 = 10.25 pixels in both cases, so the time gap
        // alone decides whether the track goes on.
        ASSERT_TRUE(rig.process(1000 + k.gap));
        EXPECT_EQ(rig.result.faces[0].newTrack, k.newTrack) << k.gap;
        sCIspFwDetectorFdPostProcCheckpoint cp{};
        rig.decoder.checkpoint(cp);
        // A kept track has its filter in state 2 and the gap in timeSince; a new one starts over
        // at state 1 and 0.
        EXPECT_EQ(cp.filters[0].state, k.newTrack ? 1 : 2);
        EXPECT_EQ(cp.timeSince, k.newTrack ? 0u : k.gap);
    }
}

TEST(FdDecoder, SelectionThresholdsAndTheFieldOfView) {
    DecoderRig rig;
    ASSERT_TRUE(rig.start());
    rig.face(3, 3, 0, 0, 40, 40, 0.8f);  // below 0.9, above 0.7
    ASSERT_TRUE(rig.process());
    EXPECT_EQ(rig.result.eligibleCount, 0u);
    EXPECT_FLOAT_EQ(rig.used, 0.9f);
    EXPECT_EQ(rig.decoder.trackValid(), false);
    // Same cells, other sensitivity: 0.8 fails 0.9 but passes 0.7, and used reports the threshold
    // applied. The default field of view does not hold the face back.
    ASSERT_TRUE(rig.process(0, kFdSensitivityHigh));
    EXPECT_EQ(rig.result.eligibleCount, 1u);
    EXPECT_FLOAT_EQ(rig.used, 0.7f);
    EXPECT_EQ(rig.result.faces[0].selected, 1);

    // A circle that holds a third of the face's box: not eligible.
    const sCIspFwDetectorFace f = rig.result.faces[0];
    // Solves pi r^2 = area / 3. The box is 205 a side, so r is about 66.8 and the circle lies
    // inside it; 2 * r reaches past the sides and covers about 99% of the box.
    const float r = sqrtf(f.width * f.height / 3.0f / static_cast<float>(M_PI));
    const float cx = f.x + f.width / 2, cy = f.y + f.height / 2;
    ASSERT_TRUE(rig.start({cx, cy, r}));
    ASSERT_TRUE(rig.process(0, kFdSensitivityHigh));
    EXPECT_EQ(rig.result.eligibleCount, 0u);
    ASSERT_TRUE(rig.start({cx, cy, 2 * r}));
    ASSERT_TRUE(rig.process(0, kFdSensitivityHigh));
    EXPECT_EQ(rig.result.eligibleCount, 1u);
    // A box without height or width is no face to select.
    for (float* side : {&rig.cell(3, 3)[3], &rig.cell(3, 3)[2]}) {
        const float kept = *side;
        *side = 0.0f;
        // Starting without arguments drops the circle set above, so only the missing side can make
        // the face ineligible. It still counts in faceCount.
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.process(0, kFdSensitivityHigh));
        EXPECT_EQ(rig.result.faceCount, 1u);
        EXPECT_EQ(rig.result.eligibleCount, 0u);
        *side = kept;
    }
}

TEST(FdDecoder, StartRefusesHeadsBeyondTheirTablesAndASmallScratch) {
    DecoderRig rig;
    rig.cfg.heads[2] = 73;
    EXPECT_FALSE(rig.start());
    rig.cfg.heads[2] = 3;
    rig.cfg.heads[4] = 3;  // the roll table holds 2
    EXPECT_FALSE(rig.start());
    rig.cfg.heads[4] = 2;
    rig.cfg.heads[1] = 1;
    EXPECT_FALSE(rig.start());
    rig.cfg.heads[1] = 2;
    rig.scratch.resize(FwDetectorFdDecoder::kScratchBytes - 1);
    // Built by hand because rig.start states kScratchBytes whatever the vector's size.
    FwDetectorBuffer s{reinterpret_cast<uint64_t>(rig.scratch.data()), 1, 4767, 4767, kFwDetectorU8, 1.0f, 0.0f};
    EXPECT_FALSE(rig.decoder.start(rig.cfg, floats(rig.yaw, 1, 3), floats(rig.pitch, 1, 3), floats(rig.roll, 1, 2),
                                   floats(rig.distance, 1, 3), s, false, {}));
    FwDetectorFdDecoder idle;
    sCIspFwDetectorFDResults res{};
    float used = 0;
    EXPECT_FALSE(idle.process(nullptr, 0, 0, res, used));
}

TEST(FdDecoder, AngleFilterBringsTheInputNextToTheLevelAndWraps) {
    FwDetectorDblExpTemporalDegreeAngleFilter f;
    EXPECT_FLOAT_EQ(f.filter(170.0f), 170.0f);
    // -175 is 185 next to 170: y = 0.5 * 185 + 0.5 * 170 = 177.5.
    EXPECT_FLOAT_EQ(f.filter(-175.0f), 177.5f);
    // Trend 7.5 carries it past 180: wrapped into [-180, 180).
    const float y = f.filter(-175.0f);
    EXPECT_GE(y, -180.0f);
    EXPECT_LT(y, 180.0f);
    // The second sample sets the trend to the whole change, 177.5 - 170 = 7.5, not half of it. The
    // sum is then 92.5 + 92.5 = 185, which wraps to -175.
    EXPECT_NEAR(y, 0.5f * 185.0f + 0.5f * (177.5f + 7.5f) - 360.0f, 1e-3);
    FwDetectorDblExpTemporalFilter d;
    EXPECT_FLOAT_EQ(d.filter(10.0f), 10.0f);
    EXPECT_FLOAT_EQ(d.filter(20.0f), 15.0f);  // trend 5
    EXPECT_FLOAT_EQ(d.filter(20.0f), 20.0f);  // 10 + 0.5 (15 + 5); trend 0.5 * 5 + 0.5 * 5
}

// The disc's area in the rectangle by integration over x, a method of its own.
double integrated(double x, double y, double w, double h, double cx, double cy, double r) {
    // Midpoint rule: each strip takes the circle's chord at its middle, clipped to the rectangle's
    // top and bottom.
    const int steps = 200000;
    double sum = 0;
    for (int i = 0; i < steps; ++i) {
        const double u = x + (i + 0.5) * w / steps;
        const double d = r * r - (u - cx) * (u - cx);
        // Outside the circle there is no chord, and sqrt would get a negative number.
        if (d <= 0) continue;
        const double top = std::min(y + h, cy + sqrt(d)), bottom = std::max(y, cy - sqrt(d));
        if (top > bottom) sum += (top - bottom) * w / steps;
    }
    return sum;
}

TEST(FdDecoder, RectangleCircleAreaAgainstIntegration) {
    struct Case {
        float x, y, w, h, cx, cy, r;
    };
    const Case cases[] = {
        {0, 0, 10, 10, 5, 5, 2},       // circle inside
        {0, 0, 10, 10, 5, 5, 20},      // rectangle inside
        {0, 0, 10, 10, 10, 10, 5},     // a quarter
        {0, 0, 10, 10, 5, 12, 4},      // a cap over one side
        {3, -2, 4, 9, 4.5f, 1, 3.2f},  // straddling both axes
        {-8, 1, 5, 3, 0, 0, 6},        // one corner region, off-centre
        {20, 20, 5, 5, 0, 0, 6},       // apart
    };
    // The tolerance grows with r^2 as the disc's area does: at radius 2 it is 0.008 + 0.0001 =
    // 0.0081.
    for (const Case& k : cases)
        EXPECT_NEAR(fwDetectorRectCircleIntersectArea(k.x, k.y, k.w, k.h, k.cx, k.cy, k.r),
                    integrated(k.x, k.y, k.w, k.h, k.cx, k.cy, k.r), 2e-3 * k.r * k.r + 1e-4)
            << k.x << " " << k.y << " " << k.w << " " << k.h << " " << k.cx << " " << k.cy << " " << k.r;
}

}  // namespace

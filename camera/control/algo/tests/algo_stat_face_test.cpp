// Face-driven AF on a real unit driver: the main face of the detections
// becomes the face AF window (1920 x 1080 output, face at 0.375, 0.3 of
// 0.25 x 0.3: pixels 720, 324, 480, 324) only while every switch allows
// it, the face size keeps its state between the thresholds, and the
// detection record is read where its writer puts the main face.
#include <string.h>

#include <string>
#include <vector>

#include "camera/frame/blocksetup/algo_stat_windows.h"
#include "camera/control/algo/tests/stat_unit_rig.h"
#include "camera/frame/roi/roi_service.h"

namespace camtest {
namespace {

constexpr uint32_t kFaceIndex = 250, kFaceSize = 252, kFaceWindowSize = 280;

festat::sFaceFrame Face(float x, float y, float w, float h) {
    festat::sFaceFrame f{};
    f.found = true, f.primary = 0, f.faces = 1;
    f.face[0] = x, f.face[1] = y, f.face[2] = w, f.face[3] = h;
    f.outWidth = 1920, f.outHeight = 1080;
    return f;
}

void FaceAfOn(sDirect& d) {
    d.u.faceAfIndex = 0, d.u.faceAfEnable = 1, d.u.cropScaleUpdated = 1;
    d.u.faceAfReadBack = d.u.faceAfApplied = {100, 100, 200, 200};
}

bool Same(const sBTRect& a, const sBTRect& b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST(AlgoStatFaceAF, MainFaceBecomesTheAfWindowAndTheHeaderNamesIt) {
    Direct(kCh, [](sDirect& d) {
        FaceAfOn(d);
        d.u.faceAfEnableChanged = 1;
        statwin::UpdateAFFD(d.t, Face(0.375f, 0.3f, 0.25f, 0.3f));
        EXPECT_TRUE(Same(d.u.faceAfApplied, {720, 324, 480, 324}));
        EXPECT_EQ(d.u.faceRect[0], 375);
        EXPECT_EQ(d.u.faceRect[1], 300);
        EXPECT_EQ(d.u.faceRect[2], 250);
        EXPECT_EQ(d.u.faceRect[3], 300);
        EXPECT_NEAR(d.u.faceSize, 579.1f, 0.1f);
        EXPECT_EQ(d.u.faceAfActive, 1u);
        EXPECT_EQ(d.u.faceAfEnableChanged, 0u);
        statwin::ConfigAFWindow4FD(d.t);
        EXPECT_EQ(d.reg(0x204D0), Corner(720, 324));
        EXPECT_EQ(d.h->u16(kFaceIndex), 0u);
        EXPECT_EQ(d.h->u32(kFaceSize), 250u << 16 | 300u);
        EXPECT_EQ(d.h->u32(kFaceWindowSize), 480u << 16 | 324u);

        // No main face: the host's window again, the face forgotten.
        festat::sFaceFrame none = Face(0, 0, 0, 0);
        none.primary = -1;
        statwin::UpdateAFFD(d.t, none);
        EXPECT_TRUE(Same(d.u.faceAfApplied, d.u.faceAfReadBack));
        EXPECT_EQ(d.u.faceRect[2], 0);
        EXPECT_EQ(d.u.faceAfActive, 0u);
        EXPECT_EQ(d.u.faceSize, 0.0f);
        statwin::ConfigAFWindow4FD(d.t);
        EXPECT_EQ(d.h->u32(kFaceSize), 0u);
        EXPECT_EQ(d.h->u32(kFaceWindowSize), 0u);
    });
}

// Each switch alone keeps the host's window; a failed lookup changes
// nothing; a main face past the record's list is no face.
TEST(AlgoStatFaceAF, EverySwitchMustAllowTheFace) {
    struct Case {
        const char* what;
        void (*change)(sDirect&, festat::sFaceFrame&);
        bool unchanged;  // the lookup failed: nothing touched
    };
    const Case cases[] = {
        {"face AF off", [](sDirect& d, festat::sFaceFrame&) { d.u.faceAfEnable = 0; }, false},
        {"no face window", [](sDirect& d, festat::sFaceFrame&) { d.u.faceAfIndex = 0xFFFF; }, false},
        {"no crop-scale window", [](sDirect& d, festat::sFaceFrame&) { d.u.cropScaleUpdated = 0; }, false},
        {"face too small", [](sDirect&, festat::sFaceFrame& f) { f.face[2] = f.face[3] = 0.05f; }, false},
        {"no faces counted", [](sDirect&, festat::sFaceFrame& f) { f.faces = 0; }, false},
        {"main face past the list", [](sDirect&, festat::sFaceFrame& f) { f.primary = 16; }, false},
        {"lookup failed", [](sDirect&, festat::sFaceFrame& f) { f.found = false; }, true},
    };
    for (const Case& c : cases) {
        Direct(kCh, [&](sDirect& d) {
            FaceAfOn(d);
            d.u.faceAfApplied = {8, 8, 8, 8};  // as a lookup that fails must leave it
            d.u.faceRect[2] = 7;
            festat::sFaceFrame f = Face(0.375f, 0.3f, 0.25f, 0.3f);
            c.change(d, f);
            statwin::UpdateAFFD(d.t, f);
            if (c.unchanged) {
                EXPECT_TRUE(Same(d.u.faceAfApplied, {8, 8, 8, 8})) << c.what;
                EXPECT_EQ(d.u.faceRect[2], 7) << c.what;
            } else {
                EXPECT_TRUE(Same(d.u.faceAfApplied, d.u.faceAfReadBack)) << c.what;
                EXPECT_EQ(d.u.faceRect[2], 0) << c.what;
            }
        });
    }
}

// Face sizes of about 201 (on), 170 (kept), 153 (off), 170 (kept off),
// 192 (on); at a high frame rate 579 is below the 582 that switches it off.
TEST(AlgoStatFaceAF, FaceSizeKeepsItsStateBetweenTheThresholds) {
    Direct(kCh, [](sDirect& d) {
        FaceAfOn(d);
        const struct {
            uint32_t w;  // a square face of w x w pixels: size w * sqrt(2)
            bool hfr, on;
        } steps[] = {{144, false, true},  {124, false, true}, {112, false, false},
                     {124, false, false}, {140, false, true}, {0, true, false}};
        for (const auto& s : steps) {
            festat::sFaceFrame f =
                s.w ? Face(0.4f, 0.4f, s.w / 1920.0f + 1e-5f, s.w / 1080.0f + 1e-5f) : Face(0.375f, 0.3f, 0.25f, 0.3f);
            f.highFrameRate = s.hfr;
            statwin::UpdateAFFD(d.t, f);
            EXPECT_EQ(d.u.faceAfActive != 0, s.on) << s.w << " size " << d.u.faceSize;
        }
    });
}

// The newest record of the source channel: its main face at 24, the face
// boxes in the list; a main face of -1 reads no box.
TEST(AlgoStatFaceAF, DetectionRecordIsReadWhereItsWriterPutsTheMainFace) {
    Direct(kCh, [](sDirect& d) {
        CROIService roi("ROI", nullptr, 35, 5);
        const auto node = [](uint64_t stamp, int32_t primary) {
            _sROIInfoNode n{};
            const uint32_t ch = 2, count = 2;
            memcpy(n.bytes + _sROIInfoNode::kChannelAt, &ch, 4);
            memcpy(n.bytes + _sROIInfoNode::kHistoryChannelAt, &ch, 4);
            memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &stamp, 8);
            memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &count, 4);
            memcpy(n.bytes + 24, &primary, 4);
            const float boxes[2][4] = {{0.1f, 0.1f, 0.1f, 0.1f}, {0.5f, 0.4f, 0.2f, 0.3f}};
            for (uint32_t i = 0; i < 2; ++i)
                memcpy(n.bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i, boxes[i], sizeof boxes[i]);
            return n;
        };
        EXPECT_FALSE(festat::FaceFrameOf(2, 2, 1).found);
        _sROIInfoNode a = node(100, 1), b = node(200, -1);
        roi.AddROI(1, &a);
        festat::sFaceFrame f = festat::FaceFrameOf(2, 2, 1);
        EXPECT_TRUE(f.found);
        EXPECT_EQ(f.primary, 1);
        EXPECT_EQ(f.faces, 2u);
        EXPECT_EQ(f.face[0], 0.5f);
        EXPECT_EQ(f.face[3], 0.3f);
        EXPECT_FALSE(festat::FaceFrameOf(3, 3, 1).found);  // another channel's list
        EXPECT_FALSE(festat::FaceFrameOf(9, 2, 1).found);  // past the service's channels
        roi.AddROI(1, &b);
        f = festat::FaceFrameOf(2, 2, 1);
        EXPECT_EQ(f.primary, -1);
        EXPECT_EQ(f.face[2], 0.0f);

        EXPECT_EQ(festat::FaceAFSourceChannel(true, 4, 1), 4u);
        EXPECT_EQ(festat::FaceAFSourceChannel(false, 4, 1), 1u);
    });
}

// A frontal face of 0.25 x 0.3 at 0.375, 0.3 of a 1920 x 1080 output is
// the AWB face window 720, 324, 480 x 324 at the face AF value 1.0; AWB
// windows 2 and 3 take 40 and 60 percent of it about its centre (960,
// 486): 192 x 129 from 864, 422 and 288 x 194 from 816, 389, placed by the
// AWB rule (starts down to 4, sizes up to 4). Half the value halves the
// window about the face's centre; twice it at the edge is held inside the
// output.
TEST(AlgoStatFaceAWB, MainFaceGivesAwbWindowsTwoAndThree) {
    Direct(kCh, [](sDirect& d) {
        d.u.cropScaleUpdated = 1;
        statwin::ProcessAWBFDInput(d.t, Face(0.375f, 0.3f, 0.25f, 0.3f), 0);
        EXPECT_EQ(std::vector<uint32_t>(d.u.awbFace, d.u.awbFace + 4), (std::vector<uint32_t>{720, 324, 480, 324}));
        statwin::ConfigAWBWindow4FD(d.t);
        constexpr uint32_t kAwbCtl = 0x20414, kAwbStart = 0x20434, kAwbEnd = 0x20454, kOn = 1u << 31;
        EXPECT_EQ(d.reg(kAwbStart + 8), Corner(864, 420));
        EXPECT_EQ(d.reg(kAwbEnd + 8), Corner(1056, 552));
        EXPECT_EQ(d.reg(kAwbStart + 12), Corner(816, 388));
        EXPECT_EQ(d.reg(kAwbEnd + 12), Corner(1104, 584));
        EXPECT_EQ(d.reg(kAwbCtl + 8) & kOn, kOn);
        EXPECT_EQ(d.reg(kAwbCtl + 12) & kOn, kOn);
        EXPECT_EQ(d.h->u32(stathdr::kAWBWindowSize + 8), 192u << 16 | 132u);
        EXPECT_EQ(d.h->u32(stathdr::kAWBWindowSize + 12), 288u << 16 | 196u);
        d.u.faceAfValue = 2048;
        statwin::ProcessAWBFDInput(d.t, Face(0.375f, 0.3f, 0.25f, 0.3f), 0);
        EXPECT_EQ(std::vector<uint32_t>(d.u.awbFace, d.u.awbFace + 4), (std::vector<uint32_t>{840, 405, 240, 162}));
        d.u.faceAfValue = 8192;
        statwin::ProcessAWBFDInput(d.t, Face(0.9f, 0.0f, 0.1f, 0.2f), 0);
        EXPECT_EQ(std::vector<uint32_t>(d.u.awbFace, d.u.awbFace + 4), (std::vector<uint32_t>{1632, 0, 288, 432}));
    });
}

// No faces, no main face, one past the list or no crop-scale window clear
// the AWB face window (windows 2 and 3 park); a failed lookup and a face
// outside 0..1 keep it, the latter with its line at debug level 10.
TEST(AlgoStatFaceAWB, WhatClearsAndWhatKeepsTheAwbFace) {
    struct Case {
        const char* what;
        void (*change)(sDirect&, festat::sFaceFrame&);
        bool kept;
    };
    const Case cases[] = {
        {"no faces counted", [](sDirect&, festat::sFaceFrame& f) { f.faces = 0; }, false},
        {"no main face", [](sDirect&, festat::sFaceFrame& f) { f.primary = -1; }, false},
        {"main face past the list", [](sDirect&, festat::sFaceFrame& f) { f.primary = 16; }, false},
        {"no crop-scale window", [](sDirect& d, festat::sFaceFrame&) { d.u.cropScaleUpdated = 0; }, false},
        {"lookup failed", [](sDirect&, festat::sFaceFrame& f) { f.found = false; }, true},
        {"width past the output", [](sDirect&, festat::sFaceFrame& f) { f.face[2] = 1.5f; }, true},
        {"negative start", [](sDirect&, festat::sFaceFrame& f) { f.face[0] = -0.1f; }, true},
    };
    for (const Case& c : cases) {
        Direct(kCh, [&](sDirect& d) {
            d.u.cropScaleUpdated = 1;
            const uint32_t before[4] = {8, 8, 64, 64};
            memcpy(d.u.awbFace, before, sizeof before);
            festat::sFaceFrame f = Face(0.375f, 0.3f, 0.25f, 0.3f);
            c.change(d, f);
            fwtest::gPrinted.clear();
            statwin::ProcessAWBFDInput(d.t, f, 10);
            const std::vector<uint32_t> want =
                c.kept ? std::vector<uint32_t>(before, before + 4) : std::vector<uint32_t>(4, 0);
            EXPECT_EQ(std::vector<uint32_t>(d.u.awbFace, d.u.awbFace + 4), want) << c.what;
            const bool line =
                fwtest::gPrinted.find("ALGO ERR: Invalid face window from ROI service") != std::string::npos;
            EXPECT_EQ(line, c.kept && f.found) << c.what;
        });
    }
}

}  // namespace
}  // namespace camtest

// The exposure's face and body tracker: its channels, the change factors,
// the measurement with its dark-core correction and deep-shadow flag, the
// table's association, capacity and lifetimes, the prediction and the
// display node.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "camera/algorithms/ae/ae_fd_tracker.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace aecore;

// A tracker on a map of `cols` x `rows` tiles of brightness `scene`, full
// tile weights, frames 33 ms apart.
struct TrackerRig {
    CZERXAETracking t;
    uint32_t cols, rows;
    std::vector<uint32_t> stats;
    std::vector<uint16_t> weights;
    uint32_t frame = 0;
    uint64_t us = 0;
    TrackerRig(uint32_t c = 32, uint32_t r = 24, uint32_t scene = 120)
        : cols(c), rows(r), stats(c * r, scene), weights(c * r, 256) {
        t.channel = 0;
        t.reset();
    }
    void paint(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t v) {
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x) stats[y * cols + x] = v;
    }
    // A face covering tiles x0..x0+w-1, y0..y0+h-1.
    _sROIItem face(uint32_t id, float x0, float y0, float w, float h) const {
        return {id, {x0 / cols, y0 / rows, w / cols, h / rows}, 900, 0, 1, 0, 0};
    }
    _sROIItemObject body(uint32_t id, float x0, float y0, float w, float h) const {
        const aecore::_sWindowtem win{x0 / cols, y0 / rows, w / cols, h / rows};
        return {id, 1, win, win, 0, 0};
    }
    int step(std::vector<_sROIItem> faces, std::vector<_sROIItemObject> bodies = {}, int channel = 0) {
        ++frame;
        us += 33000;
        return t.Process(channel, us, frame, stats.data(), weights.data(), {cols, cols, rows}, faces.data(),
                         static_cast<int>(faces.size()), bodies.data(), static_cast<int>(bodies.size()), {}, false,
                         false);
    }
    const ts_ZERXAE_TrackedObject* find(uint32_t id) const {
        for (const auto& e : t.objects)
            if (e.objectId == id) return &e;
        return nullptr;
    }
    int faces() const {
        int f = 0, b = 0;
        t.getFaceAndBodyCounts(&f, &b);
        return f;
    }
};

TEST(FaceTracker, OnlyTheChannelsWithOne) {
    for (int ch : {3, 5, -1, 100}) EXPECT_EQ(getZERXTrackerForChannel(ch), nullptr) << ch;
    CZERXAETracking* seen[4] = {};
    int i = 0;
    for (int ch : {0, 1, 2, 4}) {
        seen[i] = getZERXTrackerForChannel(ch);
        ASSERT_NE(seen[i], nullptr) << ch;
        EXPECT_EQ(seen[i]->channel, ch);
        for (int k = 0; k < i; ++k) EXPECT_NE(seen[k], seen[i]);
        ++i;
    }
}

TEST(FaceTracker, ChangeFactors) {
    struct Case {
        float eit, scene, eitOut, sceneOut, expo;
    } cases[] = {
        {0, 0, 1.0f, 1.0f, 1.0f},        // "Init frame?"
        {1.0f, 1.2f, 1.0f, 1.2f, 1.2f},  // the scene moved more than the exposure
        {1.0f, 1.05f, 1.0f, 1.05f, 1.0f}, {2.0f, 0, 2.0f, 1.0f, 2.0f}, {0, 1.3f, 1.0f, 1.3f, 1.3f},
    };
    for (const Case& c : cases) {
        CZERXAETracking t;
        t.reset();
        t.setExpoChange(c.eit, c.scene, 1);
        EXPECT_FLOAT_EQ(t.eitChange, c.eitOut) << c.eit << " " << c.scene;
        EXPECT_FLOAT_EQ(t.sceneAvChange, c.sceneOut) << c.eit << " " << c.scene;
        EXPECT_FLOAT_EQ(t.expoChange, c.expo) << c.eit << " " << c.scene;
    }
}

TEST(FaceTracker, DarkCoreCorrection) {
    CZERXAETracking t;
    ts_object_average m{100, 16, 40, 9};
    EXPECT_EQ(t.correctFaceAverageFromCore(&m), 1);
    EXPECT_FLOAT_EQ(m.average, 77.5f);  // k 0.25, combined 55, m2 0.5
    for (ts_object_average keep : {ts_object_average{100, 16, 64, 9}, ts_object_average{100, 16, 40, 1.0f}}) {
        EXPECT_EQ(t.correctFaceAverageFromCore(&keep), 0);
        EXPECT_FLOAT_EQ(keep.average, 100);
    }
}

TEST(FaceTracker, MeasuresTheFaceTilesAndTheirDeepShadow) {
    TrackerRig r(16, 16, 500);
    // Face tiles from 10 to 60 under a face of 4 x 4 tiles.
    for (uint32_t y = 4; y < 8; ++y)
        for (uint32_t x = 4; x < 8; ++x)
            r.stats[y * 16 + x] = 10 + (y - 4) * 12 + (x - 4) * 4 + ((y == 7 && x == 7) ? 2 : 0);
    r.step({r.face(1, 4, 4, 4, 4)});
    const auto* e = r.find(1);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->last.surface, 16, 1e-3);
    const ts_deep_shadow_indicators d = r.t.getDeepShadowIndicators();
    EXPECT_EQ(d.faceMin, 10u);
    EXPECT_EQ(d.faceMax, 60u);
    EXPECT_EQ(d.outMax, 500u);
    EXPECT_NEAR(d.contrastIn, 6.0f, 1e-3);
    EXPECT_NEAR(d.contrastOut, 50.0f, 1e-3);
    EXPECT_EQ(d.deep, 1);
    // A face of 1.5 tiles gets no inner measurement; on 32 columns none does.
    TrackerRig small(16, 16, 100);
    small.step({small.face(2, 2, 2, 1.5f, 4), small.face(3, 8, 8, 4, 4)});
    EXPECT_EQ(small.find(2)->last.coreSurface, 0);
    EXPECT_GT(small.find(3)->last.coreSurface, 0);
    TrackerRig wide(32, 24, 100);
    wide.step({wide.face(4, 8, 8, 6, 6)});
    EXPECT_EQ(wide.find(4)->last.coreSurface, 0);
}

// With the measurement traces on (flag 0x2) each window's measurement is
// traced: a face's full and inner one, a body's skipped one in tiles.
TEST(FaceTracker, MeasurementsAreTraced) {
    std::string out;
    camtest::Camera c;
    c.run([&] {
        const size_t from = fwtest::gPrinted.size();
        TrackerRig r(16, 16, 100);
        CZERXAETracking::SetTraceFlags(0, 0x2);
        r.step({r.face(1, 4, 4, 4, 4)}, {r.body(2, 8, 2, 4, 8)});
        CZERXAETracking::SetTraceFlags(0, 0);
        out = fwtest::gPrinted.substr(from);
    });
    EXPECT_NE(out.find("FTrk[0]:    computeObjectAv/full: 4.0,4.0+4.0x4.0 (f):(4,4..8,8): avg=100.00 (16.0)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("FTrk[0]:    computeObjectAv/core: "), std::string::npos);
    EXPECT_NE(out.find("FTrk[0]:    skipped average: 8.0,2.0+4.0x8.0 (B): 32.0 tiles"), std::string::npos);
}

TEST(FaceTracker, CountsTheSameStatisticsFrame) {
    TrackerRig r;
    const uint32_t frames[] = {6, 6, 6, 5, 5};
    const uint32_t counts[] = {0, 1, 2, 0, 0};
    for (int i = 0; i < 5; ++i) {
        r.t.setExpoChange(1, 1, 1);
        r.t.Process(0, 33000u * (i + 1), frames[i], r.stats.data(), r.weights.data(), {32, 32, 24}, nullptr, 0, nullptr,
                    0, {}, false, false);
        EXPECT_EQ(r.t.sameFrameCount, counts[i]) << i;
    }
}

TEST(FaceTracker, RefusesFramesOutsideItsLimits) {
    TrackerRig r;
    r.step({r.face(1, 4, 4, 4, 4)});
    const auto before = r.t.iteration;
    std::vector<uint32_t> big(33 * 32, 100);
    std::vector<uint16_t> w(33 * 32, 256);
    const _sROIItem f = r.face(2, 4, 4, 4, 4);
    EXPECT_EQ(r.t.Process(0, 1, 9, big.data(), w.data(), {33, 33, 32}, &f, 1, nullptr, 0, {}, false, false), 0);
    EXPECT_EQ(r.t.Process(5, 1, 9, r.stats.data(), r.weights.data(), {32, 32, 24}, &f, 1, nullptr, 0, {}, false, false),
              0);
    EXPECT_EQ(r.t.iteration, before);
    EXPECT_EQ(r.find(2), nullptr);
    EXPECT_EQ(r.t.refusedFrames, 2u);
}

TEST(FaceTracker, ReDetectionWithANewIdentityKeepsTheEntry) {
    TrackerRig r;
    r.step({r.face(1, 8, 8, 4, 4)});
    r.step({r.face(7, 8.2f, 8.1f, 4, 4)});
    EXPECT_EQ(r.find(1), nullptr);
    ASSERT_NE(r.find(7), nullptr);
    EXPECT_EQ(r.faces(), 1);
    // A face without identity gets a generated one, from 101.
    r.step({r.face(0, 20, 12, 4, 4), r.face(7, 8.2f, 8.1f, 4, 4)});
    EXPECT_NE(r.find(101), nullptr);
    EXPECT_EQ(r.t.nextId, 101u);
}

// Touching faces of one frame score above the position threshold against
// each other; each is still a face of its own, from the first frame on.
TEST(FaceTracker, NeighbouringFacesOfOneFrameKeepTheirOwnEntries) {
    TrackerRig r;
    std::vector<_sROIItem> row;
    for (uint32_t k = 0; k < 10; ++k) row.push_back(r.face(k + 1, 1.0f + 3 * k, 8, 3, 3));
    for (int frame = 0; frame < 3; ++frame) {
        r.step(row);
        EXPECT_EQ(r.faces(), 10) << "frame " << frame;
        for (uint32_t k = 0; k < 10; ++k) {
            const ts_ZERXAE_TrackedObject* e = r.find(k + 1);
            ASSERT_NE(e, nullptr) << "face " << k + 1 << " frame " << frame;
            EXPECT_FLOAT_EQ(e->window.x, row[k].window.x) << "face " << k + 1;
        }
        EXPECT_EQ(r.t.nextId, 100u) << "no face lost its identity";
    }
}

TEST(FaceTracker, SecondChanceFindsAMovedLostFace) {
    TrackerRig r;
    r.step({r.face(1, 8, 8, 4, 4)});
    r.step({});                                                       // lost for a frame
    const aecore::_sWindowtem moved = r.face(9, 14, 8, 4, 4).window;  // 1.5 widths over
    CZERXAETracking strict = r.t;
    for (auto& e : strict.objects) e.disp = 0;  // no second chance while seen
    EXPECT_EQ(strict.findFaceByPosition(moved), nullptr);
    EXPECT_EQ(r.t.findFaceByPosition(moved), &r.t.objects[0]);
}

TEST(FaceTracker, AFullTableRefusesAFaceAndGivesUpABody) {
    TrackerRig r;
    std::vector<_sROIItem> faces;
    for (uint32_t i = 0; i < 34; ++i) faces.push_back(r.face(i + 1, (i % 6) * 5.0f, (i / 6) * 4.0f, 1, 1));
    const ts_object_average m{100, 1, 0, 0};
    for (const auto& f : faces) ASSERT_EQ(r.t.updateFace(f.Id, &f, m), 0);
    const _sROIItem extra = r.face(99, 31, 23, 1, 1);
    EXPECT_EQ(r.t.updateFace(99, &extra, m), -1);
    EXPECT_EQ(r.find(99), nullptr);
    // A body among them: its entry is taken.
    const _sROIItemObject body = r.body(500, 0, 20, 4, 4);
    r.t.objects[33] = {};
    ASSERT_EQ(r.t.updateObject(500, &body, m), 0);
    int f = 0, b = 0;
    EXPECT_EQ(r.t.getFaceAndBodyCounts(&f, &b), 34);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(r.t.updateFace(99, &extra, m), 0);
    r.t.getFaceAndBodyCounts(&f, &b);
    EXPECT_EQ(f, 34);
    EXPECT_EQ(b, 0);
    // Freed entries take faces again.
    r.t.objects[0] = {};
    const _sROIItem again = r.face(98, 31, 0, 1, 1);
    EXPECT_EQ(r.t.updateFace(98, &again, m), 0);
}

TEST(FaceTracker, BodyOfIdentityZeroIsNotTracked) {
    TrackerRig r;
    r.step({}, {r.body(0, 4, 4, 8, 16)});
    int f = 0, b = 0;
    EXPECT_EQ(r.t.getFaceAndBodyCounts(&f, &b), 0);
}

// A face seen with its body, then gone: dragged with the visible body it
// lives about 5000 ms; alone 400 ms (its prediction fades out first).
TEST(FaceTracker, LifetimeWithAndWithoutItsBody) {
    for (bool withBody : {true, false}) {
        TrackerRig r;
        for (int i = 0; i < 10; ++i) r.step({r.face(1, 10, 4, 4, 4)}, {r.body(2, 8, 3, 8, 18)});
        ASSERT_EQ(r.find(1)->assId, 2u);
        uint32_t lost = 0, lastSeen = 0;
        float centre = 0;
        for (int i = 0; i < 200 && r.find(1); ++i) {
            if (withBody) r.step({}, {r.body(2, 8 + 0.01f * i, 3, 8, 18)});
            else r.step({});
            if (i == 100) centre = r.find(1)->window.x + r.find(1)->window.w / 2;
            lost += 33;
            if (r.find(1)) lastSeen = lost;
        }
        if (withBody) {
            EXPECT_GT(lastSeen, 4900u);
            // Dragged along: the face kept its place on the body as it moved.
            EXPECT_NEAR(centre, 13.0f / 32, 1e-3);
            EXPECT_LT(lastSeen, 5300u);
        } else {
            EXPECT_GT(lastSeen, 300u);
            EXPECT_LT(lastSeen, 450u);
        }
    }
}

TEST(FaceTracker, MergesLostFacesWithTheirReDetections) {
    TrackerRig r;
    CZERXAETracking& t = r.t;
    // Two lost faces (1, 3) and two new ones (2, 4) at their places: each
    // lost entry survives (the longer history) under the new identity.
    const aecore::_sWindowtem a = r.face(0, 4, 4, 4, 4).window, b = r.face(0, 20, 10, 4, 4).window;
    const auto make = [&](int i, uint32_t id, aecore::_sWindowtem w, bool act, uint16_t disp, uint32_t hist) {
        t.objects[i] = {};
        t.objects[i].objectId = id;
        t.objects[i].window = w;
        t.objects[i].act = act;
        t.objects[i].disp = disp;
        t.objects[i].hist = hist;
    };
    make(0, 1, a, false, 200, 2000);
    make(1, 2, a, true, 0, 33);
    make(2, 3, b, false, 200, 2000);
    make(3, 4, b, true, 0, 33);
    t.mergeFacesAndBodies();
    int f = 0;
    t.getFaceAndBodyCounts(&f, nullptr);
    EXPECT_EQ(f, 2);
    EXPECT_NE(r.find(2), nullptr);
    EXPECT_NE(r.find(4), nullptr);
}

// Under the table's trace flags (0xE) the association steps name what
// they did: a face found by position after its identity changed, the
// body pairing and its change, the consistency checks, the body-relative
// place, and each merge candidate with the loose score's test.
TEST(FaceTracker, TheTableTracesItsAssociations) {
    std::string out;
    camtest::Camera c;
    c.run([&] {
        const size_t from = fwtest::gPrinted.size();
        TrackerRig r;
        CZERXAETracking::SetTraceFlags(0, 0xE);
        r.step({r.face(1, 10, 4, 4, 4)}, {r.body(2, 8, 3, 8, 18)});
        r.step({r.face(5, 10, 4, 4, 4)}, {r.body(3, 8, 3, 8, 18)});
        CZERXAETracking& t = r.t;
        t.objects[0].assId = 99;  // a body the table no longer holds
        t.matchBodiesAndFaces();
        const aecore::_sWindowtem a = r.face(0, 20, 10, 4, 4).window;
        for (int i : {6, 7}) {
            t.objects[i] = {};
            t.objects[i].objectId = 10 + i;
            t.objects[i].window = a;
        }
        t.objects[6].disp = 200, t.objects[6].hist = 2000;
        t.objects[7].act = 1, t.objects[7].hist = 33;
        t.mergeFacesAndBodies();
        CZERXAETracking::SetTraceFlags(0, 0);
        out = fwtest::gPrinted.substr(from);
    });
    const char* const lines[] = {
        "Check: body 2 associated with face 1 / disappeared=0\n",
        "Check: face 1 associated with body 2\n",
        "FTrk[0]: Face001/Body002 Last frontal f/b=",
        "FTrk[0]:        match rect in=0.31,0.17+0.12x0.17 with ID=1, 0.31,0.17+0.12x0.17: score=1.000000\n",
        "FTrk[0]: findFaceByPosition(0.31,0.17+0.12x0.17)=>Best: ID=1, 0.31,0.17+0.12x0.17: score=1.000\n",
        "FTrk[0]: FYI: Associated face changed for body 2 (face: 1 -> 5)\n",
        "Check: body 3 not associated with any face\n",
        "FTrk[0]: WARNING: Associated body changed for face 5 (body: 99 -> 3)\n",
        "Check: body 3 associated with face 5 / disappeared=0\n",
        "FTrk[0]: Merge f [7]{Id=17 ass=0 hist=33 0.6,0.4+0.1x0.2} with [6]{Id=16 ass=0 hist=2000 "
        "0.6,0.4+0.1x0.2 act=0 disp=200}? sc=1.00\n",
        "FTrk[0]:    f2 disappeared, use less strict score: 1.00 > 0.40 ?\n",
    };
    size_t at = 0;
    for (const char* line : lines) {
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "in:\n" << out;
        at = next;
    }
}

// The table's association checks print under trace bits 1-3 only.
TEST(FaceTracker, TheAssociationChecksPrintUnderTheirFlagsOnly) {
    std::string out;
    camtest::Camera c;
    c.run([&] {
        const size_t from = fwtest::gPrinted.size();
        TrackerRig r;
        CZERXAETracking::SetTraceFlags(0, 0x1);
        r.step({r.face(1, 10, 4, 4, 4)}, {r.body(2, 8, 3, 8, 18)});
        r.step({r.face(5, 10, 4, 4, 4)}, {r.body(3, 8, 3, 8, 18)});
        CZERXAETracking::SetTraceFlags(0, 0);
        out = fwtest::gPrinted.substr(from);
    });
    EXPECT_EQ(out.find("Check: "), std::string::npos) << out;
}

TEST(FacePrediction, FirstFramesTakeTheMeasurement) {
    TrackerRig r;
    r.paint(8, 8, 4, 4, 60);
    for (int i = 0; i < 4; ++i) {
        r.step({r.face(1, 8, 8, 4, 4)});
        const auto* e = r.find(1);
        EXPECT_FLOAT_EQ(e->lastPred.average, e->last.average);
        EXPECT_FLOAT_EQ(e->lastPred.surface, e->last.surface);
        EXPECT_FLOAT_EQ(e->fading, 1.0f);
    }
    float avg = 0, ramp = 0;
    int w = 0, rawAvg = 0, rawW = 0;
    r.t.getFaceAverageAndWeight(&avg, &w, &ramp, &rawAvg, &rawW);
    EXPECT_FLOAT_EQ(avg, 60);
    EXPECT_EQ(rawAvg, 60);
    EXPECT_EQ(w, 1365);  // 16 tiles of 768, as a 16-bit fraction
    EXPECT_EQ(rawW, 1365);
    EXPECT_FLOAT_EQ(ramp, 1.0f);
}

// Under trace flag 0x1 the prediction names each face's path: the first
// frames' measurement, the filtered frontal face, a lost face's fast fading
// on the scene's change, the frame's sums, a camera-control region's boost
// and the final weights.
TEST(FacePrediction, EachPathIsTraced) {
    std::string out;
    camtest::Camera c;
    c.run([&] {
        TrackerRig r(16, 16, 100);
        CZERXAETracking::SetTraceFlags(0, 0x1);
        const size_t from = fwtest::gPrinted.size();
        for (int i = 0; i < 6; ++i) r.step({r.face(1, 4, 4, 4, 4)});
        r.step({});
        r.t.cameraControlROI = {0, 0, 8, 8};
        float avg = 0, ramp = 0;
        int w = 0, raw = 0, rawW = 0;
        r.t.getFaceAverageAndWeight(&avg, &w, &ramp, &raw, &rawW);
        CZERXAETracking::SetTraceFlags(0, 0);
        out = fwtest::gPrinted.substr(from);
    });
    const char* const lines[] = {
        "FTrk[0]:  first frames (1) => skip ramping => cur(100.0x16.00) => 100.0 x16.00\n",
        "FTrk[0]: GetPredict: nonfiltered: avg=100.0 x 16.00\n",
        "FTrk[0]: Predict: nb predicted:1 (pred av:100.0 x pred w:16.00)\n",
        "FTrk[0]:  frontal => filt: prevPred=100.0x=16.00 * frontal(100.0x16.00) => 100.0 x16.00\n",
        "FTrk[0]:   Predict: disp. face 1 (0): no body, use scene change and fast fading 400 ms\n",
        "FTrk[0]: Predict: disp. face 1: use scAv chg: prev=100.0 * chg=1.000 fading=1-33/400=0.918\n",
        "FTrk[0]: cameraControlROI=0,0+8x8 in stats:16x16\n",
        "FTrk[0]:   => scale=2.00 x 2.00 => boost weight by 4.00\n",
        "FTrk[0]: GetPredict: final/filtered: avg=100.0 x ",
        "FTrk[0]: GetPredict: final/nonfiltered: avg=0 x 0\n",  // nothing seen this frame
    };
    size_t at = 0;
    for (const char* line : lines) {
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "in:\n" << out;
        at = next;
    }
}

TEST(FacePrediction, BlendClipsAverageAndWeight) {
    CZERXAETracking t;
    t.reset();
    t.mapSize = {16, 16, 16};
    uint8_t flags = 0;
    ts_object_average p = t.blendFaceAverageAndWeight({100, 4, 0, 0}, {200, 4, 0, 0}, 1.0f, &flags);
    EXPECT_FLOAT_EQ(p.average, 110.0f);  // IIR 112.5 within [90.9, 110]
    EXPECT_FLOAT_EQ(p.surface, 4);
    EXPECT_EQ(flags, 0x4);
    p = t.blendFaceAverageAndWeight({100, 4, 0, 0}, {100, 10, 0, 0}, 1.0f, &flags);
    EXPECT_FLOAT_EQ(p.surface, 5.75f);
    EXPECT_EQ(flags, 0x20);
    p = t.blendFaceAverageAndWeight({100, 4, 0, 0}, {10, 1, 0, 0}, 1.0f, &flags);
    EXPECT_FLOAT_EQ(p.average, 100 / 1.1f);
    EXPECT_FLOAT_EQ(p.surface, 3.6f);
    EXPECT_EQ(flags, 0x10 | 0x2);
    p = t.blendFaceAverageAndWeight({0, 0, 0, 0}, {80, 9, 0, 0}, 1.0f, &flags);
    EXPECT_NEAR(p.surface, 2 * 9 * 256 / 65536.0f, 1e-6);
    EXPECT_EQ(flags, 0x30);
}

TEST(FacePrediction, FadingFallsAtMostATenthAFrame) {
    TrackerRig r;
    for (int i = 0; i < 8; ++i) r.step({r.face(1, 8, 8, 4, 4)});
    float before = r.find(1)->fading;
    for (int i = 0; i < 5 && r.find(1); ++i) {
        r.step({});
        const float now = r.find(1)->fading;
        EXPECT_GE(now, before - 0.1f - 1e-6f);
        EXPECT_LT(now, before);
        before = now;
    }
}

TEST(FacePrediction, BodyDebugWords) {
    TrackerRig r(32, 24, 80);
    r.paint(10, 4, 4, 4, 60);
    sBodyDebug d{};
    r.t.bodyDebug = &d;
    r.step({r.face(1, 10, 4, 4, 4)}, {r.body(2, 8, 3, 8, 18)});
    EXPECT_EQ(d.w[8], 1u);                                         // bodies measured
    EXPECT_EQ(d.w[2], 16u * 1024);                                 // face surface
    EXPECT_EQ(d.w[4], 60u);                                        // face average
    EXPECT_EQ(d.w[3], 8u * 18 * 1024);                             // body surface (its box)
    EXPECT_EQ(d.w[13], static_cast<uint32_t>(10.0f / 32 * 1024));  // the face's window
    EXPECT_EQ(d.w[15], static_cast<uint32_t>(4.0f / 32 * 1024));
    EXPECT_EQ(d.w[9], static_cast<uint32_t>(8.0f / 32 * 1024));  // the body's
    EXPECT_EQ(d.w[23] & 0xFF, 10u);                              // face box: first column, first row, ends
    EXPECT_EQ(d.w[24] & 0xFF, 4u);
    EXPECT_EQ(d.w[25] & 0xFF, 14u);
    EXPECT_EQ(d.w[26] & 0xFF, 8u);
    EXPECT_EQ(d.w[40], 60u);  // face minimum and maximum, outside maximum
    EXPECT_EQ(d.w[41], 60u);
    EXPECT_EQ(d.w[31], 80u);
}

// The node holds 32 items; a face's item is square on a 1920 x 1080
// preview (the processing window's size 2), so narrower than tall in
// preview fractions. Without either service nothing is filled.
TEST(FacePrediction, DisplayNodeHoldsThirtyTwoItems) {
    TrackerRig r;
    for (uint32_t i = 0; i < 33; ++i) {
        r.t.objects[i] = {};
        r.t.objects[i].objectId = i + 1;
        r.t.objects[i].type = i % 2;
        r.t.objects[i].window = {0.1f, 0.1f, 0.1f, 0.1f};
        r.t.objects[i].lastPred.surface = 4;
    }
    r.t.objects[2].disp = r.t.objects[3].disp = 100;
    int sent = 1, bare = 1, bareCount = 1;
    camtest::Camera c;
    c.run([&] {
        CZERXAETracking::SetTraceFlags(0, 0x1000);
        {
            CROIService roi("ROI", nullptr, 35, 5);
            CProcWindowService pw("ProcWin", nullptr, 6);
            CProcWindowService::sRect rects[CProcWindowService::kRects] = {};
            CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {{4000, 3000}, {1920, 1080}, {1920, 1080}};
            pw.ProcWindowSet(0, 0, rects, sizes, false, 0, 0x7, 1, 1, false, false, true, true);
            sent = r.t.sendObjectsOnROIService();
        }
        TrackerRig alone;
        alone.t.objects[0] = r.t.objects[0];
        bare = alone.t.sendObjectsOnROIService();
        bareCount = alone.t.displayNode.count;
        CZERXAETracking::SetTraceFlags(0, 0);
    });
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(bare, -1);
    EXPECT_EQ(bareCount, 0);
    const sTrackerDisplayNode& n = r.t.displayNode;
    EXPECT_EQ(n.count, 32);
    EXPECT_EQ(n.items[0].style, 38u);
    EXPECT_EQ(n.items[1].style, 41u);
    EXPECT_EQ(n.items[2].style, 45u);
    EXPECT_EQ(n.items[3].style, 43u);
    EXPECT_FLOAT_EQ(n.items[0].h, 2.0f / 16);                        // the prediction's side
    EXPECT_FLOAT_EQ(n.items[0].w, 2.0f / 16 * 1080 / 1920);          // square on the preview
    EXPECT_FLOAT_EQ(n.items[0].x, 0.15f - 1.0f / 16 * 1080 / 1920);  // about the face's centre
    EXPECT_FLOAT_EQ(n.items[0].y, 0.15f - 1.0f / 16);
    EXPECT_FLOAT_EQ(n.items[1].x, 0.1f + 0.025f * 0.1f);  // the body shrunk by 5 %
    EXPECT_FLOAT_EQ(n.items[1].w, 0.095f);
    // Without the flag nothing is sent.
    r.t.displayNode = {};
    EXPECT_EQ(r.t.sendObjectsOnROIService(), 0);
    EXPECT_EQ(r.t.displayNode.count, 0);
}

// Seeded frames of anything the detection node lets through (boxes about
// the picture, identities from a small set so that faces come and go, up
// to 16 faces and 10 objects of any category, the camera-control region
// anywhere): the table never outgrows itself and the outputs stay finite.
TEST(FaceTracker, SeededDetectionsKeepTheTableSound) {
    std::mt19937 rng(124);
    const auto unit = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    for (const auto& [cols, rows] : {std::pair<uint32_t, uint32_t>{32, 24}, {16, 16}, {31, 32}, {1, 1}}) {
        TrackerRig r(cols, rows, 0);
        for (uint32_t& v : r.stats) v = pick(1024);
        for (uint16_t& w : r.weights) w = static_cast<uint16_t>(pick(512));
        for (int frame = 0; frame < 300; ++frame) {
            std::vector<_sROIItem> faces(pick(17));
            std::vector<_sROIItemObject> objects(pick(11));
            for (auto& f : faces)
                f = {pick(48),
                     {unit(-1, 2), unit(-1, 2), unit(-1, 2), unit(-1, 2)},
                     900,
                     unit(-180, 180),
                     static_cast<uint8_t>(pick(2)),
                     0,
                     static_cast<uint8_t>(pick(4) == 0)};
            for (auto& o : objects) {
                const aecore::_sWindowtem w{unit(-1, 2), unit(-1, 2), unit(-1, 2), unit(-1, 2)};
                o = {pick(24), pick(4), w, w, 0, 0};
            }
            r.frame = pick(8) ? r.frame : r.frame - 1;  // now and then the same statistics frame
            r.t.setExpoChange(unit(0, 2), unit(0, 2), unit(-1, 3));
            ++r.frame;
            r.us += pick(4) ? 33000 : pick(2000000);
            const sBTRect roi{pick(cols + 2), pick(rows + 2), pick(cols + 2), pick(rows + 2)};
            ASSERT_EQ(r.t.Process(0, r.us, r.frame, r.stats.data(), r.weights.data(), {cols, cols, rows}, faces.data(),
                                  static_cast<int>(faces.size()), objects.data(), static_cast<int>(objects.size()), roi,
                                  pick(2) == 0, pick(2) == 0),
                      0);
            float avg = 0, ramping = 0;
            int weight = 0, rawAvg = 0, rawWeight = 0;
            ASSERT_EQ(r.t.getFaceAverageAndWeight(&avg, &weight, &ramping, &rawAvg, &rawWeight), 0);
            ASSERT_TRUE(isfinite(avg) && isfinite(ramping)) << frame;
            ASSERT_GE(weight, 0);
            ASSERT_GE(ramping, 0.0f);
            ASSERT_LE(ramping, 1.0f + 1e-5f);
            int f = 0, b = 0;
            ASSERT_LE(r.t.getFaceAndBodyCounts(&f, &b), static_cast<int>(CZERXAETracking::kObjects));
            for (const auto& e : r.t.objects) {
                const bool sound = !e.objectId || (isfinite(e.lastPred.average) && isfinite(e.lastPred.surface));
                ASSERT_TRUE(sound) << frame;
            }
        }
    }
}

}  // namespace

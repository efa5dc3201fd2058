// Phase detection's decisions without the camera: the defocus histogram,
// tiling and chunks, the region-of-interest manager, the scene's summary
// and lens compensation, the focus controller and the debug encodings.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/device/le_bytes.h"
#include "camera/algorithms/pdaf/pdaf_controller.h"
#include "camera/algorithms/pdaf/pdaf_debug.h"
#include "camera/algorithms/pdaf/pdaf_histogram.h"
#include "camera/algorithms/pdaf/pdaf_region.h"
#include "camera/algorithms/pdaf/pdaf_roi.h"
#include "camera/algorithms/pdaf/pdaf_scene.h"
#include "camera/tests/camera_rig.h"
#include "framework/log/logger.h"
#include "pdaf_histogram_vectors.inc"

namespace {

// What CLogger::Print writes while one lives.
class LogCapture {
public:
    LogCapture() : mOld(CLogger::PrintOutMethod), mOldEnabled(CLogger::printEnabled) {
        sText.clear();
        CLogger::PrintOutMethod = &LogCapture::print;
        CLogger::printEnabled = true;
    }
    ~LogCapture() {
        CLogger::PrintOutMethod = mOld;
        CLogger::printEnabled = mOldEnabled;
    }
    const std::string& text() const { return sText; }
    void clear() { sText.clear(); }

private:
    static int print(const char* format, va_list args) {
        char b[512];
        const int n = vsnprintf(b, sizeof b, format, args);
        sText += b;
        return n;
    }
    static inline std::string sText;
    RuzVPrint mOld;
    bool mOldEnabled;
};

using PDAF::Histogram;
using PDAF::Rect;
using PDAF::PixelEngine::TileResult;
namespace ctx = PDAF::PixelEngine::ctx;
namespace out = PDAF::PixelEngine::out;

// ---- histogram

TEST(PdafHistogram, LocationsOfValues) {
    struct Case {
        float x;
        int bin;
        float fraction;
    };
    const Case cases[] = {{-1, 45, 0.75f}, {3, 46, 0.75f},      {500, 91, 1.0f},   {0, 46, 0},     {-500, 0, 0},
                          {-184, 0, 0},    {183.0f, 91, 0.75f}, {1e30f, 91, 1.0f}, {-1e30f, 0, 0}, {NAN, 0, 0}};
    Histogram h;
    for (const Case& c : cases) {
        int b = -1;
        float f = -1;
        h.GetBinsForLocation(c.x, &b, &f);
        EXPECT_EQ(b, c.bin) << c.x;
        EXPECT_FLOAT_EQ(f, c.fraction) << c.x;
    }
}

TEST(PdafHistogram, PercentilesOfOneCountAndAnEmptyHistogram) {
    Histogram h;
    EXPECT_FLOAT_EQ(h.getPercentileForLocation(10, 0), 50.0f);
    float tail = -1;
    EXPECT_FLOAT_EQ(h.getLocationOfPercentile(50, &tail, 0), 0.0f);
    EXPECT_FLOAT_EQ(tail, 0.0f);
    h.bins[46].count = 1;
    h.bins[46].confidence = 1;
    h.refresh();
    EXPECT_FLOAT_EQ(h.getLocationOfPercentile(50, &tail, 0), 0.0f);  // the middle of its bin
    EXPECT_FLOAT_EQ(tail, 0.5f);
    // Two bins of one count, each spread over 2 units either side: half the
    // mass is below 2 and everything from 2 to 6, three quarters below 8.
    h.bins[48].count = 1;
    h.bins[48].confidence = 1;
    h.refresh();
    EXPECT_FLOAT_EQ(h.getLocationOfPercentile(50, &tail, 0), 6.0f);
    EXPECT_FLOAT_EQ(h.getLocationOfPercentile(75, &tail, 0), 8.0f);
    EXPECT_FLOAT_EQ(h.getPercentileForLocation(8, 0), 75.0f);
    EXPECT_FLOAT_EQ(h.getPercentileForLocation(10, 0), 100.0f);
    EXPECT_FLOAT_EQ(h.getLocationOfTruncatedAverage(0, 0), 4.0f);
}

TEST(PdafHistogram, OffsetSplitsAndDropsBinsWithoutConfidence) {
    Histogram h;
    h.bins[46] = {0, 1, 1, 1, 0, 0};
    h.offset(2);
    EXPECT_FLOAT_EQ(h.bins[46].count, 0.5f);
    EXPECT_FLOAT_EQ(h.bins[47].count, 0.5f);
    EXPECT_FLOAT_EQ(h.bins[47].weighted, 0.5f);
    EXPECT_FLOAT_EQ(h.bins[47].confidence, 0.5f);
    EXPECT_FLOAT_EQ(h.countTotal, 1.0f);
    Histogram g;
    g.bins[46] = {0, 0, 1, 1, 0, 0};
    g.offset(2);
    EXPECT_FLOAT_EQ(g.countTotal, 0.0f);
    // Mass beyond the end stays in the end bins.
    Histogram e;
    e.bins[90].confidence = e.bins[90].count = e.bins[90].weighted = 1;
    e.offset(40);
    EXPECT_FLOAT_EQ(e.bins[92].count, 1.0f);
}

TEST(PdafHistogram, FilterSpreadsOnlyIntoCountedNeighbours) {
    Histogram alone;
    alone.bins[46] = {0, 4, 4, 4, 0, 0};
    alone.filter();
    alone.refresh();
    EXPECT_FLOAT_EQ(alone.bins[46].count, 4.0f);
    EXPECT_FLOAT_EQ(alone.bins[45].count, 0.0f);
    Histogram both;
    both.bins[45].count = both.bins[47].count = 0.001f;
    both.bins[46] = {0, 4, 4, 4, 0, 0};
    both.filter();
    EXPECT_NEAR(both.bins[45].count, 1.0f, 0.01f);
    EXPECT_NEAR(both.bins[46].count, 2.0f, 0.01f);
    EXPECT_NEAR(both.bins[47].count, 1.0f, 0.01f);
    EXPECT_NEAR(both.bins[45].confidence, 1.0f, 0.01f);
}

TEST(PdafHistogram, WeightedSumIgnoresAZeroWeightAndItsTiles) {
    Histogram in[2];
    in[0].bins[50] = {0, 2, 2, 2, 0, 0};
    in[0].tileTotal = 10;
    in[1].bins[40] = {0, 8, 8, 8, 0, 0};
    in[1].tileTotal = 30;
    const float w[2] = {0.5f, 0};
    Histogram out;
    Histogram::WeightedSum(in, w, 2, out);
    EXPECT_FLOAT_EQ(out.tileTotal, 5.0f);
    EXPECT_FLOAT_EQ(out.countTotal, 1.0f);
    EXPECT_FLOAT_EQ(out.bins[40].count, 0.0f);
    EXPECT_FLOAT_EQ(out.firstLocation, out.bins[50].location);
}

// numpy's reading of random histograms (pdaf_histogram_vectors.py): the
// weighted sum's totals, the percentile locations over counts and over
// weighted counts, and the percentile of a location.
TEST(PdafHistogram, StatisticsAgreeWithTheOracle) {
    for (size_t i = 0; i < sizeof kHistogramCases / sizeof kHistogramCases[0]; ++i) {
        const HistogramCase& c = kHistogramCases[i];
        Histogram in[2];
        for (int h = 0; h < 2; ++h) {
            for (int k = 0; k < Histogram::kBins; ++k) {
                in[h].bins[k].confidence = c.conf[h][k];
                in[h].bins[k].count = c.count[h][k];
                in[h].bins[k].weighted = c.weighted[h][k];
            }
            in[h].tileTotal = c.tiles[h];
            in[h].refresh();
        }
        Histogram out;
        Histogram::WeightedSum(in, c.w, 2, out);
        EXPECT_NEAR(out.tileTotal, c.sumTiles, 1e-3) << i;
        EXPECT_NEAR(out.countTotal, c.countTotal, 1e-2) << i;
        EXPECT_NEAR(out.weightedTotal, c.weightedTotal, 1e-2) << i;
        EXPECT_NEAR(out.confidenceTotal, c.confTotal, c.confTotal * 1e-5 + 0.1) << i;
        EXPECT_NEAR(out.getLocationOfPercentile(c.p, nullptr, 0), c.locCount, 2e-2) << i;
        EXPECT_NEAR(out.getLocationOfPercentile(c.p, nullptr, 1), c.locWeighted, 2e-2) << i;
        EXPECT_NEAR(out.getPercentileForLocation(c.x, 0), c.pctCount, 2e-2) << i;
    }
}

// ---- tiling and chunks

// Descriptor 4's layout (8 x 8 blocks from (18, 14)) with its tuning.
struct Geometry {
    PDAF::Sensor sensor = {};
    PDAF::FocusTuning tuning;
    Geometry() {
        sensor.descr = PDAF::SensorDescr::Get(PDAF::IN_IMX405_2x1HHC);
        sensor.window = {0, 0, 4224, 3176};
        sensor.binX = sensor.binY = 1;
        tuning = sensor.descr->tuning[PDAF::INTENT_PHOTO];
    }
    Rect whole() const { return {0, 0, 4224, 3176}; }
};

TEST(PdafTiling, NarrowLastColumnIsSpreadOverTheOthers) {
    Geometry g;
    Rect t;
    PDAF::Vector2 tiles, size;
    // 243 blocks across, one row of 20 blocks.
    EXPECT_FALSE(PDAF::GetTiling(g.sensor, g.tuning, g.whole(), {22, 18, 243 * 8, 160}, 128, t, tiles, size));
    EXPECT_EQ(t.w, 243 * 8);
    EXPECT_EQ(tiles.x, 12);
    EXPECT_EQ(size.x, 21 * 8);
    EXPECT_EQ(tiles.y, 1);
    // Too many tiles for the budget: the tiles grow in both directions.
    EXPECT_FALSE(PDAF::GetTiling(g.sensor, g.tuning, g.whole(), {22, 18, 3200, 3000}, 128, t, tiles, size));
    EXPECT_LE(tiles.x * tiles.y, 128);
    // A region that misses the grid has no tiles.
    EXPECT_TRUE(PDAF::GetTiling(g.sensor, g.tuning, g.whole(), {0, 0, 4, 4}, 128, t, tiles, size));
    EXPECT_EQ(tiles.x * tiles.y, 0);
    EXPECT_TRUE(PDAF::GetTiling(g.sensor, g.tuning, {0, 0, 4224, 3176}, {5000, 5000, 100, 100}, 128, t, tiles, size));
}

TEST(PdafTiling, ActiveTilesByRegionType) {
    Geometry g;
    struct Case {
        uint8_t type;
        Rect roi;
        int cols, rows, active, firstActive;
    };
    // A tap region of 5 x 5 tiles uses the inner 3 x 3; a 4 x 4 tap keeps
    // all; an ordinary region past the active width of 1280 narrows by a
    // column on each side while 5 or more stay and it is too wide; objects
    // keep all.
    const Case cases[] = {{PDAF::ROI_TAP, {22, 18, 800, 800}, 5, 5, 9, 6},
                          {PDAF::ROI_TAP, {22, 18, 640, 640}, 4, 4, 16, 0},
                          {PDAF::ROI_DEFAULT, {22, 18, 1600, 160}, 10, 1, 8, 1},
                          {PDAF::ROI_DEFAULT, {22, 18, 3200, 160}, 20, 1, 8, 6},
                          {PDAF::ROI_HUMAN_FACE, {22, 18, 1600, 160}, 10, 1, 10, 0}};
    for (const Case& c : cases) {
        PDAF::Region r;
        r.set(g.sensor, g.tuning, g.whole(), c.roi, c.type, 128);
        EXPECT_EQ(r.tiles.x, c.cols) << int(c.type);
        EXPECT_EQ(r.tiles.y, c.rows) << int(c.type);
        int active = 0, first = -1;
        for (int t = 0; t < r.tileCount(); ++t)
            if (r.tile[t].active) {
                ++active;
                if (first < 0) first = t;
            }
        EXPECT_EQ(active, c.active) << int(c.type);
        EXPECT_EQ(first, c.firstActive) << int(c.type);
    }
}

TEST(PdafTiling, ChunksOverlapByTheMergeMarginAndWrap) {
    PDAF::FocusTuning::Engine e = {};
    e.windowSize[0] = 2;  // o = 1
    int cursor = 0, first = -1;
    PDAF::Vector2 size;
    std::vector<int> starts;
    for (int i = 0; i < 7; ++i) {
        PDAF::GetNextChunk(e, {8, 1}, 3, cursor, first, size);
        starts.push_back(first);
        EXPECT_EQ(size.x, 3);
    }
    EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
    // A budget outside 1..128 is the whole budget; columns never exceed the region.
    cursor = 0;
    PDAF::GetNextChunk(e, {8, 4}, 0, cursor, first, size);
    EXPECT_EQ(size.x, 8);
    EXPECT_EQ(cursor, 0);
}

// ---- an update with given tile results

struct Update {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(PDAF::update::kBytes);
    Update(const PDAF::Region& r, const PDAF::FrameInfo& f, int first, int cols, float defocus, uint32_t weight) {
        using camera_bytes::Put;
        uint8_t* u = bytes.data();
        Put<int32_t>(u, PDAF::update::kRegion, r.index);
        const int32_t tiles[4] = {first, 0, cols, r.tiles.y};
        for (int i = 0; i < 4; ++i) Put<int32_t>(u, PDAF::update::kTiles + 4 * i, tiles[i]);
        Put<int32_t>(u, PDAF::update::kRegionTiles, r.tiles.x);
        Put<int32_t>(u, PDAF::update::kRegionTiles + 4, r.tiles.y);
        memcpy(u + PDAF::update::kFrameInfo, &f, sizeof f);
        uint8_t* c = u + PDAF::update::kContext;
        Put<uint32_t>(c, ctx::kMode, PDAF::PixelEngine::kModeAFE);
        Put<int32_t>(c, ctx::kWindowSize, 1);
        for (int t = 0; t < cols * r.tiles.y; ++t) {
            TileResult x = {};
            x.count = 40;
            x.weight = weight;
            x.defocus = defocus;
            x.gainError = -1;
            x.flags = PDAF::PixelEngine::VALID;
            memcpy(c + ctx::kOutput + out::kTiles + sizeof x * t, &x, sizeof x);
        }
    }
};

PDAF::FrameInfo frameAt(uint16_t lens) {
    PDAF::FrameInfo f = {};
    f.focusPos = f.focusPosGoal = lens;
    f.noise[0] = f.noise[1] = 1.0f;
    f.noise[2] = 0.1f;
    f.sensorGain = f.digitalGain = 1.0f;
    f.lux = 200;
    f.frameRate = 30 << 8;
    f.stepMultiplier = 1;
    f.focusMethod = PDAF::FocusingBehavior::PDAF;
    return f;
}

// ---- the scene

TEST(PdafScene, SteadyTilesGiveTheirDefocusAndALensMoveShiftsThem) {
    Geometry g;
    PDAF::Scene s;
    s.setRegion(0, g.sensor, g.tuning, g.whole(), {1000, 1000, 1280, 960}, PDAF::ROI_DEFAULT, 128, false);
    const PDAF::Region& r = s.regions[0];
    ASSERT_GT(r.tileCount(), 0);
    Update u(r, frameAt(100), 0, r.tiles.x, 20.0f, 1000);
    s.update(g.tuning.scene, {}, u.bytes.data(), true, false);
    EXPECT_FLOAT_EQ(s.main().defocus, 20.0f);
    // The filter starts from nothing: a third of the tiles at a floor of 2.
    EXPECT_EQ(s.main().valid, r.tileCount() / 3);
    EXPECT_EQ(s.main().type, PDAF::ROI_DEFAULT);
    EXPECT_GT(s.main().confidence, 0);
    // The lens moves up 4: stored tiles and filtered histograms lose 4
    // before the next merge, which here brings nothing new (no columns);
    // the median stays with them.
    Update empty(r, frameAt(104), 0, 0, 0, 0);
    s.update(g.tuning.scene, {}, empty.bytes.data(), true, false);
    EXPECT_FLOAT_EQ(r.tile[0].result.defocus, 16.0f);
    EXPECT_NEAR(s.infos[0].combined[PDAF::SceneInfo::kAllFiltered].getLocationOfPercentile(50, nullptr, 0), 16.0f,
                0.01f);
    EXPECT_FLOAT_EQ(s.main().defocus, 16.0f);
    // Override 0 takes each frame's histogram as it is.
    s.overrideWeight = 0;
    Update far(r, frameAt(104), 0, r.tiles.x, -40.0f, 1000);
    s.update(g.tuning.scene, {}, far.bytes.data(), true, false);
    EXPECT_FLOAT_EQ(s.main().defocus, -40.0f);
    EXPECT_EQ(s.main().valid, r.tileCount());
}

// Tiles whose defocus lies between two bins share their mass between
// them: the scene's defocus is theirs (a bin's mass read below its
// location gave 108 for 110, and the lens locked 2 short of the focus).
TEST(PdafScene, TilesBetweenTwoBinsGiveTheirDefocus) {
    Geometry g;
    struct Case {
        float defocus, within;
    } cases[] = {{110, 0.01f}, {-18, 0.01f}, {2, 0.01f}, {21, 0.5f}, {-183, 0.5f}};
    for (const Case& c : cases) {
        PDAF::Scene s;
        s.setRegion(0, g.sensor, g.tuning, g.whole(), {1000, 1000, 1280, 960}, PDAF::ROI_DEFAULT, 128, false);
        const PDAF::Region& r = s.regions[0];
        Update u(r, frameAt(100), 0, r.tiles.x, c.defocus, 1000);
        s.update(g.tuning.scene, {}, u.bytes.data(), true, false);
        EXPECT_NEAR(s.main().defocus, c.defocus, c.within) << c.defocus;
    }
}

// Updates ignored (property 1930): only the lens position is taken, so
// the next update's lens move is measured from it.
TEST(PdafScene, PositionOnlyUpdatesTakeTheLensAlone) {
    Geometry g;
    PDAF::Scene s;
    s.setRegion(0, g.sensor, g.tuning, g.whole(), {1000, 1000, 1280, 960}, PDAF::ROI_DEFAULT, 128, false);
    const PDAF::Region& r = s.regions[0];
    Update u(r, frameAt(100), 0, r.tiles.x, 20.0f, 1000);
    s.update(g.tuning.scene, {}, u.bytes.data(), true, true);
    EXPECT_EQ(s.infos[0].lensPosition, 100);
    EXPECT_EQ(s.infos[1].lensPosition, 100);
    EXPECT_EQ(r.tile[0].result.flags, 0);  // nothing merged
    s.overrideWeight = 0;
    s.update(g.tuning.scene, {}, u.bytes.data(), true, false);
    EXPECT_FLOAT_EQ(s.main().defocus, 20.0f);
    EXPECT_EQ(s.spot.lensPosition, 100);
}

// An object region beside the ordinary one: enough confident object tiles
// take the object weight past one half, so the summary is the face's, and
// the object-size tracker follows the face region's tiles.
TEST(PdafScene, ConfidentObjectTilesLeadTheSummary) {
    Geometry g;
    PDAF::Scene s;
    s.setRegion(0, g.sensor, g.tuning, g.whole(), {1000, 1000, 1280, 960}, PDAF::ROI_DEFAULT, 128, false);
    s.setRegion(1, g.sensor, g.tuning, g.whole(), {2600, 1000, 480, 480}, PDAF::ROI_HUMAN_FACE, 128, false);
    const PDAF::Region& face = s.regions[1];
    ASSERT_GE(face.tileCount(), 6);
    s.overrideWeight = 0;
    Update u(face, frameAt(100), 0, face.tiles.x, -12.0f, 10000);
    s.update(g.tuning.scene, {}, u.bytes.data(), true, false);
    EXPECT_NEAR(s.infos[0].objectWeight, 10.0f / 11.0f, 1e-4);
    EXPECT_EQ(s.main().type, PDAF::ROI_HUMAN_FACE);
    EXPECT_FLOAT_EQ(s.main().defocus, -12.0f);
    EXPECT_EQ(s.tracker.nx, face.tiles.x);
    EXPECT_EQ(s.tracker.ny, face.tiles.y);
    // No object region: the tracker is cleared.
    s.regions[1].unset();
    s.update(g.tuning.scene, {}, u.bytes.data(), true, false);
    EXPECT_EQ(s.tracker.nx, 0);
}

TEST(PdafScene, NextRegionIsTheOldestInsideTheArea) {
    Geometry g;
    PDAF::Scene s;
    s.setRegion(0, g.sensor, g.tuning, g.whole(), {1000, 1000, 640, 480}, PDAF::ROI_DEFAULT, 128, false);
    s.setRegion(1, g.sensor, g.tuning, g.whole(), {2000, 1000, 640, 480}, PDAF::ROI_TAP, 128, false);
    s.regions[0].age = 5;
    s.regions[1].age = 2;
    EXPECT_EQ(s.getNextRegionToUpdate(g.whole()), &s.regions[0]);
    s.regions[1].age = 0xFFFFFFFFu;  // never scheduled
    EXPECT_EQ(s.getNextRegionToUpdate(g.whole()), &s.regions[1]);
    EXPECT_EQ(s.getNextRegionToUpdate({0, 0, 100, 100}), nullptr);
}

// ---- the region-of-interest manager

TEST(PdafRoi, UserRegionObjectsAndTheDefaultWindow) {
    Geometry g;
    PDAF::ROIManager m;
    PDAF::ROIManager::Roi rois[3];
    Rect clip;
    const Rect bounds = {0, 0, 4000, 3000};
    PDAF::FocusTuning t = g.tuning;
    t.focusWindowMax[0] = {0, 0, 0};
    // Nothing: one default of 1024 x 768 at the centre.
    ASSERT_EQ(m.get(t, 0, bounds, 3, rois, clip), 1);
    EXPECT_EQ(rois[0].type, PDAF::ROI_DEFAULT);
    EXPECT_EQ(rois[0].rect.x, 2000 - 512);
    EXPECT_EQ(rois[0].rect.w, 1024);
    EXPECT_EQ(rois[0].rect.h, 768);
    // A user region wholly outside is ignored; inside it is the only one.
    m.userRoi = {PDAF::ROI_TAP, {5000, 100, 200, 200}, 1, 1};
    ASSERT_EQ(m.get(t, 0, bounds, 3, rois, clip), 1);
    EXPECT_EQ(rois[0].type, PDAF::ROI_DEFAULT);
    m.userRoi.rect = {100, 100, 200, 200};
    ASSERT_EQ(m.get(t, 0, bounds, 3, rois, clip), 1);
    EXPECT_EQ(rois[0].type, PDAF::ROI_TAP);
    m.userRoi.rect = {};
    // A face followed in video: 100 % overlap moves 1/9 of the way and
    // gains hold 10; it is taken once its hold reaches 50.
    m.intent = PDAF::INTENT_VIDEO;
    PDAF::ROIManager::Roi face = {PDAF::ROI_HUMAN_FACE, {1000, 1000, 300, 300}, 1, 1};
    int frames = 0;
    for (; frames < 10; ++frames) {
        m.setObjects(1, &face);
        if (m.objects[0].valid) break;
    }
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(m.objects[0].hold, 50);
    ASSERT_EQ(m.get(t, 0, bounds, 3, rois, clip), 1);
    EXPECT_EQ(rois[0].type, PDAF::ROI_HUMAN_FACE);
    face.rect.x = 1090;  // 70 % overlap: weight 3 of the old place
    m.setObjects(1, &face);
    EXPECT_EQ(m.objects[0].rect.x, (1090 + 3 * 1000) / 4);
    // An object with less than a third inside the bounds is not taken.
    PDAF::ROIManager::Roi edge = {PDAF::ROI_HUMAN_FACE, {3900, 1000, 400, 400}, 1, 1};
    m.intent = PDAF::INTENT_PHOTO;
    m.setObjects(1, &edge);
    ASSERT_EQ(m.get(t, 0, bounds, 3, rois, clip), 1);
    EXPECT_EQ(rois[0].type, PDAF::ROI_DEFAULT);
    // Host counts beyond the list's room are cut to ten.
    std::vector<PDAF::ROIManager::Roi> many(40, face);
    m.setObjects(40, many.data());
    EXPECT_EQ(m.objectCount(), 10);
}

TEST(PdafRoi, FacesComeBeforeBodiesAndTheWindowLimitsTheClip) {
    Geometry g;
    PDAF::ROIManager m;
    m.intent = PDAF::INTENT_PHOTO;
    m.enabledKinds = 0x7;
    const PDAF::ROIManager::Roi objs[2] = {{PDAF::ROI_HUMAN, {800, 800, 600, 1200}, 1, 1},
                                           {PDAF::ROI_HUMAN_FACE, {1000, 900, 200, 200}, 1, 1}};
    for (int i = 0; i < 3; ++i) m.setObjects(2, objs);  // photo: faces need no hold, bodies 50
    EXPECT_EQ(m.objects[0].type, PDAF::ROI_HUMAN_FACE);
    PDAF::ROIManager::Roi rois[3];
    Rect clip;
    const Rect bounds = {0, 0, 4224, 3176};
    ASSERT_EQ(m.get(g.tuning, 0, bounds, 3, rois, clip), 1);
    EXPECT_EQ(rois[0].type, PDAF::ROI_HUMAN_FACE);
    // The focus window of 2560 x 1920 around it, with its margin of 256.
    EXPECT_EQ(clip.x, 1000 - 256);
    EXPECT_EQ(clip.w, 200 + 512);
    PDAF::MiniMap map;
    std::vector<uint8_t> data(8000, 7);
    map.set(0, 1, {100, 80}, 100, {0, 0, 1000, 800}, 0, 255, data.data());
    EXPECT_EQ(map.size.y, 61);
    EXPECT_EQ(map.rect.h, (800 * 61 + 40) / 80);
}

// ---- the controller

PDAF::SceneDefocus summary(uint8_t type, int tiles, int confidence, float defocus) {
    PDAF::SceneDefocus s = {};
    s.type = type;
    s.total = s.valid = tiles;
    s.confidence = confidence;
    s.defocus = defocus;
    return s;
}

struct ControllerRig {
    Geometry g;
    PDAF::Controller c;
    ControllerRig() {
        c.reset();
        c.setFocusingBehavior(0, {PDAF::FocusingBehavior::CONTINUOUS, {1, 2}, 0, 0, 66, 9});
    }
    PDAF::Output run(const PDAF::FrameInfo& f, const PDAF::SceneDefocus& main, uint64_t time, bool requested = false,
                     int tiles = 8) {
        return c.run(g.tuning, requested, PDAF::INTENT_PHOTO, 0, f, main, main, tiles, time, 0, 0, 0);
    }
};

TEST(PdafController, TracksTheTargetAndFallsBackWhenWeak) {
    ControllerRig r;
    PDAF::Output o = r.run(frameAt(100), summary(PDAF::ROI_DEFAULT, 48, 48000, 20), 1000);
    EXPECT_EQ(o.status, PDAF::TRACKING);
    EXPECT_FLOAT_EQ(o.focusPosTarget, 120.0f);
    EXPECT_EQ(o.maxStep, 64u);
    EXPECT_EQ(o.available, 1);
    EXPECT_EQ(o.validPercent, 100u);
    o = r.run(frameAt(100), summary(PDAF::ROI_DEFAULT, 48, 1000, 20), 1033);
    EXPECT_EQ(o.status, PDAF::NO_DATA);
    EXPECT_EQ(o.focusPosGoal, 100u);
    EXPECT_FLOAT_EQ(o.focusPosTarget, 100.0f);  // the correlation watcher's output
    EXPECT_EQ(o.convergenceFlag, 0xFFFF);
    // The edges of the lens range count as in focus only at the end stops.
    struct Edge {
        uint16_t lens;
        float defocus;
        bool stable;
    };
    for (const Edge e : {Edge{0, -5, true}, Edge{1, -5, false}, Edge{255, 5, true}, Edge{254, 5, false}}) {
        ControllerRig q;
        q.run(frameAt(e.lens), summary(PDAF::ROI_DEFAULT, 48, 48000, e.defocus), 1000);
        const PDAF::Output later = q.run(frameAt(e.lens), summary(PDAF::ROI_DEFAULT, 48, 48000, e.defocus), 1100);
        EXPECT_EQ(later.focusStable != 0, e.stable) << e.lens;
    }
}

TEST(PdafController, FallbackRowsByLuxAndTapThresholds) {
    // Row 0 (lux from 35) enters the fallback at 3000, row 1 at 5000.
    for (const int lux : {34, 35}) {
        ControllerRig r;
        PDAF::FrameInfo f = frameAt(100);
        f.lux = static_cast<int16_t>(lux);
        const PDAF::Output o = r.run(f, summary(PDAF::ROI_DEFAULT, 48, 4000, 20), 1000);
        EXPECT_EQ(o.status, lux == 34 ? PDAF::NO_DATA : PDAF::TRACKING) << lux;
    }
    // A tap region of 7 tiles: tilesEnter 1 and a quartered threshold
    // (2000 / 4), so 600 of confidence and 2 tiles still track.
    ControllerRig r;
    EXPECT_EQ(r.run(frameAt(100), summary(PDAF::ROI_TAP, 7, 600, 5), 1000).status, PDAF::TRACKING);
    ControllerRig q;
    EXPECT_EQ(q.run(frameAt(100), summary(PDAF::ROI_TAP, 7, 400, 5), 1000).status, PDAF::NO_DATA);
}

TEST(PdafController, LockWhenDoneScansThenLocks) {
    struct Goal {
        uint32_t coverage;
        int32_t goal;
    };
    for (const Goal g : {Goal{12, 16}, Goal{13, 16}, Goal{100, 128}, Goal{0, 16}}) {
        PDAF::Controller c;
        PDAF::FocusingBehavior b = {PDAF::FocusingBehavior::LOCK_WHEN_DONE, {1, 2}, 5000, g.coverage, 66, 9};
        c.setFocusingBehavior(10, b);
        EXPECT_EQ(c.lockScanGoal, g.goal) << g.coverage;
        EXPECT_EQ(c.lockScanRemaining, g.goal) << g.coverage;
    }
    ControllerRig r;
    r.c.setFocusingBehavior(1000, {PDAF::FocusingBehavior::LOCK_WHEN_DONE, {1, 2}, 5000, 100, 66, 9});
    uint64_t t = 1000;
    std::vector<uint32_t> statuses;
    for (int i = 0; i < 20; ++i, t += 33)
        statuses.push_back(r.run(frameAt(120), summary(PDAF::ROI_DEFAULT, 48, 48000, 0), t, i == 0, 16).status);
    // 128 tiles of scan at 16 a frame, then 66 ms on target, then locked.
    EXPECT_EQ(statuses[0], PDAF::PENDING);
    EXPECT_EQ(statuses[6], PDAF::PENDING);
    EXPECT_EQ(statuses[8], PDAF::TRACKING);
    EXPECT_EQ(statuses.back(), PDAF::LOCKED);
    // A request past its time limit completes even out of focus.
    ControllerRig late;
    late.c.setFocusingBehavior(0, {PDAF::FocusingBehavior::LOCK_WHEN_DONE, {1, 2}, 100, 12, 66, 9});
    late.run(frameAt(100), summary(PDAF::ROI_DEFAULT, 48, 48000, 30), 50, true, 16);
    EXPECT_EQ(late.run(frameAt(100), summary(PDAF::ROI_DEFAULT, 48, 48000, 30), 200, false, 16).status, PDAF::LOCKED);
}

TEST(PdafController, CorrelationWatcherSweeps) {
    struct Case {
        uint16_t lens;
        float jump;
        std::vector<uint8_t> first;
        size_t count;
    };
    const Case cases[] = {{19, 60, {0, 20, 40}, 14},
                          {236, 60, {255, 235, 215}, 14},
                          {100, 60, {100, 120, 140}, 9},
                          {100, -60, {100, 80, 60}, 6}};
    for (const Case& k : cases) {
        ControllerRig r;
        PDAF::Output o = {};
        int triggeredAt = -1;
        for (int i = 0; i < 20 && triggeredAt < 0; ++i) {
            PDAF::SceneDefocus weak = summary(PDAF::ROI_DEFAULT, 48, 100, 0);
            PDAF::SceneDefocus corr = summary(PDAF::ROI_DEFAULT, 48, 6000, i < 8 ? 0.0f : k.jump);
            corr.corrHisto = 1;
            o = r.c.run(r.g.tuning, false, PDAF::INTENT_PHOTO, 0, frameAt(k.lens), weak, corr, 8, 1000 + 33 * i, 0, 0,
                        0);
            if (o.forcedTrigger) triggeredAt = i;
        }
        EXPECT_GE(triggeredAt, 11) << k.lens;
        ASSERT_EQ(o.searchPosCount, k.count) << k.lens;
        for (size_t i = 0; i < k.first.size(); ++i) EXPECT_EQ(o.searchPositions[i], k.first[i]) << k.lens;
        EXPECT_EQ(o.searchPositions[k.count - 1], k.jump > 0 && k.lens < 236 ? 255 : 0) << k.lens;
    }
}

// The watcher's trace (debug bit 7): its inputs every frame, the band and
// thresholds once it watches, and a triggered sweep's positions five to a
// line with the list closed on the last; bit 6 ends the state log with the
// times, the duty cycle and the lens.
TEST(PdafController, TheWatchersTraceListsTheSweep) {
    camtest::Camera c;
    c.run([&] {
        ControllerRig r;
        r.c.debugFlags = 0xC0;
        for (int i = 0; i < 20; ++i) {
            PDAF::SceneDefocus corr = summary(PDAF::ROI_DEFAULT, 48, 6000, i < 8 ? 0.0f : 60.0f);
            corr.corrHisto = 1;
            const PDAF::Output o = r.c.run(r.g.tuning, false, PDAF::INTENT_PHOTO, 0, frameAt(100),
                                           summary(PDAF::ROI_DEFAULT, 48, 100, 0), corr, 8, 1000 + 33 * i, 0, 0, 0);
            if (o.forcedTrigger) break;
        }
        using camtest::Camera;
        EXPECT_GE(Camera::count("PDAF:CH0:Corr [0] running  defocus = 60.000000 focusPos = 100 focusMethod = 1\n"), 1u);
        EXPECT_GE(Camera::count("PDAF:CH0:Corr [0] running  totalConf = 6000 totalValid = 48 total = 48 minConf = "
                                "1500 minValid = 4 corrhisto = 1\n"),
                  1u);
        EXPECT_GE(Camera::count("PDAF:CH0:Corr [1] totalConf = 6000 totalValid = 48 total = 48 minConf = 1500 "
                                "minValid = 4\n"),
                  1u);
        EXPECT_GE(Camera::count("PDAF:CH0:Corr [1] max_stable = "), 1u);
        EXPECT_EQ(Camera::count("PDAF:CH0:Corr [2] triggering contrast AF, intent = 1 pos[9] = [\n"
                                "PDAF:CH0:Corr [2]  100, 120, 140, 160, 180,\n"
                                "PDAF:CH0:Corr [2]  200, 220, 240, 255 ]\n"),
                  1u);
        EXPECT_GE(Camera::count("PDAF:CH0 [2] focusPos                 =             100\n"), 1u);
        EXPECT_GE(Camera::count("PDAF:CH0 [2] dutyCycle                =              NO (000/000)\n"), 1u);
    });
}

// ---- debug records

void base64AndTrace();

TEST(PdafDebug, Encodings) {
    TileResult t = {};
    t.defocus = -0.1875f;
    t.weight = 70000;
    t.count = 4000;
    t.flags = PDAF::PixelEngine::VALID;
    uint8_t w[8];
    PDAF::Debug::TileWord(t, 0, w);
    const uint32_t v = camera_bytes::Arg<uint32_t>(w, 0);
    EXPECT_EQ(static_cast<int32_t>(v << 20) >> 20, -2);
    EXPECT_EQ(v >> 12 & 0x7FF, 2047u);
    EXPECT_EQ(v >> 23, 500u);
    EXPECT_EQ(w[4], PDAF::PixelEngine::VALID);
    PDAF::SceneInfo flow;
    flow.summary[2].defocus = -0.1875f;
    const uint32_t s = PDAF::Debug::StateFlow(flow, nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<int32_t>(s << 21) >> 21, -1);
    EXPECT_EQ(PDAF::Debug::StatusCode(PDAF::NA), 0);
    EXPECT_EQ(PDAF::Debug::StatusCode(PDAF::TRACKING), 4);
    EXPECT_EQ(PDAF::Debug::TypeCode(0x99), 15);
    EXPECT_EQ(PDAF::Debug::TypeCode(PDAF::ROI_PET), 4);
    EXPECT_EQ(PDAF::Debug::BinWord(300, 1.5f, 2000), 2u | 6u << 8 | 4095u << 20);
}

TEST(PdafDebug, MetadataVersionAndHistoryRing) {
    Geometry g;
    PDAF::Scene scene;
    PDAF::Controller c;
    PDAF::Output o = {};
    o.status = PDAF::LOCKED;
    auto* m = new PDAF::Debug::Metadata();
    memset(m, 0, sizeof *m);
    PDAF::test = 77;
    for (int i = 0; i < 289; ++i) {
        o.frame.frame = static_cast<uint64_t>(i);
        PDAF::Debug::Metadata::Save(g.sensor, o.frame, scene, nullptr, &c, &o, *m);
        if (i == 0) {
            EXPECT_EQ(camera_bytes::Arg<uint16_t>(m->bytes, 19740), 0);
        }
    }
    EXPECT_EQ(m->version(), 542);
    EXPECT_EQ(camera_bytes::Arg<uint64_t>(m->bytes, 4), 77u);
    EXPECT_EQ(camera_bytes::Arg<uint16_t>(m->bytes, 19742), 288);
    EXPECT_EQ(camera_bytes::Arg<uint16_t>(m->bytes, 19740), 0);
    EXPECT_EQ(camera_bytes::Arg<uint16_t>(m->bytes, 8220), 288);  // slot 0 holds frame 288 again
    EXPECT_EQ(camera_bytes::Arg<uint16_t>(m->bytes, 8220 + 2) & 7, 3);
    PDAF::test = 0;
    delete m;
}

TEST(PdafDebug, Base64LinesAndTheTraceRecord) {
    camtest::Camera c;
    c.run([&] { base64AndTrace(); });
}

void base64AndTrace() {
    LogCapture log;
    PDAF::Trace::PrintBase64Buffer("\x01\x02\x03\x04\x05", 5, "M%s\n", "L%s\n", 108);
    EXPECT_EQ(log.text(), "LAQIDBAU=\n");
    log.clear();
    std::string d(162, 'a');
    PDAF::Trace::PrintBase64Buffer(d.data(), d.size(), "M%s\n", "L%s\n", 108);
    EXPECT_EQ(log.text().rfind("MYWFh", 0), 0u);
    EXPECT_EQ(log.text().find('L'), 110u);  // 108 characters, its newline, then the last line
    log.clear();
    PDAF::Trace::PrintBase64Buffer(nullptr, 0, nullptr, "L%s|\n", 108);
    EXPECT_EQ(log.text(), "L|\n");
    Geometry g;
    PDAF::Scene scene;
    scene.setRegion(0, g.sensor, g.tuning, g.whole(), {1000, 1000, 1280, 960}, PDAF::ROI_DEFAULT, 128, false);
    auto* t = new PDAF::Trace::Channel();
    PDAF::FrameInfo f = frameAt(99);
    f.channel = 0;
    f.frame = 12;
    PDAF::Trace::Channel::Set(&g.sensor, nullptr, &scene, nullptr, &f, nullptr, 0, *t);
    EXPECT_EQ(camera_bytes::Arg<uint16_t>(t->bytes, 2), 263);
    EXPECT_EQ(t->size(), 992u + 8u * static_cast<unsigned>(scene.regions[0].tileCount()));
    log.clear();
    t->Print();
    EXPECT_EQ(log.text().rfind(":pdaf:{\"ch\":0,\"index\":12,\"type\":\"channel\",\"data\":\"..\n", 0), 0u);
    EXPECT_NE(log.text().find("\"}\n"), std::string::npos);
    delete t;
}

}  // namespace

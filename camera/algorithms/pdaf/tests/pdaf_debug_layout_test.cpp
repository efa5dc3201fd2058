// The debug metadata and the trace record read back byte by byte at their
// published offsets, as a tool outside the firmware reads them: every
// field set to a value whose encoding stands out, the expected words
// worked out by hand from the record layouts.
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "camera/algorithms/pdaf/pdaf_controller.h"
#include "camera/algorithms/pdaf/pdaf_debug.h"
#include "camera/algorithms/pdaf/pdaf_roi.h"
#include "camera/algorithms/pdaf/pdaf_scene.h"
#include "camera/foundation/device/le_bytes.h"

namespace {

// Takes a byte offset because the packed records put 32-bit words where no aligned pointer could
// read them, such as the region word at 12 + 956 + 10 = 978.
template <typename T>
T at(const uint8_t* p, size_t off) {
    return camera_bytes::Arg<T>(p, off);
}

bool zero(const uint8_t* p, size_t from, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[from + i]) return false;
    return true;
}

// One channel's state with every field the records carry set.
struct State {
    PDAF::Sensor sensor = {};
    PDAF::FrameInfo frame = {};
    PDAF::Output output = {};
    PDAF::Scene sceneStore;
    PDAF::ROIManager roiStore;
    // These point into the object itself, which is why copying is deleted: a copy's pointers would
    // still refer to the first State's scene and manager.
    PDAF::Scene* scene = &sceneStore;
    PDAF::ROIManager* roi = &roiStore;
    PDAF::Controller controller;

    State(const State&) = delete;
    State() {
        sensor.descr = PDAF::SensorDescr::Get(PDAF::IN_IMX405_2x1HHC);  // 4224 x 3176
        sensor.window = {100, 200, 3000, 2000};
        sensor.binX = 2;
        sensor.binY = 1;
        frame.channel = 1;
        frame.frame = 0x12345;
        frame.focusPos = 321;
        // Rectangles here are x, y, w, h, but the records store x, w, y, h, so this one is
        // expected as 1, 3, 2, 4.
        frame.afe.windows[0] = {1, 2, 3, 4};
        frame.afe.windows[1] = {5, 6, 7, 8};
        frame.lux = 2000;
        frame.flashState = PDAF::FLASH_STROBE;
        frame.lensFlag = 1;
        frame.mdFlag = 1;
        frame.focusMethod = PDAF::FocusingBehavior::PDAF;
        frame.oisDisplacement[0] = -1.0f;  // -256 / 256, halved: -128
        frame.oisDisplacement[1] = 0.1f;   // 25.6 truncated to 25, halved: 12
        // Has to follow the frame assignments above, since it copies the frame into the output.
        fillOutput();
        fillScene();
        fillRoi();
        controller.range = 40;
        controller.minValid = 3000;
        controller.triggerCount = 7;
        controller.minConf = 1500;
        controller.counter = 5000;
        controller.max = 300;
        controller.min = -300;
        controller.max_stable = -1;
        controller.min_stable = 10;
    }
    void fillOutput() {
        output.status = PDAF::LOCKED;
        output.frame = frame;
        output.focusPos = 300;
        output.focusPosGoal = 7;
        output.focusPosTarget = -2.53f;  // x 16 = -40.48
        output.targetSmoothing = 0.5f;
        output.minStep = 3;
        output.maxStep = 400;
        output.focusStable = 1;
        output.trackingMargin = 1;
        output.flags[0] = 1;
        output.flags[2] = 1;
        output.inFocus.type = PDAF::ROI_HUMAN_FACE;
        output.searchPosCount = 3;
        output.searchPositions[0] = 10;
        output.searchPositions[2] = 200;
    }
    void fillScene() {
        PDAF::SceneInfo& flow = scene->infos[0];
        flow.objectWeight = 0.5f;
        // Bin 0 of one histogram and bin 92 of the other are the first and last words of the
        // 744-byte histogram area, so a wrong bin count or histogram order shows.
        flow.combined[PDAF::SceneInfo::kAllFrame].bins[0] = {0, 300, 1.5f, 2000, 0, 0};
        flow.combined[PDAF::SceneInfo::kAllFiltered].bins[92] = {0, -5, 0.125f, 0.4f, 0, 0};
        flow.summary[0] = {PDAF::ROI_DEFAULT, 0, 0, 0, 10.25f, -1.0f, 0, 0};
        flow.summary[1] = {PDAF::ROI_DEFAULT, 0, 0, 0, 0.5f, 0.1f, 0, 0};
        flow.summary[2] = {PDAF::ROI_TAP, 300, 50, 70000, 40.4f, 2.6f, 20, 0};
        PDAF::SceneInfo& corr = scene->infos[1];
        corr.objectWeight = 2.5f;
        corr.summary[2] = {PDAF::ROI_PET, 9, 77, 1234, 3.0f, -0.75f, 70, 1};
        // The three regions are alike, so the same packed word must turn up at each region's
        // start; only region 0 gets tile results.
        for (int k = 0; k < 3; ++k) {
            PDAF::Region& r = scene->regions[k];
            r.enabled = 1;
            r.type = PDAF::ROI_HUMAN;
            r.tiled = {40, 50, 60, 70};
            r.tiles = {2, 3};
            r.tileSize = {100, 2000};
        }
        PDAF::PixelEngine::TileResult& t = scene->regions[0].tile[0].result;
        t.defocus = -0.1875f;
        t.weight = 64;
        t.count = 9;
        t.flags = 5;
        t.mapWeight = 7;
        t.corrDefocus = 0.5f;
        t.corrTexture = 65473;
        t.corrConfidence = 999;
        t.corrFlags = 0x21;
        scene->regions[0].tile[6].result.count = 99;  // beyond nx * ny: not saved
        scene->regions[0].aggregate = {17, 100, 1.0f, {0, 0}, 0x21};
    }
    void fillRoi() {
        roi->intent = 3;
        PDAF::ROIManager::Object& o = roi->objects[0];
        o.type = PDAF::ROI_PET;
        o.rect = {10, 20, 30, 40};
        o.hold = 70000;
        o.score = 0.5f;
        o.tracked = 1;
        roi->visible = {9, 10, 11, 12};
        PDAF::MiniMap& m = roi->map;
        m.channel = 2;
        m.frame = 0xABCDE;
        m.size = {48, 32};
        m.stride = 64;
        m.rect = {4, 5, 6, 7};
        m.low = 3;
        m.high = 250;
        // The first and last bytes of the map pin down both its start and its full length in the
        // record.
        m.data[0] = 0x11;
        m.data[PDAF::MiniMap::kBytes - 1] = 0x22;
    }
};

// The frame record at `p`: the frame, the sensor, one object, the AFE and
// visible rectangles.
void expectFrameRecord(const uint8_t* p) {
    EXPECT_EQ(at<uint32_t>(p, 0), 0x12345u);
    EXPECT_EQ(at<int16_t>(p, 4), 100);  // x, w, y, h
    EXPECT_EQ(at<int16_t>(p, 6), 3000);
    EXPECT_EQ(at<int16_t>(p, 8), 200);
    EXPECT_EQ(at<int16_t>(p, 10), 2000);
    EXPECT_EQ(p[12], 2);
    EXPECT_EQ(p[13], 1);
    EXPECT_EQ(at<uint16_t>(p, 14), 321);
    EXPECT_EQ(p[16], 3);
    // An object takes 12 bytes from offset 18, its rectangle again as x, w, y, h; the 120 bytes up
    // to the windows at 138 hold ten such slots.
    EXPECT_EQ(at<int16_t>(p, 18), 10);
    EXPECT_EQ(at<int16_t>(p, 20), 30);
    EXPECT_EQ(at<int16_t>(p, 22), 20);
    EXPECT_EQ(at<int16_t>(p, 24), 40);
    // The hold of 70000 stops at the 16-bit limit; plain truncation would have left 4464.
    EXPECT_EQ(at<uint16_t>(p, 26), 65535);
    EXPECT_EQ(p[28], 64);
    // The low bits are the object's type, bit 4 its tracked mark.
    EXPECT_EQ(p[29], 4 | 0x10);
    const int16_t afe[8] = {1, 3, 2, 4, 5, 7, 6, 8};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(at<int16_t>(p, 138 + 2 * i), afe[i]) << i;
    EXPECT_EQ(at<int16_t>(p, 154), 9);
    EXPECT_EQ(at<int16_t>(p, 156), 11);
    EXPECT_EQ(at<int16_t>(p, 158), 10);
    EXPECT_EQ(at<int16_t>(p, 160), 12);
}

// Bits missing from this sum must be zero, because the whole 16-bit word is compared.
constexpr uint16_t kOutputFlags = 1 | 3 << 1 | 1 << 4 | 1 << 6 | 1 << 7 | 2 << 8 | 1 << 13 | 1 << 15;

void expectOutputRecord(const uint8_t* p) {
    // Only the low 16 bits of frame 0x12345 are kept here, while the frame record holds the full
    // number.
    EXPECT_EQ(at<uint16_t>(p, 0), 0x2345);
    EXPECT_EQ(at<uint16_t>(p, 2), 3 | 3 << 3 | 1023 << 5);  // LOCKED, STROBE, lux 1023
    // The position 300 is held at 255, the most a byte can carry, as is the maximum step of 400
    // below.
    EXPECT_EQ(p[4], 255);
    EXPECT_EQ(p[5], 7);
    // The goal is kept in sixteenths: -2.53 x 16 = -40.48, stored as -40.
    EXPECT_EQ(at<int16_t>(p, 6), -40);
    EXPECT_EQ(at<int16_t>(p, 8), 64);
    EXPECT_EQ(p[10], 3);
    EXPECT_EQ(p[11], 255);
    EXPECT_EQ(at<uint16_t>(p, 12), kOutputFlags);
    EXPECT_EQ(static_cast<int8_t>(p[14]), -128);
    EXPECT_EQ(static_cast<int8_t>(p[15]), 12);
}

// The low 11 bits are the final defocus in quarter units: 2.6 x 4 = 10.4, stored as 10. The top 7
// bits are at their limit of 127.
constexpr uint32_t kStateFlowWord = 10 | 40 << 11 | 50 << 18 | 127u << 25;

void expectStateFlow(const uint8_t* p) {
    EXPECT_EQ(at<uint32_t>(p, 0), kStateFlowWord);
    EXPECT_EQ(at<uint16_t>(p, 4), 65535);
    EXPECT_EQ(p[6], 1);
    EXPECT_EQ(p[7], 8 | 15 << 4);
}

void expectStateCorr(const uint8_t* p) {
    // The same 11-bit defocus field with a negative value: -0.75 x 4 = -3, which is 0x7FD in two's
    // complement. It must be masked to 11 bits, or its sign bits would fill the fields above.
    EXPECT_EQ(at<uint32_t>(p, 0), 0x7FDu | 31u << 11 | 2047u << 16 | 7u << 27 | 1u << 31);
    EXPECT_EQ(at<uint16_t>(p, 4), 1234);
    EXPECT_EQ(at<uint16_t>(p, 6), 77);
    // The controller's limits are signed 9-bit fields at bits 23, 32, 41 and 50: 300 is held at
    // 255, -300 at -256 (0x100), -1 becomes 0x1FF and 10 stays. The counter of 5000 is held at
    // 4095 in the 12 bits below them.
    const uint64_t w = 1500 | uint64_t{4095} << 11 | uint64_t{255} << 23 | uint64_t{0x100} << 32 |
                       uint64_t{0x1FF} << 41 | uint64_t{10} << 50 | uint64_t{1} << 59;
    EXPECT_EQ(at<uint64_t>(p, 8), w);
}

void expectFlowStats(const uint8_t* p) {
    // The histogram value 1.5 is stored in quarters as 6, and 2000 runs into the 12-bit limit of
    // 4095.
    EXPECT_EQ(at<uint32_t>(p, 0), 2u | 6u << 8 | 4095u << 20);
    // The second histogram starts after 93 words, at 372. Its last bin shows negative input held
    // at 0 (-5) and rounding to nearest: 0.125 x 4 = 0.5 gives 1 and 0.4 x 4 = 1.6 gives 2.
    EXPECT_EQ(at<uint32_t>(p, 372 + 4 * 92), 0u | 1u << 8 | 2u << 20);
    EXPECT_EQ(at<uint16_t>(p, 744), 128);
    EXPECT_EQ(p[746], 1 | 5 << 4);
    EXPECT_EQ(p[747], 0);
    EXPECT_EQ(at<uint16_t>(p, 748), 300);
    EXPECT_EQ(at<uint16_t>(p, 750), 50);
    EXPECT_EQ(at<uint32_t>(p, 752), 65535u);
    // The three summaries' percentiles come first, in 1/512 units, then their defocus values in
    // 1/64 units. Both are rounded: 40.4 x 512 = 20684.8 gives 20685 and 2.6 x 64 = 166.4 gives
    // 166.
    EXPECT_EQ(at<uint16_t>(p, 756), 5248);
    EXPECT_EQ(at<uint16_t>(p, 758), 256);
    EXPECT_EQ(at<uint16_t>(p, 760), 20685);
    EXPECT_EQ(at<int16_t>(p, 762), -64);
    EXPECT_EQ(at<int16_t>(p, 764), 6);
    EXPECT_EQ(at<int16_t>(p, 766), 166);
}

// Tile columns in 6 bits, tile width in 10, tile rows in 6 and tile height in 10; the height of
// 2000 is held at 1023.
constexpr uint32_t kRegionWord = 2 | 100 << 6 | 3 << 16 | 1023u << 22;

// The sample picks which half of each tile result is expected: 0 the defocus, weight, count and
// flags, 1 the corr fields.
void expectRegion(const uint8_t* p, unsigned sample) {
    EXPECT_EQ(at<uint16_t>(p, 0), 1 | 3 << 8);
    EXPECT_EQ(at<int16_t>(p, 2), 40);
    EXPECT_EQ(at<int16_t>(p, 4), 60);
    EXPECT_EQ(at<int16_t>(p, 6), 50);
    EXPECT_EQ(at<int16_t>(p, 8), 70);
    EXPECT_EQ(at<uint32_t>(p, 10), kRegionWord);
    if (sample == 0) {
        // Defocus is a signed 12-bit count of eighths: -0.1875 x 8 = -1.5, rounded to -2, which is
        // 0xFFE. In the other sample 0.5 gives 4.
        EXPECT_EQ(at<uint32_t>(p, 16), 0xFFEu | 2u << 12 | 2u << 23);
        EXPECT_EQ(at<uint16_t>(p, 20), 5);
    } else {
        EXPECT_EQ(at<uint32_t>(p, 16), 4u | 2047u << 12 | 256u << 23);
        EXPECT_EQ(at<uint16_t>(p, 20), 0x21);
    }
    EXPECT_EQ(p[22], 7);
    EXPECT_EQ(p[23], 0);
    // A region reserves 128 tile slots of 8 bytes whatever its grid. With 2 x 3 tiles, slots 6 to
    // 127 must be zero, even though tile 6 was given a count.
    EXPECT_TRUE(zero(p, 16 + 8 * 6, 8 * 122));
    // The aggregate follows the reserved slots, at 16 + 8 x 128 = 1040, and makes a region record
    // 1048 bytes long.
    EXPECT_EQ(at<uint32_t>(p, 1040), 8u | 4u << 12 | 3u << 23);
    EXPECT_EQ(at<uint16_t>(p, 1044), 0x21);
    EXPECT_EQ(at<uint16_t>(p, 1046), 0);
}

TEST(PdafDebugLayout, TheMetadataHoldsEveryFieldAtItsOffset) {
    State s;
    auto m = std::make_unique<PDAF::Debug::Metadata>();
    memset(m->bytes, 0, sizeof m->bytes);
    // This global is saved into the metadata too; it is put back to 0 straight after, because the
    // next test expects 0 at the same offset.
    PDAF::test = 0xDEADBEEF;
    PDAF::Debug::Metadata::Save(s.sensor, s.frame, *s.scene, s.roi, &s.controller, &s.output, *m);
    PDAF::test = 0;
    const uint8_t* b = m->bytes;
    EXPECT_EQ(at<uint16_t>(b, 0), 542);
    EXPECT_EQ(at<uint64_t>(b, 4), 0xDEADBEEFu);
    {
        SCOPED_TRACE("flow block");
        expectFrameRecord(b + 12);
        expectOutputRecord(b + 12 + 164);
        expectStateFlow(b + 12 + 180);
        expectFlowStats(b + 12 + 188);
        expectRegion(b + 12 + 956, 0);
        // Regions 1 and 2 follow at steps of 1048 bytes: 956, 2004, 3052.
        EXPECT_EQ(at<uint32_t>(b, 12 + 2004 + 10), kRegionWord);
        EXPECT_EQ(at<uint32_t>(b, 12 + 3052 + 10), kRegionWord);
    }
    {
        SCOPED_TRACE("corr block");
        expectFrameRecord(b + 4112);
        expectOutputRecord(b + 4112 + 164);
        expectStateCorr(b + 4112 + 180);
        EXPECT_EQ(at<uint16_t>(b, 4112 + 196 + 744), 511);  // 2.5 x 256, at most 511
        EXPECT_EQ(b[4112 + 196 + 746], 4 | 15 << 4);        // level 70: 15
        expectRegion(b + 4112 + 964, 1);
        EXPECT_EQ(at<uint32_t>(b, 4112 + 2012 + 10), kRegionWord);
        EXPECT_EQ(at<uint32_t>(b, 4112 + 3060 + 10), kRegionWord);
    }
    {
        SCOPED_TRACE("history entry 0");
        EXPECT_EQ(at<uint16_t>(b, 19740), 0);
        EXPECT_EQ(at<uint16_t>(b, 19742), 1);
        // An entry repeats the output record (16 bytes), the flow state (8) and the corr state
        // (16) of its save, 40 bytes in all. The ring's 288 entries run from 8220 to 19740.
        expectOutputRecord(b + 8220);
        expectStateFlow(b + 8220 + 16);
        expectStateCorr(b + 8220 + 24);
        EXPECT_TRUE(zero(b, 8220 + 40, 287 * 40));
    }
    EXPECT_EQ(at<uint16_t>(b, 19744), 2);
    EXPECT_EQ(at<uint32_t>(b, 19748), 0xABCDEu);
    EXPECT_EQ(at<uint16_t>(b, 19752), 48);
    EXPECT_EQ(at<uint16_t>(b, 19754), 32);
    EXPECT_EQ(at<uint16_t>(b, 19756), 64);
    // Unlike the other rectangles, the map's is stored as its two corners: x 4 and y 5, then the
    // ends 4 + 6 = 10 and 5 + 7 = 12.
    const uint16_t rect[4] = {4, 5, 10, 12};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at<uint16_t>(b, 19758 + 2 * i), rect[i]) << i;
    EXPECT_EQ(b[19766], 3);
    EXPECT_EQ(b[19767], 250);
    EXPECT_EQ(b[19768], 0x11);
    EXPECT_EQ(b[25911], 0x22);
}

TEST(PdafDebugLayout, AMissingOutputOrControllerZeroesItsRecords) {
    State s;
    auto m = std::make_unique<PDAF::Debug::Metadata>();
    // The fill makes sure that the zeros checked below were written by the save and not simply
    // left in the buffer.
    memset(m->bytes, 0xA5, sizeof m->bytes);
    m->bytes[0] = m->bytes[1] = 0;  // never saved: the ring starts over
    PDAF::Debug::Metadata::Save(s.sensor, s.frame, *s.scene, nullptr, &s.controller, nullptr, *m);
    const uint8_t* b = m->bytes;
    EXPECT_EQ(at<uint16_t>(b, 19740), 0);
    EXPECT_EQ(b[12 + 16], 1);  // intent without a manager
    EXPECT_TRUE(zero(b, 12 + 18, 120));
    // The controller is given here, yet its state records are zero as well: they need both an
    // output and a controller.
    EXPECT_TRUE(zero(b, 12 + 164, 16 + 8));
    EXPECT_TRUE(zero(b, 4112 + 164, 16 + 16));
    EXPECT_TRUE(zero(b, 8220, 40));
    EXPECT_TRUE(zero(b, 19744, 25912 - 19744));  // no map
    EXPECT_EQ(at<uint64_t>(b, 4), 0u);
    // With the output but no controller, the output record is filled and only the state records
    // stay zero. The save also moves on to history slot 1, since the metadata now counts as saved.
    PDAF::Debug::Metadata::Save(s.sensor, s.frame, *s.scene, nullptr, nullptr, &s.output, *m);
    expectOutputRecord(b + 12 + 164);
    EXPECT_TRUE(zero(b, 12 + 180, 8));
    EXPECT_TRUE(zero(b, 4112 + 180, 16));
    EXPECT_EQ(at<uint16_t>(b, 19740), 1);
    expectOutputRecord(b + 8220 + 40);
    EXPECT_TRUE(zero(b, 8220 + 40 + 16, 24));
}

TEST(PdafDebugLayout, TheTraceRecordHoldsEveryFieldAtItsOffset) {
    State s;
    s.scene->regions[1].tiles = {4, 5};
    // Gives region 1 a first tile unlike region 0's, so that the place where its tiles begin can
    // be recognised.
    s.scene->regions[1].tile[0].result.corrDefocus = -0.1875f;
    auto t = std::make_unique<PDAF::Trace::Channel>();
    memset(t->bytes, 0xA5, sizeof t->bytes);
    // Sample 1 selects the corr info and the tiles' corr fields for the whole record.
    PDAF::Trace::Channel::Set(&s.sensor, s.roi, s.scene, &s.controller, &s.frame, &s.output, 1, *t);
    const uint8_t* p = t->bytes;
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(at<uint16_t>(p, 2), 263);
    EXPECT_EQ(at<uint64_t>(p, 4), 0x12345u);
    EXPECT_EQ(p[12], 1);
    EXPECT_EQ(at<uint16_t>(p, 14), 4224);
    EXPECT_EQ(at<uint16_t>(p, 16), 3176);
    const int16_t window[4] = {100, 3000, 200, 2000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(at<int16_t>(p, 18 + 2 * i), window[i]) << i;
    EXPECT_EQ(p[26], 2);
    EXPECT_EQ(p[27], 1);
    EXPECT_EQ(at<uint16_t>(p, 28), 321);
    EXPECT_EQ(at<int16_t>(p, 30), 10);
    EXPECT_EQ(at<int16_t>(p, 32), 30);
    EXPECT_EQ(at<uint16_t>(p, 38), 65535);
    EXPECT_EQ(p[40], 64);
    EXPECT_EQ(p[41], 4 | 0x10);
    const int16_t rects[12] = {1, 3, 2, 4, 5, 7, 6, 8, 9, 11, 10, 12};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(at<int16_t>(p, 150 + 2 * i), rects[i]) << i;
    EXPECT_TRUE(zero(p, 174, 2 + 744));  // the corr info's histograms are empty
    // The object weight 2.5 x 256 = 640 is held at 512 here, whereas the metadata holds it at 511.
    EXPECT_EQ(at<uint16_t>(p, 920), 512);
    EXPECT_EQ(p[922], 4 | 15 << 4);
    EXPECT_EQ(p[923], 0);
    EXPECT_EQ(at<uint16_t>(p, 924), 9);
    EXPECT_EQ(at<uint16_t>(p, 926), 77);
    EXPECT_EQ(at<uint32_t>(p, 928), 1234u);
    EXPECT_EQ(at<uint16_t>(p, 936), 1536);  // the final percentile 3 x 512
    EXPECT_EQ(at<int16_t>(p, 942), -48);    // the final defocus -0.75 x 64
    EXPECT_EQ(p[944], 255);
    EXPECT_EQ(p[945], 7);
    EXPECT_EQ(at<int16_t>(p, 946), -40);
    EXPECT_EQ(at<uint16_t>(p, 948), 1 | 3 << 1 | 2 << 4 | 1 << 8 | 3 << 10);
    EXPECT_EQ(at<uint16_t>(p, 950), 1 | 3 << 1);
    EXPECT_EQ(at<int16_t>(p, 952), 40);
    EXPECT_EQ(at<int16_t>(p, 954), 60);
    EXPECT_EQ(at<uint32_t>(p, 960), kRegionWord);
    // A region head is 14 bytes in the trace, at 950, 964 and 978, with the same packed word at
    // offset 10. Here it carries region 1's own 4 x 5 grid.
    EXPECT_EQ(at<uint32_t>(p, 964 + 10), 4u | 100u << 6 | 5u << 16 | 1023u << 22);
    EXPECT_EQ(at<uint32_t>(p, 978 + 10), kRegionWord);
    EXPECT_EQ(at<uint32_t>(p, 992), 4u | 2047u << 12 | 256u << 23);  // region 0, tile 0, sample 1
    // Tiles are packed without reserved slots, so region 1 starts right after region 0's 2 x 3
    // tiles, and the record's size depends on the grids.
    EXPECT_EQ(at<uint32_t>(p, 992 + 8 * 6) & 0xFFF, 0xFFEu);         // region 1 follows its 6 tiles
    EXPECT_EQ(t->size(), 992u + 8u * (6 + 20 + 6));
}

TEST(PdafDebugLayout, TheTraceRecordKeepsAtMost384TileWords) {
    State s;
    for (auto& r : s.scene->regions) r.tiles = {16, 8};  // 3 x 128 = 384
    s.scene->regions[2].tile[127].result.defocus = 1.0f;
    auto t = std::make_unique<PDAF::Trace::Channel>();
    // Only the sensor and the scene are given; the parts for the manager, controller, frame and
    // output have to cope with null.
    PDAF::Trace::Channel::Set(&s.sensor, nullptr, s.scene, nullptr, nullptr, nullptr, 0, *t);
    EXPECT_EQ(t->size(), 992u + 8u * 384);
    // Slot 383 is the last tile of region 2, so its 1.0 x 8 = 8 shows that the limit drops nothing
    // when the three grids fill it exactly.
    EXPECT_EQ(at<uint32_t>(t->bytes, 992 + 8 * 383) & 0xFFF, 8u);
    EXPECT_EQ(at<uint64_t>(t->bytes, 4), 0u);  // no frame
    EXPECT_TRUE(zero(t->bytes, 944, 6));       // no output
}

}  // namespace

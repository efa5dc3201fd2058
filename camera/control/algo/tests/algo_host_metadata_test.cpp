// What algorithm control writes into a processed frame's host metadata: a
// buffer laid out like the capture's (a 276-byte header of section offsets
// at byte 20 + 4 n), filled through the channel's commands' state.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/control/algo/tests/stat_unit_rig.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/procwin/proc_window_service.h"

namespace camtest {
namespace {

constexpr uint32_t kHeader = 276;

// Sections by header byte, each at the running offset with its size.
struct HostBuffer {
    std::vector<uint8_t> b;
    uint32_t next = kHeader;
    explicit HostBuffer(size_t size) : b(size, 0xEE) { memset(b.data(), 0, kHeader); }
    uint32_t add(uint32_t headerByte, uint32_t bytes) {
        const uint32_t at = next;
        memcpy(&b[headerByte], &at, 4);
        memset(&b[at], 0, bytes);
        next += bytes;
        return at;
    }
    void place(uint32_t headerByte, uint32_t at) { memcpy(&b[headerByte], &at, 4); }
    template <typename T>
    T get(uint32_t at) const {
        T v;
        memcpy(&v, &b[at], sizeof v);
        return v;
    }
    template <typename T>
    void set(uint32_t at, T v) {
        memcpy(&b[at], &v, sizeof v);
    }
    std::vector<uint16_t> rect(uint32_t at) const {
        return {get<uint16_t>(at), get<uint16_t>(at + 2), get<uint16_t>(at + 4), get<uint16_t>(at + 6)};
    }
};

std::unique_ptr<sMetaData> Meta(uint16_t w, uint16_t h, float lux) {
    auto m = std::make_unique<sMetaData>();
    memset(m.get(), 0, sizeof *m);
    m->crop[2] = w, m->crop[3] = h, m->width = w, m->height = h, m->lux = lux;
    return m;
}

// Under vision control a preview's output crop is reported shrunk about
// its centre; a still's, or with vision control off, as given; camera
// processing mode 2 reports the sensor crop.
TEST(HostMetaData, CropAndFieldOfViewByCameraModeAndVisionControl) {
    std::vector<std::vector<uint16_t>> crops;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(8192);
        const uint32_t cap = h.add(0x14, 780);
        auto m = Meta(1920, 1080, 0);
        const uint16_t given[4] = {0, 0, 1920, 1080};
        memcpy(&h.b[cap + 0x34], given, 8);
        const uint16_t fov[4] = {10, 20, 1900, 1060};
        memcpy(&h.b[cap + 0x1B4], fov, 8);
        a.PropertyWrite(kCh, 0x802, 1);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        crops.push_back(h.rect(cap + 0x28C)), crops.push_back(h.rect(cap + 0x2A4));
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 1);
        crops.push_back(h.rect(cap + 0x28C));
        a.PropertyWrite(kCh, 0x802, 0);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        crops.push_back(h.rect(cap + 0x28C));
        // Limited to the sensor crop's size.
        auto small = Meta(1280, 720, 0);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), small.get(), 0);
        crops.push_back(h.rect(cap + 0x28C));
        a.CameraProcessingConfig(kCh, 2);
        m->crop[0] = 64, m->crop[1] = 32;
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        crops.push_back(h.rect(cap + 0x28C)), crops.push_back(h.rect(cap + 0x2A4));
    });
    const std::vector<std::vector<uint16_t>> want = {
        {87, 49, 1745, 982}, {10, 20, 1900, 1060}, {0, 0, 1920, 1080},   {0, 0, 1920, 1080},
        {0, 0, 1280, 720},   {64, 32, 1920, 1080}, {64, 32, 1920, 1080},
    };
    EXPECT_EQ(crops, want);
}

// A preview under the virtual output crop reports the crop scaled from its
// full size (margins on both sides) into the processing size, then shrunk
// under vision control; a still reports the capture's crop.
TEST(HostMetaData, APreviewReportsItsVirtualOutputCrop) {
    std::vector<std::vector<uint16_t>> crops;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(8192);
        const uint32_t cap = h.add(0x14, 780);
        auto m = Meta(1920, 1080, 0);
        const uint16_t given[4] = {0, 0, 1920, 1080};
        memcpy(&h.b[cap + 0x34], given, 8);
        a.BesVirtualOutputCropSet(kCh, {10, 20, 100, 50}, true);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        crops.push_back(h.rect(cap + 0x28C));
        a.PropertyWrite(kCh, 0x802, 1);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        crops.push_back(h.rect(cap + 0x28C));
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 1);
        crops.push_back(h.rect(cap + 0x28C));
    });
    // Full size 120 x 90 into 1920 x 1080; 1600 / 1.1 and 600 / 1.1 round
    // to 1455 and 545.
    const std::vector<std::vector<uint16_t>> want = {{160, 240, 1600, 600}, {232, 267, 1455, 545}, {0, 0, 1920, 1080}};
    EXPECT_EQ(crops, want);
}

// The lux-adaptive section carries the frame's lux, the scale and the
// suspends; the knobs section the current CNF knob, which follows the set
// base level only from the next frame; the colour section the output's
// colour range; the raw section the MBNR records and zero bias.
TEST(HostMetaData, LuxKnobsColourRangeAndRawSections) {
    std::vector<uint32_t> v;
    std::vector<int16_t> matrix;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(16384);
        const uint32_t lux = h.add(0x18, 4496), raw = h.add(0x30, 396), colour = h.add(0x34, 776),
                       knobs = h.add(0x38, 188);
        auto m = Meta(1920, 1080, 321.7f);
        a.LuxAdaptationSuspend(kCh, 2);
        a.LuxAdaptationInputModeSet(kCh, 0);  // linear: the level is the lux
        a.CNFKnobSet(kCh, 77);
        uint8_t knob = 9;
        a.CNFKnobGet(kCh, &knob);
        v.push_back(knob);  // not yet
        a.NFKnobSet(kCh, 12);
        a.MBNRConfig(kCh, 3, 4, 1, 2);
        a.GenerateLuxAdaptiveParams(kCh, m.get());
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 1);
        a.CNFKnobGet(kCh, &knob);
        v.push_back(knob);
        v.push_back(h.get<uint32_t>(lux + 0x100C));
        v.push_back(h.get<uint32_t>(lux + 0x1010));
        for (uint32_t t = 0; t < 5; ++t) v.push_back(h.get<uint16_t>(lux + 0x1016 + 2 * t));
        v.push_back(h.b[lux + 0x105C]);
        v.push_back(h.b[knobs + 0x05]), v.push_back(h.b[knobs + 0xA2]);
        v.push_back(h.get<uint32_t>(colour));
        v.push_back(h.get<uint32_t>(colour + 0x18)), v.push_back(h.get<uint32_t>(colour + 0x1C));
        v.push_back(h.get<uint32_t>(colour + 0x20));
        for (uint32_t i = 0; i < 9; ++i) matrix.push_back(h.get<int16_t>(colour + 0x06 + 2 * i));
        // Use case 2's MBNR record, level 1's pair.
        v.push_back(h.b[raw + 0xF4 + 32 + 5 + 2]), v.push_back(h.b[raw + 0xF4 + 32 + 5 + 3]);
        v.push_back(h.b[raw + 0xF3]);
        // Suspended, the CNF table keeps the knob it had.
        a.LuxAdaptationSuspend(kCh, 4);
        a.CNFKnobSet(kCh, 5);
        a.GenerateLuxAdaptiveParams(kCh, m.get());
        a.CNFKnobGet(kCh, &knob);
        v.push_back(knob);
    });
    EXPECT_EQ(v, (std::vector<uint32_t>{0, 77, 321, 0, 0, 0, 1, 0, 0, 1, 77, 12, 128, 0, 32768, 32768, 3, 4, 1, 77}));
    EXPECT_EQ(matrix, (std::vector<int16_t>{1225, 2404, 467, -691, -1357, 2048, 2048, -1715, -333}));
}

// A bracket frame's kind record takes the noise reduction of its entry of
// the host's bracketing block (entries of 64 bytes from byte 4: mode at 8,
// enable at 12, the level pairs at 13-22) while the block is enabled; any
// other frame, an index past the 21 entries or a disabled block keeps the
// channel's records. A stream stop leaves every entry neutral.
TEST(HostMetaData, BracketFrameTakesItsEntrysNoiseReduction) {
    struct Case {
        const char* name;
        uint8_t enable, bracketed, index, flash;
        uint32_t kind, frameKind;
        bool taken;
    };
    const Case cases[] = {
        {"bracketed, index 3", 1, 1, 3, 0, 0, 1, true},    {"capture kind 16", 1, 0, 3, 0, 16, 2, true},
        {"capture kind 17", 1, 0, 3, 0, 17, 0, true},      {"flash capture", 1, 0, 3, 1, 0, 1, true},
        {"not a bracket frame", 1, 0, 3, 0, 14, 1, false}, {"index past the entries", 1, 1, 21, 0, 0, 1, false},
        {"block disabled", 0, 1, 3, 0, 15, 1, false},
    };
    std::vector<uint8_t> block(1352, 0);
    const uint32_t entry = 4 + 3 * 64;
    const uint32_t mode = 0x01020307;
    memcpy(&block[entry + 8], &mode, 4);
    block[entry + 12] = 1;
    for (uint8_t i = 0; i < 10; ++i) block[entry + 13 + i] = static_cast<uint8_t>(60 + i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> records, own;
        WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
            HostBuffer h(8192);
            const uint32_t raw = h.add(0x30, 396);
            a.MBNRConfig(kCh, 2, 5, 0, 0);
            block[0] = c.enable;
            a.BracketingTuningSet(kCh, block.data());
            auto m = Meta(1920, 1080, 100.0f);
            m->bracketBytes[0] = c.bracketed, m->bracketBytes[1] = c.index, m->flashCapture = c.flash;
            m->captureKind = c.kind;
            a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), c.frameKind);
            records.assign(&h.b[raw + 0xF4], &h.b[raw + 0xF4 + 48]);
            for (uint32_t u = 0; u < 3; ++u) {
                std::vector<uint8_t> r(16);
                memcpy(r.data(), &a.Bayer(kCh)->mbnr[u], 16);
                own.insert(own.end(), r.begin(), r.end());
            }
        });
        std::vector<uint8_t> want = own;
        if (c.taken) {
            uint8_t* r = &want[16 * c.frameKind];
            memcpy(r, &mode, 4);
            r[4] = 1;
            for (uint8_t i = 0; i < 10; ++i) r[5 + i] = static_cast<uint8_t>(60 + i);
        }
        EXPECT_EQ(records, want);
    }
    std::vector<uint8_t> after(1352, 0xEE);
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        block[0] = 1;
        a.BracketingTuningSet(kCh, block.data());
        a.StreamStopParamReset(kCh);
        a.BracketingTuningGet(kCh, after.data());
    });
    EXPECT_EQ(after[0], 0);
    for (uint32_t k : {0u, 3u, 20u}) {
        SCOPED_TRACE(k);
        const uint8_t* e = &after[4 + 64 * k];
        EXPECT_EQ((std::vector<uint8_t>(e, e + 23)),
                  (std::vector<uint8_t>{0x80, 0x80, 0x80, 0,   0,   0,   0,   0,   0,   0,   0,  0,
                                        0,    128,  128,  128, 128, 128, 128, 128, 128, 128, 128}));
    }
}

// Once the block set-ups have programmed a colour range, the colour section
// reports that one (the host's choice), not the default full range.
struct RangeAlgo : GeoAlgo {
    using GeoAlgo::GeoAlgo;
    bool AppliedColourRange(uint64_t, int16_t* forward, uint32_t* offsets) const override {
        const int16_t m[9] = {748, 2516, 254, -412, -1387, 1799, 1799, -1634, -165};
        memcpy(forward, m, sizeof m);
        offsets[0] = 4096, offsets[1] = offsets[2] = 32768;
        return true;
    }
};

TEST(HostMetaData, TheColourSectionReportsTheRangeTheFrameWasProgrammedWith) {
    std::vector<int16_t> matrix;
    uint32_t lumaOffset = 0;
    WithAlgo<RangeAlgo>([&](RangeAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(16384);
        const uint32_t colour = h.add(0x34, 776);
        auto m = Meta(1920, 1080, 321.7f);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        for (uint32_t i = 0; i < 9; ++i) matrix.push_back(h.get<int16_t>(colour + 0x06 + 2 * i));
        lumaOffset = h.get<uint32_t>(colour + 0x18);
    });
    EXPECT_EQ(matrix, (std::vector<int16_t>{748, 2516, 254, -412, -1387, 1799, 1799, -1634, -165}));
    EXPECT_EQ(lumaOffset, 4096u);
}

// A header that places a section where its fields would pass the buffer's
// end (a host-made header) has that section skipped with a line; the
// others are written; an absent section is skipped quietly.
TEST(HostMetaData, SectionsThatDoNotFitAreSkippedWithALine) {
    std::vector<uint8_t> tail;
    uint32_t knobAt = 0;
    size_t before = 0;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(4096);
        const uint32_t knobs = h.add(0x38, 188);
        h.place(0x34, 4096 - 0x100);  // 0x280 bytes would not fit
        h.place(0x18, 0xFFFFFF00u);   // past the buffer
        auto m = Meta(640, 480, 10);
        a.NFKnobSet(kCh, 42);
        before = Camera::count("does not fit");
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        tail.assign(h.b.end() - 0x100, h.b.end());
        knobAt = h.b[knobs + 0xA2];
        a.UpdateHostMetaData(kCh, nullptr, 0, m.get(), 0);
    });
    EXPECT_EQ(tail, std::vector<uint8_t>(0x100, 0xEE));
    EXPECT_EQ(knobAt, 42u);
    EXPECT_EQ(Camera::count("ALGO ERR: host metadata section 0x34 of ch 1 at 3840 does not fit (640 of 256 bytes)\n"),
              1u);
    EXPECT_EQ(Camera::count("ALGO ERR: host metadata section 0x18 of ch 1"), 1u);
    EXPECT_EQ(Camera::count("does not fit") - before, 2u);
}

// A slave's summary: its slot's mark and channel and the optional blocks
// it has copied, the ones it lacks marked cleared; a slot past the master's
// section is skipped with a line, one past the four refused.
TEST(HostMetaData, SlaveSummaryIntoTheMastersSlot) {
    std::vector<uint32_t> v;
    std::vector<uint8_t> block;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer master(8192), slave(4096);
        const uint32_t slots = master.add(0x9C, 1360), mc = master.add(0x34, 776);
        const uint32_t e0 = slave.add(0xE0, 104), sc = slave.add(0x34, 776);
        for (uint32_t i = 0; i < 104; ++i) slave.b[e0 + i] = static_cast<uint8_t>(i + 1);
        master.b[mc + 0x229] = 3;
        // Slot 1: 0xE0 copied, 0xDC, 0xD8 and 0xEC absent.
        master.b[slots + 452 + 290] = 0x55, master.b[slots + 452 + 354] = 0x55;
        master.set<uint16_t>(slots + 452 + 384, 0x5555);
        a.FillSlaveMetaData(master.b.data(), master.b.size(), slave.b.data(), slave.b.size(), kCh, 1);
        const uint32_t t = slots + 452;
        v = {master.get<uint16_t>(t), master.get<uint16_t>(t + 0x1B2), master.b[t + 0x32], master.b[t + 290],
             master.b[t + 354],       master.get<uint16_t>(t + 384),   slave.b[sc + 0x229]};
        block.assign(master.b.begin() + t + 184, master.b.begin() + t + 184 + 104);
        a.FillSlaveMetaData(master.b.data(), master.b.size(), slave.b.data(), slave.b.size(), kCh, 3);
        a.FillSlaveMetaData(master.b.data(), master.b.size(), slave.b.data(), slave.b.size(), kCh, 4);
        v.push_back(master.get<uint16_t>(slots + 3 * 452 - 452));  // slot 2 untouched
    });
    EXPECT_EQ(v, (std::vector<uint32_t>{1, 1, 1, 0, 0, 0, 3, 0}));
    std::vector<uint8_t> want(104);
    for (uint32_t i = 0; i < 104; ++i) want[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(block, want);
    EXPECT_EQ(Camera::count("ALGO ERR: host metadata section 0x9c of ch 1 at 276 does not fit (1808 of 1360 bytes)\n"),
              1u);
    EXPECT_EQ(Camera::count("ALGO ERR: slave metadata slot 4 of ch 1\n"), 1u);
}

struct PairAlgo : GeoAlgo {
    using GeoAlgo::GeoAlgo;
    void Pair(uint64_t ch) { Desc(ch)->inSyncPair = true; }
};

// A finger-occlusion result is due on every channel of a synchronised
// pair and reaches the next frame of a camera group: its value, its score
// in 16.16 and its byte, once; other frames carry zeros there.
TEST(HostMetaData, FingerOcclusionReportOnceOnAGroupsFrame) {
    std::vector<uint32_t> v;
    WithAlgo<PairAlgo>([&](PairAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(4096);
        const uint32_t cap = h.add(0x14, 780);
        auto m = Meta(640, 480, 0);
        a.Pair(kCh);
        const struct {
            int32_t value;
            float score;
            uint8_t result, pad[3];
        } r{0x12345, 0.75f, 1, {}};
        a.FODDataProcess(0, &r, sizeof r);
        a.FODDataProcess(0, &r, 8);  // short: refused, nothing changes
        v.push_back(a.FODReportPending(kCh)), v.push_back(a.FODReportPending(0));
        memset(&h.b[cap + 0x254], 0x77, 9);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0, 0x1);  // no group bits: zeros, still due
        v.push_back(h.get<uint32_t>(cap + 0x254)), v.push_back(h.b[cap + 0x25C]), v.push_back(a.FODReportPending(kCh));
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0, 0x4);
        v.push_back(h.get<uint32_t>(cap + 0x254)), v.push_back(h.get<uint32_t>(cap + 0x258)),
            v.push_back(h.b[cap + 0x25C]);
        v.push_back(a.FODReportPending(kCh));
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0, 0x4);
        v.push_back(h.get<uint32_t>(cap + 0x254)), v.push_back(h.get<uint32_t>(cap + 0x258));
    });
    EXPECT_EQ(v, (std::vector<uint32_t>{1, 0, 0, 0, 1, 0x2345, 49152, 1, 0, 0, 0}));
    EXPECT_EQ(Camera::count("ALGO ERR: finger-occlusion result of 8 bytes\n"), 1u);
}

// The keypoint section follows the keypoint output's size (the
// processing window's size 13) and the grid the commands set: margins 5
// and cells of 320 by default, no cells for a cell size of 0 or an output
// within its margins; the bytes after the window are cleared.
TEST(HostMetaData, KeypointGridOverTheKeypointOutput) {
    struct Case {
        uint32_t w, h;
        uint16_t config[4];  // mx, my, cx, cy; all 0: the defaults
        bool enable;
        std::vector<uint32_t> want;  // valid, active, tiles x/y, tile counts x/y, output, margins, cells, cell size
    };
    const Case cases[] = {
        {1928, 1088, {}, false, {1, 0, 4, 4, 384, 216, 1928, 1088, 5, 5, 5, 3, 320, 320}},
        {1920, 1080, {10, 20, 100, 0}, true, {1, 1, 4, 4, 382, 214, 1920, 1080, 10, 20, 19, 0, 100, 0}},
        {6, 6, {}, false, {1, 0, 4, 4, 0, 0, 6, 6, 5, 5, 0, 0, 320, 320}},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> got;
        bool zeros = true;
        WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
            CProcWindowService pw("ProcWin", nullptr, 6);
            CProcWindowService::sRect rects[CProcWindowService::kRects] = {};
            CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {};
            sizes[13] = {k.w, k.h};
            pw.ProcWindowSet(kCh, 0, rects, sizes, false, 0, 1u << 13, 0, 0, false, false, false, false);
            if (k.config[0]) a.KeyPointConfigSet(kCh, k.config[0], k.config[1], k.config[2], k.config[3]);
            a.KeyPointEnableSet(kCh, k.enable);
            HostBuffer h(4096);
            const uint32_t s = h.add(0x80, 256);
            memset(&h.b[s], 0x77, 0xB6);
            auto m = Meta(1920, 1080, 0);
            a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
            got = {h.get<uint32_t>(s), h.b[s + 4]};
            for (uint32_t at = 0x9E; at < 0xB6; at += 2) got.push_back(h.get<uint16_t>(s + at));
            for (uint32_t i = 0x18; i < 0x18 + 65; ++i) zeros = zeros && h.b[s + i] == 0;
        });
        EXPECT_EQ(got, k.want) << k.w << " x " << k.h;
        EXPECT_TRUE(zeros);
    }
}

// The vision section's height follows back-end output 0's aspect (the
// first height up to 1.4, exactly 1.4 included, the second above); the
// distortion table far inside is cleared without a table, and a section
// too short for it keeps the geometry and skips the table with a line.
TEST(HostMetaData, VisionGeometryByOutputAspect) {
    constexpr uint32_t kTableAt = 0x15F004;
    struct Case {
        uint16_t w, h, want;
    };
    const Case cases[] = {{1920, 1440, 480}, {1920, 1080, 360}, {1400, 1000, 480}, {1401, 1000, 360}, {640, 0, 360}};
    std::vector<uint16_t> heights;
    std::vector<uint8_t> table;
    uint32_t width = 0, shortHeight = 0;
    size_t lines = 0;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(1453212 + 4096);
        const uint32_t s = h.add(0x94, 1453212);
        auto m = Meta(1920, 1080, 0);
        for (const Case& k : cases) {
            a.OutputSizeSet(kCh, k.w, k.h, 0, 0, 0, 0);
            a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
            heights.push_back(h.get<uint16_t>(s + 2));
        }
        width = h.get<uint16_t>(s);
        table.assign(h.b.begin() + s + kTableAt, h.b.begin() + s + kTableAt + 512);
        HostBuffer small(4096);
        const uint32_t t = small.add(0x94, 64);
        small.add(0x98, 64);
        const size_t before = Camera::count("ALGO ERR: host metadata section 0x94 of ch 1");
        a.UpdateHostMetaData(kCh, small.b.data(), small.b.size(), m.get(), 0);
        lines = Camera::count("ALGO ERR: host metadata section 0x94 of ch 1") - before;
        shortHeight = small.get<uint16_t>(t + 2);
    });
    std::vector<uint16_t> want;
    for (const Case& k : cases) want.push_back(k.want);
    EXPECT_EQ(heights, want);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(table, std::vector<uint8_t>(512, 0));
    EXPECT_EQ(shortHeight, 360u);
    EXPECT_EQ(lines, 1u);
}

// Six channels, for the per-channel defaults.
struct SixChannels : CAlgoControl {
    explicit SixChannels(CIspHWRegConfigRidez*) : CAlgoControl("AlgoCtrl", nullptr, 40, 16, 6) { Start(); }
    ~SixChannels() override { Stop(); }
    void GetResource(uint64_t) override {}
    void ChannelProcess(uint64_t, sEntry*) override {}
    void ReturnIspClientReq(uint64_t, int32_t) override {}
};

// The vision geometry a channel starts with: channel 0's by the platform,
// channel 4's own, the others' alike (at an output 0 of 640 x 480: the
// first height).
TEST(HostMetaData, VisionGeometryDefaultsByChannelAndPlatform) {
    std::vector<std::vector<uint16_t>> got;
    for (uint32_t platform : {162u, 1u}) {
        Engine e;
        e.run([&] {
            const uint32_t saved = FW_platformID;
            FW_platformID = platform;
            {
                SixChannels a(nullptr);
                for (uint64_t ch : {0u, 2u, 4u}) {
                    a.OutputSizeSet(ch, 640, 480, 0, 0, 0, 0);
                    HostBuffer h(4096);
                    const uint32_t s = h.add(0x94, 64);
                    auto m = Meta(640, 480, 0);
                    a.UpdateHostMetaData(ch, h.b.data(), h.b.size(), m.get(), 0);
                    got.push_back({h.get<uint16_t>(s), h.get<uint16_t>(s + 2)});
                }
            }
            FW_platformID = saved;
        });
    }
    const std::vector<std::vector<uint16_t>> want = {{672, 480}, {640, 480}, {680, 520},
                                                     {640, 512}, {640, 480}, {680, 520}};
    EXPECT_EQ(got, want);
}

// The frame record's copies: the HDR bytes, the lens calibration in
// micro-units (held to 32 bits, a NaN 0) with its scale in milli-units,
// word and valid byte, the white-balance summary; the tone statistics' word is
// cleared. Without a record those sections stay as they were.
TEST(HostMetaData, FrameRecordCopiesIntoTheirSections) {
    std::vector<int64_t> v;
    std::vector<uint8_t> blocks, untouched;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(8192);
        const uint32_t hdr = h.add(0xEC, 48), lens = h.add(0x8C, 116), wb = h.add(0x24, 888), tone = h.add(0x60, 64);
        memset(&h.b[tone], 0x77, 2);
        auto m = Meta(640, 480, 0);
        sMetaData::sHostCopy& c = m->hostCopy;
        c.hdr = 1, c.vhdr = 1, c.lensValid = 1, c.lensWord = 0x1234;
        c.lens[0] = 1.5f, c.lens[13] = -0.25f, c.lens[5] = 1e10f, c.lens[1] = __builtin_nanf("");
        c.lensScale = 2.5f;
        c.wbWords[0] = 11, c.wbWords[1] = 22, c.wbWords[2] = 33;
        for (uint32_t i = 0; i < 3; ++i) memset(c.wbBlocks[i], 0xA0 + i, 8);
        const std::vector<uint8_t> before = h.b;
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), nullptr, 0);
        untouched.push_back(before == h.b);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        v = {h.get<uint16_t>(hdr + 0x02), h.get<uint16_t>(hdr + 0x28),  h.get<int32_t>(lens + 0x58),
             h.get<int32_t>(lens + 0x18), h.get<int32_t>(lens + 0x24),  h.get<int32_t>(lens + 0x5C),
             h.get<int32_t>(lens + 0x14), h.get<uint16_t>(lens + 0x44), h.b[lens + 0x70],
             h.get<uint32_t>(wb + 0x08),  h.get<uint32_t>(wb + 0x38),   h.get<uint32_t>(wb + 0x5C),
             h.get<uint16_t>(tone)};
        for (uint32_t at : {0x94u, 0x9Cu, 0xA4u}) blocks.push_back(h.b[wb + at + 7]);
    });
    EXPECT_EQ(v, (std::vector<int64_t>{1, 1, 1500000, -250000, INT32_MAX, 0, 2500, 0x1234, 1, 11, 22, 33, 0}));
    EXPECT_EQ(blocks, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2}));
    EXPECT_EQ(untouched, std::vector<uint8_t>{1});
}

// The local tone map's grid section: absent until the channel's set-up has
// a geometry, then the geometry's fields at their places (a 1080p window's
// grid), and nothing past its 44 bytes.
struct GridAlgo : GeoAlgo {
    using GeoAlgo::GeoAlgo;
    const sLTMSizeConfig* LtmGeometry(uint64_t) const override { return have ? &grid : nullptr; }
    sLTMSizeConfig grid{};
    bool have = false;
};

TEST(HostMetaData, ToneMapGridFromTheSetUpsGeometry) {
    std::vector<uint32_t> before, after;
    uint8_t past = 0;
    WithAlgo<GridAlgo>([&](GridAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(4096);
        const uint32_t at = h.add(0x2C, 0x2C);
        h.b[at + 0x2C] = 0x5A;
        const sBTRect region{0, 0, 1920, 1080};
        AlgoMiscRidez misc;
        ASSERT_EQ(misc.CalcLTMandHITHSizes(&region, 0.5f, &a.grid), 0);
        auto m = Meta(1920, 1080, 0);
        memset(&h.b[at], 0xEE, 0x2C);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        before = {h.get<uint16_t>(at + 0x02), h.get<uint32_t>(at + 0x0C)};
        a.have = true;
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        for (uint32_t o :
             {0x00u, 0x02u, 0x04u, 0x06u, 0x08u, 0x0Au, 0x16u, 0x18u, 0x1Au, 0x1Cu, 0x1Eu, 0x20u, 0x28u, 0x2Au})
            after.push_back(h.get<uint16_t>(at + o));
        after.push_back(h.get<uint32_t>(at + 0x0C)), after.push_back(h.get<uint32_t>(at + 0x10));
        after.push_back(h.get<uint32_t>(at + 0x24));
        past = h.b[at + 0x2C];
    });
    EXPECT_EQ(before, (std::vector<uint32_t>{0xEEEE, 0xEEEEEEEE}));
    // c = 28, h = 20: cells of 224 x 160, the grid 1792 x 960 at (64, 60),
    // the HITH window 56 and 40 wider each side.
    EXPECT_EQ(after, (std::vector<uint32_t>{0, 64 + 112, 0, 60 + 80, 64, 60, 64 + 1792, 60 + 960, 1792, 224, 8, 20, 8,
                                            6, 224, 160, 160}));
    EXPECT_EQ(past, 0x5A);
}

// The block states of the frame: the balance's gains R, Gr and B and the
// matrix by the host's manual modes (manual: the set given for frames
// without flash; the frame's own; unity), the fixed-pattern switch and the
// HDR flag; the temporal filter's words in 16.16 once the host set them
// (0 before: the tuning gives none here); a still's sensor crop.
TEST(HostMetaData, BlockStatesByTheHostsManualModes) {
    struct Case {
        uint32_t wbMode, ccmMode;
        std::vector<uint16_t> wb;
        int16_t ccm0;
    };
    const Case cases[] = {
        {0, 0, {7611, 4090, 9183}, 4096},  // the frame's gains, no frame matrix: the identity
        {2, 2, {300, 400, 500}, 1234},     // the set without flash, the manual matrix
        {1, 1, {4096, 4096, 4096}, 4096},  // the channel's defaults
    };
    for (const Case& k : cases) {
        std::vector<uint16_t> wb;
        std::vector<int64_t> v;
        int16_t ccm0 = 0;
        WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
            HostBuffer h(8192);
            const uint32_t cap = h.add(0x14, 780), raw = h.add(0x30, 396), colour = h.add(0x34, 776);
            auto m = Meta(1920, 1080, 0);
            const uint16_t frameGains[4] = {7611, 4090, 4100, 9183};  // R, Gr, Gb, B
            memcpy(m->awbGains, frameGains, sizeof frameGains);
            m->hostCopy.hdr = 1;
            const uint16_t flash[3] = {100, 200, 150}, normal[3] = {300, 400, 500};
            a.ManualControlConfigWB(kCh, flash, true);
            a.ManualControlConfigWB(kCh, normal, false);
            const int16_t manual[9] = {1234, 1, 2, 3, 4, 5, 6, 7, 8};
            a.ManualControlConfigCCM(kCh, manual);
            a.ManualControlEnable(kCh, 0, k.wbMode);
            a.ManualControlEnable(kCh, 1, k.ccmMode);
            a.FPCDataEnable(kCh, false, true);
            // What the frame clears is cleared whatever it held.
            h.b[raw + 0x45] = 0x77;
            for (uint32_t at : {0x194u, 0x1ECu}) h.set<uint32_t>(cap + at, 0x55555555u);
            a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
            v.push_back(h.b[raw + 0x45]);
            v.push_back(h.get<uint32_t>(cap + 0x194));    // a preview's: left
            v.push_back(h.get<int32_t>(colour + 0x240));  // not set yet
            const uint32_t one[5] = {65536, 98304, 0, 0, 0}, none[5] = {}, last[3] = {0, 0, 32768};
            a.CTFParamSet(kCh, one, none, none, last);
            m->crop[2] = 1600, m->crop[3] = 900;
            a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 1);
            for (uint32_t at : {0x74u, 0x76u, 0x78u}) wb.push_back(h.get<uint16_t>(raw + at));
            ccm0 = h.get<int16_t>(raw + 0x5E);
            v.push_back(h.get<int16_t>(raw + 0x5E + 16));
            v.push_back(h.b[raw + 0xA0]), v.push_back(h.b[raw + 0x80]);
            v.push_back(h.get<int32_t>(colour + 0x240)), v.push_back(h.get<int32_t>(colour + 0x244));
            v.push_back(h.get<int32_t>(colour + 0x27C));
            for (uint32_t at : {0x198u, 0x19Cu, 0x1F0u})
                v.push_back(h.get<uint16_t>(cap + at)), v.push_back(h.get<uint16_t>(cap + at + 2));
            v.push_back(h.get<uint32_t>(cap + 0x194)), v.push_back(h.get<uint32_t>(cap + 0x1EC));
        });
        EXPECT_EQ(wb, k.wb) << k.wbMode;
        EXPECT_EQ(ccm0, k.ccm0) << k.ccmMode;
        const int64_t ccm8 = k.ccmMode == 2 ? 8 : 4096;
        EXPECT_EQ(v, (std::vector<int64_t>{0, 0x55555555, 0, ccm8, 1, 1, 65536, 98304, 32768, 1600, 900, 1600, 900,
                                           1600, 900, 0, 0}));
    }
}

// Before the host sets the temporal filter's parameters the words come
// from the channel's sensor tuning: its parameters 0-4, 6-10 and 12-17
// (the 6th and 12th left out), those past its sixteen words 0; in 16.16,
// a NaN 0 and a value past the words' range held at its end.
struct CtfTuning : CSensorTuningParam {
    CtfTuning() : CSensorTuningParam("CTF", nullptr) {
        for (uint32_t i = 0; i < 16; ++i) {
            const float v = i == 13   ? __builtin_nanf("")
                            : i == 14 ? 1e12f
                            : i == 15 ? -1e12f
                                      : static_cast<float>(i + 1) * 0.5f;
            memcpy(&block.words[i], &v, sizeof v);
        }
    }
    const sTuningBlock* CTFTuningParamGet() override { return &block; }
    sTuningBlock block{};
};

TEST(HostMetaData, TemporalFilterWordsFromTheTuningUntilTheHostSetsThem) {
    std::vector<int32_t> words;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        CTuningParamService service("tuning", nullptr);
        CtfTuning tuning;
        service.TuningParamRegister(kCh, &tuning);
        HostBuffer h(8192);
        const uint32_t colour = h.add(0x34, 776);
        auto m = Meta(640, 480, 0);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        for (uint32_t i = 0; i < 16; ++i) words.push_back(h.get<int32_t>(colour + 0x240 + 4 * i));
        service.TuningParamUnregister(kCh);
    });
    // Parameter p is (p + 1) / 2 in 16.16: 32768 (p + 1); a NaN reads 0,
    // the ends are held.
    std::vector<int32_t> want;
    for (uint32_t p : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12}) want.push_back(32768 * static_cast<int32_t>(p + 1));
    want.insert(want.end(), {0, INT32_MAX, INT32_MIN, 0, 0});
    EXPECT_EQ(words, want);
}

// With the block set-ups' states the frame reports what they applied: the
// balance and matrix as programmed, the local tone map's switch (0 while
// the block is bypassed) and the colour look-up's. A preview leaves the
// still's crop fields as they were.
struct AppliedAlgo : GeoAlgo {
    using GeoAlgo::GeoAlgo;
    sAppliedBlocks applied{};
    void AppliedBlocks(uint64_t, sAppliedBlocks* out) const override { *out = applied; }
};

TEST(HostMetaData, BlockStatesAsTheSetUpsAppliedThem) {
    std::vector<int64_t> v;
    WithAlgo<AppliedAlgo>([&](AppliedAlgo& a, CIspHWRegConfigRidez*) {
        HostBuffer h(8192);
        const uint32_t cap = h.add(0x14, 780), raw = h.add(0x30, 396), colour = h.add(0x34, 776);
        auto m = Meta(1920, 1080, 0);
        a.applied = {true,  true, true, {5000, 4096, 4096, 6000}, {2048, 0, 0, 0, 2048, 0, 0, 0, 2048},
                     false, true, false};
        a.ManualControlEnable(kCh, 0, 2);  // the set-ups' gains, not the host's set
        h.set<uint16_t>(cap + 0x198, 77);
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        v = {h.get<uint16_t>(raw + 0x74), h.get<uint16_t>(raw + 0x78), h.get<int16_t>(raw + 0x5E),
             h.b[colour + 0x228],         h.b[colour + 0x22A],         h.get<uint16_t>(cap + 0x198)};
        a.applied.ltmBypass = true, a.applied.clutBypass = true;
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0);
        v.push_back(h.b[colour + 0x228]), v.push_back(h.b[colour + 0x22A]);
    });
    EXPECT_EQ(v, (std::vector<int64_t>{5000, 6000, 2048, 1, 1, 77, 0, 0}));
}

// Six channels whose back-end scaler allows at most 0.6.
struct LimitAlgo : SixChannels {
    using SixChannels::SixChannels;
    void GdcStrengthLimit(uint64_t, sGdcCfg*, sGdcMetaInfo*, float* max) override { *max = 0.6f; }
};

// The strength request of the frame's kind is held to the scaler's limit
// while the host's strengths are set (a request above it said at warning
// level), takes the limit otherwise; one below 0 is taken as 0; channel 4
// feeding the depth engine runs 0.5. The limit reaches the lux-adaptive
// section.
TEST(HostMetaData, DistortionStrengthHeldToTheScalersLimit) {
    struct Case {
        uint64_t ch;
        bool still, set, pde;
        int level;
        float max, request;
        const char* line;
        float preview = 0.9f;
    };
    const Case cases[] = {
        {1, false, true, false, 20, 0.6f, 0.6f, "WRN: ch=1 GDCStrength=0.900000 > MaxGDCStrength=0.600000\n"},
        {1, true, true, false, 20, 0.3f, 0.3f, nullptr},
        {1, false, false, false, 20, 0.6f, 0.6f, nullptr},
        {1, false, true, false, 10, 0.6f, 0.6f, nullptr},
        {4, false, true, true, 20, 0.5f, 0.5f, "WRN: ch=4 GDCStrength=0.900000 > MaxGDCStrength=0.600000\n"},
        {4, true, true, false, 20, 0.3f, 0.3f, nullptr},
        {1, false, true, false, 20, 0.0f, 0.0f, nullptr, -2.0f},  // below 0: no correction
    };
    for (const Case& k : cases) {
        float max = -1, request = -1, reported = -1;
        size_t warnings = 0, exact = 0;
        WithAlgo<LimitAlgo>([&](LimitAlgo& a, CIspHWRegConfigRidez*) {
            const size_t before = Camera::count("> MaxGDCStrength=");
            a.DbgLevelSet(k.level);
            if (k.set) a.TileGDCStrengthSet(k.ch, k.preview, 0.3f);
            if (k.pde) a.PropertyWrite(k.ch, 0x1400, 1);
            auto m = Meta(1920, 1080, 0);
            a.UpdateGDCMetaInfo(k.ch, m.get(), sBTRect{0, 0, 1920, 1080}, 0, 0, k.still);
            max = a.GdcMeta(k.ch)->maxStrength;
            request = a.BackEndOutput(k.ch)->gdcStrength[k.still ? 1 : 0];
            HostBuffer h(8192);
            const uint32_t lux = h.add(0x18, 4496);
            a.UpdateHostMetaData(k.ch, h.b.data(), h.b.size(), m.get(), k.still ? 1 : 0);
            reported = h.get<float>(lux + 0x1128);
            warnings = Camera::count("> MaxGDCStrength=") - before;
            if (k.line) exact = Camera::count(k.line);
        });
        EXPECT_EQ(max, k.max) << k.ch << " " << k.still;
        EXPECT_EQ(request, k.request) << k.ch << " " << k.still;
        EXPECT_EQ(reported, k.max);
        EXPECT_EQ(warnings, k.line ? 1u : 0u);
        EXPECT_EQ(exact, k.line ? 1u : 0u);
    }
}

// With the virtual output crop on, the caller's rectangle is the crop
// centred in the processing size.
TEST(HostMetaData, DistortionOutputPlacedByTheVirtualCrop) {
    std::vector<uint32_t> caller, mapped;
    WithAlgo<LimitAlgo>([&](LimitAlgo& a, CIspHWRegConfigRidez*) {
        a.BesVirtualOutputCropSet(1, {10, 20, 100, 50}, true);
        auto m = Meta(1920, 1080, 0);
        a.UpdateGDCMetaInfo(1, m.get(), sBTRect{0, 0, 640, 480}, 0, 0, false);
        const CAlgoControl::sGdcMetaState* g = a.GdcMeta(1);
        caller = {g->caller.x, g->caller.y, g->caller.width, g->caller.height};
        mapped = {g->mapped.width, g->mapped.height};
    });
    EXPECT_EQ(caller, (std::vector<uint32_t>{910, 515, 100, 50}));
    EXPECT_EQ(mapped, (std::vector<uint32_t>{1920, 1080}));
}

}  // namespace
}  // namespace camtest

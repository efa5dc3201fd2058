// What algorithm control writes into a processed frame's host metadata: a
// buffer laid out like the capture's (a 276-byte header of section offsets
// at byte 20 + 4 n), filled through the channel's commands' state.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/algo/tests/stat_unit_rig.h"
#include "camera/capture/frame_meta.h"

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
        {87, 49, 1745, 982}, {10, 20, 1900, 1060}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080},
        {0, 0, 1280, 720},   {64, 32, 1920, 1080}, {64, 32, 1920, 1080},
    };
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
        h.place(0x34, 4096 - 0x100);    // 0x22A bytes would not fit
        h.place(0x18, 0xFFFFFF00u);     // past the buffer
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
    EXPECT_EQ(Camera::count("ALGO ERR: host metadata section 0x34 of ch 1 at 3840 does not fit (554 of 256 bytes)\n"), 1u);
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
             master.b[t + 354], master.get<uint16_t>(t + 384), slave.b[sc + 0x229]};
        block.assign(master.b.begin() + t + 184, master.b.begin() + t + 184 + 104);
        a.FillSlaveMetaData(master.b.data(), master.b.size(), slave.b.data(), slave.b.size(), kCh, 3);
        a.FillSlaveMetaData(master.b.data(), master.b.size(), slave.b.data(), slave.b.size(), kCh, 4);
        v.push_back(master.get<uint16_t>(slots + 3 * 452 - 452));  // slot 2 untouched
    });
    EXPECT_EQ(v, (std::vector<uint32_t>{1, 1, 1, 0, 0, 0, 3, 0}));
    std::vector<uint8_t> want(104);
    for (uint32_t i = 0; i < 104; ++i) want[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(block, want);
    EXPECT_EQ(Camera::count("ALGO ERR: host metadata section 0x9c of ch 1 at 276 does not fit (1808 of 1360 bytes)\n"), 1u);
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
        v.push_back(h.get<uint32_t>(cap + 0x254)), v.push_back(h.get<uint32_t>(cap + 0x258)), v.push_back(h.b[cap + 0x25C]);
        v.push_back(a.FODReportPending(kCh));
        a.UpdateHostMetaData(kCh, h.b.data(), h.b.size(), m.get(), 0, 0x4);
        v.push_back(h.get<uint32_t>(cap + 0x254)), v.push_back(h.get<uint32_t>(cap + 0x258));
    });
    EXPECT_EQ(v, (std::vector<uint32_t>{1, 0, 0, 0, 1, 0x2345, 49152, 1, 0, 0, 0}));
    EXPECT_EQ(Camera::count("ALGO ERR: finger-occlusion result of 8 bytes\n"), 1u);
}

}  // namespace
}  // namespace camtest

// The lens-shading filter: one result on "LSCOut" for every capture
// message, the strength held over a flash frame and the two after it, the
// manual strength, the host's calibration copied on arrival, and the
// tables and commands it refuses.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/lsc/lsc_filter.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

using namespace lscf;
using lsc::sCIspCmdCorvaneChLSCConfigure;
using lsc::sLSParamsCropped;

constexpr uint16_t kCols = 17, kRows = 13;

// A cos^4 fall-off on a 17 x 13 grid over a 4080 x 3120 calibration.
std::unique_ptr<sCIspCmdCorvaneChLSCConfigure> Calibration() {
    auto h = std::make_unique<sCIspCmdCorvaneChLSCConfigure>();
    *h = {};
    h->calibWidth = 4080, h->calibHeight = 3120;
    const double cx = (kCols - 1) / 2.0, cy = (kRows - 1) / 2.0;
    for (uint32_t k = 0; k < lsc::kPlanes; ++k) {
        lsc::sLSChannelDescriptor& d = h->channel[k];
        d = {0, 255, 260, static_cast<uint16_t>(k * 1024), kCols * 2, 0, 0, kCols, kRows};
        for (uint32_t r = 0; r < kRows; ++r)
            for (uint32_t c = 0; c < kCols; ++c) {
                const double t = atan(hypot((c - cx) / cx, (r - cy) / cx) * 0.6);
                const auto g = static_cast<uint16_t>(8192 / pow(cos(t), 4));
                h->table[k * 1024 + r * kCols + c] = g;
                d.maxGain = std::max(d.maxGain, g);
            }
    }
    return h;
}

sLSParamsCropped Crop() {
    sLSParamsCropped c{};
    c.fullWidth = c.cropWidth = c.sensorWidth = c.refWidth = 1920;
    c.fullHeight = c.cropHeight = c.sensorHeight = c.refHeight = 1440;
    return c;
}

struct Bench {
    static constexpr unsigned long align = 64, stride = 0, rec = kRecordBytes, meta = sizeof(sMetaData);
    CBufferPoolStatic metas{"ICMeta", nullptr, 4, 1, &meta, &align, &stride};
    CBufferPoolStatic records;
    CPipe in{"ICLSCOut", nullptr, 8}, out{"LSCOut", nullptr, 8};
    CObject sink{"Sink", nullptr};
    CLSC2 f{"FlowLSC200", nullptr, 40, 0};
    std::unique_ptr<sCIspCmdCorvaneChLSCConfigure> cal = Calibration();
    std::vector<uint64_t> sums;     // each result's adjusted table, summed
    std::vector<uint32_t> indices;  // each result's brightness index
    // Each result's crop rectangle, then its adjusted profile's width,
    // height, pitches and the columns and rows covering the crop.
    std::vector<std::vector<uint32_t>> shapes;

    explicit Bench(unsigned long n = 7) : records("LSCPool", nullptr, n, 1, &rec, &align, &stride) {
        out.AttachFilter(&sink);
        f.BindInput(CLSC::kInCapture, &in), f.BindOutput(0, &out), f.BindBufferPool(0, &records);
        f.Start();
    }
    ~Bench() { f.Stop(); }
    void Configure() {
        EXPECT_EQ(f.LSParamsFullImageSet(cal.get()), 0);
        const sLSParamsCropped c = Crop();
        EXPECT_EQ(f.LSParamsCroppedImageSet(&c, true), 0);
        EXPECT_EQ(f.LensShadingEnableSet(true, true), 0);
    }
    // One capture message: the frame's record and no held result.
    void Send(float lux, bool flash = false, uint16_t gain = 16 * 256,
              std::array<uint16_t, 4> crop = {0, 0, 1920, 1440}) {
        CBuffer* b[2] = {metas.Get(0), nullptr};
        ASSERT_NE(b[0], nullptr);
        auto* m = static_cast<sMetaData*>(b[0]->BlockAddress(0));
        memset(m, 0, sizeof *m);
        m->analogGain = gain, m->lux = lux, m->aeFrameType = flash ? 6 : 1;
        memcpy(m->crop, crop.data(), sizeof m->crop);
        const uint64_t code = 2;
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, 2, b, sizeof code, &code));
        ASSERT_EQ(in.Post(&msg, 0), 0);
        b[0]->Release(false, false);
        ZIV_scheduler_pause(50000);
    }
    // Each posted result's strength (-1 for an empty answer).
    std::vector<int> Drain() {
        std::vector<int> got;
        ruzMsg m;
        while (out.Pend(&m, 0) == 0) {
            CBuffer* b = m.BufferCount() ? m.Buffers()[0] : nullptr;
            if (!b) {
                got.push_back(-1);
                continue;
            }
            const auto* r = static_cast<const sLensShadingMeta*>(b->BlockAddress(0));
            got.push_back(static_cast<int>(r->state.strength));
            indices.push_back(r->state.brightnessIndex);
            const lsc::sLensShadingProfile& p = r->adjustedProfile;
            shapes.push_back({r->crop[0], r->crop[1], r->crop[2], r->crop[3], p.width, p.height, p.pitchX, p.pitchY,
                              p.usedColumns, p.usedRows});
            uint64_t sum = 0;
            for (uint16_t v : r->table[1]) sum += v;
            sums.push_back(sum);
            b->Release(false, false);
        }
        return got;
    }
};

template <typename Body>
void WithBench(Body body, unsigned long records = 7) {
    Camera cam;
    cam.run(
        [&] {
            Bench b(records);
            body(b);
        },
        30000000);
}

// Brightness 100 and above is full strength, 10 and below a quarter.
sLSCModulationTable Table() { return {2, 256, {100, 10, 0}, {256, 64, 0}}; }

}  // namespace

// Disabled, nothing; then the cropped command's own result and one result
// per message; without a free record an empty answer still goes out.
TEST(LscFilter, EveryCaptureMessageIsAnsweredByOneResult) {
    std::vector<int> disabled, answered, starved;
    uint32_t counter = 0;
    long home = -1;
    WithBench([&](Bench& b) {
        b.Send(100);
        disabled = b.Drain();
        b.Configure();
        for (int i = 0; i < 4; ++i) b.Send(100);
        answered = b.Drain();
        counter = b.f.SettingCounter();
        home = b.records.BufferInPoolGet();
        std::vector<CBuffer*> held;
        while (CBuffer* x = b.records.Get(0)) held.push_back(x);
        b.Send(100);
        starved = b.Drain();
        for (CBuffer* x : held) x->Release(false, false);
    });
    EXPECT_TRUE(disabled.empty());
    EXPECT_EQ(answered, (std::vector<int>(5, 256)));
    EXPECT_EQ(counter, 5u);
    EXPECT_EQ(home, 7);
    EXPECT_EQ(starved, (std::vector<int>{-1}));
}

// A flash frame and the two after it keep the previous strength; the
// third after is modulated again. Property 768 at 128 is used for every
// frame; 257 turns it off.
TEST(LscFilter, FlashHoldsTheStrengthAndTheManualStrengthRulesEveryFrame) {
    std::vector<int> flash, manual, off;
    std::vector<uint32_t> result;
    unsigned readBack = 0, other = 77;
    WithBench([&](Bench& b) {
        b.Configure();
        const sLSCModulationTable t = Table();
        result.push_back(static_cast<uint32_t>(b.f.LensShadingModulationTableSet(&t, nullptr, true)));
        b.Drain();
        b.Send(100);
        b.Send(5, true);
        b.Send(5);
        b.Send(5);
        b.Send(5);
        flash = b.Drain();
        EXPECT_EQ(b.f.PropertyWrite(kPropManual, 128, -1), 0);
        EXPECT_EQ(b.f.PropertyRead(kPropManual, &readBack), 0);
        EXPECT_EQ(b.f.PropertyRead(767, &other), 0);  // not the filter's: left as given
        b.Send(100), b.Send(5, true), b.Send(5);
        manual = b.Drain();
        EXPECT_EQ(b.f.PropertyWrite(kPropManual, 257, -1), 0);
        b.Send(5), b.Send(5), b.Send(5);  // the last of the flash's frames held, then modulated
        off = b.Drain();
    });
    EXPECT_EQ(result, (std::vector<uint32_t>{0}));
    EXPECT_EQ(flash, (std::vector<int>{256, 256, 256, 256, 64}));
    EXPECT_EQ(readBack, 128u);
    EXPECT_EQ(other, 77u);
    EXPECT_EQ(manual, (std::vector<int>{128, 128, 128}));
    EXPECT_EQ(off, (std::vector<int>{128, 64, 64}));
}

// A regenerated profile covers the frame's crop, so it follows a zoom: a
// 2x zoom of the 1920 x 1440 output (960 x 720 at 480, 360) over the 17 x 13
// grid gives cropped pitches of 960 / 32 + 1 = 31 and 720 / 24 + 1 = 31, the
// whole grid (17 x 13) spread over the crop; the whole output takes the
// calibration's pitches (255, 260) and 5 x 4 nodes. A frame whose strength is
// unchanged keeps the profiles and the crop they were made for; the next
// regeneration (a new strength) takes the frame's crop again; a frame
// without a crop keeps the last.
TEST(LscFilter, ARegeneratedProfileCoversTheFramesCrop) {
    using Shape = std::vector<uint32_t>;
    const Shape zoomed{480, 360, 960, 720, 960, 720, 31, 31, 17, 13};
    const Shape whole{0, 0, 1920, 1440, 1920, 1440, 255, 260, 5, 4};
    std::vector<Shape> shapes;
    WithBench([&](Bench& b) {
        b.Configure();
        b.Drain();
        b.shapes.clear();
        b.Send(100, false, 16 * 256, {480, 360, 960, 720});  // the start's regeneration
        b.Send(100);                                         // same strength: kept
        EXPECT_EQ(b.f.PropertyWrite(kPropManual, 128, -1), 0);
        b.Send(100);  // a new strength: made over the frame's crop
        EXPECT_EQ(b.f.PropertyWrite(kPropManual, 64, -1), 0);
        b.Send(100, false, 16 * 256, {0, 0, 0, 0});
        b.Drain();
        shapes = b.shapes;
    });
    EXPECT_EQ(shapes, (std::vector<Shape>{zoomed, zoomed, whole, whole}));
}

// The weight between table points, its ends, a one-point table, and a
// table that rises: an index at or past its first point takes its first weight.
TEST(LscFilter, ModulationWeightInterpolatesTheBrightnessTable) {
    std::vector<uint32_t> w;
    WithBench([&](Bench& b) {
        const sLSCModulationTable t = Table();
        b.f.LensShadingModulationTableSet(&t, nullptr, true);
        for (uint32_t x : {200u, 100u, 55u, 10u, 0u}) w.push_back(b.f.ComputeModulationWeight(x));
        const sLSCModulationTable one = {1, 256, {50, 0, 0}, {77, 0, 0}};
        b.f.LensShadingModulationTableSet(&one, nullptr, true);
        for (uint32_t x : {200u, 0u}) w.push_back(b.f.ComputeModulationWeight(x));
        const sLSCModulationTable rising = {3, 256, {10, 50, 100}, {64, 128, 256}};
        b.f.LensShadingModulationTableSet(&rising, nullptr, true);
        w.push_back(b.f.ComputeModulationWeight(30));
    });
    EXPECT_EQ(w, (std::vector<uint32_t>{256, 256, 160, 64, 64, 77, 77, 64}));
}

// The host's calibration is copied when it arrives: changing or freeing
// the sender's copy afterwards changes nothing. Tables of no points or of
// four, polynomial indices past 3, more than four coefficients, opcode 5
// and those past 34 are refused, the previous kept.
TEST(LscFilter, CalibrationIsCopiedAndOutOfRangeInputRefused) {
    std::vector<int> before, after, rc;
    std::vector<uint64_t> sums;
    unsigned ends = 0;
    WithBench([&](Bench& b) {
        b.Configure();
        b.Send(100);
        before = b.Drain();
        std::fill(std::begin(b.cal->table), std::end(b.cal->table), uint16_t{0});
        b.cal.reset();
        const sLSParamsCropped c = Crop();
        EXPECT_EQ(b.f.LSParamsCroppedImageSet(&c, true), 0);  // regenerates from the filter's copy
        b.Send(100);
        after = b.Drain();
        sums = b.sums;
        const sLSCModulationTable t = Table();
        rc.push_back(b.f.LensShadingModulationTableSet(&t, nullptr, true));
        sLSCModulationTable bad = t;
        bad.count = 0;
        rc.push_back(b.f.LensShadingModulationTableSet(&bad, nullptr, true));
        bad.count = 4;
        rc.push_back(b.f.LensShadingModulationTableSet(&bad, nullptr, true));
        const sLSCLuxModulationTable lux = {4, {1, 2, 3}, {1, 1, 1}};
        rc.push_back(b.f.LensShadingModulationTableSet(nullptr, &lux, true));
        b.f.PropertyRead(kPropEnds, &ends);
        const int64_t coeffs[4] = {1, 2, 3, 4};
        rc.push_back(b.f.ALSPolynomialTableSet(4, 4, 4000, coeffs, true));
        rc.push_back(b.f.ALSPolynomialTableSet(0, 5, 4000, coeffs, true));
        filters3a::sSFRecord r{};
        r.immediate = 1;
        rc.push_back(filters3a::PostRecord(b.f, filters3a::kOpProcessFreq, &r, 4) == 0 && !r.refused ? 0 : -1);
        r = {};
        r.immediate = 1;
        rc.push_back(filters3a::PostRecord(b.f, 35, &r, 12) == 0 && !r.refused ? 0 : -1);
    });
    EXPECT_EQ(before, (std::vector<int>{256, 256}));
    EXPECT_EQ(after, (std::vector<int>{256, 256}));
    ASSERT_EQ(sums.size(), 4u);
    EXPECT_GT(sums[0], 0u);
    EXPECT_EQ(sums[2], sums[0]);  // the sender's zeroed and freed table is not read
    EXPECT_EQ(rc, (std::vector<int>{0, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(ends, 100u << 16 | 10u);
}

// The adaptive shading's grid is the profile's: the second descriptor's
// pitches (the first's differ here), and its built-in set is the one of
// the camera the header's channel word names (2: the second set), not the
// filter's own channel (0).
TEST(LscFilter, TheAdaptiveGridIsTheSecondDescriptorsForTheHeadersCamera) {
    uint16_t x1 = 0, y1 = 0;
    int16_t offset = 0;
    WithBench([&](Bench& b) {
        b.cal->channel[0].pitchX = 200, b.cal->channel[0].pitchY = 210;
        const uint32_t camera = 2;
        memcpy(b.cal->header + lsc::kHeaderChannelAt, &camera, sizeof camera);
        EXPECT_EQ(b.f.LSParamsFullImageSet(b.cal.get()), 0);
        x1 = b.f.Engine().LsNodeX(1), y1 = b.f.Engine().LsNodeY(1);
        offset = b.f.Engine().Set().plane[0].offset;
    });
    EXPECT_EQ(x1, 2 * 255);
    EXPECT_EQ(y1, 2 * 260);
    EXPECT_EQ(offset, -3983);
}

// The thumbnail's ratios against the engine's maps (1.0 after the first
// cropped generation): a green of 0 divides by 1; ratios of exactly 0.6
// and 1.5 stay out of the means; 19 qualifying cells keep the previous
// means; a raw frame and a thumbnail past 884 cells change nothing.
TEST(LscFilter, ThumbnailRatiosMeansAndMasks) {
    struct Cell {
        uint16_t r, g, b;
    };
    std::vector<float> meansRed, meansBlue;
    float greenZero = 0, atLow = 0;
    uint8_t maskIn = 0, maskOut = 1;
    WithBench([&](Bench& b) {
        constexpr unsigned long bytes = 16512 + 885 * 8, align = 64, stride = 0;
        CBufferPoolStatic stats("FEStats", nullptr, 2, 1, &bytes, &align, &stride);
        CPipe in("Stat2LSC", nullptr, 4);
        b.f.BindInput(CLSC::kInStats, &in);
        EXPECT_EQ(b.f.ALSEnableSet(true, lsc::kAls2Method, true), 0);
        b.Configure();
        b.Drain();
        auto send = [&](const std::vector<Cell>& cells, uint32_t kind = 1, uint32_t values = 4) {
            CBuffer* m[2] = {stats.Get(0), b.metas.Get(0)};
            ASSERT_TRUE(m[0] && m[1]);
            auto* rec = static_cast<uint8_t*>(m[0]->BlockAddress(0));
            memset(rec, 0, bytes);
            auto put32 = [&](uint32_t at, uint32_t v) { memcpy(rec + at, &v, 4); };
            auto put16 = [&](uint32_t at, uint16_t v) { memcpy(rec + at, &v, 2); };
            put32(stathdr::kThumbnailOffset, 16512);
            put32(stathdr::kThumbnailBytes, static_cast<uint32_t>(cells.size() * 2 * values));
            put32(stathdr::kThumbnailCount, values);
            put32(stathdr::kThumbnailSize, 3400u << 16 | 2600u);
            put16(stathdr::kThumbnailDownX, 100), put16(stathdr::kThumbnailDownY, 100);
            put32(stathdr::kPreScaleX, 65536), put32(stathdr::kPreScaleY, 65536);
            for (size_t i = 0; i < cells.size(); ++i) {
                const uint16_t w[4] = {cells[i].r, cells[i].g, cells[i].b, 0};
                memcpy(rec + 16512 + 2 * values * i, w, 2 * std::min<uint32_t>(values, 4));
            }
            auto* meta = static_cast<sMetaData*>(m[1]->BlockAddress(0));
            memset(meta, 0, sizeof *meta);
            meta->captureKind = kind;
            ruzMsg msg;
            ASSERT_TRUE(msg.SetBuffers(0, 2, m, 0, nullptr));
            ASSERT_EQ(in.Post(&msg, 0), 0);
            for (CBuffer* x : m) x->Release(false, false);
            ZIV_scheduler_pause(50000);
            b.f.Engine().searchState = lsc::CAdaptiveLS2::kSearchIdle;  // as after the engine's own search
        };
        meansRed.push_back(b.f.MeanRed()), meansBlue.push_back(b.f.MeanBlue());
        std::vector<Cell> a(884, Cell{0, 0, 0});
        for (int i = 0; i < 40; ++i) a[i] = {1200, 1000, 800};  // red 1.2, blue 0.8
        a[40] = {2, 0, 0};                                      // green 0: ratio 2
        a[41] = {3, 5, 15};                                     // red exactly 0.6, blue 3
        a[42] = {3, 2, 1};                                      // red exactly 1.5
        send(a);
        meansRed.push_back(b.f.MeanRed()), meansBlue.push_back(b.f.MeanBlue());
        greenZero = b.f.RedRatios()[40], atLow = b.f.RedRatios()[41];
        maskIn = b.f.RedMask()[0], maskOut = b.f.RedMask()[40];
        std::vector<Cell> few(884, Cell{0, 0, 0});
        for (int i = 0; i < 40; ++i) few[i] = {0, 1000, 1400};  // blue 1.4 in 40 cells
        for (int i = 0; i < 19; ++i) few[i].r = 1400;           // red 1.4 in only 19
        send(few);
        meansRed.push_back(b.f.MeanRed()), meansBlue.push_back(b.f.MeanBlue());
        std::vector<Cell> moved(884, Cell{1400, 1000, 1400});
        send(moved, 5);                                        // a raw frame
        send(std::vector<Cell>(885, Cell{1400, 1000, 1400}));  // past the 884 cells
        meansRed.push_back(b.f.MeanRed()), meansBlue.push_back(b.f.MeanBlue());
        send(moved);
        meansRed.push_back(b.f.MeanRed()), meansBlue.push_back(b.f.MeanBlue());
        // Three thumbnails: cells of three values, red 1.1 and blue 0.9; two
        // values a cell hold no red, green and blue.
        send(std::vector<Cell>(884, Cell{1100, 1000, 900}), 1, 3);
        meansRed.push_back(b.f.MeanRed()), meansBlue.push_back(b.f.MeanBlue());
        send(std::vector<Cell>(884, Cell{1300, 1000, 700}), 1, 2);
        meansRed.push_back(b.f.MeanRed()), meansBlue.push_back(b.f.MeanBlue());
        b.f.BindInput(CLSC::kInStats, nullptr);
    });
    ASSERT_EQ(meansRed.size(), 7u);
    EXPECT_EQ(meansRed[0], 1.0f);
    EXPECT_EQ(meansBlue[0], 1.0f);
    EXPECT_FLOAT_EQ(meansRed[1], 1.2f);
    EXPECT_FLOAT_EQ(meansBlue[1], 0.8f);
    EXPECT_FLOAT_EQ(greenZero, 2.0f);
    EXPECT_FLOAT_EQ(atLow, 0.6f);
    EXPECT_EQ(maskIn, 1);
    EXPECT_EQ(maskOut, 0);
    EXPECT_FLOAT_EQ(meansRed[2], 1.2f);  // 19 cells: both means stay
    EXPECT_FLOAT_EQ(meansBlue[2], 0.8f);
    EXPECT_FLOAT_EQ(meansRed[3], 1.2f);
    EXPECT_FLOAT_EQ(meansRed[4], 1.4f);
    EXPECT_FLOAT_EQ(meansBlue[4], 1.4f);
    EXPECT_FLOAT_EQ(meansRed[5], 1.1f);
    EXPECT_FLOAT_EQ(meansBlue[5], 0.9f);
    EXPECT_FLOAT_EQ(meansRed[6], 1.1f);
    EXPECT_FLOAT_EQ(meansBlue[6], 0.9f);
}

// The running index moves by the table's smoothing weight and jumps to the
// target once within 4 of it; below a total gain of 16 the target is 110
// whatever the brightness; brightness past 110 counts as 110.
TEST(LscFilter, SmoothedIndexJumpsToTheTargetWithinFour) {
    std::vector<uint32_t> smoothed, lowGain, bright;
    WithBench([&](Bench& b) {
        b.Configure();
        const sLSCModulationTable t = {2, 128, {100, 10, 0}, {256, 64, 0}};
        b.f.LensShadingModulationTableSet(&t, nullptr, true);
        b.Drain();
        b.indices.clear();
        b.Send(100), b.Send(100), b.Send(100);  // from 110: 105 (5 away), then 103 jumps to 100
        b.Drain();
        smoothed = b.indices;
        b.indices.clear();
        b.Send(5, false, 15 * 256), b.Send(5, false, 15 * 256), b.Send(5, false, 15 * 256);
        b.Drain();
        lowGain = b.indices;
        b.indices.clear();
        b.Send(5000), b.Send(5000), b.Send(5000);
        b.Drain();
        bright = b.indices;
    });
    EXPECT_EQ(smoothed, (std::vector<uint32_t>{105, 100, 100}));
    EXPECT_EQ(lowGain, (std::vector<uint32_t>{105, 110, 110}));
    EXPECT_EQ(bright, (std::vector<uint32_t>{110, 110, 110}));
}

// A raw reprocess takes its state and crop from the raw frame's host
// record: the lens-shading section at the offset in header byte 36 (its
// strength at +84), the input section at byte 20 (the crop at +404). The
// words at 24, 32 and 40 point at a decoy crop; an offset whose field lies
// past the record gives the defaults (full strength, an empty crop, which
// leaves the profiles on the last crop).
TEST(LscFilter, RawReprocessReadsItsSectionsAtTheHeaderOffsets) {
    constexpr uint32_t kBlob = 2048;
    struct Case {
        uint32_t inAt, lscAt;
        uint32_t strength;
        std::vector<uint32_t> crop;
    };
    const std::vector<uint32_t> kCrop = {16, 8, 1888, 1424}, kCommand = {0, 0, 1920, 1440};
    const Case cases[] = {{kBlob - 404 - 6, 600, 128, kCommand},  // the crop's last word past the end: no height
                          {kBlob, 600, 128, kCommand},
                          {64, 600, 128, kCrop},
                          {0xFFFFFF00u, 600, 128, kCrop},
                          {64, kBlob - 84 - 2, kFullStrength, kCrop}};
    std::vector<std::vector<uint32_t>> crops;
    std::vector<uint32_t> strengths;
    WithBench([&](Bench& b) {
        static constexpr unsigned long size = kBlob, align = 64, stride = 0;
        CBufferPoolStatic raws{"RawMeta", nullptr, 1, 1, &size, &align, &stride};
        b.Configure();
        b.Drain();
        for (const Case& k : cases) {
            CBuffer* raw = raws.Get(0);
            ASSERT_NE(raw, nullptr);
            auto* p = static_cast<uint8_t*>(raw->BlockAddress(0));
            memset(p, 0, kBlob);
            const uint16_t version = 19;
            const uint32_t decoy = 1200, expAt = 1000;
            memcpy(p, &version, 2);
            memcpy(p + 20, &k.inAt, 4);
            memcpy(p + 28, &expAt, 4);
            memcpy(p + 36, &k.lscAt, 4);
            for (uint32_t at : {24u, 32u, 40u}) memcpy(p + at, &decoy, 4);
            const uint16_t crop[4] = {16, 8, 1888, 1424}, wrong[4] = {1, 2, 3, 4};
            if (uint64_t{k.inAt} + 404 < kBlob)
                memcpy(p + k.inAt + 404, crop, std::min<uint64_t>(8, kBlob - k.inAt - 404));
            memcpy(p + decoy + 404, wrong, 8);
            const uint32_t strength = 128, modulation = 1;
            if (uint64_t{k.lscAt} + 88 <= kBlob) {
                memcpy(p + k.lscAt + 76, &modulation, 4);
                memcpy(p + k.lscAt + 84, &strength, 4);
            }
            memcpy(p + decoy + 84, &modulation, 4);  // a decoy strength of 1
            EXPECT_EQ(b.f.ConfigRawReprocessLSC(nullptr, raw, nullptr, true), 0);
            raw->Release(false, false);
            ZIV_scheduler_pause(50000);
            ruzMsg m;
            ASSERT_EQ(b.out.Pend(&m, 0), 0);
            CBuffer* r = m.BufferCount() ? m.Buffers()[0] : nullptr;
            ASSERT_NE(r, nullptr);
            const auto* meta = static_cast<const sLensShadingMeta*>(r->BlockAddress(0));
            crops.emplace_back(std::begin(meta->crop), std::end(meta->crop));
            strengths.push_back(meta->state.strength);
            r->Release(false, false);
        }
    });
    ASSERT_EQ(crops.size(), std::size(cases));
    for (size_t i = 0; i < crops.size(); ++i) {
        EXPECT_EQ(crops[i], cases[i].crop) << i;
        EXPECT_EQ(strengths[i], cases[i].strength) << i;
    }
}

// The words a host section carries (HostSectionWrite, which the capture
// fills each frame's section 4 with) come back through a raw reprocess as
// the result's state. Splitting, in the second state, takes the
// modulation off (full strength, the frame's own index).
TEST(LscFilter, AHostSectionsStateComesBackThroughARawReprocess) {
    constexpr uint32_t kBlob = 2048, kLscAt = 600;
    sLscState want{};
    want.alsActive = 1, want.cct = 5100, want.modulationEnabled = 1, want.brightnessIndex = 77;
    want.strength = 200, want.luxFactor = 200, want.modulationSuspended = 1, want.normSelect = 3;
    for (int i = 0; i < 16; ++i) want.als2.profiles[i] = static_cast<int16_t>(100 + i);
    for (int i = 0; i < 15; ++i) want.als2.frames[i] = static_cast<int16_t>(-1 - i);
    want.als2.method = 2;
    sLscState split = want;
    split.splitting = 1;
    std::vector<sLscState> got;
    bool shortLeft = false;
    WithBench([&](Bench& b) {
        static constexpr unsigned long size = kBlob, align = 64, stride = 0;
        CBufferPoolStatic raws{"RawMeta", nullptr, 1, 1, &size, &align, &stride};
        b.Configure();
        b.Drain();
        for (const sLscState& state : {want, split}) {
            CBuffer* raw = raws.Get(0);
            ASSERT_NE(raw, nullptr);
            auto* p = static_cast<uint8_t*>(raw->BlockAddress(0));
            memset(p, 0, kBlob);
            const uint16_t version = 806;
            memcpy(p, &version, 2);
            memcpy(p + 36, &kLscAt, 4);
            HostSectionWrite(state, p + kLscAt, kHostSectionBytes - 1);
            shortLeft = std::all_of(p + kLscAt, p + kLscAt + kHostSectionBytes, [](uint8_t v) { return v == 0; });
            HostSectionWrite(state, p + kLscAt, kHostSectionBytes);
            EXPECT_EQ(b.f.ConfigRawReprocessLSC(nullptr, raw, nullptr, true), 0);
            raw->Release(false, false);
            ZIV_scheduler_pause(50000);
            ruzMsg m;
            ASSERT_EQ(b.out.Pend(&m, 0), 0);
            CBuffer* r = m.BufferCount() ? m.Buffers()[0] : nullptr;
            ASSERT_NE(r, nullptr);
            got.push_back(static_cast<const sLensShadingMeta*>(r->BlockAddress(0))->state);
            r->Release(false, false);
        }
    });
    EXPECT_TRUE(shortLeft) << "a section too short for the words is left";
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].alsActive, want.alsActive);
    EXPECT_EQ(got[0].cct, want.cct);
    EXPECT_EQ(got[0].brightnessIndex, want.brightnessIndex);
    EXPECT_EQ(got[0].strength, want.strength);
    EXPECT_EQ(got[0].splitting, 0);
    EXPECT_EQ(got[0].normSelect, want.normSelect);
    EXPECT_EQ(memcmp(&got[0].als2, &want.als2, 64), 0);
    EXPECT_EQ(got[0].als2.method, want.als2.method);
    EXPECT_EQ(got[1].splitting, 1);
    EXPECT_EQ(got[1].strength, kFullStrength);
}

}  // namespace camtest

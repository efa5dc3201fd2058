// Finger-occlusion detection: its reduction, difference measure and score
// at their ends, and the filter on its pipes with a synchronised pair of
// 1024 x 768 tile grids as the statistics filter posts them: the pairing,
// the reset after two frames of one camera, the exposure check, and a
// "finger" over a growing share of the other camera.
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/occlusion/fod.h"
#include "camera/algorithms/occlusion/fod_frame.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "ziv/thread.h"

using camtest::Camera;

namespace {

TEST(FodMaths, AreaReductionDifferenceAndScore) {
    float grid[64];
    for (int i = 0; i < 64; ++i) grid[i] = static_cast<float>(i);
    float out[16] = {};
    float full[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    ASSERT_EQ(FOD::Resize2(grid, 8, 8, 4, 4, out, full), 1);
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 4; ++k) {
            const int i = 2 * l, j = 2 * k;
            const float mean =
                (grid[i * 8 + j] + grid[i * 8 + j + 1] + grid[(i + 1) * 8 + j] + grid[(i + 1) * 8 + j + 1]) / 4;
            EXPECT_FLOAT_EQ(out[l * 4 + k], mean) << l << "," << k;
        }
    float kept[16];
    for (float& v : kept) v = 7;
    float tilted[8] = {0, 0, 1, 0.1f, 0, 1, 1, 1};
    EXPECT_EQ(FOD::Resize2(grid, 8, 8, 4, 4, kept, tilted), 0);
    float tiny[8] = {0, 0, 0.2f, 0, 0, 0.2f, 0.2f, 0.2f};  // cells under one tile
    EXPECT_EQ(FOD::Resize2(grid, 8, 8, 4, 4, kept, tiny), 0);
    for (float v : kept) EXPECT_EQ(v, 7);
    float clamped[8] = {-1, -1, 2, -1, -1, 2, 2, 2};  // clamped into the frame
    float again[16] = {};
    EXPECT_EQ(FOD::Resize2(grid, 8, 8, 4, 4, again, clamped), 1);
    EXPECT_EQ(clamped[2], 1);
    EXPECT_FLOAT_EQ(again[5], out[5]);

    float a[4][16], b[4][16];
    for (int m = 0; m < 4; ++m)
        for (int i = 0; i < 16; ++i) a[m][i] = b[m][i] = 50000.0f + 100.0f * static_cast<float>(i + m);
    EXPECT_EQ(FOD::OcclusionDetection(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], 4, 4), 0u);
    EXPECT_EQ(FOD::OcclusionDetection(nullptr, a[1], a[2], a[3], b[0], b[1], b[2], b[3], 4, 4), 0u);

    EXPECT_EQ(FOD::Score(0), 0.0f);                 // -0.4836 clamped
    EXPECT_NEAR(FOD::Score(9600), 0.82622f, 1e-5);  // Q = 0.6 as float: the upper line
    EXPECT_EQ(static_cast<int>(FOD::Score(9600) * 255.0), 210);
    EXPECT_EQ(FOD::Score(15300), 1.0f);
    EXPECT_LT(FOD::Score(9599), FOD::Score(9600));
}

constexpr unsigned long kAlign = 64, kZero = 0;
constexpr uint32_t kTilesX = 16, kTilesY = 12, kTile = 64, kTilePixels = 64, kTileAt = 16512;
constexpr unsigned long kStatBytes = kTileAt + 1024 * kTile, kMetaBytes = sizeof(sMetaData);

// A unit's 16 x 12 grid of 64-pixel tiles, as the statistics set-up lays
// it: the region's size, the counts, the tile area.
void GridHeader(_FE_3A_Stats_Ridez& h, uint16_t across = kTilesX, uint16_t down = kTilesY) {
    h.u16(stathdr::kTileWidth, static_cast<uint16_t>(across * kTilePixels));
    h.u16(stathdr::kTileHeight, static_cast<uint16_t>(down * kTilePixels));
    h.u16(stathdr::kTilesAcross, across);
    h.u16(stathdr::kTilesDown, down);
    h.u32(stathdr::kTileOffset, kTileAt);
    h.u32(stathdr::kTileSize, kTilesX * kTilesY * kTile);
}

// One tile record of the unit: filter 0's red, green and blue sums and
// its quad count (the other filters' words left as they are).
void TileSums(uint8_t* tile, uint32_t r, uint32_t g, uint32_t b, uint32_t count) {
    memcpy(tile + fod::kRedSumAt, &r, 4);
    memcpy(tile + fod::kGreenSumAt, &g, 4);
    memcpy(tile + fod::kBlueSumAt, &b, 4);
    memcpy(tile + fod::kCountAt, &count, 4);
}

class Results : public CFilter {
public:
    explicit Results(CPipe* pipe) : CFilter("Results", nullptr, 40, 1, 0, 0) {
        Spawn(4096, 0, nullptr, true);
        Start();
        BindInput(0, pipe);
    }
    ~Results() override { Stop(); }
    void DataProcessor(unsigned long, unsigned long length, void* data) override {
        sFodResult r{};
        ASSERT_EQ(length, sizeof r);
        memcpy(&r, data, sizeof r);
        got.push_back(r);
    }
    std::vector<sFodResult> got;
};

struct Rig {
    CBufferPoolStatic stats{"Stats", nullptr, 4, 1, &kStatBytes, &kAlign, &kZero};
    CBufferPoolStatic meta{"Meta", nullptr, 4, 1, &kMetaBytes, &kAlign, &kZero};
    CPipe in0{"Stat2FOD", nullptr, 4}, in2{"Stat2FOD", nullptr, 4}, out{"FOD2Algo", nullptr, 8};
    FOD f{"FOD", nullptr, 40, 6};
    Results results{&out};
    Rig() {
        EXPECT_EQ(f.BindInput(0, 0, 0, &in0), 0);
        EXPECT_EQ(f.BindInput(2, 0, 0, &in2), 0);
        EXPECT_EQ(f.BindOutput(2, 0, 0, &out), 0);
        EXPECT_EQ(f.BindOutput(0, 0, 0, &out), 0);
        f.Start();
        f.ChannelStart(0);
        f.ChannelStart(2);
    }
    ~Rig() { f.Stop(); }
    // One frame of camera `ch` (0 or 2); `finger` darkens that share of the
    // grid's rows from the top; `kind` is the frame's synchronisation role.
    void Send(uint64_t ch, uint32_t number, uint32_t exposureUs, float finger = 0, uint32_t kind = 2) {
        CBuffer* b[2] = {stats.Get(0), meta.Get(0)};
        ASSERT_TRUE(b[0] && b[1]);
        auto* h = static_cast<_FE_3A_Stats_Ridez*>(b[0]->BlockAddress(0));
        memset(h, 0, kStatBytes);
        GridHeader(*h);
        uint8_t* tiles = h->bytes + kTileAt;
        for (uint32_t y = 0; y < kTilesY; ++y)
            for (uint32_t x = 0; x < kTilesX; ++x) {
                const bool dark = y < static_cast<uint32_t>(finger * kTilesY + 0.5f);
                // Means on the 16-bit scale: sums over 256 quads.
                TileSums(tiles + (y * kTilesX + x) * kTile, dark ? 300 : 9000 + 400 * x, dark ? 400 : 12000 + 300 * y,
                         dark ? 200 : 7000 + 200 * (x + y), 256);
            }
        sMetaData m{};
        m.channel = ch;
        m.frameNumber = number;
        m.syncTag = 1u << 31 | kind << 24 | (number & 0xFFFFFF);
        m.analogGain = m.digitalGain = m.ispGain = 256;
        m.exposureUs = exposureUs;
        memcpy(b[1]->BlockAddress(0), &m, sizeof m);
        ruzMsg msg;
        ASSERT_TRUE(msg.SetBuffers(0, 2, b, 0, nullptr));
        ASSERT_EQ((ch == 0 ? in0 : in2).Post(&msg, 0), 0);
        for (CBuffer* x : b) x->Release(false, false);
        ZIV_scheduler_pause(2000);
    }
    // A pair in the expected exposure ratio; the other camera's score.
    const sFodResult& Pair(uint32_t number, float finger) {
        Send(0, number, 10000);
        Send(2, number, 28286, finger);
        return results.got.back();
    }
};

TEST(Fod, PairsScoreTheOtherCamerasCoverAndTwoOfOneCameraStartAgain) {
    Camera c;
    c.run([&] {
        Rig r;
        r.Send(0, 1, 10000);
        ASSERT_EQ(r.results.got.size(), 1u);  // disabled: every frame answered with nothing found
        EXPECT_EQ(r.results.got[0].result, 0);
        ASSERT_EQ(r.f.Enable(true), 0);
        bool on = false;
        ASSERT_EQ(r.f.EnableGet(&on), 0);
        EXPECT_TRUE(on);

        const sFodResult clear = r.Pair(2, 0);
        EXPECT_EQ(clear.result, 1);
        EXPECT_EQ(clear.score255, 0);
        EXPECT_EQ(clear.score, 0.0f);
        float last = 0;
        for (uint32_t k = 1; k <= 4; ++k) {
            const sFodResult s = r.Pair(2 + k, 0.2f * static_cast<float>(k));
            EXPECT_EQ(s.result, 1);
            EXPECT_GE(s.score, last) << "finger share " << 0.2 * k;
            EXPECT_EQ(s.score255, static_cast<int32_t>(s.score * 255.0));
            last = s.score;
        }
        EXPECT_GT(last, 0.5f);

        // Exposures 5 % off the expected ratio: no comparison, score 0.
        r.Send(0, 10, 10000);
        r.Send(2, 10, 29700, 0.8f);
        EXPECT_EQ(r.results.got.back().score, 0.0f);
        EXPECT_EQ(r.results.got.back().result, 1);

        // Two of one camera: maps cleared, {0, 0, 1}, and nothing up to that frame counts.
        const size_t before = r.results.got.size();
        r.Send(0, 20, 10000);
        r.Send(0, 21, 10000);
        ASSERT_EQ(r.results.got.size(), before + 1);
        EXPECT_EQ(r.results.got.back().result, 1);
        EXPECT_EQ(r.results.got.back().score255, 0);
        r.Send(2, 21, 28286, 0.8f);
        r.Send(0, 5, 10000);
        r.Send(2, 7, 10000, 0, 1);  // not a synchronised frame
        EXPECT_EQ(r.results.got.size(), before + 1);
        EXPECT_GT(r.Pair(22, 0.8f).score, 0.5f);

        ASSERT_EQ(r.f.Enable(false), 0);
        ASSERT_EQ(r.f.EnableGet(&on), 0);
        EXPECT_FALSE(on);
    });
}

// The statistics' window in the raw frame: scaled out of the binning and
// normalised by the window service for the frame (4000 x 3000 read whole);
// scaled statistics also by their scale; without the service, with a
// shift that cannot be undone, a scale of 0 or a window that maps to
// nothing, the whole frame.
TEST(Fod, TheStatisticsWindowIsNormalisedInTheRawFrame) {
    struct Case {
        bool service;
        uint8_t shift;
        uint16_t x, y, width, height;
        sFloatRect want;
        uint32_t scale = 0;  // scaled statistics (16.16), 0: not scaled
        bool scaled = false;
    } cases[] = {{false, 1, 200, 150, 800, 600, {0, 0, 1, 1}},
                 {true, 1, 200, 150, 800, 600, {0.1f, 0.1f, 0.4f, 0.4f}},
                 {true, 0, 1000, 750, 2000, 1500, {0.25f, 0.25f, 0.5f, 0.5f}},
                 {true, 200, 200, 150, 800, 600, {0, 0, 1, 1}},
                 {true, 1, 200, 150, 0, 600, {0, 0, 1, 1}},
                 {true, 1, 400, 300, 1600, 1200, {0.1f, 0.1f, 0.4f, 0.4f}, 0x20000, true},  // x 2, then / 2
                 {true, 1, 400, 300, 1600, 1200, {0, 0, 1, 1}, 0, true}};
    for (const Case& k : cases) {
        Camera c;
        sFloatRect got{};
        c.run([&] {
            std::unique_ptr<CProcWindowService> pw;
            if (k.service) {
                pw = std::make_unique<CProcWindowService>("ProcWin", nullptr, 6);
                CProcWindowService::sRect rects[CProcWindowService::kRects] = {};
                CProcWindowService::sSize sizes[CProcWindowService::kSizes] = {};
                rects[0] = rects[1] = rects[2] = {0, 0, 4000, 3000};
                sizes[0] = {4000, 3000};
                sizes[1] = {2000, 1500};
                pw->ProcWindowSet(0, 7, rects, sizes, true, 0x7, 0x3, 1, 1, false, false, true, true);
            }
            FOD f{"FOD", nullptr, 40, 6};
            sFodFrame frame{};
            frame.frameWord = 2u << 24 | 7;
            frame.frameId = 7;
            frame.fovScale = 1.0f;
            frame.binShiftX = frame.binShiftY = k.shift;
            frame.scaledStats = k.scaled;
            frame.scaleX = frame.scaleY = k.scale;
            frame.x = k.x, frame.y = k.y, frame.width = k.width, frame.height = k.height;
            f.Frame(0, frame);
            got = f.Window(0);
        });
        EXPECT_FLOAT_EQ(got.x, k.want.x) << k.service << " " << int{k.shift};
        EXPECT_FLOAT_EQ(got.y, k.want.y);
        EXPECT_FLOAT_EQ(got.w, k.want.w);
        EXPECT_FLOAT_EQ(got.h, k.want.h);
    }
}

// The unit buffer as the filter reads it: refused when short or when its
// tile area lies past it; else the window is the tile grid (the region's
// share of the counts), and each tile becomes filter 0's means on a 16-bit
// scale, at most the grid's tiles and at most 768.
TEST(Fod, TheUnitsTilesAreReadAsMeansOverTheGrid) {
    Camera c;
    c.run([&] {
        const unsigned long small = 1024;
        CBufferPoolStatic shortStats{"Short", nullptr, 2, 1, &small, &kAlign, &kZero};
        CBufferPoolStatic stats{"Stats", nullptr, 2, 1, &kStatBytes, &kAlign, &kZero};
        CBufferPoolStatic meta{"Meta", nullptr, 2, 1, &kMetaBytes, &kAlign, &kZero};
        sFodFrame f{};
        static uint16_t values[FOD::kMaxTiles * fod::kValuesPerTile];
        CBuffer* tooShort[2] = {shortStats.Get(0), meta.Get(0)};
        EXPECT_FALSE(fod::FrameRead(2, tooShort, &f, values));
        CBuffer* one[1] = {meta.Get(0)};
        EXPECT_FALSE(fod::FrameRead(1, one, &f, values));
        CBuffer* b[2] = {stats.Get(0), tooShort[1]};
        auto* h = static_cast<_FE_3A_Stats_Ridez*>(b[0]->BlockAddress(0));
        memset(h, 0, kStatBytes);
        GridHeader(*h);
        h->u16(stathdr::kTileWidth, kTilesX * kTilePixels + 10);  // a region a little past whole tiles
        h->u16(stathdr::kTileX, 40);
        h->u32(stathdr::kTileSize, 0xFFFFFFF0u);  // past the buffer
        EXPECT_FALSE(fod::FrameRead(2, b, &f, values));
        h->u32(stathdr::kTileSize, kTilesX * kTilesY * kTile);
        uint8_t* tiles = h->bytes + kTileAt;
        TileSums(tiles, 100, 200, 60, 10);              // means 2560, 5120, 1536; luma 3584
        TileSums(tiles + kTile, 0xFFFFFFFFu, 0, 0, 1);  // past 16 bits: saturated
        TileSums(tiles + 2 * kTile, 500, 500, 500, 0);  // no quads: nothing measured
        ASSERT_TRUE(fod::FrameRead(2, b, &f, values));
        EXPECT_EQ(f.x, 40);
        EXPECT_EQ(f.tileWidth, kTilePixels);
        EXPECT_EQ(f.width, kTilesX * kTilePixels);
        EXPECT_EQ(f.height, kTilesY * kTilePixels);
        EXPECT_EQ(f.valuesPerTile, 4u);
        EXPECT_EQ(f.tileBytes, kTilesX * kTilesY * 8);
        const uint16_t want[3][4] = {{2560, 5120, 1536, 3584}, {0xFFFF, 0, 0, 0xFFFF}, {0, 0, 0, 0}};
        for (int t = 0; t < 3; ++t)
            for (int v = 0; v < 4; ++v) EXPECT_EQ(values[4 * t + v], want[t][v]) << t << ", " << v;

        // Fewer tiles delivered than the grid has: only those; a grid of
        // more than 768: 768, and no counts: none.
        h->u32(stathdr::kTileSize, 5 * kTile + 10);
        ASSERT_TRUE(fod::FrameRead(2, b, &f, values));
        EXPECT_EQ(f.tileBytes, 5u * 8);
        h->u32(stathdr::kTileSize, kTilesX * kTilesY * kTile);
        GridHeader(*h, 32, 32);
        ASSERT_TRUE(fod::FrameRead(2, b, &f, values));
        EXPECT_EQ(f.tileBytes, kTilesX * kTilesY * 8);  // the area holds 192
        h->u32(stathdr::kTileSize, 1024 * kTile);
        ASSERT_TRUE(fod::FrameRead(2, b, &f, values));
        EXPECT_EQ(f.tileBytes, FOD::kMaxTiles * 8);
        GridHeader(*h, 0, 0);
        ASSERT_TRUE(fod::FrameRead(2, b, &f, values));
        EXPECT_EQ(f.tileBytes, 0u);
        EXPECT_EQ(f.width, 0);
        for (CBuffer* x : {tooShort[0], tooShort[1], one[0], b[0]}) x->Release(false, false);
    });
}

}  // namespace

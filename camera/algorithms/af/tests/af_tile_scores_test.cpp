// The AF tiles read from the statistics buffer as the set-up lays them:
// each object's sub-windows summed out of the dense grid's summed-area
// tables into score slots, refused counts, corners and areas read as
// nothing, the face-tile decision, and a face scan ending at the face's
// tiles' peak (or the scene's, or the default position).
#include <math.h>
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_debug.h"
#include "camera/algorithms/af/tests/af_scan_rig.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace af;
using aftest::Lens;
using aftest::StatsRig;

constexpr unsigned kCols = 8, kRows = 8;
constexpr uint32_t kTw = 16, kTh = 12;

uint64_t Own(unsigned c, unsigned r, unsigned w, bool colour) {
    return colour ? 50u * (w + 1) + c * r : 1000u * (w + 1) + 10 * c + r;
}

// The sub-window's sum of word w, tile by tile.
uint64_t Sum(unsigned c0, unsigned r0, unsigned cw, unsigned ch, unsigned w, bool colour) {
    uint64_t s = 0;
    for (unsigned c = c0; c < c0 + cw; ++c)
        for (unsigned r = r0; r < r0 + ch; ++r) s += Own(c, r, w, colour);
    return s;
}

struct TileRig {
    std::unique_ptr<CAFAFERidez> core{new CAFAFERidez("Dev0", nullptr)};
    StatsRig r;
    TileRig() {
        r.Window(0);
        r.Grid(kCols, kRows, kTw, kTh, [](unsigned c, unsigned row, uint64_t* luma, uint64_t* colour) {
            for (unsigned w = 0; w < 4; ++w) luma[w] = Own(c, row, w, false), colour[w] = Own(c, row, w, true);
        });
    }
    void Process() {
        ASSERT_TRUE(core->SetStats(r.Stats(), r.Bytes()));
        core->ComputeWeightedAFScore(nullptr, nullptr, true, true, false, false);
    }
};

TEST(AfTileScores, EachSubWindowIsSummedOutOfTheTables) {
    camtest::Camera c;
    c.run([&] {
        TileRig t;
        t.r.SubWindows(1, 3, 2, 2, 3, 2, 2, kTw, kTh);  // 2 x 2 sub-windows of 2 x 3 tiles from (3, 2)
        t.r.SubWindows(2, 1, 1, 3, 2, 1, 1, kTw, kTh);  // one from the grid's first tile
        t.Process();
        EXPECT_EQ(t.core->GetObjAFTileScore(0), 0u);  // not enabled
        EXPECT_EQ(t.core->GetObjAFTileScore(1), 4u);
        EXPECT_EQ(t.core->GetObjAFTileScore(2), 1u);
        EXPECT_EQ(t.core->GetObjAFTileScore(7), 0u);
        struct Sub {
            unsigned o, k, c0, r0, cw, ch;
        } subs[] = {{1, 0, 3, 2, 2, 3}, {1, 1, 5, 2, 2, 3}, {1, 2, 3, 5, 2, 3}, {1, 3, 5, 5, 2, 3}, {2, 0, 1, 1, 3, 2}};
        constexpr unsigned kLuma[4] = {2, 3, 0, 1};
        for (const Sub& s : subs) {
            const uint64_t pixels = uint64_t{s.cw} * kTw * s.ch * kTh / 4;
            for (unsigned slot = 0; slot < 4; ++slot) {
                EXPECT_EQ(t.core->TileScore(slot, s.o, s.k),
                          (Sum(s.c0, s.r0, s.cw, s.ch, kLuma[slot], false) << 21) / pixels)
                    << s.o << " " << s.k << " slot " << slot;
                EXPECT_EQ(t.core->TileScore(6 + slot, s.o, s.k),
                          (Sum(s.c0, s.r0, s.cw, s.ch, slot, true) << 28) / pixels)
                    << s.o << " " << s.k << " slot " << 6 + slot;
            }
            EXPECT_EQ(t.core->TileScore(4, s.o, s.k), 0u);
        }
        EXPECT_EQ(t.core->TileScore(0, 1, 4), 0u);  // past the object's count
    });
}

// Host-given words that name more than there is read as nothing.
TEST(AfTileScores, CountsCornersAndAreasPastTheTablesReadAsNothing) {
    camtest::Camera c;
    c.run([&] {
        struct Case {
            const char* what;
            uint32_t at, value;
            unsigned tiles;
            bool zero;  // sub-window 0's score reads 0
        } cases[] = {
            {"count past 16", 0x2EC + 4, 100, 16, false},
            {"a corner past the grid", 0x26FC + 256, 200, 4, true},  // its bottom-right column
            {"a corner row past the grid", 0x2AFC + 512, 0xFFFFFFFF, 4, true},
            {"the luma area past the buffer", 0x3FF0, 0xFFFFFF00, 4, true},
            {"a luma area of no size", 0x3FF4, 0, 4, true},
            {"a step of -1", 0x23C, 0xFFFFFFFF, 4, true},  // a negative stride
            {"a zero-sized sub-window", 0x32FC + 256, 0, 4, true},
        };
        for (const Case& cs : cases) {
            TileRig t;
            t.r.SubWindows(1, 3, 2, 2, 3, 2, 2, kTw, kTh);
            t.r.U32(cs.at, cs.value);
            t.Process();
            EXPECT_EQ(t.core->GetObjAFTileScore(1), cs.tiles) << cs.what;
            EXPECT_EQ(t.core->TileScore(0, 1, 0) == 0, cs.zero) << cs.what;
        }
    });
}

TEST(AfTileScores, TheFacesTilesWhenItsWindowSpansThem) {
    camtest::Camera c;
    c.run([&] {
        // Tiles of 16 x 12 (a diagonal of 20): the face window needs 216.
        struct Case {
            uint16_t w, h, active;
            bool on, expect;
        } cases[] = {{200, 100, 0, true, true}, {150, 150, 0, true, false},  {216, 0, 0, true, true},
                     {215, 0, 0, true, false},  {200, 100, 16, true, false}, {200, 100, 0, false, false}};
        for (const Case& cs : cases) {
            TileRig t;
            t.r.Window(0, cs.w, cs.h);
            t.r.U16(298, cs.active);
            if (cs.on) t.r.SubWindows(1, 3, 2, 2, 3, 2, 2, kTw, kTh);
            t.Process();
            EXPECT_EQ(t.core->decideAFTile4FD(true), cs.expect) << cs.w << "x" << cs.h << " " << cs.active;
            EXPECT_FALSE(t.core->decideAFTile4FD(false));
        }
    });
}

// A face scan on the AF tiles: the face's tiles (left half of the grid)
// peak at 90, the scene's (right half) at 170.
struct FaceScene {
    bool faceFlat = false, sceneFlat = false;
    StatsRig At(Lens& l, uint16_t pos) const {
        StatsRig r = l.At(pos);
        r.U32(280, 0x00400040);  // a face region
        r.U16(298, 0);           // the active window: window 0
        r.Grid(kCols, kRows, kTw, kTh, [&](unsigned c, unsigned row, uint64_t* luma, uint64_t* colour) {
            const bool face = c <= kCols / 2;
            const bool flat = face ? faceFlat : sceneFlat;
            for (unsigned w = 0; w < 4; ++w) {
                const double x = (pos - (face ? 90.0 : 170.0)) / (30 + 8 * row + 3 * w);  // rows differ in clarity
                luma[w] = flat ? 5000 : static_cast<uint64_t>(1e6 * exp(-0.5 * x * x)) + 64;
                colour[w] = 0;
            }
        });
        r.SubWindows(1, 1, 1, 2, 2, 2, 4, kTw, kTh);  // columns 1-4
        r.SubWindows(0, 5, 1, 2, 2, 2, 4, kTw, kTh);  // columns 5-8
        return r;
    }
};

TEST(AfTileScores, AFaceScanEndsAtTheFacesTiles) {
    camtest::Camera c;
    c.run([&] {
        struct Case {
            bool faceFlat, sceneFlat;
            int end;
            bool usedDefault;
        } cases[] = {{false, false, 90, false}, {true, false, 170, false}, {true, true, 42, true}};
        for (const Case& cs : cases) {
            aftest::Scan s;
            ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
            s.core->PeakPredictionEnable(true);
            Lens l{128, 40, 0};
            FaceScene scene{cs.faceFlat, cs.sceneFlat};
            ScanFlags f;
            f.newStats = f.tiles = true;
            s.core->SingleAF(false);
            for (s.frames = 0; s.frames < 40 && s.done == 0; ++s.frames) {
                const StatsRig r = scene.At(l, s.md->lensPosition);
                ASSERT_TRUE(s.core->SetStats(r.Stats(), r.Bytes()));
                sMetaData frame{};
                frame.frameRateQ8 = l.frameRate;
                frame.lux = l.lux;
                s.core->SetFrame(l.Frame(s.md->lensPosition), frame);
                s.core->ComputeWeightedAFScore(s.host.get(), nullptr, true, true, false, false);
                s.core->ProcessSingleAF(f);
                s.core->GetMetaData(s.md.get(), s.host.get());
                s.done += s.md->focusDone;
            }
            EXPECT_EQ(s.done, 1u) << cs.end;
            EXPECT_NEAR(s.core->BestScanPos(), cs.end, 2) << cs.faceFlat << cs.sceneFlat;
            EXPECT_EQ(s.core->MatrixModeUsedOverrideDefaultPosition(), cs.usedDefault) << cs.end;
        }
    });
}

// Adaptive peak tracking on the face's tiles ends at their estimate.
TEST(AfTileScores, PeakTrackingEndsAtTheFacesTiles) {
    camtest::Camera c;
    c.run([&] {
        for (const bool faceFlat : {false, true}) {
            std::unique_ptr<CAFAFERidez> core{new CAFAFERidez("Dev0", nullptr)};
            ASSERT_TRUE(core->AllocateAFHistoryBuffers(kHistoryBytes));
            std::unique_ptr<sAFMetaData> md{new sAFMetaData{}};
            Lens l{128, 40, 0};
            FaceScene scene{faceFlat, false};
            PeakTrackingFlags f;
            f.newStats = f.newPeakTracking = f.tiles = true;
            core->SetInitialPosition(40);
            md->lensPosition = 40;
            core->PeakTrackingAFStart(0);
            for (int i = 0; i < 200 && core->IsPeakTrackingFocusInProcess(); ++i) {
                const StatsRig r = scene.At(l, md->lensPosition);
                ASSERT_TRUE(core->SetStats(r.Stats(), r.Bytes()));
                sMetaData frame{};
                frame.frameRateQ8 = l.frameRate;
                frame.lux = l.lux;
                core->SetFrame(l.Frame(md->lensPosition), frame);
                core->ComputeWeightedAFScore(nullptr, nullptr, true, true, false, false);
                core->ProcessPeakTrackingAF(f, &frame, md->lensPosition);
                core->GetPeakTrackingMetaData(md.get(), nullptr);
            }
            EXPECT_FALSE(core->IsPeakTrackingFocusInProcess());
            // The windows peak at 128; a flat face falls back to the scene's tiles.
            EXPECT_NEAR(md->lensPosition, faceFlat ? 170 : 90, 4) << faceFlat;
        }
    });
}

}  // namespace

namespace {

template <typename T>
T DebugAt(const sCIspMetaDataSharedCBAFDebug& d, uint32_t at) {
    T v;
    memcpy(&v, d.bytes + at, sizeof v);
    return v;
}

// With AF tiles asked for (the debug selection's low byte), the
// contrast-AF debug section carries the statistics' tile set-up and the
// tile scores of each scan entry, by object, slot, tile and entry, 0 past
// the count; without them the tile blocks are left as they were.
TEST(AfTileScores, TheDebugSectionCarriesTheTileSetUpAndHistory) {
    camtest::Camera c;
    c.run([&] {
        TileRig t;
        t.r.SubWindows(1, 3, 2, 2, 3, 2, 2, kTw, kTh);
        ASSERT_TRUE(t.core->AllocateAFHistoryBuffers(kHistoryBytes));
        std::unique_ptr<sCIspMetaDataSharedAF> host{new sCIspMetaDataSharedAF{}};
        std::unique_ptr<sCIspMetaDataSharedCBAFDebug> dbg{new sCIspMetaDataSharedCBAFDebug{}};
        std::unique_ptr<sAFMetaData> md{new sAFMetaData{}};
        ScanFlags f;
        f.newStats = f.tiles = true;
        t.core->SingleAF(false);
        for (unsigned i = 0; i < 4; ++i) {
            t.Process();
            t.core->ProcessSingleAF(f);
            t.core->GetMetaData(md.get(), host.get());
        }
        const unsigned n = t.core->ScanHistoryCount();
        ASSERT_GE(n, 2u);
        ASSERT_LT(n, 16u);
        using namespace cbafdbg;
        memset(dbg->bytes, 0xEE, sizeof dbg->bytes);
        t.core->GetNewStatsScanHistoryMetaData(host.get(), dbg.get(), nullptr, nullptr, true, 0x100);
        EXPECT_EQ(DebugAt<uint64_t>(*dbg, kTileLayout), 0xEEEEEEEEEEEEEEEEull);
        EXPECT_EQ(DebugAt<uint64_t>(*dbg, kTileHistory), 0xEEEEEEEEEEEEEEEEull);
        t.core->GetNewStatsScanHistoryMetaData(host.get(), dbg.get(), nullptr, nullptr, true, 1);
        const auto* stats = reinterpret_cast<const uint8_t*>(t.r.Stats());
        EXPECT_EQ(memcmp(dbg->bytes + kTileLayout, stats + 0x218, 15588), 0);
        EXPECT_EQ(DebugAt<uint32_t>(*dbg, kTileLayout + 0x2EC - 0x218 + 4), 4u);  // object 1's four sub-windows
        auto entry = [&](unsigned o, unsigned slot, unsigned tile, unsigned e) {
            return DebugAt<uint64_t>(*dbg, kTileHistory + 8 * (((o * 10 + slot) * 16 + tile) * 16 + e));
        };
        for (unsigned slot : {0u, 3u, 6u, 9u})
            for (unsigned k = 0; k < 4; ++k) {
                ASSERT_NE(t.core->TileScore(slot, 1, k), 0u) << slot << " " << k;
                for (unsigned e = 0; e < 16; ++e)
                    EXPECT_EQ(entry(1, slot, k, e), e < n ? t.core->TileScore(slot, 1, k) : 0u)
                        << slot << " " << k << " " << e;
            }
        EXPECT_EQ(entry(0, 0, 0, 0), 0u);  // object 0 is off
        EXPECT_EQ(entry(1, 0, 4, 0), 0u);  // past object 1's count
        EXPECT_EQ(DebugAt<uint64_t>(*dbg, kTileHistory + 81920), 0xEEEEEEEEEEEEEEEEull);
    });
}

}  // namespace

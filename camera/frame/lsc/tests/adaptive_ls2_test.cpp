// The second generation of adaptive lens shading: the neutral built-in
// set, the host's profile set (its maps from the decomposition and the
// refused records), the search over the thumbnail ratios, the maps'
// application with both limits, and the thumbnail maps built once per
// geometry.
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/frame/lsc/adaptive_ls2.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace lsc;

constexpr unsigned long kRecord = kAls2HeaderBytes + kAls2SetBytes;

// A host set of `profiles` profiles on a 65 x 49 grid 64 apart: plane 2 of
// profile p slopes along the columns by p (basis 0 the column, weight p),
// plane 3 is flat; profile p's chromaticity is (p, p).
std::vector<uint8_t> HostSet(int16_t profiles) {
    std::vector<uint8_t> r(kRecord, 0);
    const auto put16 = [&](unsigned long at, int32_t v) {
        const int16_t x = static_cast<int16_t>(v);
        memcpy(&r[at], &x, 2);
    };
    const auto put32 = [&](unsigned long at, uint32_t v) { memcpy(&r[at], &v, 4); };
    put32(16, 10000);
    put32(20, 6000);
    put16(24, 1024);
    put16(26, profiles);
    put16(28, 2);
    put16(30, 0);
    put16(32, 1);
    put16(156, profiles);
    for (int i = 0; i < profiles; ++i) put16(158 + 2 * i, i);
    for (unsigned long plane : {284ul, 13408ul}) {
        for (int p = 0; p < 63; ++p) put16(plane + 2 * p, 32768);
        put16(plane + 126, 0);  // offset
        put16(plane + 128, 1);  // scale
        for (unsigned k = 0; k < kAls2GridPoints && plane == 284; ++k) put16(plane + 130 + 2 * k, k % 65);
        for (int p = 0; p < 63 && plane == 284; ++p) put16(plane + 130 + 4 * kAls2GridPoints + 2 * p, p * 64);
        put16(plane + 130 + 4 * kAls2GridPoints + 252, 1);  // output scale
    }
    for (unsigned i = 0; i < 65; ++i) put16(26532 + 2 * i, 64 * i);
    for (unsigned i = 0; i < 49; ++i) put16(26662 + 2 * i, 64 * i);
    put16(26760, 65);
    put16(26762, 49);
    put16(26764, profiles);
    for (int p = 0; p < 63; ++p) {
        put32(26768 + 4 * p, static_cast<uint32_t>(p) << 27);
        put32(26768 + 252 + 4 * p, static_cast<uint32_t>(p) << 27);
    }
    return r;
}

// Profile p's plane-2 map at grid column x: 32768 + ((x * 64p * 1 + 2^46) >> 47)
// is 32768 for any sane x, so the slope is scaled through the output scale.
struct Fixture {
    std::unique_ptr<CAdaptiveLS2> als{new CAdaptiveLS2};
    std::unique_ptr<sLensShadingProfile> p = std::make_unique<sLensShadingProfile>();
    Fixture() {
        *p = {};
        p->countX = 17;
        p->countY = 13;
        for (uint32_t i = 0; i < kGridPoints; ++i) p->plane[2][i] = p->plane[3][i] = 10000;
    }
};

void InImage(const std::function<void(Fixture&)>& body) {
    Camera cam;
    cam.run([&] {
        Fixture f;
        ASSERT_NE(f.als, nullptr);
        f.als->SetCameraChannel(0, 4096, 3072, 128, 128, 17, 13);
        f.als->SetEnable(true, kAls2Method);
        body(f);
    });
}

TEST(AdaptiveLS2, TheNeutralSetLeavesThePlanesWithinTheirLimit) {
    InImage([](Fixture& f) {
        EXPECT_FALSE(f.als->HostSet());
        EXPECT_EQ(f.als->Set().plane[0].offset, -2289);
        f.als->calcGainMap(5);
        for (uint32_t k : {0u, 1000u, kAls2GridPoints - 1}) EXPECT_EQ(f.als->scratch[0][k], 32768) << k;
        f.als->SetCameraChannel(2, 4096, 3072, 128, 128, 17, 13);
        EXPECT_EQ(f.als->Set().plane[1].outputScale, 18290);
        // Maps of 1.0: planes unchanged above 1.0; below it raised to 1.0,
        // or everything held to 1.0 with the cap.
        f.p->plane[2][1] = 5000;
        f.als->ApplyALS2(0, 0, 3, f.p.get(), nullptr, nullptr, nullptr, nullptr, true, false);
        EXPECT_EQ(f.p->plane[2][0], 10000);
        EXPECT_EQ(f.p->plane[3][0], 10000);
        EXPECT_EQ(f.p->plane[2][1], kUnityGain);
        f.als->ApplyALS2(0, 0, 3, f.p.get(), nullptr, nullptr, nullptr, nullptr, true, true);
        EXPECT_EQ(f.p->plane[2][0], kUnityGain);
        EXPECT_EQ(f.p->plane[2][12 * 17 + 16], kUnityGain);  // the grid's last node
        EXPECT_EQ(f.p->plane[2][13 * 17], 10000);            // past its rows: untouched
        // A negative profile does nothing.
        f.p->plane[2][0] = 10000;
        f.als->ApplyALS2(0, 0, -1, f.p.get(), nullptr, nullptr, nullptr, nullptr, true, true);
        EXPECT_EQ(f.p->plane[2][0], 10000);
    });
}

TEST(AdaptiveLS2, TheHostsSetIsCopiedAndBadOnesRefused) {
    InImage([](Fixture& f) {
        std::vector<uint8_t> r = HostSet(3);
        EXPECT_EQ(f.als->ProfileSet(r.data(), r.size() - 1), -1);
        const auto refused = [&](unsigned long at, int16_t v) {
            std::vector<uint8_t> bad = r;
            memcpy(&bad[at], &v, 2);
            return f.als->ProfileSet(bad.data(), bad.size()) == -1;
        };
        EXPECT_TRUE(refused(26764, 64));     // profiles
        EXPECT_TRUE(refused(26, 4));         // searched past the profiles
        EXPECT_TRUE(refused(30, 63));        // a list index
        EXPECT_TRUE(refused(156, 64));       // a list length
        EXPECT_TRUE(refused(26760, 66));     // grid columns
        EXPECT_TRUE(refused(26762, 1));      // grid rows
        EXPECT_TRUE(refused(26532 + 2, 0));  // a grid that does not rise
        EXPECT_FALSE(f.als->HostSet());
        ASSERT_EQ(f.als->ProfileSet(r.data(), r.size()), 0);
        EXPECT_TRUE(f.als->HostSet());
        // The object keeps its own copy.
        memset(r.data(), 0xEE, r.size());
        EXPECT_EQ(f.als->Set().profiles, 3);
        EXPECT_EQ(f.als->Set().gridX[64], 64 * 64);
    });
}

TEST(AdaptiveLS2, TheDecompositionGivesEachProfilesMap) {
    InImage([](Fixture& f) {
        std::vector<uint8_t> r = HostSet(3);
        // Output scale 2^31: profile p's plane 2 at column x is
        // 32768 + x * 64p / 2^16 (rounded), far below the 16-bit top.
        const uint32_t big = 0x8000;
        memcpy(&r[284 + 130 + 4 * kAls2GridPoints + 252], &big, 2);
        ASSERT_EQ(f.als->ProfileSet(r.data(), r.size()), 0);
        // Plane 3 of profile 1: an offset the basis maps almost cancel
        // (-32768 x 65536 against 65535 x 32768), both weights at their top:
        // one code under 1.0, as the decomposition's 128-bit sum gives it.
        const int16_t offset = -32768, top = 32767;
        const uint16_t scale = 65535, half = 32768;
        memcpy(&r[13408 + 126], &offset, 2);
        memcpy(&r[13408 + 128], &scale, 2);
        for (unsigned k = 0; k < 2 * kAls2GridPoints; ++k) memcpy(&r[13408 + 130 + 2 * k], &half, 2);
        for (unsigned w = 0; w < 2; ++w) memcpy(&r[13408 + 130 + 4 * kAls2GridPoints + 126 * w + 2 * 1], &top, 2);
        memcpy(&r[13408 + 130 + 4 * kAls2GridPoints + 252], &scale, 2);
        ASSERT_EQ(f.als->ProfileSet(r.data(), r.size()), 0);
        f.als->calcGainMap(1);
        const __int128 term = static_cast<__int128>(offset) * 65536 + static_cast<__int128>(scale) * half;
        const __int128 v = 32768 + ((2 * term * top * scale + (static_cast<__int128>(1) << 46)) >> 47);
        EXPECT_EQ(static_cast<int64_t>(v), 32767);
        for (uint32_t k : {0u, 700u, kAls2GridPoints - 1}) EXPECT_EQ(f.als->scratch[1][k], 32767) << k;
        for (uint32_t p = 0; p < 3; ++p) {
            f.als->calcGainMap(p);
            for (uint32_t k : {0u, 64u, 65u + 40u}) {
                const uint64_t x = k % 65;
                const uint64_t want = 32768 + ((x * 64 * p * 0x8000 + (1ull << 46)) >> 47);
                EXPECT_EQ(f.als->scratch[0][k], want) << p << " " << k;
                if (p != 1) {
                    EXPECT_EQ(f.als->scratch[1][k], 32768) << p << " " << k;
                }
            }
        }
    });
}

// Three profiles whose plane 2 slopes along the columns by p (scale
// 65535, basis 1000 x, weight 4000 p, output scale 4096: about 7.6 x p
// above 1.0 at column x), on a thumbnail of 34 x 26 cells.
void SlopedProfiles(Fixture& f) {
    std::vector<uint8_t> r = HostSet(3);
    const uint16_t outputScale = 4096, scale = 65535;
    memcpy(&r[284 + 130 + 4 * kAls2GridPoints + 252], &outputScale, 2);
    memcpy(&r[284 + 128], &scale, 2);
    for (unsigned k = 0; k < kAls2GridPoints; ++k) {
        const uint16_t b = static_cast<uint16_t>(1000 * (k % 65));
        memcpy(&r[284 + 130 + 2 * k], &b, 2);
    }
    for (int p = 0; p < 63; ++p) {
        const int16_t w = static_cast<int16_t>(p * 4000);
        memcpy(&r[284 + 130 + 4 * kAls2GridPoints + 2 * p], &w, 2);
    }
    ASSERT_EQ(f.als->ProfileSet(r.data(), r.size()), 0);
    ASSERT_EQ(f.als->prepareThumbnailGainMaps(3400, 2600, 100, 100, 0, 0, 65536, 65536), 1);
}

// Ratios that undo profile p's maps, so p is the flattest.
void Undo(Fixture& f, int p, std::vector<float>& r2, std::vector<float>& r3) {
    r2.resize(kAls2ThumbCells);
    r3.resize(kAls2ThumbCells);
    for (uint32_t k = 0; k < kAls2ThumbCells; ++k) {
        r2[k] = (1.0f + 0.001f * (k % 3)) / f.als->thumbGain[0][p][k];
        r3[k] = (1.0f + 0.001f * (k % 5)) / f.als->thumbGain[1][p][k];
    }
}

// Three profiles whose plane 2 slopes along the columns by p: ratios that
// undo profile 2's slope are flattest with it.
TEST(AdaptiveLS2, TheSearchFindsTheFlattestProfile) {
    InImage([](Fixture& f) {
        SlopedProfiles(f);
        EXPECT_EQ(f.als->ThumbColumns(), 34u);
        EXPECT_EQ(f.als->ThumbRows(), 26u);
        const uint32_t builds = f.als->thumbBuilds;
        EXPECT_EQ(f.als->prepareThumbnailGainMaps(3400, 2600, 100, 100, 0, 0, 65536, 65536), 1);
        EXPECT_EQ(f.als->thumbBuilds, builds);  // the same geometry: nothing rebuilt
        std::vector<float> r2, r3;
        std::vector<uint8_t> valid(kAls2ThumbCells, 1);
        Undo(f, 2, r2, r3);
        EXPECT_LT(f.als->thumbGain[0][2][0], f.als->thumbGain[0][2][33]);
        f.als->RequestSearch(nullptr);
        // (0, y): every candidate passes the distance test.
        f.als->ApplyALS2(0, 4096 * 40, 0, f.p.get(), r2.data(), r3.data(), valid.data(), valid.data(), false, false);
        EXPECT_EQ(f.als->current, 2);
        EXPECT_EQ(f.als->searchState, CAdaptiveLS2::kSearchIdle);
        sALS2state s{};
        f.als->getALS2state(&s);
        EXPECT_EQ(s.profiles[0], 2);
        EXPECT_EQ(s.profiles[1], 2);  // the change, beside the live entry
        EXPECT_EQ(s.profiles[2], -1);
        EXPECT_EQ(s.method, kAls2Method);
        // Far from every profile's chromaticity: no candidate scores, the
        // search keeps the current profile; list 1 scores its candidates
        // whatever their distance, three a frame.
        f.als->RequestSearch(nullptr);
        EXPECT_EQ(f.als->determineALSprofile(60, 60, r2.data(), r3.data(), valid.data(), valid.data(), 34, 26, 0), 2);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(f.als->scores[i], 0.0) << i;
        f.als->RequestSearch(nullptr);
        EXPECT_EQ(f.als->determineALSprofile(60, 60, r2.data(), r3.data(), valid.data(), valid.data(), 34, 26, 1), 1);
        EXPECT_GT(f.als->scores[0], f.als->scores[1]);
        // Applied maps of 1.0 moving towards profile 2's, a 32nd a frame.
        const float before = f.als->applied[0][16];
        f.als->ApplyALS2(0, 0, 0, f.p.get(), nullptr, nullptr, nullptr, nullptr, false, false);
        EXPECT_NEAR(f.als->applied[0][16] - before, (f.als->target[0][16] - before) / 32.0f, 0.01f);
        EXPECT_GT(f.als->target[0][16], f.als->target[0][0]);
    });
}

// The state report: entry 0 the live profile and frame, entry 1 the last
// change and the frame it came on, the older changes after it.
TEST(AdaptiveLS2, TheStateReportKeepsTheFrameOfEachChange) {
    InImage([](Fixture& f) {
        SlopedProfiles(f);
        std::vector<float> r2, r3;
        std::vector<uint8_t> valid(kAls2ThumbCells, 1);
        const auto frame = [&](int favoured, bool search) {
            Undo(f, favoured, r2, r3);
            if (search) f.als->RequestSearch(nullptr);
            f.als->ApplyALS2(0, 4096 * 40, 0, f.p.get(), r2.data(), r3.data(), valid.data(), valid.data(), false,
                             false);
        };
        frame(2, true);  // the first run: profile 2 at frame 0
        ASSERT_EQ(f.als->current, 2);
        for (int i = 0; i < 4; ++i) frame(1, false);  // frames 1 to 4, no search
        frame(1, true);                               // frame 5: profile 1
        ASSERT_EQ(f.als->current, 1);
        for (int i = 0; i < 2; ++i) frame(1, false);  // frames 6 and 7
        sALS2state s{};
        f.als->getALS2state(&s);
        const int16_t profiles[4] = {1, 1, 2, -1};
        const int16_t frames[4] = {7, 5, 0, 0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.profiles[i], profiles[i]) << i;
            EXPECT_EQ(s.frames[i], frames[i]) << i;
        }
    });
}

}  // namespace
}  // namespace camtest

// The earlier slow-sync decision: the dilated flash-off map, the flash
// falloff, the cells' averages with the bright-neighbourhood penalty, the
// schedule of flash times, and an ordinary flash where slow sync is not
// chosen.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using aecore::CAEAFE;
using aecore::kAvgGrid;

// A single bright cell spreads to its eight neighbours; a bright corner
// along its row and column (and into the interior cell whose 3 x 3 holds
// it), no further.
TEST(AESlowSync, TheFlashOffMapDilates) {
    uint32_t in[kAvgGrid][kAvgGrid] = {}, out[kAvgGrid][kAvgGrid];
    in[5][5] = 900;
    CAEAFE::DilateFlashOff(in, kAvgGrid, kAvgGrid, out);
    for (uint32_t r = 0; r < kAvgGrid; ++r)
        for (uint32_t c = 0; c < kAvgGrid; ++c) {
            const bool near = r >= 4 && r <= 6 && c >= 4 && c <= 6;
            ASSERT_EQ(out[r][c], near ? 900u : 0u) << r << " " << c;
        }
    uint32_t corner[kAvgGrid][kAvgGrid] = {};
    corner[0][0] = 700;
    CAEAFE::DilateFlashOff(corner, kAvgGrid, kAvgGrid, out);
    EXPECT_EQ(out[0][0], 700u);
    EXPECT_EQ(out[0][1], 700u);
    EXPECT_EQ(out[1][0], 700u);
    EXPECT_EQ(out[1][1], 700u);
    EXPECT_EQ(out[0][2], 0u);
    EXPECT_EQ(out[2][0], 0u);
    EXPECT_EQ(out[2][2], 0u);
    // The grid's own edges: a 4 x 4 grid's last row and column are edges.
    uint32_t small[kAvgGrid][kAvgGrid] = {};
    small[3][3] = 5;
    CAEAFE::DilateFlashOff(small, 4, 4, out);
    EXPECT_EQ(out[3][2], 5u);
    EXPECT_EQ(out[2][3], 5u);
    EXPECT_EQ(out[2][2], 5u);
    EXPECT_EQ(out[4][4], 0u);
}

// The falloff's corners and least as the tuning gives them; near 0.99 at
// the centre cell; lowest at 11, 11.
TEST(AESlowSync, TheFlashFalloffHasTheTuningsShape) {
    EXPECT_NEAR(CAEAFE::SlowSyncFalloff(0, 0), 1.6138f, 1e-4f);
    EXPECT_NEAR(CAEAFE::SlowSyncFalloff(0, 15), 1.3507f, 1e-4f);
    EXPECT_NEAR(CAEAFE::SlowSyncFalloff(15, 0), 1.4316f, 1e-4f);
    EXPECT_NEAR(CAEAFE::SlowSyncFalloff(15, 15), 1.2026f, 1e-4f);
    EXPECT_NEAR(CAEAFE::SlowSyncFalloff(11, 11), 0.9196f, 1e-4f);
    EXPECT_NEAR(CAEAFE::SlowSyncFalloff(8, 8), 0.9897f, 0.002f);
    for (uint32_t r = 0; r < kAvgGrid; ++r)
        for (uint32_t c = 0; c < kAvgGrid; ++c) {
            EXPECT_GE(CAEAFE::SlowSyncFalloff(r, c), 0.9196f - 1e-4f);
            EXPECT_LE(CAEAFE::SlowSyncFalloff(r, c), 1.6138f + 1e-4f);
        }
}

// A_f 2 and D_f 45: m 2.75, the target 1.06x, q 0.625, so a flash of
// 1.71875 x the shortest; the ends of each piece.
TEST(AESlowSync, TheScheduleFollowsTheForegroundsLight) {
    struct Case {
        float Af, Df, m, t, q;
    };
    const Case cases[] = {{2, 45, 2.75f, 1.06f, 0.625f},
                          {0.5f, 10, 4, 1.1f, 1},
                          {3, 30, 1.5f, 1.02f, 1},
                          {4, 60, 1.25f, 1.01f, 0.25f},
                          {5, 59, 1, 1, 0.275f}};
    for (const Case& k : cases) {
        float m = 0, t = 0, q = 0;
        CAEAFE::SlowSyncSchedule(k.Af, k.Df, &m, &t, &q);
        EXPECT_NEAR(m, k.m, 1e-5f) << k.Af;
        EXPECT_NEAR(t, k.t, 1e-5f) << k.Af;
        EXPECT_NEAR(q, k.q, 1e-5f) << k.Df;
    }
    float m = 0, t = 0, q = 0;
    CAEAFE::SlowSyncSchedule(2, 45, &m, &t, &q);
    EXPECT_NEAR(m * q, 1.71875f, 1e-5f);
}

// A core whose snapshots read each luma value as its lux (EIT 3,624,960 at
// the mode factor 1.0), every cell weighing 100, the flash-off scene at
// `off` and the pre-flash one `added` brighter.
struct SlowSyncCore {
    AEFrame f;
    CAEAFE ae{"AEDev00", nullptr, 0};
    SlowSyncCore(uint32_t off, uint32_t added) {
        const aecore::sEITParams m = SimMode();
        EXPECT_EQ(ae.SetEITBoundaries(0, &m), 0);
        EXPECT_EQ(ae.UpdateEITBoundaries(0), 0);
        EXPECT_EQ(ae.ExposureGainTableSet(0, aecore::kTypeCustomAE, 3, kTable, 1), 0);
        for (CAEAFE::sFlashAEParams* s : {&ae.flash.flashOff, &ae.flash.preflash}) {
            s->taken = 1;
            s->currentEIT = 3624960;
            s->modeFactor = 256;
        }
        for (uint32_t r = 0; r < kAvgGrid; ++r)
            for (uint32_t c = 0; c < kAvgGrid; ++c) {
                ae.flash.flashOffLuma[r][c] = off;
                ae.lowResLuma[r][c] = off + added;
                ae.centerWeightFDAE[r][c] = 100;
            }
    }
    CAEAFE::sSlowSyncArgs Args() const {
        CAEAFE::sSlowSyncArgs a{};
        a.powerRatio = 1;
        a.backgroundTargetBase = a.foregroundTargetBase = 100;
        a.minGap = 110400;                       // 4.6 ms
        a.maxMainFlashDuration = 480000;         // 20 ms
        a.lowerLimitMainFlashDuration = 384000;  // 16 ms
        a.maxExposureDurationLimit = 6000000;    // 250 ms
        return a;
    }
};

// A cell under a flash-off neighbourhood of 900 weighs the foreground
// with half its flash difference (1 + 0.02 x 50).
TEST(AESlowSync, ABrightNeighbourhoodHalvesACellsFlashWeight) {
    Camera c;
    uint32_t plain = 0, penalised = 0;
    CAEAFE::sSlowSyncAverages s{};
    c.run([&] {
        SlowSyncCore k(100, 0);
        k.ae.lowResLuma[5][4] = 200;  // the flash adds 100 here only
        k.ae.SlowSyncCellStatistics(&s);
        plain = k.ae.slowSyncWeights[5][4];
        k.ae.flash.flashOffLuma[5][5] = 900;
        k.ae.lowResLuma[5][5] = 900;
        CAEAFE::sSlowSyncAverages t{};
        k.ae.SlowSyncCellStatistics(&t);
        penalised = k.ae.slowSyncWeights[5][4];
    });
    EXPECT_EQ(plain, 95u);  // 100 / (100 + 5) x 100
    EXPECT_EQ(penalised, 47u);
    EXPECT_NEAR(s.Af, 100.0f, 0.01f);
    EXPECT_NEAR(s.Df, 100.0f, 0.01f);
    EXPECT_NEAR(s.Ab, 100.0f, 0.01f);
    EXPECT_NEAR(s.Db, 100.0f / 256, 0.01f);
}

// A scene the flash lights evenly gives no slow sync (the exposure's
// nominee never below the flash's) but still an ordinary flash: the
// flash the table exposure or the longest flash, whichever is shorter,
// the gap kept. A scene bright enough (A_b 1024) takes no flash at all;
// a lux curve of no points decides nothing.
TEST(AESlowSync, WithoutSlowSyncAnOrdinaryFlashIsDecided) {
    Camera c;
    CAEAFE::sSlowSyncResult even{}, bright{}, noCurve{}, ambient{}, dark{};
    float gap = 0;
    c.run([&] {
        SlowSyncCore k(10, 10);
        const CAEAFE::sSlowSyncArgs a = k.Args();
        gap = a.minGap;
        k.ae.GetSlowSyncParameters(a, &even);
        SlowSyncCore b(1100, 10);
        b.ae.GetSlowSyncParameters(b.Args(), &bright);
        SlowSyncCore n(10, 10);
        n.ae.luxTargetCurve.count = 0;
        n.ae.GetSlowSyncParameters(n.Args(), &noCurve);
        // Bright, though not past the lux weight's end: the ambient light
        // alone reaches the target at 1x within the shortest flash and the
        // gap, so the decision fails and no ordinary flash follows.
        SlowSyncCore g(800, 10);
        g.ae.GetSlowSyncParameters(g.Args(), &ambient);
        // A dark room with a near subject the pre-flash lights (the centre
        // 4 x 4 cells): the schedule, its gain held at 16x, the flash what
        // the ambient light lacks, the scene's tone raised at most 4x.
        SlowSyncCore d(2, 0);
        for (uint32_t r = 6; r < 10; ++r)
            for (uint32_t col = 6; col < 10; ++col) d.ae.lowResLuma[r][col] = 102;
        d.ae.GetSlowSyncParameters(d.Args(), &dark);
    });
    EXPECT_EQ(ambient.slowSync, 0);
    EXPECT_EQ(dark.slowSync, 1);
    EXPECT_EQ(dark.gain, 16 * 256);
    EXPECT_GT(dark.flashTime, 24000.0f);   // 1 ms
    EXPECT_LT(dark.flashTime, 480000.0f);  // the longest flash
    EXPECT_GE(dark.exposure, dark.flashTime + gap);
    EXPECT_FLOAT_EQ(dark.ltmRatio, 4.0f);
    EXPECT_EQ(even.slowSync, 1);
    EXPECT_FLOAT_EQ(even.flashTime, 480000.0f);
    EXPECT_GE(even.exposure, even.flashTime + gap);
    EXPECT_GT(even.gain, 0);
    EXPECT_FLOAT_EQ(even.foregroundTarget, 100.0f);
    EXPECT_NEAR(even.flashLux, 20.0f, 0.01f);
    EXPECT_EQ(bright.slowSync, 0);
    EXPECT_EQ(noCurve.slowSync, 0);
}

// The earlier decision's report: averages and nominees in r0 to r5, the
// path's marker in r7 (no flash light 50,001 with r0 to r3 at -1, no slow
// sync 100,001 with r6 at 0), the schedule's gains x 1000 in r6 and r7,
// no face -1 in r8 and r9; the block's targets, and with the flag the
// brightness each part reaches. The host's section carries the setting in
// microseconds, the report's floats (r1, r3, r0, r2 x 1000, then r6, r7,
// r4, r5) and r8, r9 x 1000.
TEST(AESlowSync, TheReportNamesThePathTaken) {
    Camera c;
    CAEAFE::sSlowSyncReport none{}, ambient{}, dark{};
    std::vector<uint8_t> host(0x1500, 0xEE), fresh(0x1500, 0xEE);
    uint32_t clock = 0;
    c.run([&] {
        SlowSyncCore n(10, 0);  // no decision yet
        n.ae.GetHostMetaData(fresh.data(), static_cast<uint32_t>(fresh.size()));
        CAEAFE::sSlowSyncResult r{};
        SlowSyncCore k(10, 0);  // the pre-flash adds nothing
        k.ae.GetSlowSyncParameters(k.Args(), &r);
        none = k.ae.slowSyncReport;
        SlowSyncCore g(800, 10);
        g.ae.GetSlowSyncParameters(g.Args(), &r);
        ambient = g.ae.slowSyncReport;
        SlowSyncCore d(2, 0);
        for (uint32_t row = 6; row < 10; ++row)
            for (uint32_t col = 6; col < 10; ++col) d.ae.lowResLuma[row][col] = 102;
        d.ae.GetSlowSyncParameters(d.Args(), &r);
        dark = d.ae.slowSyncReport;
        clock = d.ae.pixelClock;
        d.ae.GetHostMetaData(host.data(), static_cast<uint32_t>(host.size()));
    });
    EXPECT_FLOAT_EQ(none.r[7], 50001.0f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(none.r[i], -1.0f) << i;
    EXPECT_FLOAT_EQ(ambient.r[6], 0.0f);
    EXPECT_FLOAT_EQ(ambient.r[7], 100001.0f);
    EXPECT_GT(ambient.r[1], 0.0f);  // A_b
    EXPECT_FLOAT_EQ(ambient.block[3], -1.0f);
    EXPECT_FLOAT_EQ(dark.r[8], -1.0f);
    EXPECT_FLOAT_EQ(dark.r[9], -1.0f);
    EXPECT_GT(dark.r[6], 0.0f);  // gF x 1000
    EXPECT_GT(dark.r[7], 0.0f);  // gB x 1000
    EXPECT_FLOAT_EQ(dark.block[0], 100.0f);
    EXPECT_GT(dark.block[3], 0.0f);
    const auto s32 = [&](uint32_t at) {
        int32_t v;
        memcpy(&v, host.data() + at, sizeof v);
        return v;
    };
    EXPECT_EQ(s32(0xBFC), static_cast<int32_t>(dark.flashTime * (1000000.0f / clock)));
    EXPECT_EQ(s32(0xC00), static_cast<int32_t>(dark.exposure * (1000000.0f / clock)));
    EXPECT_EQ(s32(0xC04), dark.gain);
    EXPECT_EQ(s32(0xC08), static_cast<int32_t>(dark.r[1] * 1000));
    EXPECT_EQ(s32(0xC0C), static_cast<int32_t>(dark.r[3] * 1000));
    EXPECT_EQ(s32(0xC10), static_cast<int32_t>(dark.r[0] * 1000));
    EXPECT_EQ(s32(0xC18), static_cast<int32_t>(dark.r[6]));
    EXPECT_EQ(s32(0xC1C), static_cast<int32_t>(dark.r[7]));
    EXPECT_EQ(s32(0xC20), static_cast<int32_t>(dark.r[4]));
    EXPECT_EQ(s32(0x1448), -1000);
    // Before any decision every report word stands at -1.
    for (uint32_t k = 0; k < 8; ++k) {
        int32_t v;
        memcpy(&v, fresh.data() + 0xC08 + 4 * k, sizeof v);
        EXPECT_EQ(v, k < 4 ? -1000 : -1) << k;
    }
}

// Each cell's flash share under the decided setting: 1024 / (m R + 1),
// R the cell's flash-off light over the flash's (power ratio 1): 10,000
// where the flash adds nothing (a share of 0); m the exposure over the
// flash time with slow sync, else 1.
TEST(AESlowSync, TheFlashMixIsEachCellsShare) {
    Camera c;
    uint16_t lit = 0, unlit = 0, litV3 = 0, darkV3 = 0;
    CAEAFE::sSlowSyncResult r{}, v{}, w{};
    c.run([&] {
        SlowSyncCore d(2, 0);
        for (uint32_t row = 6; row < 10; ++row)
            for (uint32_t col = 6; col < 10; ++col) d.ae.lowResLuma[row][col] = 102;
        d.ae.GetSlowSyncParameters(d.Args(), &r);
        lit = d.ae.flashMixMatrix[7][7];
        unlit = d.ae.flashMixMatrix[0][0];
        // The later version: the flash-off light over the flash's of a cell
        // the pre-flash doubles is 1.
        SlowSyncCore e(200, 200);
        e.ae.GetSlowSyncParametersV3(e.Args(), &v);
        litV3 = e.ae.flashMixMatrix[3][3];
        // The scene of the earlier version's dark room: the lit cells' share.
        SlowSyncCore f(2, 0);
        for (uint32_t row = 6; row < 10; ++row)
            for (uint32_t col = 6; col < 10; ++col) f.ae.lowResLuma[row][col] = 102;
        f.ae.GetSlowSyncParametersV3(f.Args(), &w);
        darkV3 = f.ae.flashMixMatrix[7][7];
    });
    ASSERT_EQ(r.slowSync, 1);
    const float offOverFlash = 2.0f / 100.0f;  // the lux scale cancels
    const float m = r.exposure / r.flashTime;
    EXPECT_NEAR(lit, 1024.0f / (m * offOverFlash + 1.0f), 1.0f);
    EXPECT_EQ(unlit, 0);
    const float mv = v.slowSync ? v.exposure / v.flashTime : 1.0f;
    EXPECT_NEAR(litV3, 1024.0f / (mv + 1.0f), 1.0f);
    ASSERT_EQ(w.slowSync, 1);
    EXPECT_NEAR(darkV3, 1024.0f / (w.exposure / w.flashTime * offOverFlash + 1.0f), 1.0f);
}

// A capture soon after the last over a scene whose cells changed not at
// all (e1 = e2 = 0, so m = 0.1) keeps each average within 10 % of the
// last capture's, and in another slow-sync state takes the last result
// whole; one outside the time window, or with a face the last did not
// have, decides afresh.
TEST(AESlowSync, ASoonLikeCaptureStaysNearTheLast) {
    Camera c;
    CAEAFE::sSlowSyncEarlier first{}, near{}, late{}, face{}, flashMoved{};
    CAEAFE::sSlowSyncResult r1{}, r2{}, same{}, lower{};
    const float kLastExposure = 2400000, kLastFlash = 240000;  // 100 ms, 10 ms
    c.run([&] {
        SlowSyncCore k(0, 0);
        for (uint32_t r = 0; r < kAvgGrid; ++r)
            for (uint32_t col = 0; col < kAvgGrid; ++col) {
                k.ae.flash.flashOffLuma[r][col] = 20 + r + col;
                k.ae.lowResLuma[r][col] = 40 + r + col;
            }
        k.ae.GetSlowSyncParameters(k.Args(), &r1);
        first = k.ae.ssfEarlier;
        const auto moveLast = [&] {
            CAEAFE::sSlowSyncEarlier& p = k.ae.ssfEarlier;
            p.Ab = 0.8f * first.Ab, p.Af = 0.8f * first.Af;
            p.Db = 1.5f * first.Db, p.Df = 0.5f * first.Df;
            p.flag = r1.slowSync ? 0 : 1;
            p.gain = 700, p.exposure = kLastExposure, p.flash = kLastFlash, p.ltm = 1.25f;
        };
        moveLast();
        k.ae.GetSlowSyncParameters(k.Args(), &r2);
        near = k.ae.ssfEarlier;
        moveLast();
        k.ae.ssfEarlier.time = IspTimeCodeGet() + 200000000ull;
        CAEAFE::sSlowSyncResult r{};
        k.ae.GetSlowSyncParameters(k.Args(), &r);
        late = k.ae.ssfEarlier;
        moveLast();
        k.ae.ssfEarlier.face = 0;
        CAEAFE::sSlowSyncArgs withFace = k.Args();
        withFace.face = true;
        withFace.faceWeight = 0.0f;  // a face that weighs nothing leaves the averages
        k.ae.GetSlowSyncParameters(withFace, &r);
        face = k.ae.ssfEarlier;
        // The flash's lux changed past the bound while the ambient did not:
        // not a like capture, so nothing is held.
        moveLast();
        for (auto& row : k.ae.ssfEarlier.preLux)
            for (float& lux : row) lux = 3 * lux + 100;
        k.ae.GetSlowSyncParameters(k.Args(), &r);
        flashMoved = k.ae.ssfEarlier;
        // The same slow-sync state: each value at most 10 % past the last.
        if (r1.slowSync) {
            k.ae.ssfEarlier = first;
            k.ae.ssfEarlier.time = IspTimeCodeGet();
            k.ae.ssfEarlier.gain = static_cast<uint16_t>(r1.gain / 2);
            k.ae.ssfEarlier.ltm = r1.ltmRatio / 2;
            k.ae.GetSlowSyncParameters(k.Args(), &same);
            k.ae.ssfEarlier = first;
            k.ae.ssfEarlier.time = IspTimeCodeGet();
            k.ae.ssfEarlier.gain = static_cast<uint16_t>(r1.gain * 2);
            k.ae.ssfEarlier.ltm = r1.ltmRatio * 2;
            k.ae.GetSlowSyncParameters(k.Args(), &lower);
        }
    });
    if (r1.slowSync) {
        EXPECT_EQ(same.slowSync, 1);
        EXPECT_EQ(same.gain, static_cast<int32_t>(1.1f * static_cast<float>(r1.gain / 2)));
        EXPECT_FLOAT_EQ(same.ltmRatio, 1.1f * (r1.ltmRatio / 2));
        EXPECT_EQ(lower.gain, static_cast<int32_t>(0.9f * static_cast<float>(r1.gain * 2)));
        EXPECT_FLOAT_EQ(lower.ltmRatio, 0.9f * (r1.ltmRatio * 2));
    }
    ASSERT_GT(first.Ab, 0.0f);
    ASSERT_GT(first.Df, 0.0f);
    EXPECT_FLOAT_EQ(near.Ab, 1.1f * 0.8f * first.Ab);
    EXPECT_FLOAT_EQ(near.Af, 1.1f * 0.8f * first.Af);
    EXPECT_FLOAT_EQ(near.Db, 0.9f * 1.5f * first.Db);
    EXPECT_FLOAT_EQ(near.Df, 1.1f * 0.5f * first.Df);
    EXPECT_FLOAT_EQ(near.e1, 0.0f);
    EXPECT_FLOAT_EQ(near.e2, 0.0f);
    EXPECT_EQ(r2.slowSync, r1.slowSync ? 0 : 1);
    EXPECT_FLOAT_EQ(r2.exposure, kLastExposure);
    EXPECT_FLOAT_EQ(r2.flashTime, kLastFlash);
    EXPECT_EQ(r2.gain, 700);
    EXPECT_FLOAT_EQ(r2.ltmRatio, 1.25f);
    EXPECT_FLOAT_EQ(late.Ab, first.Ab);
    EXPECT_FLOAT_EQ(late.Df, first.Df);
    EXPECT_FLOAT_EQ(face.Ab, first.Ab);
    EXPECT_EQ(face.face, 1);
    EXPECT_FLOAT_EQ(flashMoved.e1, 0.0f);
    EXPECT_GT(flashMoved.e2, 0.15f);
    EXPECT_FLOAT_EQ(flashMoved.Ab, first.Ab);
    EXPECT_FLOAT_EQ(flashMoved.Df, first.Df);
}

// The later decision: a scene bright enough that the foreground target
// is reached at 1x within 16 ms and the gap takes no slow sync; a
// flash-off cell past 250 (no highlight count kept) weighs a thousandth.
TEST(AESlowSyncV3, ABrightSceneTakesNoSlowSyncAndASaturatedCellCountsLittle) {
    Camera c;
    CAEAFE::sSlowSyncResult bright{};
    CAEAFE::sSlowSyncAverages sat{}, counted{};
    uint32_t weightA = 1, weightB = 0;
    c.run([&] {
        SlowSyncCore b(800, 10);
        bright.slowSync = 1;
        b.ae.GetSlowSyncParametersV3(b.Args(), &bright);
        SlowSyncCore k(100, 0);
        k.ae.flash.flashOffLuma[2][2] = 251;
        k.ae.lowResLuma[2][2] = 351;
        k.ae.lowResLuma[9][9] = 200;
        CAEAFE::sSlowSyncResult r{};
        k.ae.GetSlowSyncParametersV3(k.Args(), &r);
        sat = k.ae.slowSyncStats;
        weightA = k.ae.slowSyncWeights[2][2];
        weightB = k.ae.slowSyncWeights[9][9];
        // Its highlight count at the threshold: it counts whole.
        k.ae.flash.highlightsKept = 1;
        k.ae.flash.flashOffHighlights[2][2] = k.ae.tilePixels16;
        k.ae.ssfPrev = {};
        k.ae.GetSlowSyncParametersV3(k.Args(), &r);
        counted = k.ae.slowSyncStats;
    });
    EXPECT_EQ(bright.slowSync, 0);
    EXPECT_NEAR(sat.Db, 10010.0f / 25500.1f, 1e-4f);
    EXPECT_NEAR(counted.Db, 20000.0f / 25600.0f, 1e-4f);
    EXPECT_EQ(weightA, 0u);
    EXPECT_EQ(weightB, 95u);
}

// With the later decision chosen, the snapshots keep the tiles' highlight
// counts on the 16-column grid.
TEST(AESlowSyncV3, TheSnapshotsKeepTheHighlightCounts) {
    Camera c;
    uint32_t off[2] = {}, pre = 0;
    uint8_t kept = 0;
    c.run([&] {
        AEFrame f;
        CAEAFE ae{"AEDev00", nullptr, 0};
        const aecore::sEITParams m = SimMode();
        EXPECT_EQ(ae.SetEITBoundaries(0, &m), 0);
        EXPECT_EQ(ae.UpdateEITBoundaries(0), 0);
        for (uint32_t i = 0; i < AEFrame::kTiles * AEFrame::kTiles; ++i) f.tiles[i].N[3] = 40;
        ae.SetStats(&f.in, &f.st);
        ae.Process(CAEAFE::kDefaultFlicker);
        ae.StoreAEParamsWithFlashOff();
        kept = ae.flash.highlightsKept;  // not gathered for the earlier decision
        ae.slowSyncAlgorithm = 1;
        ae.StoreAEParamsWithFlashOff();
        off[0] = ae.flash.flashOffHighlights[0][0];
        off[1] = ae.flash.flashOffHighlights[15][15];
        ae.StoreAEParamsWithPreflash();
        pre = ae.flash.preflashHighlights[7][3];
    });
    EXPECT_EQ(kept, 0);
    EXPECT_GT(off[0], 0u);
    EXPECT_EQ(off[0], off[1]);
    EXPECT_EQ(pre, off[0]);
}

// Two captures close in time over the same flash-off scene (likeness 1)
// keep the first's averages and, both slow sync, its setting; a scene
// unlike it decides afresh.
TEST(AESlowSyncV3, ALikeSceneSoonAfterKeepsThePreviousCapture) {
    Camera c;
    CAEAFE::sSlowSyncResult first{}, second{}, third{};
    CAEAFE::sSlowSyncAverages a1{}, a2{}, a3{};
    c.run([&] {
        SlowSyncCore k(0, 0);
        for (uint32_t r = 0; r < kAvgGrid; ++r)
            for (uint32_t col = 0; col < kAvgGrid; ++col) {
                k.ae.flash.flashOffLuma[r][col] = 20 + r + col;
                k.ae.lowResLuma[r][col] = 40 + r + col;
            }
        k.ae.GetSlowSyncParametersV3(k.Args(), &first);
        a1 = k.ae.slowSyncStats;
        for (uint32_t r = 0; r < kAvgGrid; ++r)
            for (uint32_t col = 0; col < kAvgGrid; ++col) k.ae.lowResLuma[r][col] = 80 + r + col;
        k.ae.GetSlowSyncParametersV3(k.Args(), &second);
        a2 = k.ae.slowSyncStats;
        for (uint32_t r = 0; r < kAvgGrid; ++r)
            for (uint32_t col = 0; col < kAvgGrid; ++col)
                k.ae.flash.flashOffLuma[r][col] = 20 + ((r * 7 + col * 3) % 11);
        k.ae.GetSlowSyncParametersV3(k.Args(), &third);
        a3 = k.ae.slowSyncStats;
    });
    ASSERT_EQ(first.slowSync, 1);
    EXPECT_EQ(second.slowSync, 1);
    EXPECT_FLOAT_EQ(a2.Df, a1.Df);
    EXPECT_FLOAT_EQ(a2.Ab, a1.Ab);
    EXPECT_FLOAT_EQ(second.flashTime, first.flashTime);
    EXPECT_FLOAT_EQ(second.exposure, first.exposure);
    EXPECT_EQ(second.gain, first.gain);
    EXPECT_NE(a3.Ab, a1.Ab);
    EXPECT_GE(first.exposure, first.flashTime + 110400);
    EXPECT_GE(first.gain, 256);
    EXPECT_LE(first.gain, 16 * 256);
}

// At the warning level the later decision traces its steps: the likeness
// blend on the second of two like captures, the case, the bounds, the
// ratio and its last line (exposure in ms) on each; a scene that needs no
// slow sync ends with its flag 0. Under debug bit 5 its four maps are on
// the overlay, and gone with the core.
TEST(AESlowSyncV3, TheStepsAreTracedAndItsMapsShown) {
    Camera c;
    std::vector<std::string> missing;
    size_t mapsShown = 0, mapsLeft = 0;
    c.run([&] {
        COverlayService o;
        const auto shown = [&](const void* data) {
            size_t n = 0;
            for (const sOverlayMapSlot& m : o.Record(0)->maps) n += m.data && m.data == data;
            return n;
        };
        {
            SlowSyncCore k(0, 0);
            k.ae.DbgLevelSet(kDbgLevelWarning);
            k.ae.debugFlags |= 1u << 5;
            for (uint32_t r = 0; r < kAvgGrid; ++r)
                for (uint32_t col = 0; col < kAvgGrid; ++col) {
                    k.ae.flash.flashOffLuma[r][col] = 20 + r + col;
                    k.ae.lowResLuma[r][col] = 40 + r + col;
                }
            CAEAFE::sSlowSyncResult r{};
            k.ae.GetSlowSyncParametersV3(k.Args(), &r);
            k.ae.GetSlowSyncParametersV3(k.Args(), &r);
            EXPECT_EQ(r.slowSync, 1);
            mapsShown = shown(k.ae.flash.flashOffLuma) + shown(k.ae.slowSyncWeights) + shown(k.ae.slowSyncAmbientLux) +
                        shown(k.ae.flashMixMatrix);
            // Each cell's flash-off lux follows its flash-off brightness.
            EXPECT_GT(k.ae.slowSyncAmbientLux[0][0], 0.0f);
            EXPECT_FLOAT_EQ(k.ae.slowSyncAmbientLux[3][4], k.ae.slowSyncAmbientLux[4][3]);
            EXPECT_NEAR(k.ae.slowSyncAmbientLux[3][4] / k.ae.slowSyncAmbientLux[0][0], 27.0f / 20.0f, 0.02f);
        }
        for (const sOverlayMapSlot& m : o.Record(0)->maps) mapsLeft += m.data != nullptr;
        SlowSyncCore b(800, 10);
        b.ae.DbgLevelSet(kDbgLevelWarning);
        CAEAFE::sSlowSyncResult none{};
        b.ae.GetSlowSyncParametersV3(b.Args(), &none);
        EXPECT_EQ(none.slowSync, 0);
    });
    const struct {
        const char* text;
        size_t times;
    } lines[] = {{" aveFlashOffLuxPrevCapture ", 1},
                 {"ssf3: weightedAveFlashOffLuxPrevCapture ", 1},
                 {"ssf3: aveDiffPrevCapture ", 1},
                 {"ssf3: weightedAveDiffPrevCapture ", 1},
                 {"ssf3: snrFactor ", 6},
                 {"ssf3: flashNominate ", 3},
                 {"ssf3: relativeEITRatio after bounding ", 3},
                 {"ssf3: foregroundBrightnessTarget ", 3},
                 {"ssf3: foregroundAmbientLux ", 3},
                 {"mainFlashBinningInvGain 1.000000", 3},
                 {" case, flashTime ", 2},
                 {"AEDev00: Before rectify: flashGain ", 2},
                 {"AEDev00: After rectify: flashGain ", 2},
                 {"ssf3: ltmAdjustmentRatio ", 2},
                 {"ssf3: corr for weight 1.000000", 1},
                 {", slowSyncFlag 1\n", 4},
                 {"ssf v3: flash ", 3},
                 {"ssf3: gainTemp ", 1},
                 {"final gain 0, slowSyncFlag 0\n", 1}};
    for (const auto& l : lines)
        if (Camera::count(l.text) != l.times)
            missing.push_back(std::string(l.text) + " x" + std::to_string(Camera::count(l.text)));
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    EXPECT_EQ(mapsShown, 4u);
    EXPECT_EQ(mapsLeft, 0u);
}

// The pre-flash's SNR by the channel's noise model (conversion gain 1.0,
// high-gain noise 4, low-gain noise 2; a conversion gain of 0 counts
// 0.125) through the applied frame's gains: the read noise the low one up
// to 1x, blended to the high one at 8x, the high one past it. Without the
// service, or with a slot holding no model, 30 dB.
TEST(AESlowSyncV3, ThePreflashSnrFollowsTheNoiseModel) {
    struct Case {
        const char* what;
        bool service, model;
        uint32_t conversion;
        uint16_t analog, isp;
        float x, snr;
    };
    const Case cases[] = {
        {"no service", false, false, 65536, 256, 256, 100, 30.0f},
        {"an empty slot", true, false, 65536, 256, 256, 100, 30.0f},
        {"1x", true, true, 65536, 256, 256, 100, 19.8297f},
        {"below 1x", true, true, 65536, 128, 256, 100, 22.9243f},
        {"2x analogue", true, true, 65536, 512, 256, 100, 16.2068f},
        {"8x analogue", true, true, 65536, 2048, 256, 100, 7.3898f},
        {"past 8x", true, true, 65536, 4096, 256, 100, 2.4443f},
        {"no conversion gain", true, true, 0, 256, 256, 100, 29.0092f},
        {"the ISP gain divides the signal", true, true, 65536, 256, 512, 200, 19.8297f},
    };
    Camera c;
    std::vector<std::string> wrong;
    c.run([&] {
        for (const Case& k : cases) {
            CNoiseModel* nm = k.service ? new CNoiseModel("NoiseModel", nullptr, 6) : nullptr;
            if (nm && k.model) {
                const sSensorNoiseModel m{{0, k.conversion, 4 * 65536, 2 * 65536}};
                nm->SensorNoiseModelSet(0, 0x603, &m, 0, false);
            }
            AEFrame f;
            f.applied.analogGain = k.analog;
            f.applied.ispGain = k.isp;
            CAEAFE ae{"AEDev00", nullptr, 0};
            ae.SetStats(&f.in, &f.st);
            const float snr = ae.getPreflashSNR(k.x);
            if (!(fabsf(snr - k.snr) < 1e-3f)) wrong.push_back(std::string(k.what) + ": " + std::to_string(snr));
            delete nm;
        }
    });
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
// The later decision's report as the earlier one's: no flash light marks
// r7 50,001 with r0 to r3 at -1, no slow sync r6 0 and r7 100,001; a slow
// sync gives its averages and nominators, its gains x 1000, the targets
// and the brightness reached. The host's section carries the block from
// 0x146C and, on a flash frame only, the decision record from 0x148C:
// the flag, the frame's counter, 0, the time inputs in microseconds and
// the case.
TEST(AESlowSyncV3, TheReportAndDecisionRecordReachTheHost) {
    Camera c;
    CAEAFE::sSlowSyncReport none{}, ambient{}, dark{};
    std::vector<uint8_t> host(0x1500, 0xEE), plain(0x1500, 0xEE);
    c.run([&] {
        CAEAFE::sSlowSyncResult r{};
        SlowSyncCore k(10, 0);
        k.ae.GetSlowSyncParametersV3(k.Args(), &r);
        none = k.ae.slowSyncReport;
        SlowSyncCore g(800, 10);
        g.ae.GetSlowSyncParametersV3(g.Args(), &r);
        ambient = g.ae.slowSyncReport;
        SlowSyncCore d(2, 0);
        for (uint32_t row = 6; row < 10; ++row)
            for (uint32_t col = 6; col < 10; ++col) d.ae.lowResLuma[row][col] = 102;
        d.ae.GetSlowSyncParametersV3(d.Args(), &r);
        EXPECT_EQ(r.slowSync, 1);
        dark = d.ae.slowSyncReport;
        aecore::AE_Input in{};
        in.frameCounter = 77;
        in.flashFrame = 1;
        d.ae.aeInput = &in;
        d.ae.GetHostMetaData(host.data(), static_cast<uint32_t>(host.size()));
        in.flashFrame = 0;
        d.ae.GetHostMetaData(plain.data(), static_cast<uint32_t>(plain.size()));
        d.ae.aeInput = nullptr;
    });
    EXPECT_FLOAT_EQ(none.r[7], 50001.0f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(none.r[i], -1.0f) << i;
    EXPECT_FLOAT_EQ(ambient.r[6], 0.0f);
    EXPECT_FLOAT_EQ(ambient.r[7], 100001.0f);
    EXPECT_GT(ambient.r[1], 0.0f);
    EXPECT_EQ(ambient.decision[0], 0u);
    EXPECT_FLOAT_EQ(dark.r[4], dark.block[0] * dark.r[1] - dark.block[1] * dark.r[3]);  // Tf Ab - Tb Af
    EXPECT_GT(dark.r[6], 0.0f);
    EXPECT_GT(dark.r[7], 0.0f);
    EXPECT_FLOAT_EQ(dark.r[8], -1.0f);
    EXPECT_FLOAT_EQ(dark.block[0], 100.0f);
    EXPECT_FLOAT_EQ(dark.block[2], -1.0f);  // no face
    EXPECT_GT(dark.block[3], 0.0f);
    EXPECT_GT(dark.block[4], 0.0f);
    EXPECT_GT(dark.flashTime, 0.0f);
    const auto u32 = [](const std::vector<uint8_t>& b, uint32_t at) {
        uint32_t v;
        memcpy(&v, b.data() + at, sizeof v);
        return v;
    };
    const auto f32 = [&](const std::vector<uint8_t>& b, uint32_t at) {
        const uint32_t v = u32(b, at);
        float f;
        memcpy(&f, &v, sizeof f);
        return f;
    };
    for (uint32_t k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(f32(host, 0x146C + 4 * k), dark.block[k]) << k;
    EXPECT_EQ(u32(host, 0x146C + 20), 0u);
    EXPECT_EQ(u32(host, 0x148C), 1u);
    EXPECT_EQ(u32(host, 0x1490), 77u);
    EXPECT_EQ(u32(host, 0x1494), 0u);
    EXPECT_EQ(u32(host, 0x1498), 4600u);   // the gap
    EXPECT_EQ(u32(host, 0x149C), 20000u);  // the longest flash
    EXPECT_EQ(u32(host, 0x14A0), 16000u);
    EXPECT_EQ(u32(host, 0x14A4), 250000u);
    const float kase = f32(host, 0x148C + 44);
    EXPECT_TRUE(kase == 0.0f || kase == 1.0f || kase == 2.0f) << kase;
    EXPECT_EQ(u32(plain, 0x148C), 0xEEEEEEEEu);  // not a flash frame
    EXPECT_EQ(u32(plain, 0x146C), u32(host, 0x146C));
}

}  // namespace camtest

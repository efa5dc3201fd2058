// The one-shot scan with the blur metric: the blur output's object and tile
// values, its data stored at the scan position it was measured at, the
// scan held for missing data at most 1 s in a scan and at its end, and
// the jitter waiting for its blur data, also at most 1 s.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_debug.h"
#include "camera/algorithms/af/tests/af_scan_rig.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace af;
using aftest::BlurAt;
using aftest::Lens;
using aftest::Scan;

// At 100 ms a frame, a wait of one second lasts about ten frames, which is where the frame bounds
// in the timeout tests come from.
constexpr uint64_t kFrameUs = 100000;

// A bell curve that is 1 at the peak and about 0.61 at 40 positions from it. It is rounded to
// float because the blur output holds float scores, and the expected values have to lose the same
// digits.
double Sharpness(uint16_t pos, double peak) {
    const double x = (pos - peak) / 40;
    return static_cast<float>(exp(-0.5 * x * x));
}

// A scan whose blur output lags the lens by `lag` frames (stuck at a
// position when `stuck` is set), a frame every 100 ms.
struct BlurScan : Scan {
    std::unique_ptr<sBlurMOutput> out{new sBlurMOutput{}};
    // The lens position at the start of each frame, which is what the lag looks back through.
    std::vector<uint16_t> lens;
    unsigned lag = 1;
    int stuck = -1;
    // Blur values 2 and 3 of every tile at a lens position, if set.
    double (*line)(uint16_t pos, unsigned metric) = nullptr;
    // Runs last in Step, so it can override what BlurAt and the line function have written.
    std::function<void(sBlurMOutput&)> shape;  // changes to the output, if any

    // The history buffers must exist before the first frame is run, and the blur output is
    // attached here once; the steps then rewrite the same object in place.
    BlurScan() {
        EXPECT_NE(CConfigDrv::Instance(nullptr), nullptr);  // the clock
        EXPECT_TRUE(core->AllocateAFHistoryBuffers(kHistoryBytes));
        blur = out.get();
    }
    void Step(Lens& l, const ScanFlags& f) {
        // Recorded before Frame runs, because the core may move the lens during the frame.
        lens.push_back(md->lensPosition);
        // With a lag of 1 and positions 60, 80 recorded so far, the output is built for 60. Until
        // enough frames have been recorded it is built for 300, and a stuck position overrides
        // both.
        const uint16_t at = stuck >= 0          ? static_cast<uint16_t>(stuck)
                            : lens.size() > lag ? lens[lens.size() - 1 - lag]
                                                : 300;
        BlurAt(*out, at, l.peak);
        // Replaces the scores of the four tiles of window 0 that BlurAt has just filled, so it has
        // to follow that call.
        for (unsigned t = 0; t < 4 && line; ++t)
            for (unsigned m = 0; m < 4; ++m) out->SetScore(t, m, 0, static_cast<float>(line(at, m)));
        if (shape) shape(*out);
        Frame(l, f);
        // Time moves on by one frame here; without it the waits for blur data could not run out.
        ZIV_scheduler_pause(kFrameUs);
    }
};

// Follows which window is chosen as wants and enables are added, then checks how the tile count is
// limited and what an unusable level or object index yields.
TEST(AfBlur, ObjectAndTileValuesOfTheLevelInUse) {
    camtest::Camera c;
    c.run([&] {
        std::unique_ptr<CAFAFERidez> core{new CAFAFERidez("Dev0", nullptr)};
        std::unique_ptr<sBlurMOutput> out{new sBlurMOutput{}};
        BlurAt(*out, 50, 50);
        core->SetBlurMStats(out.get());
        // No other window is wanted and enabled yet, so the answer is window 0.
        EXPECT_EQ(core->SetBlurMObjectIdForAf(), 0);
        out->SetWanted(2, 1), out->SetEnabled(0, 2, 1);
        EXPECT_EQ(core->SetBlurMObjectIdForAf(), 2);
        out->SetWanted(1, 1);
        EXPECT_EQ(core->SetBlurMObjectIdForAf(), 2);  // wanted, not valid
        out->SetEnabled(0, 1, 1);
        // Windows 1 and 2 are now both wanted and enabled, and 1 wins.
        EXPECT_EQ(core->SetBlurMObjectIdForAf(), 1);
        double avg[4];
        EXPECT_EQ(core->GetObjBlurMTileScore(0, avg), 4u);
        // The lens stands on the peak, so the sharpness is 1; metric 1 doubles it, and the four
        // tiles' offsets 0 to 3 average 1.5, which makes 3.5.
        EXPECT_DOUBLE_EQ(avg[1], 2 + 1.5);  // 2 x sharpness 1, tiles add 0..3
        // Metric 3 scales the sharpness of 1 by 4, and tile 3 adds its offset of 3.
        EXPECT_EQ(core->BlurTile(3, 0, 3), 4 + 3);
        struct Case {
            int32_t across, down;
            // The count is across times down, held between 0 and 16: 5 x 4 is cut from 20 to 16,
            // and a negative side gives none. The last case multiplies to 2 to the power 32, which
            // would wrap to 0 in 32 bits, yet 16 is expected.
            unsigned tiles;
        } cases[] = {{5, 4, 16}, {-1, 4, 0}, {3, 3, 9}, {0x10000, 0x10000, 16}};
        for (const Case& cs : cases) {
            out->SetTiles(0, 0, cs.across, cs.down);
            EXPECT_EQ(core->GetObjBlurMTileScore(0, avg), cs.tiles) << cs.across;
        }
        out->SetLevelUsed(3);  // no such level: no blur data
        EXPECT_EQ(core->GetObjBlurMTileScore(0, avg), 0u);
        // The averages are cleared as well, so values from the earlier calls do not linger.
        EXPECT_EQ(avg[0], 0);
        EXPECT_EQ(core->SetBlurMObjectIdForAf(), 0);
        // Objects run from 0 to 3, so 4 has no tiles.
        EXPECT_EQ(core->GetObjBlurMTileScore(4, avg), 0u);
    });
}

// Writes raw bytes and reads them back through the accessors, so the layout is checked without
// help from the setters, which could share a wrong offset with the getters.
TEST(AfBlur, TheOutputsFieldsAtTheirOffsets) {
    std::unique_ptr<sBlurMOutput> out{new sBlurMOutput{}};
    memset(out.get(), 0, sizeof *out);
    // The type of the argument decides how many bytes are written, so each call must pass the
    // exact width of its field. The copy goes by bytes and needs no alignment.
    auto put = [&](uint32_t at, auto v) { memcpy(out->bytes + at, &v, sizeof v); };
    // The level blocks start at 0x400 and are 1472 bytes each. Three of them end at 1024 + 4416 =
    // 5440, or 0x1540, where the level in use is stored.
    put(0x400 + 1472 + 0x5A0 + 4 * 2, uint32_t{1});     // level 1, window 2 enabled
    put(0x400 + 2 * 1472 + 0x140 + 4 * 1, int32_t{3});  // level 2, window 1: 3 across
    put(0x400 + 2 * 1472 + 0x150 + 4 * 1, int32_t{5});  // 5 down
    put(0x1540, uint8_t{2}), put(0x1550, uint32_t{77}), put(0x1554, uint16_t{140});
    put(0x155A + 2 * 2, uint16_t{1});      // the tap window wanted
    // A tile takes 64 bytes, a metric 16 and a window 4, so this value lies at 960 + 48 + 8 =
    // 1016, just below the first level block at 1024.
    put(64 * 15 + 16 * 3 + 4 * 2, 0.25f);  // tile 15, metric 3, window 2
    EXPECT_EQ(out->Enabled(1, 2), 1u);
    // The neighbouring window stays 0, which shows that the window index selects its own word.
    EXPECT_EQ(out->Enabled(1, 1), 0u);
    EXPECT_EQ(out->TilesAcross(2, 1), 3);
    EXPECT_EQ(out->TilesDown(2, 1), 5);
    EXPECT_EQ(out->LevelUsed(), 2);
    EXPECT_EQ(out->FrameNumber(), 77u);
    EXPECT_EQ(out->LensPosition(), 140);
    EXPECT_TRUE(out->Wanted(2));
    EXPECT_FALSE(out->Wanted(1));
    EXPECT_EQ(out->Score(15, 3, 2), 0.25f);
}

// The blur jitter's votes: by the followed object, for the AF windows, and
// again for the object's blur tiles when it has them.
TEST(AfBlur, TheJitterVotesWithTheObjectsWeights) {
    // Runs the jitter for objects 0 to 2, with and without blur tiles, and compares the weights it
    // ends with against the two tables. Object 0 has the same row in both; object 1 differs, so it
    // shows which table was taken.
    camtest::Camera c;
    c.run(
        [&] {
            const float windows[3][16] = {{2, 8, 16, 8, 2, 4, 16, 16, 16, 4, 2, 8, 16, 8, 2, 1},
                                          {16, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                          {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
            const float tiles[3][16] = {{2, 8, 16, 8, 2, 4, 16, 16, 16, 4, 2, 8, 16, 8, 2, 1},
                                        {2, 8, 8, 2, 4, 16, 16, 4, 4, 16, 16, 4, 2, 8, 8, 2},
                                        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
            for (unsigned object = 0; object < 3; ++object)
                for (bool withTiles : {false, true}) {
                    Lens l{200, 30, 0};
                    l.steps[0] = 10, l.steps[1] = 20, l.steps[2] = 40;
                    BlurScan s;
                    // Blur data arrives in the frame it belongs to, so the jitter is decided after
                    // four frames without waiting.
                    s.lag = 0;
                    s.shape = [&](sBlurMOutput& o) {
                        // Window 0 loses its tiles first and the object under test gets its own
                        // afterwards. The order matters for object 0, where the second call must
                        // win.
                        o.SetTiles(0, 0, 0, 0);
                        o.SetWanted(object, 1), o.SetEnabled(0, object, 1);
                        // 2 x 2 gives four tiles; 0 x 2 gives none, which selects the window
                        // weights.
                        o.SetTiles(0, object, withTiles ? 2 : 0, 2);
                        for (unsigned t = 0; t < 4; ++t)
                            for (unsigned m = 0; m < 4; ++m) o.SetScore(t, m, object, 0.5f);
                    };
                    s.core->SetInitialPosition(60);
                    s.md->lensPosition = 60;
                    // The expected tables hold 1, 2, 4, 8 and 16 but no 3, so a weight that was
                    // left unreplaced would show up.
                    const float a[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
                    ASSERT_TRUE(s.core->SetOneShotJitterWinWeights(a, a, 16));
                    ScanFlags f;
                    f.newStats = f.curveStep = f.jitterAF = f.blurM = true;
                    f.directionHint = 1;
                    s.core->SingleAF(false);
                    for (int i = 0; i < 4; ++i) s.Step(l, f);
                    ASSERT_TRUE(s.core->Jitter().decided) << object;
                    const float* want = withTiles ? tiles[object] : windows[object];
                    for (unsigned i = 0; i < 16; ++i) {
                        EXPECT_EQ(s.core->Jitter().weightsA[i], want[i]) << object << withTiles << i;
                        EXPECT_EQ(s.core->Jitter().weightsB[i], want[i]) << object << withTiles << i;
                    }
                }
        },
        8000000);
}

// With blur data one frame late, every stored value must still belong to the position beside it in
// the scan history, and the scan must wait at its end for the last one without running into a
// timeout.
TEST(AfBlur, LateBlurDataGoesToThePositionItWasMeasuredAt) {
    camtest::Camera c;
    c.run(
        [&] {
            Lens l{120, 40, 0};
            BlurScan s;
            ScanFlags f;
            f.newStats = f.blurM = true;
            s.core->SingleAF(false);
            bool waited = false;
            for (s.frames = 0; s.frames < 60 && s.done == 0; ++s.frames) {
                s.Step(l, f);
                // The waiting state may have passed by the time the scan is done, so it is looked
                // for after each frame.
                waited = waited || s.core->OneShotStateGet() == kOneShotBlurWait;
            }
            EXPECT_EQ(s.done, 1u);
            EXPECT_TRUE(waited);  // for the last position's blur data
            EXPECT_FALSE(s.core->BlurTimedOutDuringScan());
            EXPECT_FALSE(s.core->BlurTimedOutAtEnd());
            ASSERT_EQ(s.core->ScanHistoryCount(), 9u);
            for (unsigned i = 0; i < 9; ++i) {
                const uint16_t pos = s.core->ScanHistoryPosition(i);
                EXPECT_EQ(s.core->BlurLensPosition(i), pos) << i;
                // Metric 0 carries the sharpness unscaled, and the four tiles' offsets add 1.5 on
                // average. A value stored one position off would miss the narrow tolerance.
                EXPECT_NEAR(s.core->BlurObjectHistory(0, 0, i), Sharpness(pos, 120) + 1.5, 1e-6) << i;
            }
        },
        4000000);
}

// A matrix scan on the new statistics with the blur metric ends at the
// hybrid estimate over the windows' banks and the blur tiles' metrics.
TEST(AfBlur, AMatrixScanWithTheBlurMetricEndsAtTheHybridEstimate) {
    // Runs a whole scan for each of six peaks, 30, 69, 108, 147, 186 and 225, with a fresh core
    // each time so that no history carries over.
    camtest::Camera c;
    c.run(
        [&] {
            for (int p = 30; p <= 225; p += 39) {
                Lens l{static_cast<double>(p), 40, 0};
                BlurScan s;
                ASSERT_TRUE(s.core->FocusModeSet(1));
                ScanFlags f;
                f.newStats = f.blurM = true;
                s.core->SingleAF(false);
                // The limit of 60 frames keeps a scan that does not finish from looping on; the
                // check on done then reports it.
                for (s.frames = 0; s.frames < 60 && s.done == 0; ++s.frames) s.Step(l, f);
                EXPECT_EQ(s.done, 1u) << p;
                EXPECT_NEAR(s.core->BestScanPos(), p, 2) << p;
                EXPECT_GT(s.core->MatrixModeDebug().blurWindowValues[0][0], 0) << p;  // the blur figures were judged
            }
        },
        20000000);
}

// Reads by copying because the fields are not aligned: the doubles at 24212, for example, do not
// start on a multiple of 8.
template <typename T>
T At(const void* record, size_t offset) {
    T v;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

// After a matrix scan with the blur metric the debug sections carry the
// estimators' record and state, the last focus result's slot scores, the
// blur step state with the output's closing words, and the blur tiles'
// history of the first entries (0 past the count and for the objects not
// in use).
TEST(AfBlur, TheDebugSectionsCarryTheEstimatorsRecordAndTheBlurState) {
    // Runs one matrix scan to its end and then compares the exported bytes at fixed offsets with
    // the core's own state, which has to be read before another scan changes it.
    camtest::Camera c;
    c.run(
        [&] {
            Lens l{108, 40, 0};
            BlurScan s;
            ASSERT_TRUE(s.core->FocusModeSet(1));
            ScanFlags f;
            f.newStats = f.blurM = true;
            s.core->SingleAF(false);
            for (s.frames = 0; s.frames < 60 && s.done == 0; ++s.frames) s.Step(l, f);
            ASSERT_EQ(s.done, 1u);
            std::unique_ptr<sCIspMetaDataSharedCBAFDebug> cbaf{new sCIspMetaDataSharedCBAFDebug{}};
            std::unique_ptr<sCIspMetaDataSharedBlurAFDebug> blur{new sCIspMetaDataSharedBlurAFDebug{}};
            s.core->GetNewStatsScanHistoryMetaData(s.host.get(), cbaf.get(), blur.get(), s.md.get(), true, 0x100);
            const uint8_t* d = cbaf->bytes;
            const MatrixFocusDebug& m = s.core->MatrixModeDebug();
            for (unsigned k = 0; k < kFilters; ++k)
                EXPECT_EQ(At<uint64_t>(d, 2368 + 8 * k), s.core->LastFocus().filterScore[k]) << k;
            // Keeps the comparison above from passing on zeros alone.
            EXPECT_GT(At<uint64_t>(d, 2368 + 8 * 2), 0u);
            EXPECT_EQ(At<uint32_t>(d, 24208), m.bestWindow);
            double best = 0;
            for (unsigned b = 0; b < kFilters; ++b)
                for (unsigned w = 0; w < 16; ++w) {
                    // Each bank takes 16 doubles, or 128 bytes. The ten banks therefore end at
                    // 24212 + 1280 = 25492, where the best bank of each window begins.
                    EXPECT_EQ(At<double>(d, 24212 + 128 * b + 8 * w), m.bankQuality[b][w]) << b << " " << w;
                    best = std::max(best, At<double>(d, 24212 + 128 * b + 8 * w));
                }
            EXPECT_GT(best, 0) << "the banks were judged";
            for (unsigned w = 0; w < 16; ++w) EXPECT_EQ(At<uint32_t>(d, 25492 + 4 * w), m.windowBestBank[w]) << w;
            // The 16 words of best banks take 64 bytes, so the estimator kind follows at once,
            // then the final position and the position count, 16 bits each.
            EXPECT_EQ(At<uint32_t>(d, 25492 + 64), m.estimatorKind);
            EXPECT_EQ(At<int16_t>(d, 25492 + 68), m.finalPosition);
            EXPECT_NEAR(At<int16_t>(d, 25492 + 68), 108, 2);
            EXPECT_EQ(At<uint16_t>(d, 25492 + 70), m.scanPositionCount);
            // Ten flag bytes from 25564 end at 25574, the two sharpness flags fill up to 25576,
            // and the 64-bit totals start there.
            EXPECT_EQ(memcmp(d + 25564, m.earlyOutFlags, kFilters), 0);
            EXPECT_EQ(memcmp(d + 25574, m.sharpnessEarlyOut.flags, 2), 0);
            for (unsigned b = 0; b < kFilters; ++b) EXPECT_EQ(At<uint64_t>(d, 25576 + 8 * b), m.earlyOutTotals[b]) << b;
            EXPECT_EQ(At<int32_t>(d, 30164 + 4), s.core->MatrixModeWindowIDGet());
            EXPECT_EQ(At<uint32_t>(d, 30252), s.core->MatrixModeUsedOverrideDefaultPosition() ? 1u : 0u);

            const uint8_t* b = blur->bytes;
            const BlurSteps& st = s.core->BlurStepState();
            EXPECT_EQ(At<double>(b, 5104), st.value0);
            EXPECT_EQ(At<double>(b, 5104 + 48), st.maxValue0);
            EXPECT_EQ(At<int16_t>(b, 5160), st.step);
            EXPECT_EQ(At<double>(b, 5172), st.curveV1[0]);
            EXPECT_EQ(At<double>(b, 5292 + 24), st.lineIntercept);
            EXPECT_EQ(At<uint32_t>(b, 5840 + 12), s.core->decideBlurMDataValid() ? 1u : 0u);
            EXPECT_EQ(At<uint32_t>(b, 10336 + 16), s.out->FrameNumber());
            // The lens position has 16 bits in the blur output but is exported as a 32-bit word.
            EXPECT_EQ(At<uint32_t>(b, 10336 + 20), s.out->LensPosition());
            EXPECT_EQ(At<uint32_t>(b, 10336 + 20 + 4 * 3), 1u);  // the default window was wanted
            // The section has room for 16 entries per tile, so a longer scan is compared on its
            // first 16.
            const unsigned n = s.core->ScanHistoryCount() < 16 ? s.core->ScanHistoryCount() : 16;
            ASSERT_GE(n, 3u);
            for (unsigned e = 0; e < 16; ++e)
                for (unsigned mt = 0; mt < 4; ++mt) {
                    // This is tile 1, hence the offset of 1 on top of the scaled sharpness;
                    // entries past the scan's count must read 0.
                    const double want =
                        e < n ? static_cast<float>((mt + 1) * Sharpness(s.core->ScanHistoryPosition(e), 108) + 1) : 0;
                    // The history is laid out by metric, object, tile and entry, 4 x 4 x 16 x 16
                    // doubles. Metric 0, object 0, tile 1, entry 0 is index 16 and so lies at
                    // 13452 + 128 = 13580.
                    EXPECT_NEAR(At<double>(b, 13452 + 8 * ((mt * 4 * 16 + 1) * 16 + e)), want, 1e-5) << mt << " " << e;
                    // The same tile of object 1 lies 256 doubles further on and must stay 0, as
                    // object 0 was the one measured.
                    EXPECT_EQ(At<double>(b, 13452 + 8 * (((mt * 4 + 1) * 16 + 1) * 16 + e)), 0) << "object 1";
                }
        },
        20000000);
}

// The jitter's blur tile values of its three positions, under the object
// the jitter measured.
TEST(AfBlur, TheDebugSectionCarriesTheJittersBlurTiles) {
    // Decides a jitter with blur data that is not late, then checks the exported tile values
    // position by position.
    camtest::Camera c;
    c.run(
        [&] {
            Lens l{200, 30, 0};
            l.steps[0] = 10, l.steps[1] = 20, l.steps[2] = 40;
            BlurScan s;
            s.lag = 0;
            s.core->SetInitialPosition(60);
            s.md->lensPosition = 60;
            ScanFlags f;
            f.newStats = f.curveStep = f.jitterAF = f.blurM = true;
            f.directionHint = 1;
            s.core->SingleAF(false);
            for (int i = 0; i < 4; ++i) s.Step(l, f);
            ASSERT_TRUE(s.core->Jitter().decided);
            std::unique_ptr<sCIspMetaDataSharedBlurAFDebug> blur{new sCIspMetaDataSharedBlurAFDebug{}};
            // Passes no focus section, so the blur section has to be filled on its own.
            s.core->GetNewStatsScanHistoryMetaData(s.host.get(), nullptr, blur.get(), s.md.get(), true, 0x100);
            // The jitter starts at 60 and takes two steps of 20, the medium step size, in the
            // hinted direction.
            const uint16_t at[3] = {60, 80, 100};
            for (unsigned mt = 0; mt < 2; ++mt)
                for (unsigned t = 0; t < 16; ++t)
                    for (unsigned k = 0; k < 3; ++k) {
                        // Four tiles carry data and the other twelve must be 0. Tile 2 of metric 1
                        // at 80 is three widths from the peak, so it reads about 2 x 0.011 + 2 =
                        // 2.022.
                        const double want = t < 4 ? static_cast<float>((mt + 1) * Sharpness(at[k], 200) + t) : 0;
                        // The layout is metric, tile and position, with three positions per tile:
                        // metric 1, tile 2, position 1 is index 18 x 3 + 1 = 55.
                        EXPECT_NEAR(At<double>(blur->bytes, 10380 + 8 * ((mt * 16 + t) * 3 + k)), want, 1e-5)
                            << mt << " " << t << " " << k;
                        // Metrics 2 and 3 are checked in the same pass and are expected to be 0 in
                        // this section.
                        EXPECT_EQ(At<double>(blur->bytes, 10380 + 8 * (((2 + mt) * 16 + t) * 3 + k)), 0);
                    }
        },
        8000000);
}

// The blur output stays at 77, so no data arrives for the position being scanned. The scan must
// hold there for about a second, go on without the data, and wait once more at its end.
TEST(AfBlur, MissingBlurDataHoldsTheScanAtMostASecond) {
    camtest::Camera c;
    c.run(
        [&] {
            Lens l{120, 40, 0};
            BlurScan s;
            s.stuck = 77;  // never where the lens is
            ScanFlags f;
            f.newStats = f.blurM = true;
            s.core->SingleAF(false);
            s.Step(l, f);  // arms the scan
            unsigned held = 0;
            while (held < 40 && !s.core->BlurTimedOutDuringScan()) {
                s.Step(l, f);
                // The count is read after the step, so the entry must appear in the very frame in
                // which the timeout is reported and not before.
                EXPECT_EQ(s.core->ScanHistoryCount(), s.core->BlurTimedOutDuringScan() ? 1u : 0u);
                ++held;
            }
            // Held at the first position for a second of frames, then on.
            EXPECT_GE(held, 10u);
            EXPECT_LE(held, 12u);
            EXPECT_EQ(s.md->lensPosition, 32);
            unsigned wait = 0;
            // The 60 frames also bound the rest of the scan: the same lens gives nine positions in
            // the late-data test, and holding at each for a second would take about 90 frames.
            for (s.frames = 0; s.frames < 60 && s.done == 0; ++s.frames) {
                s.Step(l, f);
                // Counts the frames spent in the closing wait, apart from the hold at the first
                // position.
                wait += s.core->OneShotStateGet() == kOneShotBlurWait;
            }
            EXPECT_EQ(s.done, 1u);
            EXPECT_TRUE(s.core->BlurTimedOutAtEnd());
            EXPECT_GE(wait, 10u);
            EXPECT_LE(wait, 12u);
            uint64_t start = 0, stop = 0;
            uint32_t us = 0;
            s.core->GetAFScanBlurmSyncTimes(&start, &stop, &us);
            // The reported wait is in microseconds and must exceed the one second allowed.
            EXPECT_GT(us, 1000000u);
        },
        8000000);
}

// Compares a jitter whose blur data is one frame late with one whose data does not come. Both must
// decide and lead to a finished scan, and only the second may report a timeout.
TEST(AfBlur, TheJitterWaitsForItsBlurDataAtMostASecond) {
    camtest::Camera c;
    c.run(
        [&] {
            // -1 leaves the blur output following the lens; 40 pins it to a position away from the
            // jitter, which starts at 100.
            for (int stuck : {-1, 40}) {
                Lens l{180, 30, 0};
                l.steps[0] = 10, l.steps[1] = 20, l.steps[2] = 40;
                BlurScan s;
                s.stuck = stuck;
                s.core->SetInitialPosition(100);
                s.core->PeakPredictionEnable(true);
                s.md->lensPosition = 100;
                ScanFlags f;
                f.newStats = f.curveStep = f.jitterAF = f.blurM = true;
                f.directionHint = 1;
                s.core->SingleAF(false);
                unsigned frames = 0;
                while (frames < 40 && s.core->OneShotStateGet() != kOneShotScanning) s.Step(l, f), ++frames;
                // One frame more for each of the two positions beside the
                // centre with the blur a frame late; a second's at most.
                if (stuck < 0) {
                    // Four frames are enough when the data is not late, and the two late positions
                    // add one each.
                    EXPECT_EQ(frames, 6u);
                } else {
                    // A wait of about ten frames comes on top of the four; the range allows for
                    // the frame in which the second runs out.
                    EXPECT_GE(frames, 12u);
                    EXPECT_LE(frames, 14u);
                }
                EXPECT_EQ(s.core->BlurTimedOutDuringScan(), stuck >= 0);
                EXPECT_TRUE(s.core->Jitter().decided);
                for (s.frames = 0; s.frames < 100 && s.done == 0; ++s.frames) s.Step(l, f);
                EXPECT_EQ(s.done, 1u);
            }
        },
        30000000);
}

// Feeds made-up blur values instead of a real curve and checks the step and the zero crossing that
// the jitter's three positions produce. The last measurement is run by hand so that measuring and
// processing can be told apart.
TEST(AfBlur, TheJitterStepsOnTheBlurCurve) {
    camtest::Camera c;
    c.run(
        [&] {
            struct Case {
                // A plain function pointer, as BlurScan::line takes it, so the lambdas below
                // cannot capture anything.
                double (*line)(uint16_t, unsigned);
                int16_t step;  // after the jitter: -1 any within the limits
                // 0 means that no crossing is checked.
                double zero;
            } cases[] = {
                // Values 3 - 2 fall 0.3, 0.1, -0.1 over 60, 80, 100: zero at 90.
                {[](uint16_t p, unsigned m) { return m == 3   ? 0.5 - 0.01 * (p - 60)
                                                     : m == 2 ? 0.2
                                                              : 1.0; }, -1, 90},
                // Blur value 3 past 0.75: the largest step.
                {[](uint16_t p, unsigned m) { return m == 3   ? 0.8
                                                     : m == 2 ? 0.2
                                                              : 1.0 + p / 100.0; }, 40, 0},
                // No sharpness: the largest step.
                {[](uint16_t, unsigned m) { return m == 0 ? 0.0 : 0.3; }, 40, 0},
            };
            for (const Case& cs : cases) {
                Lens l{200, 30, 0};
                l.steps[0] = 10, l.steps[1] = 20, l.steps[2] = 40;
                BlurScan s;
                s.lag = 0;
                s.line = cs.line;
                s.core->SetInitialPosition(60);
                s.md->lensPosition = 60;
                ScanFlags f;
                f.newStats = f.curveStep = f.jitterAF = f.blurM = true;
                f.directionHint = 1;
                s.core->SingleAF(false);
                // The jitter's last measurement, before the scan clears the state.
                for (int i = 0; i < 3; ++i) s.Step(l, f);
                // Makes sure the jitter is waiting for its last measurement before the steps below
                // replace Step for that frame.
                ASSERT_EQ(s.core->Jitter().state, 3u);
                s.lens.push_back(s.md->lensPosition);
                BlurAt(*s.out, s.md->lensPosition, l.peak);
                // The same order as in Step: BlurAt fills the output first, then the line function
                // replaces its scores for the four tiles.
                for (unsigned t = 0; t < 4; ++t)
                    for (unsigned m = 0; m < 4; ++m)
                        s.out->SetScore(t, m, 0, static_cast<float>(cs.line(s.md->lensPosition, m)));
                const aftest::StatsRig r = l.At(s.md->lensPosition);
                ASSERT_TRUE(s.core->SetStats(r.Stats(), r.Bytes()));
                sMetaData frame{};
                frame.frameRateQ8 = l.frameRate;
                frame.lux = 100;
                s.core->SetFrame(l.Frame(s.md->lensPosition), frame);
                s.core->ComputeWeightedAFScore(s.host.get(), nullptr, true, false, true, false);
                // The measurement at jitter index 2, as the core takes it.
                const BlurSteps& b = s.core->BlurStepState();
                s.core->ProcessSingleAF(f);
                EXPECT_TRUE(s.core->Jitter().decided);
                if (cs.step >= 0) {
                    // The expected 40 is the large step size set above, so the frame rate limit
                    // does not raise the maximum here.
                    EXPECT_EQ(b.step, cs.step);
                } else {
                    EXPECT_GE(b.step, s.core->Steps().minStep);
                    EXPECT_LE(b.step, s.core->Steps().maxStep);
                    // The differences fall by 0.2 over each 20 positions, which gives -0.01. The
                    // tolerance covers the rounding of the scores to float.
                    EXPECT_NEAR(b.lineSlope, -0.01, 1e-6);
                }
                if (cs.zero > 0) {
                    // Going on from the jitter keeps its blur curve.
                    EXPECT_TRUE(s.core->Jitter().continueFromJitter);
                    // Read after the decision, so it also shows that the curve was not cleared
                    // when the scan went on from the jitter.
                    EXPECT_NEAR(b.zeroCross, cs.zero, 1e-3);
                }
            }
        },
        4000000);
}

}  // namespace

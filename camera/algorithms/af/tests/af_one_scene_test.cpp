// Every estimator of the one-shot scan on one scene, driven frame by frame
// through the core: the windows' filter banks, their maximum values, the AF
// tiles and the blur output each peak where the case puts them, the source
// of the estimator under test at P and the others far from it, so the scan
// ends at P only when that estimator decided.
#include <math.h>

#include <gtest/gtest.h>

#include "camera/algorithms/af/tests/af_scan_rig.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/tests/camera_rig.h"

namespace {

using namespace af;
using aftest::BlurAt;
using aftest::Lens;
using aftest::StatsRig;

constexpr unsigned kCols = 8, kRows = 8;
constexpr uint32_t kTw = 16, kTh = 12;

double Gauss(double pos, double peak, double sigma) {
    const double x = (pos - peak) / sigma;
    return exp(-0.5 * x * x);
}

struct Peaks {
    double banks, values, tiles, blur;
};

// The statistics of one frame at a lens position: the window records, the
// windows' first focus values (their maxima), a face on window 0 and the
// dense grid with the face's sub-windows (columns 1-4) and the scene's
// (columns 5-8), all tiles of one curve.
StatsRig At(Lens& lens, const Peaks& p, uint16_t pos, bool face) {
    StatsRig r = lens.At(pos);
    for (unsigned w = 0; w < lens.windows; ++w)
        r.FocusValue(w, 0, static_cast<uint32_t>(100000 * (1 + 0.1 * w) * Gauss(pos, p.values, 45)) + 50);
    if (!face) return r;
    r.U32(280, 0x00400040);  // a face region
    r.U16(298, 0);           // the active window: window 0
    r.Grid(kCols, kRows, kTw, kTh, [&](unsigned, unsigned row, uint64_t* luma, uint64_t* colour) {
        for (unsigned w = 0; w < 4; ++w) {
            luma[w] = static_cast<uint64_t>(1e6 * Gauss(pos, p.tiles, 30 + 8 * row + 3 * w)) + 64;
            colour[w] = 0;
        }
    });
    r.SubWindows(1, 1, 1, 2, 2, 2, 4, kTw, kTh);
    r.SubWindows(0, 5, 1, 2, 2, 2, 4, kTw, kTh);
    return r;
}

// The blur output at a lens position: the default object's 2 x 2 tiles and,
// with a face, the face object's the same.
void Blur(sBlurMOutput& out, uint16_t pos, double peak, bool face) {
    BlurAt(out, pos, peak);
    if (!face) return;
    out.SetWanted(1, 1);
    out.SetEnabled(0, 1, 1);
    out.SetTiles(0, 1, 2, 2);
    for (unsigned t = 0; t < 4; ++t)
        for (unsigned m = 0; m < 4; ++m) out.SetScore(t, m, 1, out.Score(t, m, 0));
}

TEST(AfOneScene, EachEstimatorEndsANinePositionScanAtItsPeak) {
    camtest::Camera c;
    c.run(
        [&] {
            ASSERT_NE(CConfigDrv::Instance(nullptr), nullptr);  // the clock of the blur waits
            struct Case {
                const char* what;
                bool matrix, single, vorlex, tiles, blurM;
                bool bankAtP, valuesAtP, tilesAtP, blurAtP;
            } cases[] = {
                {"filter banks", true, false, false, false, false, true, false, false, false},
                {"hybrid", true, false, false, false, true, true, false, false, true},
                {"Vorlex", true, false, true, false, false, false, true, false, false},
                {"AF tiles", false, false, false, true, false, false, false, true, false},
                {"hybrid AF tiles", false, false, false, true, true, false, false, true, true},
                {"single window", false, true, false, false, false, true, false, false, false},
            };
            for (const Case& cs : cases)
                for (int peak = 30; peak <= 225; peak += 15) {
                    const double far = peak < 128 ? peak + 90 : peak - 90;
                    const Peaks p{cs.bankAtP ? peak : far, cs.valuesAtP ? peak : far, cs.tilesAtP ? peak : far,
                                  cs.blurAtP ? peak : far};
                    Lens lens{p.banks, 40, 0};
                    if (cs.single) lens.windows = 1;
                    aftest::Scan s;
                    ASSERT_TRUE(s.core->AllocateAFHistoryBuffers(kHistoryBytes));
                    ASSERT_TRUE(s.core->FocusModeSet(cs.matrix ? 1 : 0));
                    s.core->PeakPredictionEnable(!cs.matrix);
                    s.core->Parameters().qualityFloor = 0;
                    std::unique_ptr<sBlurMOutput> blur{new sBlurMOutput{}};
                    ScanFlags f;
                    f.newStats = true, f.vorlex = cs.vorlex, f.tiles = cs.tiles, f.blurM = cs.blurM;
                    s.core->SingleAF(false);
                    for (s.frames = 0; s.frames < 60 && s.done == 0; ++s.frames) {
                        const uint16_t pos = s.md->lensPosition;
                        const StatsRig r = At(lens, p, pos, cs.tiles);
                        ASSERT_TRUE(s.core->SetStats(r.Stats(), r.Bytes()));
                        sMetaData frame{};
                        frame.frameRateQ8 = lens.frameRate;
                        frame.lux = lens.lux;
                        s.core->SetFrame(lens.Frame(pos), frame);
                        Blur(*blur, pos, p.blur, cs.tiles);
                        s.core->SetBlurMStats(cs.blurM ? blur.get() : nullptr);
                        s.core->ComputeWeightedAFScore(s.host.get(), nullptr, true, cs.tiles, cs.blurM, cs.vorlex);
                        s.core->ProcessSingleAF(f);
                        s.core->GetMetaData(s.md.get(), s.host.get());
                        s.done += s.md->focusDone;
                        ZIV_scheduler_pause(33000);
                    }
                    EXPECT_EQ(s.done, 1u) << cs.what << " P " << peak;
                    EXPECT_LE(s.core->ScanHistoryCount(), 9u) << cs.what << " P " << peak;
                    EXPECT_NEAR(s.core->BestScanPos(), peak, 2) << cs.what << " P " << peak;
                    if (cs.blurM) {
                        EXPECT_GT(s.core->MatrixModeDebug().blurWindowValues[0][0], 0) << cs.what;
                    }
                }
        },
        60000000);
}

}  // namespace

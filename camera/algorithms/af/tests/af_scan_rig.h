// The one-shot scan driven frame by frame as the focus filter drives it,
// with the statistics of a Gaussian focus curve (peak P, width sigma,
// noise) at the lens position the core asked for.
#pragma once
#include <math.h>

#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "camera/algorithms/af/af_ridez.h"
#include "camera/algorithms/af/tests/af_stats_rig.h"
#include "camera/foundation/records/frame_meta.h"

namespace aftest {

using namespace af;

struct Lens {
    double peak, sigma, noise;
    unsigned windows = 4;
    double gain = 1;  // the scene's brightness of detail, changed between frames by a test
    std::mt19937 rng{5};

    uint32_t frameRate = 30 * 256;
    float lux = 100;
    int16_t steps[3] = {4, 8, 16};
    int32_t predicted = 0;             // the narrow scan's centre
    uint16_t descriptor = 0;           // the first AF window descriptor
    unsigned sharpFilters = kFilters;  // filters past these see no detail: a level with noise
    bool restRise = false;             // ... or a level that doubles from position 0 to 255

    // The window records at a lens position: filter f (score slot f - 1)
    // a Gaussian of width sigma + 3f.
    StatsRig At(uint16_t pos) {
        std::normal_distribution<double> n(0, 1);
        StatsRig r;
        for (unsigned w = 0; w < windows; ++w) {
            r.Window(w);
            uint64_t slot[kFilters];
            for (unsigned f = 1; f <= kFilters; ++f) {
                const double x = (pos - peak) / (sigma + 3 * f);
                const double g = f <= sharpFilters ? exp(-0.5 * x * x) : restRise ? 1 + pos / 255.0 : 1;
                slot[f - 1] = static_cast<uint64_t>((1 + w) * 1e8 * gain * g * (1 + noise * n(rng))) + 128;
            }
            r.Slots(w, slot);
        }
        r.U16(294, descriptor);
        return r;
    }
    sAFMetaData Frame(uint16_t pos) const {
        sAFMetaData m{};
        m.lensPosition = pos;
        for (int i = 0; i < 3; ++i) m.tuningSteps[i] = steps[i];
        m.predictedPosition = predicted;
        m.lensStepMicrons = 2.5f;
        return m;
    }
};

// Window 0's blur output on level 0, 2 x 2 tiles: metric m of tile t a
// Gaussian sharpness of the lens position the blur was measured at.
inline void BlurAt(sBlurMOutput& out, uint16_t pos, double peak) {
    memset(&out, 0, sizeof out);
    out.SetLevelUsed(0);
    out.SetLensPosition(pos);
    out.SetFrameNumber(1000u + pos);
    out.SetWanted(0, 1);
    out.SetEnabled(0, 0, 1);
    out.SetTiles(0, 0, 2, 2);
    const double x = (pos - peak) / 40;
    for (unsigned t = 0; t < 4; ++t)
        for (unsigned m = 0; m < 4; ++m) out.SetScore(t, m, 0, static_cast<float>((m + 1) * exp(-0.5 * x * x) + t));
}

struct Scan {
    std::unique_ptr<CAFAFERidez> core{new CAFAFERidez("Dev0", nullptr)};
    std::unique_ptr<sAFMetaData> md{new sAFMetaData{}};
    std::unique_ptr<sCIspMetaDataSharedAF> host{new sCIspMetaDataSharedAF{}};
    unsigned frames = 0, done = 0;
    const sBlurMOutput* blur = nullptr;  // the frame's blur output, if any
    StatsRig stats;                      // the last frame's statistics

    // Frame by frame as the focus filter drives it: the statistics at the
    // lens position the last result asked for, one step, the getters (the
    // adaptive steps and the jitter hand over).
    void Frame(Lens& lens, const ScanFlags& f) {
        // Kept until the next frame: the core reads the statistics it was
        // handed whenever a getter runs.
        stats = lens.At(md->lensPosition);
        const StatsRig& r = stats;
        ASSERT_TRUE(core->SetStats(r.Stats(), r.Bytes()));
        sMetaData frame{};
        frame.frameRateQ8 = lens.frameRate;
        frame.lux = lens.lux;
        core->SetFrame(lens.Frame(md->lensPosition), frame);
        core->SetBlurMStats(blur);
        core->ComputeWeightedAFScore(host.get(), nullptr, f.newStats, false, blur != nullptr, false);
        core->ProcessSingleAF(f);
        core->GetMetaData(md.get(), host.get(), f.curveStep, f.jitterAF);
        core->GetScanHistoryMetaData(host.get());
        done += md->focusDone;
    }
    // Frames until the focus is reported done (300 at most), and 3 more.
    void Run(Lens& lens, const ScanFlags& f, bool restart = false) {
        core->SingleAF(restart);
        for (frames = 0; frames < 300 && done == 0; ++frames) Frame(lens, f);
        for (int i = 0; i < 3; ++i) Frame(lens, f);
    }
};

}  // namespace aftest

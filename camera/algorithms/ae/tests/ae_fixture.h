// A core on channel 0 with a uniform statistics frame laid out as the
// statistics block writes it: 32 x 32 tiles of 16 x 32 pixels over a
// 512 x 512 window, 8-bit sums per tile, its histogram and the frame's
// applied AE record; the simulated sensor's mode and a three-entry table;
// the settling measure of the closed-loop cases.
#pragma once
#include <stddef.h>

#include <vector>

#include "camera/algorithms/ae/ae_channel.h"
#include "camera/algorithms/ae/ae_core.h"

namespace camtest {

struct AEFrame {
    static constexpr uint32_t kTiles = 32, kTilePixels = 16 * 32;
    std::vector<aecore::_TILE_Stat_Elem> tiles = std::vector<aecore::_TILE_Stat_Elem>(kTiles * kTiles);
    uint32_t histogram[256] = {};
    aecore::sAEMetaData applied{};
    aecore::AE_Input in{};
    aecore::AE_Stats st{};
    AEFrame() {
        applied.analogGain = applied.digitalGain = applied.ispGain = 256;
        applied.residualGain = applied.finalEITFactor = 256;
        applied.luxGain = 256;
        in.applied = &applied;
        in.aeLoop = 1;
        in.wbGainR = in.wbGainB = 16384;
        in.statsGain = 8192;
        st.windowWidth = st.windowHeight = 512;
        st.tilesX = st.tilesY = kTiles;
        st.tiles = tiles.data();
        st.histogram = histogram;
        fill(100, 100, 100);
    }
    // Every tile averages (r, g, b) on the 8-bit scale.
    void fill(uint32_t r, uint32_t g, uint32_t b) {
        for (auto& t : tiles) {
            t = {};
            t.R[0] = r * kTilePixels;
            t.G[0] = g * kTilePixels;
            t.B[0] = b * kTilePixels;
            t.N[0] = kTilePixels;
        }
    }
};

// The simulated sensor's mode (24 MHz, 480-tick lines, 2000-line frames),
// as the channel gives its core.
inline aecore::sEITParams SimMode() { return CAEChannel::SimulatedSensorMode(); }

// 1 ms at 1x, 40 ms at 1x, 40 ms at 16x.
inline const aecore::sCAEExpGainEntry kTable[] = {{1000000, 256, {}}, {40000000, 256, {}}, {40000000, 4096, {}}};

// Frames from `from` to the first of five in a row applying the same EIT;
// -1 when the loop never holds still that long.
inline int SettledAt(const std::vector<uint64_t>& eit, size_t from) {
    for (size_t i = from; i + 5 <= eit.size(); ++i) {
        bool same = true;
        for (size_t k = 1; k < 5; ++k) same = same && eit[i + k] == eit[i];
        if (same) return static_cast<int>(i - from);
    }
    return -1;
}

}  // namespace camtest

// A white-balance core with the statistics record laid out as the
// statistics block writes it: the header, then 32 x 32 tiles at 16 512
// (pixel filters 0 and 1 alike), 8-bit sums of 512 pixels per tile. The
// colour configuration maps log2 ratios (32 per octave) to bins of 8 per
// octave around the neutral 15.5 with luma = the second channel.
#pragma once
#include <string.h>

#include <vector>

#include "camera/algorithms/awb/awb_ridez.h"
#include "camera/foundation/records/stats_header.h"

namespace camtest {

struct AWBStats {
    static constexpr uint32_t kTiles = 32, kTilePixels = 512, kTileAt = 16512;
    // The misc area after the tiles holds the tap window 4544 bytes in.
    static constexpr uint32_t kBytes = kTileAt + kTiles * kTiles * 64 + 4544 + 64;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBytes);
    AWBStats() {
        put16(stathdr::kTilesAcross, kTiles);
        put16(stathdr::kTilesDown, kTiles);
        put32(stathdr::kTileOffset, kTileAt);
        put32(stathdr::kMiscOffset, kTileAt + kTiles * kTiles * 64);
        fill(100, 100, 100);
    }
    const _FE_3A_Stats_Ridez* record() const { return reinterpret_cast<const _FE_3A_Stats_Ridez*>(bytes.data()); }
    void put32(uint32_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
    void put16(uint32_t at, uint16_t v) { memcpy(&bytes[at], &v, 2); }
    void tile(uint32_t i, uint32_t r, uint32_t g, uint32_t b, uint32_t n = kTilePixels) {
        for (uint32_t f = 0; f < 2; ++f) {
            const uint32_t at = kTileAt + i * 64;
            put32(at + 4 * f, r * n);
            put32(at + 16 + 4 * f, g * n);
            put32(at + 32 + 4 * f, b * n);
            put32(at + 48 + 4 * f, n);
        }
    }
    void fill(uint32_t r, uint32_t g, uint32_t b) {
        for (uint32_t i = 0; i < kTiles * kTiles; ++i) tile(i, r, g, b);
    }
};

inline void Configure(CAWBAFE& awb) {
    sAWBCSCCopy csc{};
    csc.lumaWeight[1] = 1;
    csc.chroma[0][0] = 4096;
    csc.chroma[1][2] = 4096;
    csc.offset[0] = csc.offset[1] = 126;  // (126 - 64) / 4 = 15.5
    sAWBColorHistCopy hist{};
    hist.axisScale[0] = hist.axisScale[1] = 16384;
    awb.UpdateCSCConfig(&csc);
    awb.UpdateColorHistConfig(&hist);
}

// A configured core reading its own uniform statistics record, the start
// of most cases: `auto& [s, awb] = ready;`.
struct AWBReady {
    AWBStats s;
    CAWBAFERidez awb{"AWBDev", nullptr};
    AWBReady() {
        Configure(awb);
        awb.SetStats(s.record(), nullptr, AWBStats::kBytes);
    }
};

}  // namespace camtest

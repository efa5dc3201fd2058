// The AF tiles of this generation: per object (AF region) the sub-windows
// the statistics set-up mapped onto the dense tile grid, each summed out of
// the grid's summed-area tables of colour-plane and luma filter sums into
// the ten score slots of a window; their histories per scan step; and the
// choice of the face's tiles over its window.
#include <math.h>
#include <string.h>

#include "camera/algorithms/af/af_curve.h"
#include "camera/algorithms/af/af_ridez.h"

namespace af {
namespace {

using namespace afhdr;

uint64_t Div(uint64_t a, uint64_t b) { return b ? a / b : 0; }

// A summed-area table: entry (column, row), both 1-based, at index
// column + (row - 1) x stride - 1, four u64 words in front of each entry.
struct AreaTable {
    const AFStatsBuffer* s;
    uint64_t offset, entries;
    uint32_t entryBytes;
    int64_t stride;
    // Column or row 0 lies before the grid: 0; so does an entry past the
    // table.
    uint64_t At(int64_t c, int64_t r, unsigned w) const {
        if (c <= 0 || r <= 0 || !Holds(c, r)) return 0;
        return s->U64At(offset + static_cast<uint64_t>(c + (r - 1) * stride - 1) * entryBytes + 8 * w);
    }
    bool Holds(int64_t c, int64_t r) const {
        // Bounded first: a host-sized row times the stride stays in range.
        const int64_t n = static_cast<int64_t>(entries);
        if (c < 1 || r < 1 || c > n || r > n) return false;
        const int64_t i = c + (r - 1) * stride - 1;
        return i >= 0 && i < n;
    }
};

// The table as far as both its size word and the buffer hold it.
AreaTable Table(const AFStatsBuffer& s, uint32_t area, uint32_t entryBytes, int64_t stride) {
    const uint64_t at = s.U32(area), size = s.U32(area + 4);
    const uint64_t held = at < s.bytes ? s.bytes - at : 0;
    return {&s, at, (size < held ? size : held) / entryBytes, entryBytes, stride};
}

int64_t RowStride(const AFStatsBuffer& s) {
    const int32_t first = static_cast<int32_t>(s.U32(kTileGridFirstX));
    const int32_t last = static_cast<int32_t>(s.U32(kTileGridLastX));
    const int32_t step = static_cast<int32_t>(s.U32(kTileWidth));
    if (step == 0) return 0;
    if (step == -1) return int64_t{first} - last;
    return (int64_t{last} - first) / step;
}

}  // namespace

unsigned CAFAFERidez::GetObjAFTileScore(uint16_t o) {
    if (o > 3) return 0;
    mTileObjectCount[o] = 0;
    if (!mStats.Present() || mStats.U32(kTileEnable + 4 * o) != 1) return 0;
    const uint32_t count = mStats.U32(kTileSubWindows + 4 * o);
    const unsigned n = count > 16 ? 16 : count;
    const int64_t g = RowStride(mStats);
    const AreaTable colour = Table(mStats, kColourArea, kColourEntry, g),
                    luma = Table(mStats, kLumaArea, kLumaEntry, g);
    static constexpr unsigned kLumaWord[4] = {2, 3, 0, 1};
    for (unsigned t = 0; t < n; ++t) {
        int64_t x[4], y[4];
        for (unsigned c = 0; c < 4; ++c)
            x[c] = mStats.U32(kCornerX[c] + kColumnTable * o + 4 * t),
            y[c] = mStats.U32(kCornerY[c] + kRowTable * o + 4 * t);
        // The corners name the sub-window's first and last tiles: the sum
        // steps back one before its first column and row.
        // A sub-window whose corners lie outside a table reads nothing there.
        auto rect = [&](const AreaTable& a, unsigned w) -> uint64_t {
            for (unsigned c = 0; c < 4; ++c)
                if (!a.Holds(x[c], y[c])) return 0;
            return a.At(x[3], y[3], w) + a.At(x[0] - 1, y[0] - 1, w) - a.At(x[1], y[1] - 1, w) -
                   a.At(x[2] - 1, y[2], w);
        };
        const uint64_t pixels = uint64_t{mStats.U32(kSubWidth + kColumnTable * o + 4 * t)} *
                                mStats.U32(kSubHeight + kRowTable * o + 4 * t) / 4;
        for (unsigned s = 0; s < 4; ++s) {
            mTileScores[s][o][t] = Div(rect(luma, kLumaWord[s]) << 21, pixels);
            mTileScores[6 + s][o][t] = Div(rect(colour, s) << 28, pixels);
        }
    }
    for (unsigned t = n; t < 16; ++t)
        for (auto& slot : mTileScores) slot[o][t] = 0;
    mTileObjectCount[o] = static_cast<uint8_t>(n);
    return n;
}

void CAFAFERidez::ProcessAFTileStats() {
    for (uint16_t o = 0; o < 4; ++o) GetObjAFTileScore(o);
}

bool CAFAFE::decideAFTile4FD(bool enable) const {
    if (!enable || !mStats.Present() || mStats.U32(kTileEnable + 4) != 1 || mStats.U32(kTileSubWindows + 4) == 0)
        return false;
    const uint16_t active = mStats.U16(kActiveWindow);
    if (active >= kWindows) return false;
    const uint32_t word = mStats.WindowSize(active);
    const double w = word >> 16, h = word & 0xFFFF;
    const double tw = mStats.U32(kTileWidth), th = mStats.U32(kTileHeight);
    // The face must span at least 10.8 tile diagonals.
    return sqrt(w * w + h * h) >= sqrt(tw * tw + th * th) * 12 * 0.9;
}

void CAFAFE::ClearAFTileHistories() {
    for (uint64_t* h : mTileHistory)
        if (h) memset(h, 0, kTileHistoryEntries * sizeof(uint64_t));
}

void CAFAFE::StoreAFTiles(unsigned k, const uint64_t tiles[kFilters][4][16]) {
    if (k >= kScanEntries) return;
    for (unsigned b = 0; b < kFilters; ++b)
        for (unsigned o = 0; o < 4 && mTileHistory[b]; ++o)
            for (unsigned t = 0; t < 16; ++t) mTileHistory[b][k * kTileStride + 4 * t + o] = tiles[b][o][t];
}

// Object 1's (the face's) tile estimate where it holds, else the whole
// scene's; each object with its own tile count.
long CAFAFE::FaceTileEstimate(const uint16_t* positions, unsigned long steps, bool medianStands,
                              const sBlurMTileScores* blur, bool excludeBlur, bool force, bool wide) {
    sFilterBankAFTileScores s{};
    for (unsigned b = 0; b < kFilters; ++b) s.bank[b] = mTileHistory[b];
    auto estimate = [&](uint16_t o) -> long {
        if (blur)
            return tensorFocusLensPositionHybridAFTiles(mEst, o, *blur, o, s, mWindowWeight, mTileObjectCount[o],
                                                        positions, steps, mParams, &mDebug, force, excludeBlur);
        return tensorFocusLensPositionAFTiles(mEst, o, s, mWindowWeight, mTileObjectCount[o], positions, steps, mParams,
                                              &mDebug, wide, force);
    };
    const long face = estimate(1);
    const bool fallback = mEst.matrixModeUsedOverrideDefaultPosition;
    if (IsEstimate(face) && (!fallback || (medianStands && mParams.bestPosSelectMode == TopWindowsMedian))) {
        mEst.matrixModeUsedOverrideDefaultPosition = false;
        return face;
    }
    return estimate(0);
}

}  // namespace af

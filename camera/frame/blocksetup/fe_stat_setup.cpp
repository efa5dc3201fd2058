/*
 * Programs one front-end statistics unit for a frame: its geometry, black levels, gains, colour
 * matrices and lens grid. FEStatUnitSetup drives it all, and first splits the input gain into a
 * 16-bit part for the IBLC and a factor `v` for what does not fit. That `v` then goes into the
 * matrices and the returned gain, so these must be worked out from the same split. The sStatUnit
 * keeps the size, matrix and lens fetch that were applied.
 */
#include "camera/frame/blocksetup/fe_stat_setup.h"

#include "camera/frame/blocksetup/ridez_stat_decimation.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/raw_setups.h"
#include "camera/hardware/frontend/goc_lsc.h"

namespace ridez {

sStatsInputGain StatsInputGain(uint32_t third) {
    sStatsInputGain r{};
    r.g = static_cast<uint32_t>(static_cast<double>(third) * 16.0 * 256.0 / 289.0 + 0.5);
    // Past 16 bits the IBLC stays at its top and `v`, with 256 as unity, carries the rest. An
    // input of 289 gives 4096 and 256; 9248 gives 131072, split into 65535 and 512.
    if (r.g < 65536) {
        r.v = 256, r.iblc = static_cast<uint16_t>(r.g);
    } else {
        r.v = static_cast<uint32_t>(static_cast<uint64_t>(r.g) * 256 / 65535), r.iblc = 0xFFFF;
    }
    return r;
}

sColumnGains StatsColumnGains(uint32_t statsGainWord, uint32_t greenGain, uint32_t v, uint32_t rStats,
                              uint32_t bStats) {
    const uint64_t base = static_cast<uint64_t>(statsGainWord) * greenGain >> 8;
    // The shifts bring all three columns to 16384 as unity: a word of 8192, green and v of 256 and
    // ratios of 16384 give 16384 each.
    uint64_t k[3] = {base * (static_cast<uint64_t>(v) * rStats >> 8) >> 13, (v * base >> 7) & 0x7FFFF,
                     base * (static_cast<uint64_t>(v) * bStats >> 8) >> 13};
    uint64_t top = 0;
    for (uint64_t x : k) top = x > top ? x : top;
    // One factor scales all three columns, so their ratios, and with them the colour balance,
    // survive. A largest gain of 262136 gives a factor of 128, which halves each.
    if (top > 0x1FFFC) {
        const uint64_t f = 0x1FFFCull * 256 / top;
        for (uint64_t& x : k) x = x * f >> 8;
    }
    return {{static_cast<uint32_t>(k[0]), static_cast<uint32_t>(k[1]), static_cast<uint32_t>(k[2])}};
}

void LtmAverageWeights(const int16_t ccm[9], uint16_t out[3]) {
    int64_t s[3];
    int64_t total = 0;
    for (uint32_t j = 0; j < 3; ++j) {
        const int64_t sum = int64_t{ccm[j]} + ccm[3 + j] + ccm[6 + j];
        // Negative column sums count as zero, so no weight is negative and the division below has
        // a total of zero only when all three are.
        s[j] = sum > 0 ? sum : 0;
        total += s[j];
    }
    // The shares are of 2048 and round down: three equal sums give 682 each, 2046 together.
    for (uint32_t j = 0; j < 3; ++j) out[j] = total ? static_cast<uint16_t>(s[j] * 2048 / total) : 0;
}

void PerMilleRect(const uint32_t rect[4], uint32_t width, uint32_t height, uint32_t out[4]) {
    const uint32_t size[4] = {width, height, width, height};
    // Per mille of the matching side: {100, 100, 800, 800} on 4000 x 3000 gives {400, 300, 3200,
    // 2400}. The product is 64-bit so that it cannot wrap.
    for (uint32_t i = 0; i < 4; ++i) out[i] = static_cast<uint32_t>(uint64_t{rect[i]} * size[i] / 1000);
}

int16_t LensPositionQ7(float pixels) {
    const float v = pixels * 256.0f / 2.0f;
    // The limits come before the cast, as converting an out-of-range float to int16_t is
    // undefined. In range, 10.5 pixels give 1344.
    if (!(v > -32768.0f)) return -32768;  // NaN too
    if (v > 32767.0f) return 32767;
    return static_cast<int16_t>(v);
}

void AfBands(const uint32_t low[8], const uint32_t high[8], uint32_t gain, uint8_t out[4]) {
    uint8_t f = 0;
    for (uint8_t k = 0; k < 8; ++k)
        if (low[k] <= gain && gain <= high[k]) {
            f = k;
            break;
        }
    // The first band holding the gain leads, or band 0 when none does, and the next three follow,
    // held at 7: a start of 5 gives 5, 6, 7, 7.
    out[0] = f;
    for (uint32_t i = 1; i < 4; ++i) out[i] = out[i - 1] >= 6 ? 7 : static_cast<uint8_t>(out[i - 1] + 1);
}

void StatsUnitLevels(CISPGOCDrvRidez& blc, CISPGOCDrvRidez& iblc, const int32_t offsetIn[4], const int32_t offsetOut[4],
                     const int16_t frameBlack[4], uint16_t iblcGain) {
    for (uint32_t c = 0; c < 4; ++c) {
        // The sums are negated in 64 bits and stored as two's complement: an offset of 0 with a
        // black of 4096 writes -4096.
        blc.OffsetsSet(c, static_cast<uint32_t>(-(int64_t{offsetIn[c]} + frameBlack[c])),
                       static_cast<uint32_t>(-int64_t{offsetOut[c]}));
        int32_t low = 0;
        uint32_t high = 0;
        // Both clips are written together, so the low one is read back first to keep it while the
        // high one changes.
        blc.ClipsGet(c, low, high);
        blc.ClipsSet(c, static_cast<uint32_t>(low), 64030);
    }
    for (uint32_t c : kWbgOrder) iblc.GainSet(c, iblcGain);
}

namespace {

constexpr int32_t kLocalOffset = -7483;
constexpr uint32_t kUnityStats = 16384, kUnityWord = 8192, kUnityWb = 4096;

// Multiplies by 289/256 with rounding, the inverse of the ratio in StatsInputGain: 4096 becomes
// 4624.
int32_t Times289(uint32_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) * 289 / 256.0 + 0.5); }

void StatsMatrices(CISPFEStatsDrvRidez& drv, sStatUnit& unit, const sStatUnitFrame& f, uint32_t v, bool fixed) {
    const uint32_t word = fixed ? kUnityWord : f.statsGainWord, green = f.statsGreen;
    const uint32_t rStats = fixed ? kUnityStats : f.statsR, bStats = fixed ? kUnityStats : f.statsB;
    const sColumnGains k = StatsColumnGains(word, green, v, rStats, bStats);
    int16_t m[9];
    // The gain goes with the column, that is with the input channel, before the matrix mixes the
    // channels; 16384 leaves a coefficient unchanged.
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t j = 0; j < 3; ++j)
            m[3 * r + j] = static_cast<int16_t>(int64_t{unit.statsCcm[3 * r + j]} * k.k[j] >> 14);
    drv.CCMCoefficientsSet(m);
    static constexpr int16_t kLumaRow[9] = {1024, 2560, 512, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 9; ++i) unit.statsCsc2[i] = kLumaRow[i];
    const uint64_t base = static_cast<uint64_t>(word) * green >> 8;
    // With a base of 8192 and v of 256 this is 289, so the luma row 1024, 2560, 512 is written as
    // 1156, 2890, 578.
    const uint64_t b = static_cast<uint64_t>(v) * static_cast<uint64_t>(Times289(static_cast<uint32_t>(base))) >> 13;
    int16_t c[9];
    for (uint32_t i = 0; i < 9; ++i) c[i] = static_cast<int16_t>(static_cast<int64_t>(b) * unit.statsCsc2[i] >> 8);
    drv.csc2CoefficientsSet(c);
}

constexpr uint32_t kLscFetchLength = 0x9000;

// The grid decimated with the unit, the table fetch taken over the block's
// region (none while the region is empty).
void StatsLens(CISPLSCDrvRidez& d, sStatUnit& unit, const sStatUnitFrame& f) {
    // Cleared first, so a frame without a grid does not keep the previous frame's table fetch.
    unit.lscDma = {};
    unit.lscApplied = false;
    if (!f.lsc) {
        d.Enable(false);
        return;
    }
    const sStatsLscGrid& g = *f.lsc;
    const uint16_t grid[6] = {g.stepXm1, g.stepYm1, g.offsetX, g.offsetY, g.spacingX, g.spacingY};
    // The fetch below is computed from the values this returns, not from `grid`, so that it
    // matches the decimated grid in the registers.
    const statdec::sLscGridRegs r =
        statdec::LscGridProgram(d, grid, f.lscOriginX, f.lscOriginY, f.lscShiftX, f.lscShiftY);
    d.ConfigFirstPix(g.firstPixel);
    unit.lscDma = {f.lscBuffer, g.table, g.tableSize, kLscFetchLength, {}};
    unit.lscApplied = true;
    d.Enable(true);
    uint32_t region[4];
    d.RegionGet(region);
    // The block stays enabled and marked as applied here; only the fetch words remain zero.
    if (!region[2] || !region[3] || region[2] > 0xFFFF || region[3] > 0xFFFF) return;
    uint16_t* w = unit.lscDma.fetch;
    CLSCDrvRidez::GetLSCDMASetting(r.interval[0], r.interval[1], r.spacing[0], r.spacing[1], r.offset[0], r.offset[1],
                                   region[0], region[1], region[2], region[3], &w[0], &w[1], &w[2], &w[3]);
}

}  // namespace

uint32_t FEStatUnitSetup(CISPFEStatsDrvRidez& drv, sStatUnit& unit, const sStatUnitFrame& f) {
    drv.Config(f.requestWidth, f.requestHeight, f.firstPixel, f.width, f.height);
    drv.StatBESrcFrameSizeSet(f.width >> f.srcShiftX, f.height >> f.srcShiftY);
    unit.statWidth = f.width, unit.statHeight = f.height;
    const sStatsInputGain in = StatsInputGain(f.gain3);
    // The levels are written only when both stages exist.
    if (CISPGOCDrvRidez* blc = drv.GetBLCDrv(), *iblc = drv.GetIBLCDrv(); blc && iblc)
        StatsUnitLevels(*blc, *iblc, unit.blackOffsetIn, unit.blackOffsetOut, f.black, in.iblc);
    // The part of the gain the IBLC could not hold is passed on to the caller: with a v of 512 the
    // answer is twice `gain4`.
    const uint32_t gain4 = static_cast<uint32_t>(static_cast<uint64_t>(f.gain4) * in.v >> 8);
    const bool fixed = f.hostRawInput;
    if (fixed) {
        if (drv.GetLSCDrv()) drv.GetLSCDrv()->Enable(false);
        if (drv.GetBLCDrv()) drv.GetBLCDrv()->Enable(false);
    }
    // Host raw input takes unity white balance, which puts 4624 on each diagonal entry.
    const uint32_t r = fixed ? kUnityWb : f.wbR, gr = fixed ? kUnityWb : f.wbGr, b = fixed ? kUnityWb : f.wbB;
    const int32_t local[9] = {Times289(r), 0, 0, 0, Times289(gr), 0, 0, 0, Times289(b)};
    drv.LocalStatCCMSet(local);
    const int32_t offIn[3] = {kLocalOffset, kLocalOffset, kLocalOffset}, offOut[3] = {};
    drv.LocalStatOffsetSet(offIn, offOut);
    uint16_t w[3];
    LtmAverageWeights(f.ccm, w);
    drv.LTMCoeffAvgYSet(static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]), static_cast<int16_t>(w[2]));
    drv.SlinEnable(f.rawBits >= 16);
    StatsMatrices(drv, unit, f, in.v, fixed);
    if (CISPLSCDrvRidez* lsc = drv.GetLSCDrv()) StatsLens(*lsc, unit, f);
    else unit.lscDma = {}, unit.lscApplied = false;
    // Has to stay after the enable by bit depth above, which it overrides for a unit that keeps
    // the stage off.
    if (unit.slinOff) drv.SlinEnable(false);
    return gain4;
}

}  // namespace ridez

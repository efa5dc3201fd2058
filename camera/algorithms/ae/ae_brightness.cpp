// Scene brightness: statistics tiles to a 10-bit pseudo-luma map, the
// 16 x 16 averaging grid, trimmed mean and percentiles with their lux, the
// weighted metering with outlier clipping and the brightness IIR; and the
// centre weights that follow the metering region (the zoom).
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/frame/overlay/overlay_service.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

// One quadrant of the 16 x 16 face weights, mirrored by DefaultFaceWeight. Index 0 is the row or
// column next to the centre, so weights fall from 256 there to 91 in the outer corner.
constexpr uint16_t kFaceQuadrant[8][8] = {
    {256, 256, 256, 256, 256, 256, 223, 187}, {256, 256, 256, 256, 256, 252, 216, 183},
    {256, 256, 256, 256, 256, 238, 205, 172}, {256, 256, 256, 256, 252, 223, 190, 161},
    {256, 256, 256, 252, 227, 201, 172, 146}, {256, 252, 238, 223, 201, 176, 154, 128},
    {223, 216, 205, 190, 172, 154, 132, 110}, {187, 183, 172, 161, 146, 128, 110, 91}};

// Each axis profile is scaled to this sum over its eight entries, about 8 per entry, so the
// product of two profiles averages near 64 whatever the zoom.
constexpr float kProfileSum = 63.94788f;
constexpr double kProfileWidth = 8.9;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The erf profile of one axis: index 0 is the tile next to the centre;
// tiles beyond the visible region (k * s > 8) weigh a third.
void Profile(float s, float w[8]) {
    // The weight of tile k is the erf area between k - 1 and k in steps of l, so a larger zoom s
    // packs the weight closer to the centre.
    const double l = s / kProfileWidth;
    float sum = 0;
    for (int k = 1; k <= 8; ++k) {
        float p = static_cast<float>(erf(k * l) - erf((k - 1) * l));
        // At s = 1 no tile is cut, since 8 * 1 is not above 8. At s = 2 tiles 5 to 8 are. Above 8
        // every tile is, and the scaling below cancels the common third.
        if (k * s > 8) p /= 3;
        w[k - 1] = p;
        sum += p;
    }
    for (int k = 0; k < 8; ++k) w[k] = sum > 0 ? w[k] * kProfileSum / sum : 0;
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

// Folds a 16 x 16 position into the quadrant: 7 and 8 give 0, while 0 and 15 give 7. Both
// arguments must be below 16.
uint16_t DefaultFaceWeight(uint32_t r, uint32_t c) {
    const uint32_t rr = r < 8 ? 7 - r : r - 8, cc = c < 8 ? 7 - c : c - 8;
    return kFaceQuadrant[rr][cc];
}

// The header's grid is bounded to the maps' 32 x 32.
void CAEAFE::SetStats(const AE_Input* input, const AE_Stats* stats) {
    // The pointers are kept, not the data, so both records must outlive the metering that reads
    // them. They are stored even when null, and the metering checks for that.
    aeInput = input;
    aeStats = stats;
    if (!input || !stats) return;
    // The maps are stored with a fixed stride of kStatGrid, so a larger count would run tiles into
    // the next row or past the end.
    tilesX = Min(stats->tilesX, kStatGrid);
    tilesY = Min(stats->tilesY, kStatGrid);
    tileCount = tilesX * tilesY;
    // Pixels per tile in units of 16: a 1920 x 1080 window over 32 x 32 tiles has 2025 pixels
    // each, stored as 126.
    tilePixels16 = tileCount ? (static_cast<uint32_t>(stats->windowWidth) * stats->windowHeight / tileCount) >> 4 : 0;
    SendPrimaryMaps();
    const uint32_t* g = input->region;
    // The weights are rebuilt only when the region differs from the last one applied. The region
    // holds x, y, width and height in thousandths of the input size.
    if (!g || memcmp(g, savedRegion, sizeof savedRegion) == 0) return;
    const uint32_t hs = stats->hScale >> stats->hShift, vs = stats->vScale >> stats->vShift;
    // Turns thousandths of an input dimension into statistics pixels: 250 of a 1920 wide input is
    // 480, then scaled and shifted. The 64-bit product keeps the scale from overflowing.
    const auto toStat = [&](uint32_t scale, uint32_t size, uint32_t permille) {
        return static_cast<uint32_t>((static_cast<uint64_t>(scale) * (static_cast<uint64_t>(size) * permille / 1000)) >>
                                     stats->commonShift);
    };
    uint32_t roiH = toStat(vs, input->inputHeight, g[3]), roiW = toStat(hs, input->inputWidth, g[2]);
    // A region of no size would make the zoom infinite: meter the window.
    if (roiH == 0 || roiW == 0) {
        roiH = stats->windowHeight;
        roiW = stats->windowWidth;
    }
    // Heights and widths alternate as window height, window width, region height, region width;
    // swapping a pair would exchange the two zooms.
    AdjustTileWeightingMatrix(static_cast<uint16_t>(stats->windowHeight), static_cast<uint16_t>(stats->windowWidth),
                              static_cast<uint16_t>(roiH), static_cast<uint16_t>(roiW));
    memcpy(savedRegion, g, sizeof savedRegion);
    const uint32_t x = toStat(hs, input->inputWidth, g[0]), y = toStat(vs, input->inputHeight, g[1]);
    const uint32_t ww = stats->windowWidth, wh = stats->windowHeight;
    regionTiles[0] = ww ? x * tilesX / ww : 0;
    regionTiles[1] = wh ? y * tilesY / wh : 0;
    regionTiles[2] = ww ? roiW * tilesX / ww : 0;
    regionTiles[3] = wh ? roiH * tilesY / wh : 0;
}

// Rebuilds the centre and face weights for a window of a x b seen through a region of c x d,
// heights first. The zoom per axis is window over region, held to 1 to 12, so a region larger than
// the window counts as no zoom.
void CAEAFE::AdjustTileWeightingMatrix(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    const float sY = Clamp(c ? static_cast<float>(a) / c : 12.f, 1, 12);
    const float sX = Clamp(d ? static_cast<float>(b) / d : 12.f, 1, 12);
    if (sX == 1 && sY == 1) {
        for (uint32_t r = 0; r < kAvgGrid; ++r)
            for (uint32_t k = 0; k < kAvgGrid; ++k) {
                centerWeightFDAE[r][k] = DefaultCentreWeight(r, k);
                // Weights set through SetTileWeights stay in force; the centre weights are still
                // refreshed beside them.
                if (!customTileWeights) tileWeights[r][k] = centerWeightFDAE[r][k];
            }
        uint16_t face[kAvgGrid][kAvgGrid];
        for (uint32_t r = 0; r < kAvgGrid; ++r)
            for (uint32_t k = 0; k < kAvgGrid; ++k) face[r][k] = DefaultFaceWeight(r, k);
        SendUnitWeights();
        ScaleTileWeightingMatrixForFace(face);
        return;
    }
    float wY[8], wX[8];
    Profile(sY, wY);
    Profile(sX, wX);
    const float f = (sX + sY) / 2;
    // Up to a mean zoom of 2.5 the erf profile is used alone, from 5 on it has 90 percent, and in
    // between the share falls linearly: at 3.75 it is 0.5 + 0.45 = 0.95. The default centre
    // weights fill the rest.
    const float blend = f <= 2.5f ? 1.0f : f >= 5 ? 0.9f : (5 - f) / 2.5f + (f - 2.5f) * 0.9f / 2.5f;
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t w =
                static_cast<uint32_t>(blend * wY[r] * wX[k] + (1 - blend) * DefaultCentreWeight(8 + r, 8 + k) + 0.5f);
            // One computed quadrant is mirrored to all four: r = 0 lands on rows 7 and 8, r = 7 on
            // rows 0 and 15.
            const uint32_t rows[2] = {7 - r, 8 + r}, cols[2] = {7 - k, 8 + k};
            for (uint32_t rr : rows)
                for (uint32_t cc : cols) {
                    centerWeightFDAE[rr][cc] = static_cast<uint16_t>(w);
                    if (!customTileWeights) tileWeights[rr][cc] = w;
                }
        }
    // The loop below skips tiles outside the zoomed face pattern, so they rely on this clearing to
    // have weight 0 instead of an older one.
    memset(scaledFaceMap, 0, sizeof scaledFaceMap);
    const uint32_t W = tilesX, H = tilesY;
    for (uint32_t y = 0; H && y < H / 2; ++y)
        for (uint32_t x = 0; W && x < W / 2; ++x) {
            // Steps through the 16 x 16 face pattern at the zoomed pace. With 32 rows and sY = 2,
            // fy equals y: rows up to 7 from the centre get a weight, y = 8 gives ty = 16 and is
            // skipped.
            const float fy = sY * 16 / H * y, fx = sX * 16 / W * x;
            const uint32_t ty = static_cast<uint32_t>(fy) + 8, tx = static_cast<uint32_t>(fx) + 8;
            if (ty >= 16 || tx >= 16) continue;
            uint16_t v = DefaultFaceWeight(ty, tx);
            // The outermost step of the pattern weighs a third, which softens the edge towards the
            // zero tiles.
            if (fx >= 7 || fy >= 7) v /= 3;
            const uint32_t rows[2] = {H / 2 - 1 - y, H / 2 + y}, cols[2] = {W / 2 - 1 - x, W / 2 + x};
            for (uint32_t rr : rows)
                for (uint32_t cc : cols) scaledFaceMap[rr * kStatGrid + cc] = v;
        }
    SendMap("customWindowWeights", tileWeights, kAvgGrid, kAvgGrid, kAvgGrid, 2, 0);
}

// Stretches a 16 x 16 map onto the statistics grid in scaledFaceMap and notes the grid size it was
// made for. The rescale status goes back to the caller.
int CAEAFE::ScaleTileWeightingMatrixForFace(const uint16_t map16[kAvgGrid][kAvgGrid]) {
    const int status =
        rescaleMap(&map16[0][0], {kAvgGrid, kAvgGrid, kAvgGrid}, scaledFaceMap, {kStatGrid, tilesX, tilesY});
    faceMapW = tilesX;
    faceMapH = tilesY;
    SendMap("scaledFDw", scaledFaceMap, kStatGrid, static_cast<int>(tilesX), static_cast<int>(tilesY), 1, 6);
    return status;
}

// The overlay shows the host's part of the grid, at most 16 x 16.
void CAEAFE::SetTileWeights(const uint32_t weights[kAvgGrid][kAvgGrid], uint32_t cols, uint32_t rows) {
    // All 16 x 16 entries are copied whatever cols and rows say; those two only limit what the
    // overlay shows.
    memcpy(tileWeights, weights, sizeof tileWeights);
    customTileWeights = true;
    const int shownCols = static_cast<int>(cols < kAvgGrid ? cols : kAvgGrid);
    const int shownRows = static_cast<int>(rows < kAvgGrid ? rows : kAvgGrid);
    SendMap("customWindowWeights", tileWeights, kAvgGrid, shownCols, shownRows, eDebugOverlay_genU32,
            eDebugOverlay_mapPlain);
}

// Lux grows with brightness x and gain (256 is 1x) and falls with the exposure eit. An eit of 0 is
// taken as 1 to avoid dividing by zero, and the result is capped at 65535.
float CAEAFE::EstimateLuxLevel(float x, uint16_t gain, uint64_t eit) const {
    const double e = eit ? static_cast<double>(eit) : 1.0;
    const double lux = gain / 256.0 * static_cast<double>(1u << luxS) * x * luxK * pixelClock / (e * 100000.0);
    return static_cast<float>(lux < 65535 ? lux : 65535);
}

// Updates the scene brightness from the statistics, or from luxOverride when that is set. The
// previous estimate is saved first because the metering blends with it.
void CAEAFE::EstimateCurrentBrightness() {
    if (luxOverride == 0) {
        prevSceneBrightness = curSceneBrightnessEstimate;
        const bool luma = aeStats && (aeStats->tiles || (aeInput && aeInput->precomputedLuma));
        const uint32_t b = luma ? EstimateCurrentBrightness(aeStats->tiles) : 0;
        // A result of 0, from a black frame or absent statistics, is stored as 1, so the estimate
        // stays nonzero on this path.
        curSceneBrightnessEstimate = b ? b : 1;
        return;
    }
    // The lux formula of EstimateLuxLevel solved for brightness at 1x gain: the metered value the
    // forced lux would give at the current exposure.
    const double v = static_cast<double>(curExpParams.currentEIT) * 100000.0 * luxOverride / pixelClock /
                     (static_cast<double>(1u << luxS) * luxK);
    const uint32_t b = static_cast<uint32_t>(v < 4e9 ? v : 4e9);
    // Previous and current are set alike, so no brightness step is seen and no smoothing applies.
    prevSceneBrightness = curSceneBrightnessEstimate = meteredBrightness = b;
    brightMean = brightP25 = brightP75 = static_cast<float>(b);
    luxEstimate = static_cast<float>(luxOverride);
    for (uint32_t& l : luxRounded) l = luxOverride;
}

// Fills the full and low resolution luma maps, then derives mean, percentiles, lux and the metered
// brightness from them. Returns 0 when there is no input record, or neither tiles nor a
// precomputed map.
uint32_t CAEAFE::EstimateCurrentBrightness(const _TILE_Stat_Elem* tiles) {
    maxTileChange = 0;
    if (!aeInput || !aeInput->applied || (!tiles && !aeInput->precomputedLuma)) return 0;
    const sAEMetaData& md = *aeInput->applied;
    // A gain of 0 in the record counts as 256, which is 1x; otherwise one unset gain would turn
    // the whole product to 0.
    const auto atLeastUnit = [](uint32_t g) { return g ? g : 256u; };
    // The gains are multiplied with 8 fraction bits, shifting after each step: 512 (2x) with the
    // others at 256 leaves g = 512.
    uint64_t g = (static_cast<uint64_t>(atLeastUnit(md.residualGain)) * aeInput->statsGain) >> 8;
    g = (g * atLeastUnit(md.finalEITFactor)) >> 8;
    g = (g * atLeastUnit(md.ispGain)) >> 8;
    // White balance gains have 14 fraction bits, so 16384 is 1x.
    const float wr = pseudoY[0] * (aeInput->wbGainR / 16384.0f), wg = pseudoY[1],
                wb = pseudoY[2] * (aeInput->wbGainB / 16384.0f);
    tileMin = 0xFFFFFFFF;
    tileMax = 0;
    if (aeInput->precomputedLuma) PrecomputedLuma();
    for (uint32_t y = 0; !aeInput->precomputedLuma && y < tilesY; ++y)
        for (uint32_t x = 0; x < tilesX; ++x) {
            // The tiles lie where the statistics record says: read each
            // one whole rather than in place.
            _TILE_Stat_Elem t;
            memcpy(&t, reinterpret_cast<const uint8_t*>(tiles) + size_t{y * tilesX + x} * sizeof t, sizeof t);
            const uint32_t at = y * kStatGrid + x, n = t.N[0];
            uint32_t luma = 0;
            if (n) {
                const float inv = 1.0f / n;
                const auto ten = [&](uint32_t s) { return Min(static_cast<uint32_t>(4.0f * s * inv), 1023); };
                // Packs the ungained channel averages as three 10-bit fields, red lowest. The
                // limit of 1023 stops one field from spilling into the next.
                packedTileRGB[at] = ten(t.R[0]) | ten(t.G[0]) << 10 | ten(t.B[0]) << 20;
                // After gain each channel sum is limited to an average of 256 per pixel. At g =
                // 256 a sum of 8192 * n just reaches it. White balance comes after this limit.
                const uint64_t clip = 256ull * n;
                const auto clipped = [&](uint32_t s) {
                    const uint64_t v = g * s / 8192;
                    return static_cast<float>(v < clip ? v : clip);
                };
                luma = static_cast<uint32_t>(
                    inv * (wr * clipped(t.R[0]) + wg * clipped(t.G[0]) + wb * clipped(t.B[0])) / 1024);
            } else {
                packedTileRGB[at] = 0;
            }
            fullResLuma[at] = luma;
            NoteTileLuma(at, luma);
        }
    // Without tiles the minimum would keep its start value of 0xFFFFFFFF.
    if (tileCount == 0) tileMin = 0;
    _TILE_Stat_Elem first = {};
    if (tileCount && tiles && !aeInput->precomputedLuma) memcpy(&first, tiles, sizeof first);
    if (!aeInput->precomputedLuma) firstTileCount = first.N[0];
    // Must come before the averages and the metering, which read lowResLuma.
    rescaleMap(fullResLuma, {kStatGrid, tilesX, tilesY}, &lowResLuma[0][0], {kAvgGrid, numTilesX, numTilesY});
    SendMap("AE.fullRes", fullResLuma, kStatGrid, static_cast<int>(tilesX), static_cast<int>(tilesY), 4, 2);
    SendMap("AE.lowRes", lowResLuma, kAvgGrid, kAvgGrid, kAvgGrid, 3, 2);

    float mean, p25, p75;
    CalculateAverageBrightness(&mean, &p25, &p75);
    // After a restart the filter history takes this frame's values, so the first output is not
    // pulled towards an old scene.
    if (restartPending) {
        prevMean = mean;
        prevP25 = p25;
        prevP75 = p75;
    }
    const bool filter = !brightnessFilterOff;
    const float s = brightnessConvSpeed;
    // brightnessConvSpeed is the new value's share of 255: at 51, a reading of 100 after 200 gives
    // (5100 + 40800) / 255 = 180. At 255 the history has no effect.
    const auto iir = [&](float now, float before) { return filter ? (now * s + before * (255 - s)) / 255 : now; };
    brightMean = prevMean = iir(mean, prevMean);
    brightP25 = prevP25 = iir(p25, prevP25);
    brightP75 = prevP75 = iir(p75, prevP75);
    const uint64_t e = curExpParams.currentEIT;
    luxEstimate = EstimateLuxLevel(brightMean, luxGain, e);
    luxRounded[0] = static_cast<uint32_t>(luxEstimate + 0.5f);
    luxRounded[1] = static_cast<uint32_t>(EstimateLuxLevel(brightP25, luxGain, e) + 0.5f);
    luxRounded[2] = static_cast<uint32_t>(EstimateLuxLevel(brightP75, luxGain, e) + 0.5f);

    // Spot metering leaves meteredBrightness at its former value when it has no spot data or no
    // enabled window.
    if (meteringMode == 2) MeterSpotWindows(static_cast<uint32_t>(g));
    else meteredBrightness = ComputedWeightedSum(lowResLuma, tileWeights);
    fdMetered = false;
    if (FaceMetering()) FaceMeter();
    if (restartPending || brightnessFilterOff) return meteredBrightness;
    // The same blend in integers, against the estimate the caller saved before this call. Restart
    // and the filter switch bypass it above.
    return (meteredBrightness * brightnessConvSpeed + prevSceneBrightness * (255u - brightnessConvSpeed)) / 255u;
}

void CAEAFE::NoteTileLuma(uint32_t at, uint32_t luma) {
    tileMin = luma < tileMin ? luma : tileMin;
    tileMax = luma > tileMax ? luma : tileMax;
    // The larger value comes first in the subtraction because unsigned values would wrap.
    const uint32_t change = luma > prevFullResLuma[at] ? luma - prevFullResLuma[at] : prevFullResLuma[at] - luma;
    if (change > maxTileChange) maxTileChange = change;
    // Replaces the history as it goes, so call this once per tile and frame; a second call would
    // compare the tile with itself.
    prevFullResLuma[at] = luma;
}

// A luma map filled before the frame: only its extremes and its change.
void CAEAFE::PrecomputedLuma() {
    for (uint32_t y = 0; y < tilesY; ++y)
        for (uint32_t x = 0; x < tilesX; ++x) {
            const uint32_t at = y * kStatGrid + x;
            NoteTileLuma(at, fullResLuma[at]);
        }
}

// Averages the metered luma of up to four spot windows under the total gain g, with the same gain,
// limit and white balance order as the tiles.
void CAEAFE::MeterSpotWindows(uint32_t g) {
    if (!aeStats->spotEnables || !aeStats->spotSums) return;
    uint32_t sum = 0, enabled = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        if (!aeStats->spotEnables[k]) continue;
        ++enabled;
        uint32_t w[4];
        // Window records lie 96 bytes apart, and the first four words are read: the red, green and
        // blue sums, then the pixel count. Copying avoids any alignment demand on the buffer.
        memcpy(w, aeStats->spotSums + 96 * k, sizeof w);
        const uint64_t clip = static_cast<uint64_t>(w[3]) << aeStats->spotSatShift;
        const auto c = [&](uint32_t s) {
            const uint64_t v = (static_cast<uint64_t>(s) * g) >> 13;
            return v < clip ? v : clip;
        };
        const uint64_t y = (c(w[1]) * pseudoY[1] + c(w[0]) * ((pseudoY[0] * aeInput->wbGainR) >> 14) +
                            c(w[2]) * ((pseudoY[2] * aeInput->wbGainB) >> 14)) >>
                           10;
        sum += w[3] ? static_cast<uint32_t>(y / w[3]) : 0;
    }
    if (!enabled) return;
    meteredBrightness = sum / enabled;
    // The weighted average of the whole frame is kept beside the spot result.
    frameWeightedAverage = ComputedWeightedSum(lowResLuma, tileWeights);
}

void CAEAFE::CalculateAverageBrightness(float* mean, float* p25, float* p75) const {
    uint32_t v[kAvgGrid * kAvgGrid];
    const uint32_t n = numTilesX * numTilesY;
    for (uint32_t i = 0; i < n; ++i) v[i] = lowResLuma[i / numTilesX][i % numTilesX];
    // Insertion sort, ascending; the percentiles and the trimmed mean below both index the sorted
    // values. With 256 windows they are entries 63 and 191.
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = i; j > 0 && v[j - 1] > v[j]; --j) {
            const uint32_t t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
        }
    if (n == 0) {
        *mean = *p25 = *p75 = 0;
        return;
    }
    *p25 = static_cast<float>(v[25 * (n - 1) / 100]);
    *p75 = static_cast<float>(v[75 * (n - 1) / 100]);
    // The brightest m windows are left out of the mean, m being the shorter grid side: on 16 x 16
    // the lowest 240 of 256 are averaged.
    const uint32_t m = numTilesX < numTilesY ? numTilesX : numTilesY;
    // Only a 1 x 1 grid gets here; trimming would leave nothing to divide by.
    if (n <= m) {
        *mean = static_cast<float>(v[0]);
        return;
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n - m; ++i) sum += v[i];
    *mean = static_cast<float>(sum) / static_cast<float>(n - m);
}

// Equal values keep raster order: a swap needs a strictly smaller value.
void CAEAFE::RankWindows(const uint32_t values[][kAvgGrid], uint32_t ranks[][kAvgGrid]) const {
    // Gives each window its position in ascending order of value, 0 for the darkest: values 5, 2,
    // 5 get ranks 1, 0, 2. Only the index list is sorted, so the values stay in place.
    const uint32_t n = numTilesX * numTilesY;
    uint32_t order[kAvgGrid * kAvgGrid];
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    const auto at = [&](uint32_t i) { return values[i / numTilesX][i % numTilesX]; };
    for (uint32_t pass = 0; pass + 1 < n; ++pass) {
        bool swapped = false;
        for (uint32_t i = 0; i + 1 < n - pass; ++i)
            if (at(order[i + 1]) < at(order[i])) {
                const uint32_t t = order[i];
                order[i] = order[i + 1];
                order[i + 1] = t;
                swapped = true;
            }
        if (!swapped) break;
    }
    for (uint32_t pos = 0; pos < n; ++pos) ranks[order[pos] / numTilesX][order[pos] % numTilesX] = pos;
}

// Weighted mean of the windows without the outlierClipCnt brightest ones. Ranks are computed only
// when clipping is on.
uint32_t CAEAFE::ComputedWeightedSum(const uint32_t values[][kAvgGrid], const uint32_t weights[][kAvgGrid]) const {
    const uint32_t n = numTilesX * numTilesY;
    uint32_t ranks[kAvgGrid][kAvgGrid] = {};
    if (outlierClipCnt) RankWindows(values, ranks);
    uint32_t sum = 0, wsum = 0, plain = 0, count = 0;
    for (uint32_t r = 0; r < numTilesY; ++r)
        for (uint32_t c = 0; c < numTilesX; ++c) {
            // With 256 windows and a clip count of 10, ranks 0 to 245 stay. Testing the count
            // against n first keeps the unsigned subtraction from wrapping; a count of n or more
            // drops every window.
            if (outlierClipCnt && !(outlierClipCnt < n && ranks[r][c] < n - outlierClipCnt)) continue;
            sum += values[r][c] * weights[r][c];
            wsum += weights[r][c];
            plain += values[r][c];
            ++count;
        }
    // If the kept windows all weigh 0, their plain mean is returned instead. The message is only
    // for the case where no window was kept, which returns 0.
    if (wsum) return sum / wsum;
    if (count == 0 && DbgLevel() >= kDbgLevelError) CLogger::Print("%s: The sum of weights is 0.\n", Name());
    return plain / (count ? count : 1);
}

}  // namespace aecore

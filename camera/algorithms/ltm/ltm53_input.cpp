/*
 * Turns the statistics into the computation's input: normalised histograms, a weight and a luma
 * per zone, a score for clipped colours and weight maps for the spatial colour matrix. CheckStats
 * has to pass first, because the functions that read the statistics divide by its pixel counts and
 * index by its sizes without testing them again. Nothing is kept between calls; results go into
 * the caller's record or array, or are returned.
 */
#include "camera/algorithms/ltm/ltm53_input.h"

#include "camera/algorithms/ltm/ltm53_curve_ops.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace ltm {
namespace {

constexpr float kFull = 65535.0f;
// Zones start 4 thumbnail pixels apart, but each window runs from 2 before its start to 6 after
// it, so neighbouring windows overlap by 4.
constexpr uint32_t kThumbCentreRows = 24, kThumbCentreCols = 32, kZoneStep = 4, kZoneReach = 6, kZoneBack = 2;
constexpr uint16_t kLumaSaturated = 65520;

// Sizes are packed in one word, with the height in the low half and the width in the high half.
uint32_t Low(uint32_t v) { return v & 0xFFFFu; }
uint32_t High(uint32_t v) { return v >> 16; }

uint32_t ZonePixels(const sCLRProcHITHStat& s) {
    // Shifting a 32-bit value by 32 or more is undefined, so such a shift counts as no pixels and
    // CheckStats refuses the frame.
    if (s.windowShift >= 31) return 0;
    return (static_cast<uint32_t>(s.windowWidth) * s.windowHeight) >> (s.windowShift + 1);
}

uint32_t GlobalPixels(const sCLRProcHITHStat& s) { return Low(s.globalSize) * High(s.globalSize) / 2; }

const uint16_t* Pixel(const sCLRProcHITHStat& s, uint32_t row, uint32_t col) {
    // Rows lie kThumbStride pixels apart however many columns are in use.
    return s.thumbnail + (static_cast<size_t>(row) * kThumbStride + col) * s.pixelWords;
}

// A luma's bin of e, held to 0..e - 1.
uint32_t Bin(float v, uint32_t e) {
    // With 64 bins, 32768 falls in bin 32. NaN and negative values go to bin 0, and large ones are
    // caught before the cast, which would be undefined for a value that does not fit.
    const float b = v * static_cast<float>(e) / 65536.0f;
    if (!(b > 0.0f)) return 0;
    return b >= static_cast<float>(e - 1) ? e - 1 : static_cast<uint32_t>(b);
}

bool Refuse(const char* why) {
    CLogger::Print("LTM53: statistics refused (%s), the frame is not updated\n", why);
    return false;
}

// The window of zone i along one axis: [first, last) within 0..n.
void Window(int origin, uint32_t i, uint32_t n, uint32_t& first, uint32_t& last) {
    // Signed, because the origin is negative for a thumbnail smaller than the centre area. With 8
    // rows the origin is -8: zone 0 gets 0 to 0 and zone 5 gets 10 to 8, both empty for a loop
    // that runs while first is below last.
    const int a = origin + static_cast<int>(kZoneStep * i) - static_cast<int>(kZoneBack);
    const int b = origin + static_cast<int>(kZoneStep * i + kZoneReach);
    first = a < 0 ? 0 : static_cast<uint32_t>(a);
    last = b < 0 ? 0 : (static_cast<uint32_t>(b) < n ? static_cast<uint32_t>(b) : n);
}

}  // namespace

// A cell size of 0 gives no rows instead of a division by zero, and CheckStats then refuses the
// frame.
uint32_t ThumbRows(const sCLRProcHITHStat& s) { return s.cellHeight ? Low(s.imageSize) / s.cellHeight : 0; }
uint32_t ThumbCols(const sCLRProcHITHStat& s) { return s.cellWidth ? High(s.imageSize) / s.cellWidth : 0; }

bool CheckStats(const sCLRProcHITHStat& s) {
    if (!s.thumbnail || !s.localHist || !s.globalHist) return Refuse("no buffer");
    if (s.lumaBins < 1 || s.lumaBins > kLocalBins) return Refuse("luma bins");
    const uint32_t rows = ThumbRows(s), cols = ThumbCols(s);
    if (rows == 0 || cols == 0 || rows > kThumbMaxRows || cols > kThumbStride) return Refuse("thumbnail size");
    // The readers below use words 0 to 4 of a pixel.
    if (s.pixelWords < kThumbMinWords || s.pixelWords > kThumbMaxWords) return Refuse("pixel size");
    if (ZonePixels(s) == 0 || GlobalPixels(s) == 0) return Refuse("histogram size");
    return true;
}

void ComputeLocalHistograms(const sCLRProcHITHStat& s, float g, sLtmComputeInput& in) {
    const uint32_t n = ZonePixels(s);
    const float inv = 1.0f / static_cast<float>(n);
    memset(in.globalHist, 0, sizeof in.globalHist);
    for (uint32_t z = 0; z < kZones; ++z) {
        const uint16_t* count = s.localHist + z * kLocalBins;
        float* bin = in.localHist[z];
        uint32_t sum = 0;
        for (uint32_t j = 0; j + 1 < kLocalBins; ++j) {
            sum += count[j];
            bin[j] = static_cast<float>(count[j]) * inv;
        }
        // The last bin's own count is not read; it gets the pixels missing from the others. With n
        // = 1536 and 1500 counted, it holds 36 / 1536, about 0.023. A sum above n gives 0, not an
        // unsigned wrap.
        bin[kLocalBins - 1] = sum < n ? static_cast<float>(n - sum) * inv : 0.0f;
        if (g < 1.0f) {
            // With a gain below 1, full scale lands in a lower bin: 0.5 gives 31.99, so bin 31.
            // Its share replaces the last bin's and the bin is emptied. Close to 1 the bin found
            // is the last one itself and nothing moves.
            const float at = g * kFull / 1024.0f;
            const uint32_t j = at > 0.0f ? static_cast<uint32_t>(at) : 0;
            if (j + 1 < kLocalBins) {
                bin[kLocalBins - 1] = bin[j];
                bin[j] = 0.0f;
            }
        }
        for (uint32_t j = 0; j < kLocalBins; ++j) in.globalHist[j] += bin[j];
    }
    // Each zone counts equally, so this is the mean of the zone histograms.
    for (float& b : in.globalHist) b *= 1.0f / static_cast<float>(kZones);
}

void ComputeGlobalHistogram(const sCLRProcHITHStat& s, sLtmComputeInput& in) {
    const uint32_t c = GlobalPixels(s);
    const float inv = 1.0f / static_cast<float>(c);
    for (uint32_t h = 0; h < kGlobalHists; ++h) {
        const uint32_t* count = s.globalHist + h * kGlobalBins;
        // 64 bits wide, since the 32-bit counts could overflow a sum of their own width.
        uint64_t sum = 0;
        for (uint32_t j = 0; j + 1 < kGlobalBins; ++j) {
            sum += count[j];
            in.fullHist[h][j] = static_cast<float>(count[j]) * inv;
        }
        in.fullHist[h][kGlobalBins - 1] = sum < c ? static_cast<float>(c - sum) * inv : 0.0f;
    }
}

void ComputeLumaFromThumbnail(const sCLRProcHITHStat& s, bool tenBit, float scale, float g, sLtmComputeInput& in) {
    const uint32_t rows = ThumbRows(s), cols = ThumbCols(s);
    // Centres the 24 x 32 area that the zones cover: 48 rows give an origin of 12, and the first
    // zone's window is rows 10 to 17.
    const int r0 = (static_cast<int>(rows) - static_cast<int>(kThumbCentreRows)) / 2;
    const int c0 = (static_cast<int>(cols) - static_cast<int>(kThumbCentreCols)) / 2;
    for (uint32_t i = 0; i < kZoneRows; ++i) {
        uint32_t ra, rb;
        Window(r0, i, rows, ra, rb);
        for (uint32_t j = 0; j < kZoneCols; ++j) {
            uint32_t ca, cb;
            Window(c0, j, cols, ca, cb);
            const uint16_t* best = nullptr;
            uint16_t most = 0;
            for (uint32_t r = ra; r < rb; ++r)
                for (uint32_t c = ca; c < cb; ++c) {
                    const uint16_t* p = Pixel(s, r, c);
                    const uint16_t m = p[1] > p[2] ? (p[1] > p[3] ? p[1] : p[3]) : (p[2] > p[3] ? p[2] : p[3]);
                    // Keeps the pixel with the largest colour component; on a tie the first one
                    // scanned stays. The zone's luma is later taken from this same pixel, not from
                    // the brightest luma in the window.
                    if (!best || m > most) best = p, most = m;
                }
            const uint32_t z = i * kZoneCols + j;
            // A window outside the thumbnail has no pixel, so the zone gets no weight.
            if (!best) {
                in.zoneWeight[z] = in.zoneLuma[z] = 0.0f;
                continue;
            }
            // Ten-bit values are doubled to reach the same full scale: 16384 becomes 32768, a
            // weight of about 0.5 at scale 1.
            const float m = static_cast<float>(most) * (tenBit ? 2.0f : 1.0f);
            const float w = scale / kFull * m;
            in.zoneWeight[z] = w < 1.0f ? w : 1.0f;
            const float l = static_cast<float>(best[0]) * g;
            in.zoneLuma[z] = (l < kFull ? l : kFull) / kFull;
        }
    }
}

void ComputeThumbnailHistogram(const sCLRProcHITHStat& s, float g, float q, sLtmComputeInput& in) {
    const uint32_t rows = ThumbRows(s), cols = ThumbCols(s), e = s.lumaBins;
    float a[kLocalBins] = {}, b[kLocalBins] = {}, c[kLocalBins] = {};
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t k = 0; k < cols; ++k) {
            const uint16_t* p = Pixel(s, r, k);
            const float luma = static_cast<float>(p[0]);
            const uint32_t bin = Bin(luma * g, e);
            a[bin] += 1.0f;
            c[bin] += static_cast<float>(p[4]) * g;
            // A saturated pixel stays in its unscaled bin, since its true brightness is unknown
            // and scaling by q would place it too low.
            b[p[0] >= kLumaSaturated ? bin : Bin(luma * q * g, e)] += 1.0f;
        }
    const float n = static_cast<float>(rows * cols);
    // Compares the lowest bin with and without the exposure ratio. If that bin is empty the field
    // is left alone, at the 0 Process cleared it to.
    if (a[0] > 0.0f) in.darkRatio = b[0] / a[0];
    for (uint32_t i = 0; i < kLocalBins; ++i) {
        in.thumbHistA[i] = a[i] / n;
        in.thumbHistC[i] = c[i] / n;
    }
    if (q < 1.0f) {
        // With q below 1, unsaturated pixels no longer reach the upper bins. For q = 0.3 the bins
        // from 20 on (19.2 rounded up) are replaced by the tail model, scaled to hold every pixel
        // not counted below them, so the total stays n.
        const float mf = ceilf(q * 64.0f);
        const uint32_t m = mf > 0.0f ? static_cast<uint32_t>(mf) : 0;
        float head = 0.0f, tail = 0.0f;
        for (uint32_t i = 0; i < m; ++i) head += b[i];
        for (uint32_t i = m; i < kLocalBins; ++i) tail += kTailModel[i];
        const float f = head / n;
        if (m < kLocalBins) {
            const float scaleTail = (1.0f - f) * n / tail;
            for (uint32_t i = m; i < kLocalBins; ++i) b[i] = scaleTail * kTailModel[i];
        }
    }
    // The top bin is limited to one pixel. With n = 1000 and 101 pixels there, t is 1000 - 101 + 1
    // = 900, clippedShare is 0.9 and the bins are scaled by 2 / 1900. It follows the tail step,
    // which may rewrite this bin.
    const float old = b[e - 1];
    b[e - 1] = old < 1.0f ? old : 1.0f;
    const float t = n - old + b[e - 1];
    in.clippedShare = t / n;
    for (uint32_t i = 0; i < e; ++i) b[i] *= 2.0f / (n + t);
    memcpy(in.thumbHistB, b, sizeof b);
}

namespace {

// The two matrices undo each other up to rounding, and each row adds up to 1, so greys pass
// through unchanged.
constexpr float kToSmall[3][3] = {
    {1.224998f, -0.224993f, -0.000005f}, {-0.042061f, 1.042062f, -0.000001f}, {-0.019641f, -0.078641f, 1.098282f}};
constexpr float kFromSmall[3][3] = {
    {0.822425f, 0.177571f, 0.000004f}, {0.033196f, 0.966803f, 0.000001f}, {0.017085f, 0.072402f, 0.910513f}};
constexpr uint32_t kGamutBins = 16;

float Clamp(float v, float hi) { return v < 0.0f ? 0.0f : (v > hi ? hi : v); }

void Apply(const float m[3][3], const float in[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
}

// The share of the way past the limit; the numerator is above 0, so a
// zero distance gives infinity, held to 1 by the caller.
float Past(float over, float v, float back) { return over / fabsf(v - back); }

// One pixel's contribution to the excess histogram.
void GamutPixel(const uint16_t* p, float lim, float hist[kGamutBins]) {
    const float rgb[3] = {static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(p[3])};
    float s[3];
    Apply(kToSmall, rgb, s);
    // Most work is skipped for a pixel that fits the smaller range. Of the three components only
    // the first is tested for being negative.
    if (!(s[0] > lim || s[0] < 0.0f || s[1] > lim || s[2] > lim)) return;
    const float clipped[3] = {Clamp(s[0], lim), Clamp(s[1], lim), Clamp(s[2], lim)};
    float one[3], two[3];
    Apply(kFromSmall, s, one);
    // Converted back from the clipped values, so the difference from one is the error that
    // clipping causes.
    Apply(kFromSmall, clipped, two);
    for (int i = 0; i < 3; ++i) one[i] = Clamp(one[i], lim), two[i] = Clamp(two[i], lim);
    float f = 0.0f;
    for (int i = 0; i < 3; ++i)
        if (s[i] > lim) f = fmaxf(f, Past(s[i] - lim, s[i], one[i]));
    if (s[0] < 0.0f) f = fmaxf(f, Past(-s[0], s[0], one[0]));
    f = fminf(f, 1.0f);
    if (!(f > 0.0f)) return;
    const float h =
        (27.2169f * fabsf(one[0] - two[0]) + 6.7213f * fabsf(one[1] - two[1]) + 50.4819f * fabsf(one[2] - two[2])) /
        lim;
    // f lies above 0 and at most 1, so the bin is 0 to 15; 0.5 gives 7.5, rounded to 8. The
    // squared error makes a few large shifts outweigh many small ones.
    hist[static_cast<uint32_t>(lroundf(15.0f * f))] += h * h / (f + 1.0f);
}

}  // namespace

uint32_t GamutBoundaryRatio(const sCLRProcHITHStat& s, bool tenBit) {
    const float lim = tenBit ? 32767.5f : kFull;
    float hist[kGamutBins] = {};
    const uint32_t rows = ThumbRows(s), cols = ThumbCols(s);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) GamutPixel(Pixel(s, r, c), lim, hist);
    float total = 0.0f;
    for (float v : hist) total += v;
    // An excess of 1 or less in total is ignored; the search below needs more than that to find
    // its crossing.
    if (!(total > 1.0f)) return 0;
    float before = 0.0f, after = 0.0f;
    int i = kGamutBins;
    // Walks down from the strongest excess until the sum passes 1, then places the crossing within
    // that bin. With 0.5 in bin 15 and 2 in bin 14, the crossing is 14 - 0.5 / 2 = 13.75, cut to
    // 13, and the result is 13 x 0.625 = 8.125, rounded to 8. Results run from 0 to 9.
    while (i > 0) {
        --i;
        after = before + hist[i];
        if (after > 1.0f) break;
        before = after;
    }
    const float at = truncf(static_cast<float>(i) - (1.0f - before) / (after - before));
    return static_cast<uint32_t>(lroundf(fmaxf(0.0f, at) * 0.0625f * 10.0f));
}

namespace {

// One face's weights, kept where above the map's.
void FaceWeights(const sLTMFace& f, const sCcmGrid& g, float map[kCcmCells]) {
    constexpr float kCols = kCcmCols, kRows = kCcmRows;
    const float x0 = fmaxf(0.0f, (static_cast<float>(f.x) - g.originX) / (kCols * g.tileWidth));
    const float y0 = fmaxf(0.0f, (static_cast<float>(f.y) - g.originY) / (kRows * g.tileHeight));
    const float w = fminf(1.0f, static_cast<float>(f.w) / (kCols * g.tileWidth));
    const float h = fminf(1.0f, static_cast<float>(f.h) / (kRows * g.tileHeight));
    const float left = kCols * x0, right = kCols * (x0 + w), top = kRows * y0, bottom = kRows * (y0 + h);
    const float cx = 0.5f * (left + right), cy = 0.5f * (top + bottom);
    // The city-block distance from the face's centre to the farthest cell centre, which makes the
    // weight reach 0 there. A centre at (8, 6) on the 16 x 12 map gives 7.5 + 5.5 = 13, and a cell
    // one step away gets 1 - 1 / 13, about 0.92.
    const float d = (fmaxf(cx, kCols - cx) - 0.5f) + (fmaxf(cy, kRows - cy) - 0.5f);
    for (uint32_t j = 0; j < kCcmRows; ++j)
        for (uint32_t k = 0; k < kCcmCols; ++k) {
            const float fj = static_cast<float>(j), fk = static_cast<float>(k);
            float v = Clamp(1.0f - (fabsf(cy - (fj + 0.5f)) + fabsf(cx - (fk + 0.5f))) / d, 1.0f);
            // Cells whose upper left corner lies in the face also get their covered area, so a
            // fully covered cell has weight 1.
            if (top <= fj && fj <= bottom && left <= fk && fk <= right)
                v = fmaxf(v, (fminf(fk + 1.0f, right) - fmaxf(fk, left)) * (fminf(fj + 1.0f, bottom) - fmaxf(fj, top)));
            float& cell = map[j * kCcmCols + k];
            cell = fmaxf(cell, v);
        }
}

}  // namespace

void ComputeSpatialCCMWeightMap(const sLTMFaceData& faces, const sCcmGrid& grid, float out[kCcmCells]) {
    for (uint32_t i = 0; i < kCcmCells; ++i) out[i] = 0.0f;
    if (!(grid.tileWidth > 0.0f && grid.tileHeight > 0.0f)) return;
    for (uint32_t i = 0; i < faces.Count(); ++i) FaceWeights(faces.face[i], grid, out);
    float most = 0.0f;
    for (uint32_t i = 0; i < kCcmCells; ++i) most = fmaxf(most, out[i]);
    // Scales the largest weight to 1. Without a face the map stays at 0 and the division is
    // skipped.
    if (most > 0.0f)
        for (uint32_t i = 0; i < kCcmCells; ++i) out[i] /= most;
}

void CalculateSpatialCCMWeightMapForLEDFlash(const uint16_t grid[16 * 16], float weight, float out[kCcmCells]) {
    constexpr uint32_t kIn = 16;
    // Starts at 1 so that a grid of zeros does not divide by zero.
    uint16_t most = 1;
    for (uint32_t i = 0; i < kIn * kIn; ++i) most = grid[i] > most ? grid[i] : most;
    const float k = weight / static_cast<float>(most);
    uint32_t rowFirst = 0;
    for (uint32_t r = 1; r <= kCcmRows; ++r) {
        // Spreads 16 input rows over 12 output rows, each starting on the last row of the one
        // before: the first takes rows 0 and 1, the second 1 and 2, the fourth 3 to 5. The last
        // ends at row 15.
        uint32_t rowLast = rowFirst;
        while (rowLast + 1 < kIn && kCcmRows * (rowLast + 1) < kIn * r) ++rowLast;
        for (uint32_t col = 0; col < kCcmCols; ++col) {
            // Each column is averaged with the one to its left; column 0 has no such neighbour and
            // stands alone.
            const uint32_t colFirst = col ? col - 1 : 0;
            float sum = 0.0f;
            for (uint32_t y = rowFirst; y <= rowLast; ++y)
                for (uint32_t x = colFirst; x <= col; ++x) sum += static_cast<float>(grid[y * kIn + x]) * k;
            out[(r - 1) * kCcmCols + col] = sum / static_cast<float>((rowLast - rowFirst + 1) * (col - colFirst + 1));
        }
        rowFirst = rowLast;
    }
}

}  // namespace ltm

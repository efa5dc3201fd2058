/*
 * Turns a host calibration record and a crop into a lens-shading profile: four gain planes on a
 * grid, with start and pitch values for the hardware. Layout checks the record, picks the full or
 * cropped table and works out positions, Fill writes the gains and returns the largest, and Finish
 * takes ratio minima and applies a common divisor. They run in that order, sharing a Geometry on
 * the caller's stack. For a crop unlike the sensor size, mCropped and its pitches must already be
 * filled for that crop. NormalizeAdjustedProfile works separately, in place, on a finished
 * profile.
 */
#include "camera/frame/lsc/lens_shading.h"

#include <string.h>

#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace lsc {

namespace {

constexpr uint32_t kPlaneOf[kPlanes] = {0, 2, 3, 1};  // descriptor D0..D3 -> plane
// 1.0 for ratios held with 29 fraction bits.
constexpr uint32_t kRatioOne = 1u << 29;

// A shift by 32 or more is undefined for a 32-bit value, so it is given as 0 here.
uint32_t Shr(uint32_t v, uint32_t s) { return s >= 32 ? 0 : v >> s; }

// The 8.8 scale of a calibration to the full size; a size the calibration
// does not divide is logged and its truncated scale kept.
uint32_t Scale(uint64_t full, uint32_t calib, const char* message) {
    if (calib == 0 || full % calib != 0) CLogger::Print(message, static_cast<int>(full), static_cast<int>(calib));
    // Full 4000 over calibration 2000 gives 512, which is 2.0. A zero calibration gives 0 and is
    // never divided by.
    return calib ? static_cast<uint32_t>(full * 256 / calib) & 0xFFFF : 0;
}

uint32_t Scaled(uint32_t v, uint32_t s88) { return static_cast<uint32_t>(static_cast<float>(v) * (s88 / 256.0f)); }

// Nodes lie 2 x pitch apart, and the result is the last node at or before the crop's start, held
// to n - 1. Crop 500, origin 100 and pitch 50 give 400 / 100 = node 4.
uint32_t FirstNode(uint32_t crop, uint32_t origin, uint32_t pitch, uint32_t n) {
    if (crop <= origin || pitch == 0) return 0;
    const uint32_t k = (crop - origin) / (2 * pitch);
    return k < n ? k : n - 1;
}

// The first node at or past the end of the extent, which is laid from the first node's position.
// With origin 0, pitch 50, first 4 and size 450 the end is 850; the division gives 8, node 8 lies
// at 800, so the loop steps to 9. The bound on k also ends the loop when pitch is 0.
uint32_t LastNode(uint32_t first, uint32_t origin, uint32_t pitch, uint64_t size, uint32_t n) {
    const uint64_t x0 = origin + 2ull * pitch * first, end = x0 + size;
    uint64_t k = pitch ? (end - origin) / (2ull * pitch) : 0;
    while (origin + 2ull * pitch * k < end && k <= n - 1) ++k;
    return static_cast<uint32_t>(k < n - 1 ? k : n - 1);
}

// Divides first, because kRatioOne x num would overflow 32 bits from a num of 8 on. A zero den
// gives 0, which then becomes the minimum in Finish.
uint32_t Ratio(uint32_t num, uint32_t den) { return den ? kRatioOne / den * num : 0; }

// Wraps rather than saturates: 65536 becomes 0.
uint16_t Low16(int64_t v) { return static_cast<uint16_t>(v & 0xFFFF); }

}  // namespace

int LargestGainNormaliser(const sCIspCmdCorvaneChLSCConfigure* h) {
    uint16_t m = 0;
    for (const auto& d : h->channel) m = d.maxGain > m ? d.maxGain : m;
    // 1.1 x 65535 is 72088, past 16 bits, hence the int.
    return static_cast<int>(1.1f * m);
}

uint16_t NormaliseGain(uint32_t v, int g) {
    // Adding g / 2 rounds to nearest, and v equal to g gives 8192. The sum is 64-bit since v x
    // 8192 can pass 32 bits.
    return g > 0 ? static_cast<uint16_t>((static_cast<uint64_t>(g / 2) + v * 8192ull) / static_cast<uint32_t>(g)) : 0;
}

bool RowsFit(const sCIspCmdCorvaneChLSCConfigure* h, uint32_t k, uint64_t lastRow, uint32_t columns) {
    // The 64-bit lastRow keeps the sum from wrapping past the limit with a large stride.
    return h->channel[k].tableOffset + lastRow + columns <= kHostTableEntries;
}

// What Layout hands to Fill and Finish. Strides are in bytes and offsets in 16-bit entries; first
// to last and firstRow to lastRow are inclusive, with columns counted on the stored, possibly
// halved, grid.
struct CLensShading::Geometry {
    const uint16_t* table;
    uint32_t stride[kPlanes], offset[kPlanes];
    uint32_t nx, ny, first, last, firstRow, lastRow, step, countX;
    bool half;
};

// Being noexcept, a null result skips the constructor and reaches the caller, who must test for
// it.
void* CLensShading::operator new(size_t size) noexcept { return _ruzMalloc(size); }
void CLensShading::operator delete(void* pointer) { _ruzFree(pointer); }

// The planes pointers refer to the profile's own arrays, so they must be set again whenever a
// profile is copied bytewise; otherwise they would still lead into the source.
void CLensShading::Repoint(sLensShadingProfile* p) {
    for (uint32_t k = 0; k < kPlanes; ++k) p->planes[k] = p->plane[k];
}

void CLensShading::Copy(const sLensShadingProfile* from, sLensShadingProfile* to) {
    if (!from || !to || from == to) return;
    memcpy(to, from, sizeof *to);
    Repoint(to);
}

void CLensShading::GetOrderedCoeffs(eFEFirstPixelType type, const sCIspCmdCorvaneChLSCConfigure* h, sLSCoeffs* out) {
    // Types up to 3 keep k ^ type within the four channels. Type 1 gives the order 1, 0, 3, 2; a
    // larger type leaves out as it was.
    if (!h || !out || type > 3) return;
    // Each type swaps the quad's columns (bit 0) and rows (bit 1).
    for (uint32_t k = 0; k < kPlanes; ++k) out->p[k] = h->table + h->channel[k ^ type].tableOffset;
}

int CLensShading::Layout(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c, bool half, Geometry* g,
                         sLensShadingProfile* P) const {
    // Every refusal comes before the first write to P, so a failed call leaves the profile as it
    // was.
    if (!h || !c || !P) return -1;
    const sLSChannelDescriptor& d1 = h->channel[1];
    // Channel 1's counts, origin and pitch serve all four planes; offset and stride are each
    // channel's own.
    const uint32_t nx = d1.countX, ny = d1.countY;
    // The zero test also protects ny - 1 below from wrapping.
    if (nx == 0 || ny == 0 || nx > kGridColumns || ny > kGridRows) return -1;
    for (uint32_t k = 0; k < kPlanes; ++k) {
        if (!RowsFit(h, k, (ny - 1ull) * h->channel[k].rowStride / 2, nx)) return -1;
        g->stride[k] = h->channel[k].rowStride;
        g->offset[k] = h->channel[k].tableOffset;
    }
    // 256 is 1.0, so when one axis is scaled the other passes through Scaled unchanged.
    uint32_t sx = 256, sy = 256;
    bool scaling = false;
    if (c->downscale) {
        sx = sy = 128;
        scaling = true;
    } else {
        if (h->calibWidth < c->cropWidth) {
            sx = Scale(c->cropWidth + 4ull * c->cropX, h->calibWidth,
                       "CLensShading::GenerateLSProfile ERROR: fullResWidth %d lsCalibWidth %d not match!\n");
            scaling = true;
        }
        if (h->calibHeight < c->cropHeight) {
            sy = Scale(c->cropHeight + 4ull * c->cropY, h->calibHeight,
                       "CLensShading::GenerateLSProfile ERROR: fullResHeight %d  lsCalibHeight %d not match!\n");
            scaling = true;
        }
    }
    // A crop unlike the sensor size uses the cropped table with a crop offset of 0; otherwise the
    // host's table is read at the crop's offset. The offsets and strides of the host's descriptors
    // apply to both tables.
    const bool cropping = c->cropWidth != c->sensorWidth || c->cropHeight != c->sensorHeight;
    uint32_t cropX = cropping ? 0 : c->cropX, cropY = cropping ? 0 : c->cropY;
    const uint32_t width = cropping ? c->cropWidth : c->fullWidth, height = cropping ? c->cropHeight : c->fullHeight;
    uint32_t px = cropping ? mCroppedPitchX : d1.pitchX, py = cropping ? mCroppedPitchY : d1.pitchY;
    g->table = cropping ? mCropped : h->table;
    uint32_t ox = d1.originX;
    const uint32_t oy = d1.originY;
    if (scaling) {
        px = Scaled(px, sx);
        cropX = Scaled(cropX, sx);
        py = Scaled(py, sy);
        cropY = Scaled(cropY, sy);
    }
    g->first = FirstNode(cropX, ox, px, nx);
    g->last = LastNode(g->first, ox, px, width, nx);
    g->firstRow = FirstNode(cropY, oy, py, ny);
    g->lastRow = LastNode(g->firstRow, oy, py, height, ny);
    g->half = c->halfGrid && half;
    g->step = g->half ? 2 : 1;
    // Every second column is kept, and the last stored one is taken from the last source column:
    // 64 columns become 33, from 0, 2 up to 62, then 63.
    g->countX = g->half ? nx / 2 + 1 : nx;
    // The x positions are halved along with the column indices. The pitch stays, as nodes twice as
    // far apart in halved coordinates keep the same spacing.
    if (g->half) {
        cropX /= 2;
        g->last /= 2;
        g->first /= 2;
        ox /= 2;
    }
    g->nx = nx;
    g->ny = ny;
    P->originX = static_cast<uint16_t>(ox);
    P->originY = static_cast<uint16_t>(oy);
    P->pitchX = static_cast<uint16_t>(px);
    P->pitchY = static_cast<uint16_t>(py);
    P->countX = static_cast<uint16_t>(g->countX);
    P->countY = static_cast<uint16_t>(ny);
    P->usedColumns = static_cast<uint16_t>(g->last - g->first + 1);
    P->usedRows = static_cast<uint16_t>(g->lastRow - g->firstRow + 1);
    P->hwStartX = static_cast<uint16_t>(Shr(cropX, c->hShift));
    P->hwStartY = static_cast<uint16_t>(Shr(cropY, c->vShift));
    // The hardware takes the shifted pitch less one: 64 with a shift of 1 gives 31.
    P->hwPitchX1 = static_cast<uint16_t>(Shr(px, c->hShift) - 1);
    P->hwPitchY1 = static_cast<uint16_t>(Shr(py, c->vShift) - 1);
    P->width = width;
    P->height = height;
    P->cropX = cropX;
    P->cropY = cropY;
    P->hShift = c->hShift;
    P->vShift = c->vShift;
    Repoint(P);
    return 0;
}

// The four gains of each point, blended towards their flash products when
// flash ratios are given, times the luma-strength factor.
uint16_t CLensShading::Fill(const Geometry& g, uint16_t luma, bool fixedPoint, const uint16_t* flash, uint16_t blend,
                            sLensShadingProfile* P) {
    // 256 is full strength and leaves the gains as they are; lower values pull the first channel's
    // gain towards 8192.
    const double s = luma / 256.0;
    uint16_t largest = 0;
    for (uint32_t r = 0; r < g.ny; ++r) {
        const uint16_t* row[kPlanes];
        for (uint32_t k = 0; k < kPlanes; ++k) row[k] = g.table + g.offset[k] + r * g.stride[k] / 2;
        for (uint32_t i = 0; i < g.countX; ++i) {
            const uint32_t src = g.half && i == g.countX - 1 ? g.nx - 1 : g.step * i;
            int64_t v[kPlanes];
            for (uint32_t k = 0; k < kPlanes; ++k) v[k] = row[k][src];
            if (flash) {
                const uint32_t q = flash[r * g.countX + src];
                int64_t prod[kPlanes], m = 0;
                // Flash ratios have 13 fraction bits, so 8192 leaves a gain unchanged. m collects
                // the largest of the four products.
                for (uint32_t k = 0; k < kPlanes; ++k) m = (prod[k] = (v[k] * q) >> 13) > m ? prod[k] : m;
                // Products that fit 16 bits pass unchanged. Otherwise all four shrink together, so
                // their colour balance holds: 80000 and 40000 become 65535 and 32767.
                const int64_t div = m < 65536 ? 65535 : m;
                // blend has 10 fraction bits: 0 keeps the plain gain and 1024 takes the whole
                // flash product.
                for (uint32_t k = 0; k < kPlanes; ++k)
                    v[k] = Low16(v[k] + (((prod[k] * 65535 / div) - v[k]) * blend >> 10));
            }
            const int64_t u = v[0];
            // The factor with 12 fraction bits, where 33554432 is 8192 x 4096. For u 16384 and
            // luma 128 it is (524288 + 262144) >> 8 = 3072, or 0.75, taking u to 12288, halfway to
            // 8192. One factor serves all four gains, so their ratios stay; a zero u gives 1.0.
            const int64_t f12 = u ? ((static_cast<int64_t>(luma) << 12) + (33554432 / u) * (256 - luma)) >> 8 : 4096;
            for (uint32_t k = 0; k < kPlanes; ++k) {
                // gain x (s + (1 - s) x 8192 / u), exact where the gain is u.
                const int64_t out = fixedPoint ? (f12 * v[k]) >> 12
                                    : u        ? static_cast<int64_t>(v[k] * (s * u + (1 - s) * 8192.0) / u)
                                               : v[k];
                const uint16_t o = Low16(out);
                P->plane[kPlaneOf[k]][r * g.countX + i] = o;
                largest = o > largest ? o : largest;
            }
        }
    }
    return largest;
}

void CLensShading::Finish(const Geometry& g, bool normalise, float headroom, uint16_t largest, sLensShadingProfile* P) {
    // The minima cover just the used rows and columns, and are taken before the division below so
    // that its truncation does not enter them.
    for (uint32_t& m : P->ratioMin) m = 0xFFFFFFFF;
    for (uint32_t r = g.firstRow; r <= g.lastRow; ++r)
        for (uint32_t c = g.first; c <= g.last; ++c) {
            const uint32_t i = r * g.countX + c;
            const uint32_t p2 = P->plane[2][i], p3 = P->plane[3][i], G = (P->plane[0][i] + P->plane[1][i]) / 2;
            const uint32_t ratio[6] = {Ratio(p2, G), Ratio(p2, p3), Ratio(G, p2),
                                       Ratio(G, p3), Ratio(p3, p2), Ratio(p3, G)};
            for (uint32_t k = 0; k < 6; ++k) P->ratioMin[k] = ratio[k] < P->ratioMin[k] ? ratio[k] : P->ratioMin[k];
        }
    const double t = largest * static_cast<double>(headroom) + 0.5;
    // The negated test also catches NaN. Converting a double outside the 32-bit range would be
    // undefined, so both ends are clamped.
    const uint32_t top = !(t >= 0) ? 0 : t >= 4294967295.0 ? 0xFFFFFFFF : static_cast<uint32_t>(t);
    P->normalised = normalise;
    P->divisor = normalise ? top : kUnityGain;
    if (!normalise) return;
    // Multiplying by 2^29 / top and shifting by 16 gives gain x 8192 / top. With top 16384, k is
    // 32768 and a gain of 16384 becomes 8192. A zero top clears the planes.
    const uint64_t k = top ? kRatioOne / top : 0;
    for (auto& plane : P->plane)
        for (uint32_t i = 0; i < g.ny * g.countX; ++i) plane[i] = static_cast<uint16_t>((k * plane[i]) >> 16);
}

int CLensShading::GenerateLSProfile(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c, bool normalise,
                                    float headroom, uint16_t luma, bool half, sLensShadingProfile* P) {
    Geometry g;
    if (Layout(h, c, half, &g, P) != 0) return -1;
    // Fill is an argument, so it has written the planes before Finish reads them. Fixed-point
    // arithmetic is used here just for the half grid, but always in the flash variant.
    Finish(g, normalise, headroom, Fill(g, luma, g.half, nullptr, 0, P), P);
    return static_cast<int>(g.countX);
}

int CLensShading::GenerateLSProfile_flash(const sCIspCmdCorvaneChLSCConfigure* h,
                                          const sCIspCmdCorvaneChFlashLSCConfigure* f, const sLSParamsCropped* c,
                                          bool normalise, float headroom, uint16_t luma, bool flashOn, uint16_t blend,
                                          bool half, sLensShadingProfile* P) {
    const bool withFlash = mFlashEnabled && flashOn;
    // c is read on the next line, before Layout could refuse a null.
    if (!c || (withFlash && !f)) return -1;
    const bool cropping = c->cropWidth != c->sensorWidth || c->cropHeight != c->sensorHeight;
    // Has to come before Fill, which reads the cropped ratios from FlashPlane().
    if (withFlash && cropping && GenerateLSParamFESCroppedImage_flash(f, c, normalise) != 0) return -1;
    Geometry g;
    if (Layout(h, c, half, &g, P) != 0) return -1;
    const uint16_t* ratios = withFlash ? (cropping ? FlashPlane() : f->table) : nullptr;
    Finish(g, normalise, headroom, Fill(g, luma, true, ratios, blend, P), P);
    return static_cast<int>(g.countX);
}

int CLensShading::NormalizeAdjustedProfile(sLensShadingProfile* P, bool normalise, eLSNormSelect select, bool useMax,
                                           uint16_t* divisors, eLSCNormalizationType* type) {
    // The count limits keep the loops below inside the planes.
    if (!P || P->countX > kGridColumns || P->countY > kGridRows) return -1;
    const uint32_t n = static_cast<uint32_t>(P->countX) * P->countY;
    enum Kind : uint32_t { kNone = 0, kGlobal = 1, kPerMin = 2, kPerMax = 3 };
    // kind is what is done to the gains and reported is what the caller is told. They part for
    // select 0 without normalise, where the gains stay and useMax decides the report. A select
    // above 3 does nothing and reports kNone.
    uint32_t kind = kNone, reported = kNone;
    if (select == 1) kind = reported = kPerMax;
    else if (select == 2) kind = reported = kPerMin;
    else if (select == 3) kind = reported = kGlobal;
    else if (select == 0 && normalise) kind = reported = useMax ? kPerMax : kPerMin;
    else if (select == 0) reported = useMax ? kGlobal : kNone;
    uint32_t global = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (const auto& plane : P->plane) global = plane[i] > global ? plane[i] : global;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t d = kUnityGain;
        if (kind == kGlobal) d = global;
        if (kind == kPerMax || kind == kPerMin) {
            d = P->plane[0][i];
            // For the maximum a larger gain replaces d, for the minimum one that is not larger.
            // Gains 9000, 8192, 10000 and 12000 give 12000 or 8192.
            for (const auto& plane : P->plane) d = (kind == kPerMax) == (plane[i] > d) ? plane[i] : d;
        }
        // The point's divisor maps to 8192, so 9000 over 12000 becomes 6144. The product of a
        // 16-bit gain and 8192 fits 32 bits.
        if (kind != kNone)
            for (auto& plane : P->plane) plane[i] = d ? static_cast<uint16_t>(plane[i] * 8192u / d) : 0;
        if (divisors) divisors[i] = static_cast<uint16_t>(d);
    }
    if (type) *type = static_cast<eLSCNormalizationType>(reported);
    return 0;
}

}  // namespace lsc

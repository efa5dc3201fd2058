// This generation's lens-shading table: rows of two halves, (plane 2,
// plane 0) pairs then (plane 1, plane 3) pairs, each half padded to 64
// bytes.
#include <string.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/lsc/lens_shading.h"

namespace lsc {

namespace {

// The order asked of GetOrderedCoeffs. SetLSParamFullImage hands the four planes it gets back to
// WriteRow unchanged, so this value decides which plane lands in which half of a full-image row.
constexpr eFEFirstPixelType kHwOrder = static_cast<eFEFirstPixelType>(1);

// Both arguments are pitches less one. The result is 2^32 over the cell's area, held to 32 bits:
// 31 and 31 give an area of 1024 and 4194304, while 0 and 0 give 2^32, which is cut to 0xFFFFFFFF.
uint32_t AreaReciprocal(uint32_t px1, uint32_t py1) {
    const uint64_t area = (px1 + 1ull) * (py1 + 1ull);
    const uint64_t r = area ? (1ull << 32) / area : 0;
    return r > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(r);
}

// One grid row in the hardware layout from four rows in pair order.
void WriteRow(uint16_t* table, uint32_t stride, uint32_t row, uint32_t columns, const uint16_t* const src[kPlanes]) {
    // The callers pass strideBytes here. Half a row is stride / 2 entries of two bytes, so the
    // same number counts the bytes of one half and the entries of both.
    uint16_t* first = table + row * stride;  // stride entries = two halves
    uint16_t* second = first + stride / 2;
    for (uint32_t j = 0; j < columns; ++j) {
        first[2 * j] = src[0][j];
        first[2 * j + 1] = src[1][j];
        second[2 * j] = src[2][j];
        second[2 * j + 1] = src[3][j];
    }
}

// Serves both axes: for columns, `row` and `next` are column indices. `frac` is in units of the
// pitch, so it is the weight of `next` out of `pitch`.
struct Source {
    uint32_t row, next, frac;
};

// A cropped grid node's source node, its neighbour and the fraction
// between them; a position past the grid takes its last node.
Source Locate(uint32_t position, uint32_t pitch, uint32_t count) {
    // Needs a count of at least 1, because count - 1 would wrap; the callers refuse empty grids
    // first. Position 100 with pitch 32 and 10 nodes gives row 3, next 4 and frac 4.
    Source s{0, 0, 0};
    if (pitch) {
        s.row = (position & 0xFFFF) / pitch;
        s.frac = (position - s.row * pitch) & 0xFFFF;
    }
    // Dropping the fraction makes both neighbours the last node. With pitch 32 and 9 nodes,
    // position 300 would be row 9 and becomes row 8, next 8, frac 0.
    if (s.row > count - 1) s.row = count - 1, s.frac = 0;
    s.next = s.row + (s.frac != 0) < count - 1 ? s.row + (s.frac != 0) : count - 1;
    return s;
}

// The quotient is rounded past the exact value so that the nodes span the crop: 1920 over 17 nodes
// is 60 + 1 = 61, and 2 * 61 * 16 = 1952 covers it. A shift of 1 then stores 122. A single node
// has no gap to divide by.
uint32_t CroppedPitch(uint32_t crop, uint32_t count, uint32_t shift) {
    const uint32_t p = (count == 1 ? 0 : crop / (2 * count - 2)) + 1;
    return shift >= 16 ? 0 : (p << shift) & 0xFFFF;
}

// Source extent per crop extent in units of 1/1024, so 960 over 1920 gives 512. Just the low 16
// bits are kept, which holds ratios below 64.
uint32_t Step(int32_t src, uint32_t crop) { return crop ? (static_cast<uint32_t>(src) * 1024ull / crop) & 0xFFFF : 0; }

// Source positions of a cropped grid's rows or columns.
void Positions(uint32_t n, uint32_t step, uint32_t pitch, uint32_t start, uint32_t* out) {
    for (uint32_t i = 0; i < n; ++i)
        out[i] = start + static_cast<uint32_t>((512ull + uint64_t{step} * pitch * i) >> 10);
}

uint32_t Start(int32_t srcOrigin, uint32_t shift, uint32_t crop) {
    return static_cast<uint32_t>((static_cast<int64_t>(srcOrigin) << (shift & 15)) >> 1) + crop / 2;
}

}  // namespace

// The pitches are stored first because Positions reads them back from the members. `ys` needs room
// for cy entries and `xs` for cx; the callers' grid limits guarantee that.
void CLensShadingZoro::CropPositions(uint32_t cx, uint32_t cy, const sLSParamsCropped* c, uint32_t* ys, uint32_t* xs) {
    mCroppedPitchX = static_cast<uint16_t>(CroppedPitch(c->cropWidth, cx, c->hShift));
    mCroppedPitchY = static_cast<uint16_t>(CroppedPitch(c->cropHeight, cy, c->vShift));
    Positions(cy, Step(c->srcHeight, c->cropHeight), mCroppedPitchY, Start(c->srcY, c->vShift, c->cropY), ys);
    Positions(cx, Step(c->srcWidth, c->cropWidth), mCroppedPitchX, Start(c->srcX, c->hShift, c->cropX), xs);
}

// Answers -1 for a refused configuration, 0 for one without rows, and otherwise 1.1 times the
// largest maxGain of the channels; CLSC::Handle takes a negative answer as the refusal.
float CLensShadingZoro::SetLSParamFullImage(const sCIspCmdCorvaneChLSCConfigure* h, bool normalise) {
    if (!h) return -1.0f;
    const uint32_t cx = h->channel[0].countX, cy = h->channel[0].countY;
    if (cx > kGridColumns || cy > kGridRows) return -1.0f;
    // The last row reaches furthest into the table, so testing its start and length covers the
    // rows before it. This has to precede any read of the coefficients.
    for (uint32_t k = 0; k < kPlanes; ++k)
        if (cy && !RowsFit(h, k, (cy - 1ull) * cx, cx)) return -1.0f;
    sLSCoeffs co;
    GetOrderedCoeffs(kHwOrder, h, &co);
    const int g = LargestGainNormaliser(h);
    const uint32_t stride = HwStrideBytes(cx);
    uint16_t row[kPlanes][kGridColumns];
    const uint16_t* rows[kPlanes] = {row[0], row[1], row[2], row[3]};
    for (uint32_t i = 0; i < cy; ++i) {
        for (uint32_t k = 0; k < kPlanes; ++k)
            for (uint32_t j = 0; j < cx; ++j) {
                const uint16_t v = co.p[k][j + i * cx];
                row[k][j] = normalise ? NormaliseGain(v, g) : v;
            }
        WriteRow(mStaging, stride, i, cx, rows);
    }
    memcpy(mFullImage, mStaging, cx * cy * 8);
    mFullCountX = static_cast<uint16_t>(cx);
    mFullCountY = static_cast<uint16_t>(cy);
    uint16_t m = 0;
    for (const auto& d : h->channel) m = d.maxGain > m ? d.maxGain : m;
    return cy ? 1.1f * m : 0.0f;
}

// Resamples each plane bilinearly at the positions of CropPositions. Channel 0 gives the grid size
// and pitch for all planes, while offset and row length come from each plane's own descriptor.
int CLensShadingZoro::GenerateLSParamFESCroppedImage(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c,
                                                     bool normalise) {
    if (!h || !c) return -1;
    // A crop of the full reference size needs no resampling: it succeeds and leaves mCropped and
    // the cropped pitches as they were.
    if (c->cropWidth == c->refWidth && c->cropHeight == c->refHeight) return 0;
    const sLSChannelDescriptor& d0 = h->channel[0];
    const uint32_t cx = d0.countX, cy = d0.countY, px = d0.pitchX, py = d0.pitchY;
    if (cx == 0 || cy == 0 || cx > kGridColumns || cy > kGridRows) return -1;
    for (uint32_t k = 0; k < kPlanes; ++k)
        if (!RowsFit(h, k, (cy - 1ull) * h->channel[k].countX, cx)) return -1;
    uint32_t ys[kGridRows], xs[kGridColumns];
    CropPositions(cx, cy, c, ys, xs);
    const int g = LargestGainNormaliser(h);
    for (uint32_t k = 0; k < kPlanes; ++k) {
        const uint32_t off = h->channel[k].tableOffset, len = h->channel[k].countX;
        for (uint32_t i = 0; i < cy; ++i) {
            const Source r = Locate(ys[i], py, cy);
            const uint16_t* top = h->table + off + r.row * len;
            const uint16_t* bottom = h->table + off + r.next * len;
            for (uint32_t j = 0; j < cx; ++j) {
                const Source s = Locate(xs[j], px, cx);
                // The two weights add up to the pitch, so dividing by it gives the mean: gains
                // 8192 and 9216 with pitch 32 and frac 8 make (8192 * 24 + 9216 * 8) / 32 = 8448.
                // The rows are then blended the same way.
                const int64_t wl = static_cast<int64_t>(px) - s.frac, wr = s.frac;
                const int64_t t = px ? (top[s.row] * wl + top[s.next] * wr) / px : 0;
                const int64_t b = px ? (bottom[s.row] * wl + bottom[s.next] * wr) / px : 0;
                const int64_t v = py ? (r.frac * b + (static_cast<int64_t>(py) - r.frac) * t) / py : 0;
                const uint32_t v16 = static_cast<uint32_t>(v) & 0xFFFF;
                // The result keeps the source's plane offset and row length, so the same
                // descriptors address both tables.
                mCropped[off + i * len + j] = normalise ? NormaliseGain(v16, g) : static_cast<uint16_t>(v16);
            }
        }
    }
    return 0;
}

// The flash counterpart works on one plane and stores it behind the first kHostTableEntries of
// mCropped, apart from the four main planes. CropPositions replaces the stored cropped pitches
// with the flash grid's.
int CLensShadingZoro::GenerateLSParamFESCroppedImage_flash(const sCIspCmdCorvaneChFlashLSCConfigure* f,
                                                           const sLSParamsCropped* c, bool normalise) {
    if (!f || !c) return -1;
    if (c->cropWidth == c->refWidth && c->cropHeight == c->refHeight) return 0;
    const sLSChannelDescriptor& d0 = f->channel[0];
    const uint32_t cx = d0.countX, cy = d0.countY, px = d0.pitchX, py = d0.pitchY;
    // The flash plane holds one grid: a larger one is refused whole.
    if (cx == 0 || cy == 0 || cx > kGridColumns || cy > kGridRows) return -1;
    uint32_t ys[kGridRows], xs[kGridColumns];
    CropPositions(cx, cy, c, ys, xs);
    const int g = LargestGainNormaliser(f);
    const CInterpolation interp;
    const _BIDataPointsCoord box{0, 0, static_cast<int32_t>(px), static_cast<int32_t>(py)};
    uint16_t* plane = mCropped + kHostTableEntries;
    for (uint32_t i = 0; i < cy; ++i) {
        const Source r = Locate(ys[i], py, cy);
        for (uint32_t j = 0; j < cx; ++j) {
            const Source s = Locate(xs[j], px, cx);
            const uint16_t* t = f->table;
            // The corners go in column by column, left first, each with its lower row before its
            // upper one. The box spans one pitch each way, so the fractions can be passed
            // unscaled.
            const _BIDataPoints q{t[s.row + r.next * cx], t[s.row + r.row * cx], t[s.next + r.next * cx],
                                  t[s.next + r.row * cx]};
            const uint32_t v = static_cast<uint32_t>(interp.BilinearInterpolate(&q, &box, static_cast<int>(s.frac),
                                                                                static_cast<int>(r.frac))) &
                               0xFFFF;
            plane[j + i * cx] = normalise ? NormaliseGain(v, g) : static_cast<uint16_t>(v);
        }
    }
    return 0;
}

void CLensShadingZoro::GetLSParamsCroppedImage(const sCIspCmdCorvaneChLSCConfigure* h, const sLSParamsCropped* c, bool,
                                               uLensShadingConfiguration* out) {
    if (!h || !c || !out) return;
    const sLSChannelDescriptor& d0 = h->channel[0];
    out->table = mStaging;
    out->strideBytes = HwStrideBytes(d0.countX);
    out->reserved = 0;
    // The pitch is stored less one: 64 with a shift of 1 becomes 31. The guard stands in for
    // shifts as wide as the operand, which C++ leaves undefined from 32 bits on.
    out->pitchX1 = static_cast<uint16_t>((c->hShift >= 16 ? 0 : d0.pitchX >> c->hShift) - 1);
    out->pitchY1 = static_cast<uint16_t>((c->vShift >= 16 ? 0 : d0.pitchY >> c->vShift) - 1);
    out->areaReciprocal = AreaReciprocal(out->pitchX1, out->pitchY1);
    out->startX = static_cast<uint16_t>(c->hShift >= 32 ? 0 : c->cropX >> c->hShift);
    out->startY = static_cast<int16_t>(c->vShift >= 32 ? 0 : c->cropY >> c->vShift);
    out->enable = 1;
}

// `e` nodes are added on each side when `extend` is set, so 60 columns grown by 6 make exactly the
// 72 allowed and 7 is refused. The counts are summed in 64 bits so that a large `e` cannot wrap
// past the limit.
int CLensShadingZoro::GetLSParamsFromProfile(sLensShadingProfile* p, uLensShadingConfiguration* out, bool extend,
                                             int e) {
    if (!p || !out) return -1;
    const int grow = extend ? e : 0;
    const int64_t cx = p->countX + 2ll * grow, cy = p->countY + 2ll * grow;
    if (grow < 0 || cx > kGridColumns || cy > kGridRows) return -1;
    out->enable = 1;
    out->pitchX1 = p->hwPitchX1;
    out->pitchY1 = p->hwPitchY1;
    out->areaReciprocal = AreaReciprocal(p->hwPitchX1, p->hwPitchY1);
    out->startX = static_cast<uint16_t>(p->hwStartX + (p->hwPitchX1 + 1) * grow * 2);
    out->startY = static_cast<int16_t>(p->hwStartY + (p->hwPitchY1 + 1) * grow * 2);
    out->countX = static_cast<uint16_t>(cx);
    out->countY = static_cast<uint16_t>(cy);
    out->strideBytes = HwStrideBytes(static_cast<uint32_t>(cx));
    // A null table falls back to mStaging, which the next such call overwrites. Two tables needed
    // at the same time must have their own storage set beforehand.
    if (!out->table) out->table = mStaging;
    uint16_t* order[kPlanes] = {p->plane[2], p->plane[0], p->plane[1], p->plane[3]};
    if (grow > 0) {
        AlgoMisc* misc = AlgoMisc::mpInstance ? AlgoMisc::mpInstance : AlgoMisc::CreateInstance();
        if (!misc) return -1;
        // The rows below are read at the enlarged count, so the planes must be packed at that
        // width once this returns.
        misc->extendLSCGainTable(order, p->countX, p->countY, grow);
    }
    for (uint32_t i = 0; i < cy; ++i) {
        const uint16_t* rows[kPlanes];
        for (uint32_t k = 0; k < kPlanes; ++k) rows[k] = order[k] + i * cx;
        WriteRow(out->table, out->strideBytes, i, static_cast<uint32_t>(cx), rows);
    }
    return 0;
}

// Both profiles are converted even if the first is refused, and one refusal makes the whole result
// -1. Just the second can be grown.
int CLensShadingZoro::GetLSConfigsFromProfiles(sLensShadingMeta* meta) {
    if (!meta) return -1;
    meta->config[0].table = meta->table[0];
    const int first = GetLSParamsFromProfile(&meta->profile[0], &meta->config[0], false, 0);
    bool extend = false;
    int count = 0;
    CTuningParamService* service = CTuningParamService::instance;
    CSensorTuningParam* tuning = service ? service->ChannelParam(static_cast<uint32_t>(mChannel)) : nullptr;
    if (const sTuningBlock* b = tuning ? tuning->oisLSCSetting(true) : nullptr) {
        // The low byte switches the growth on and the next byte is the nodes per side: 0x0201 adds
        // 2, so 17 columns become 21. Without a service, tuning or block, nothing is grown.
        extend = (b->words[0] & 0xFF) != 0;
        count = (b->words[0] >> 8) & 0xFF;
    }
    meta->config[1].table = meta->table[1];
    const int second = GetLSParamsFromProfile(&meta->profile[1], &meta->config[1], extend, count);
    return first == 0 && second == 0 ? 0 : -1;
}

}  // namespace lsc

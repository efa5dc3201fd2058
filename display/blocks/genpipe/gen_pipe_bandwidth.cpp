// The layer's memory bandwidth: the bytes its planes fetch per frame, by
// the bytes per pixel of its format and the plane's compression, over the
// time the destination's lines take; the figure goes to the hardware and,
// as two floats, to the swap.
#include <math.h>

#include "display/blocks/genpipe/gen_pipe.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/surface/surface_planes.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

// Both figures are bytes per pixel. bandwidth_figure picks one of the two for the whole surface,
// and an empty entry reads as zero bytes.
struct Pair {
    float plain, compressed;
};
// Bytes per pixel of up to three planes, by row.
constexpr Pair kRows[13][3] = {
    {{2.0f, 2.0f}, {}, {}},
    {{1.0f, 1.0f}, {2.0f, 2.0f}, {}},
    {{1.0f, 1.0f}, {2.0f, 2.0f}, {1.0f, 1.0f}},
    {{1.0f, 1.0f}, {2.0f, 2.0f}, {2.0f, 2.0f}},
    {{4.0f, 3.75f}, {}, {}},
    {{2.0f, 1.25f}, {4.0f, 4.0f}, {}},
    {{2.0f, 1.5f}, {4.0f, 4.0f}, {}},
    {{1.3333f, 1.25f}, {2.6667f, 2.5f}, {}},
    {{1.3333f, 1.25f}, {2.6667f, 2.5f}, {1.0f, 1.0f}},
    {{1.3333f, 1.25f}, {2.6667f, 2.5f}, {2.0f, 2.0f}},
    {{1.6f, 1.5f}, {3.2f, 3.0f}, {}},
    {{1.6f, 1.5f}, {3.2f, 3.0f}, {1.0f, 1.0f}},
    {{1.6f, 1.5f}, {3.2f, 3.0f}, {2.0f, 2.0f}},
};
// RGB layouts 0-4 and 8.
constexpr Pair kRgbRows[9][2] = {
    {{2.0f, 2.0f}, {}},
    {{4.0f, 4.0f}, {}},
    {{4.0f, 4.0f}, {}},
    {{8.0f, 5.0f}, {}},
    {{4.0f, 3.75f}, {1.0f, 1.0f}},
    {},
    {},
    {},
    {{8.0f, 8.0f}, {}},
};
// Tile factors of the pipe's own tiled planes by depth pair (8, 10, 12; luma, chroma).
constexpr float kRotatedTile[6] = {2.0f, 1.5f, 2.4f, 1.6f, 2.0f, 1.3f};
// Both factor arrays share one index: 0 for depth 8, 2 for 10, 4 for 12, plus 1 for a plane after
// the first.
constexpr float kUnrotatedTile[6] = {1.5f, 1.5f, 1.6f, 1.6f, 1.3f, 1.3f};

constexpr uint32_t kTraceBandwidth = 0x31800384;
constexpr double kFigureScale = 104.8576;

// Rounds the quotient up, so 17 over 8 gives 3 and 0 gives 0; b must not be zero.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The row of bytes per pixel for the format and its plane count; -1 for
// a combination this pipe cannot fetch.
int non_rgb_row(const PixelDef& def, uint32_t planes) {
    const uint32_t d = def.depth;
    if (planes == 1 && def.packing != 1) return def.layout == 5 ? 4 : def.layout == 6 ? 0 : -1;
    if (planes == 2 && def.packing != 1) return d == 8 ? 1 : d == 12 ? 6 : d == 10 ? 5 : -1;
    // Packed samples cost a fraction of a byte more: row 7 is 4 bytes per 3 pixels, row 10 is 8
    // bytes per 5. Depth 8 has no packed row.
    if (planes == 2) return d == 10 ? 7 : d == 12 ? 10 : -1;
    // Kinds 6 and 7 differ from 4 and 5 only in the third plane, at 2 bytes per pixel instead of
    // 1.
    if (planes == 3 && (def.kind == 6 || def.kind == 7))
        return d == 8 ? 3 : d == 10 && def.packing == 1 ? 9 : d == 12 && def.packing == 1 ? 12 : -1;
    if (planes == 3 && (def.kind == 4 || def.kind == 5))
        return d == 8 ? 2 : d == 10 && def.packing == 1 ? 8 : d == 12 && def.packing == 1 ? 11 : -1;
    return -1;
}

}  // namespace

// With no surface the figure stays 0 and is still programmed, which clears the register; a surface
// lacking either rectangle is a bad argument.
uint32_t UPBlock_GenPipe_v12::program_bwr(CorvaneRegisterStream* stream, SwapRequest* swap, const Surface* surface,
                                          const SwapRect* src, const SwapRect* dst, uint32_t transform) {
    if (!bwr_) {
        GLB_LOG("%s: no bwr handler\n", "program_bwr");
        return kNotNow;
    }
    uint32_t status = kSuccess;
    uint64_t figure = 0;
    if (surface && src && dst) {
        status = bandwidth_figure(*surface, *src, *dst, transform, bwr_(bwrContext_), &figure);
        if (status) GLB_LOG("%s: get_gp_bw failed with 0x%x\n", "program_bwr", status);
    } else if (surface) {
        status = kBadArgument;
    }
    // layerIndex_ is 3 when no layer is named, so this test also keeps the writes inside the
    // swap's per-layer arrays. A failure stores 0.0 there instead of leaving old values.
    if (swap && layerIndex_ < kSwapLayers) {
        const float f = status ? 0.0f : float(double(figure) * kFigureScale);
        __builtin_memcpy(&swap->body.layer_value_a[layerIndex_], &f, 4);
        __builtin_memcpy(&swap->body.layer_value_b[layerIndex_], &f, 4);
    }
    // After a failure the register keeps its previous value, while the trace below still records a
    // figure of 0.
    if (!status) put(stream, kBandwidth, uint32_t(figure) & 0xFF);
    _ziv_ktr_record(kTraceBandwidth, 1, uint32_t(figure));
    return status;
}

// Worked example: an uncompressed linear RGB surface of 4 bytes per pixel, 1920x1080 shown at 1080
// lines, costs 61 x 128 = 7808 bytes a line, 8432640 a frame. With a rate of 7.5 the divisor is
// 810000, so the figure is 11.
uint32_t UPBlock_GenPipe_v12::bandwidth_figure(const Surface& surface, const SwapRect& src, const SwapRect& dst,
                                               uint32_t transform, float rate, uint64_t* figure) {
    *figure = 0;
    const PixelDef* def = getPixelDef(surface.format());
    if (!def) return kRefused;
    const uint32_t planes = SurfacePlanes::count(surface);
    const SurfacePlane p0 = SurfacePlanes::plane(surface, 0);
    // Plane 0 alone decides which column of the table every plane uses; the tile arithmetic below
    // is still chosen plane by plane.
    const bool compressed = p0.layout == 2 || p0.layout == 3 || p0.layout == 5 || p0.compression == 1;
    const bool rgb = def->kind == kKindRGB;
    Pair table[3] = {};
    if (rgb) {
        // Layouts 5 to 7 have empty rows, and anything above 8 would index past the table.
        if (def->layout > 8 || (def->layout > 4 && def->layout != 8)) return kRefused;
        table[0] = kRgbRows[def->layout][0], table[1] = kRgbRows[def->layout][1];
    } else {
        const int row = non_rgb_row(*def, planes);
        if (row < 0) return kRefused;
        for (unsigned i = 0; i < 3; ++i) table[i] = kRows[row][i];
    }
    // Negative sizes become 0 before the unsigned conversion, which would otherwise turn them into
    // huge counts.
    const uint64_t w = src.width > 0 ? uint64_t(src.width) : 0;
    const uint64_t dstH = dst.height > 0 ? uint64_t(dst.height) : 0;
    // Upscaling counts at least the destination's lines: 720 source lines shown on 1080 count as
    // 1080.
    const uint64_t h = std::max<uint64_t>(src.height > 0 ? uint64_t(src.height) : 0, dstH);
    double total = 0;
    for (uint32_t p = 0; p < planes && p < 3; ++p) {
        const SurfacePlane plane = SurfacePlanes::plane(surface, p);
        const uint32_t hs = def->hChroma ? def->hChroma : 1, vs = def->vChroma ? def->vChroma : 1;
        // Only plane 1 is subsampled; plane 2 keeps the full size.
        uint64_t wp = p == 1 ? w / hs : w, hp = p == 1 ? h / vs : h;
        // The floor applies again after subsampling, so 540 chroma lines shown on 1080 count as
        // 1080.
        hp = std::max(hp, dstH);
        const double b = compressed ? table[p].compressed : table[p].plain;
        if (plane.compression == 1) {
            // The pipe's own tiles: their factor by depth, luma or chroma.
            const uint32_t d = def->depth;
            if (!rgb && d != 8 && d != 10 && d != 12) {
                // A host's surface cannot stop the pipe: refused.
                GLB_LOG(" Ycbcr Media Format supported only for 8/10/12 bits \n");
                return kRefused;
            }
            const unsigned index = (d == 10 ? 2 : d == 12 ? 4 : 0) + (p ? 1 : 0);
            // Rotation swaps the tile's sides: 8 wide by 16 high instead of 16 by 8. Either way a
            // tile covers 128 pixels and adds 8 bytes, with one spare tile counted in each
            // direction.
            const bool rotated = transform == 1 || transform == 3;
            total += rotated ? double(ceil_div(wp, 8) + 1) * double(ceil_div(hp, 16) + 1) * (b * 128 + 8) *
                                   kRotatedTile[index]
                             : double(ceil_div(hp, 8) + 1) * double(ceil_div(wp, 16) + 1) * (b * 128 + 8) *
                                   kUnrotatedTile[index];
        } else if (plane.layout == 2 || plane.layout == 3) {
            // Blocks of 8 by 8 pixels, each with 2 bytes on top of its pixels; layout 5 below
            // counts the pixels alone.
            total += double(ceil_div(wp, 8) + 1) * double(ceil_div(hp, 8) + 1) * (b * 64 + 2);
        } else if (plane.layout == 5) {
            total += double(ceil_div(wp, 8) + 1) * double(ceil_div(hp, 8) + 1) * b * 64;
        } else {
            // Widths grow to whole sample groups, 3 pixels at depth 10 and 5 at depth 12: 100
            // becomes 102 at depth 10.
            uint64_t v = wp;
            if (!rgb && def->depth == 12) v = ceil_div(wp, 5) * 5;
            else if (!rgb && def->depth == 10) v = ceil_div(wp, 3) * 3;
            // A line is fetched in 128-byte units, plus one spare unit.
            const double line = (ceil(double(v) * b / 128) + 1) * 128;
            total += double(hp) * line;
        }
    }
    // A zero rate or an empty destination gives figure 0 and still succeeds.
    const double divisor = double(rate) * double(dstH) * 100;
    *figure = divisor > 0 ? uint64_t(ceil(total / divisor)) : 0;
    return kSuccess;
}

}  // namespace GLB

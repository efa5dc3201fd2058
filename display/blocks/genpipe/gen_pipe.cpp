#include "display/blocks/genpipe/gen_pipe.h"

#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/swap/swap_queue.h"
#include "display/pipeline/surface/surface_planes.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

namespace {

uint32_t xlate_color_bits(uint32_t bits) {
    switch (bits) {
        case 8: return 0;
        case 10: return 1;
        case 12: return 2;
        case 16: return 3;
        default: GLB_LOG("GLB %s: Unexpected bit count [%d]!\n", "xlate_color_bits", int(bits)); return 0;
    }
}

uint32_t xlate_alpha_bits(uint32_t bits) {
    switch (bits) {
        case 0: return 0;
        case 2: return 1;
        case 8: return 2;
        case 10: return 3;
        case 16: return 4;
        default: GLB_LOG("GLB %s: Unexpected bit count [%d]!\n", "xlate_alpha_bits", int(bits)); return 0;
    }
}

bool rotated(uint32_t transform) { return (transform & ~2u) == 1; }

uint32_t pack(uint32_t low, uint32_t high) { return (low & 0xFFFF) | (high & 0xFFFF) << 16; }

constexpr int32_t kOriginLimit = 0x10000;  // the destination origin's field
constexpr int32_t kSizeMax = 0xFFFF;       // the source and destination size fields

constexpr uint8_t kGraphicsCompressed = 3, kTileCompressed = 5;  // a plane's address format

// The exponent of the least power of two at or above v (0 for 0 and 1).
uint32_t ceil_log2(uint64_t v) {
    uint32_t n = 0;
    while (n < 63 && (uint64_t(1) << n) < v) ++n;
    return n;
}

// One axis of a destination that starts before the panel's edge: the part
// off the panel is cut, and the source by the same share (from its far end
// when the axis is mirrored). False when nothing is left on the panel.
bool clip_axis(int32_t& srcOrigin, int32_t& srcLength, int32_t& dstOrigin, int32_t& dstLength, bool mirrored) {
    if (dstOrigin >= 0) return true;
    const int64_t cut = -int64_t(dstOrigin);
    if (dstLength <= 0 || cut >= dstLength) return false;
    const int32_t srcCut = int32_t(cut * srcLength / dstLength);
    if (!mirrored) srcOrigin += srcCut;
    srcLength -= srcCut;
    dstOrigin = 0;
    dstLength -= int32_t(cut);
    return srcLength > 0;
}

// One axis longer than the size fields' 16 bits, which would wrap to a
// short layer at the full length's scale: the far end goes, past any
// panel's edge, and the source by the same share (from its near end when
// the axis is mirrored). A source past 16 bits keeps what fits and the
// destination its share. False when nothing is left.
bool fit_axis(int32_t& srcOrigin, int32_t& srcLength, int32_t& dstLength, bool mirrored) {
    if (dstLength <= kSizeMax && srcLength <= kSizeMax) return true;
    int64_t src = srcLength, dst = dstLength;
    if (dst > kSizeMax) src = src * kSizeMax / dst, dst = kSizeMax;
    if (src > kSizeMax) dst = dst * kSizeMax / src, src = kSizeMax;
    if (mirrored) srcOrigin += srcLength - int32_t(src);
    srcLength = int32_t(src), dstLength = int32_t(dst);
    return src > 0 && dst > 0;
}

// The panel's right and bottom edges cut a layer in the hardware; the left
// and top are cut here, where the origin registers cannot go negative, and
// an origin past the registers' 16 bits, which lies beyond any panel's
// right or bottom edge, would wrap onto the panel: nothing of it shows.
// Transforms 2 and 5 mirror the columns, 2 and 4 the rows. Rotated layers
// are refused before they are programmed.
bool clip_to_panel(SwapRect& src, SwapRect& dst, uint32_t transform) {
    if (dst.x >= kOriginLimit || dst.y >= kOriginLimit) return false;
    if (rotated(transform)) return true;
    const bool mirrorX = transform == 2 || transform == 5, mirrorY = transform == 2 || transform == 4;
    return clip_axis(src.x, src.width, dst.x, dst.width, mirrorX) &&
           clip_axis(src.y, src.height, dst.y, dst.height, mirrorY) && fit_axis(src.x, src.width, dst.width, mirrorX) &&
           fit_axis(src.y, src.height, dst.height, mirrorY);
}

}  // namespace

UPBlock_GenPipe_v12::~UPBlock_GenPipe_v12() = default;

bool UPBlock_GenPipe_v12::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    mirrorWrites_ = true;
    dirty_ = 0;
    return true;
}

namespace {
constexpr uint32_t kConfigurationWords[4] = {0x024, 0x028, 0x02C, 0x038};
}  // namespace

bool UPBlock_GenPipe_v12::did_boot(CorvaneRegisterStream* stream) {
    for (uint32_t i = 0; i < 4; ++i) saved_[i] = stream ? stream->read(window() + kConfigurationWords[i]) : 0;
    for (uint32_t i = 0; i < 3; ++i) saved_[4 + i] = 0x10000, saved_[7 + i] = 0;
    dirty_ &= ~kDirtyRestore;
    return true;
}

// After a power cycle: the boot loader's words (the first three only
// while no static tunables set them) and the fetch rates and offsets.
void UPBlock_GenPipe_v12::restore_configuration(CorvaneRegisterStream* stream) {
    if (!(dirty_ & kDirtyRestore)) return;
    dirty_ &= ~kDirtyRestore;
    const bool tunables = pipe_ && pipe_->tunables_in_effect();
    for (uint32_t i = tunables ? 3 : 0; i < 4; ++i) put(stream, kConfigurationWords[i], saved_[i]);
    for (uint32_t i = 0; i < 3; ++i) {
        put(stream, kFetchRate + 4 * i, saved_[4 + i]);
        put(stream, kFetchOffset + 4 * i, saved_[7 + i]);
    }
}

bool UPBlock_GenPipe_v12::did_program_static(CorvaneRegisterStream* stream, bool skip) {
    if (!skip) restore_configuration(stream);
    return true;
}

bool UPBlock_GenPipe_v12::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    dirty_ |= 0x28;
    filterSet_[0] = filterSet_[1] = kFilterNone;
    lastCscId_ = secondId_ = kNoCsc;
    degammaKind_ = 0;
    return true;
}

uint32_t UPBlock_GenPipe_v12::read_status(CorvaneRegisterStream* stream) { return stream->read(window() + kStatus); }

void UPBlock_GenPipe_v12::accumulate_bandwidth(SwapRequest* swap, float* second, float* first, bool) {
    if (!swap) return;
    for (unsigned l = 0; l < kSwapLayers; ++l) {
        float a, b;
        __builtin_memcpy(&a, &swap->body.layer_value_b[l], 4);
        __builtin_memcpy(&b, &swap->body.layer_value_a[l], 4);
        *second += a;
        *first += b;
    }
}

uint32_t UPBlock_GenPipe_v12::coef_ram(unsigned direction) const {
    return (planeIndex_ ? 0x5F700u : 0x57700u) + (direction ? 0x480u : 0u);
}

uint32_t UPBlock_GenPipe_v12::scale_step(uint32_t a, uint32_t b) {
    return b ? uint32_t((((uint64_t(a) << 21) / b) + 1) >> 1) : 0;
}

void UPBlock_GenPipe_v12::put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value, uint32_t mirror) {
    stream->write(window() + reg, &value, 1);
    if (mirror && mirrorWrites_) stream->write(window() + mirror, &value, 1);
}

void UPBlock_GenPipe_v12::write_address(CorvaneRegisterStream* stream, uint32_t high, uint32_t low, uint32_t p,
                                        uint64_t address) {
    const uint32_t words[2] = {uint32_t(address), uint32_t(address >> 32)};
    const uint32_t regs[2] = {low + 4 * p, high + 4 * p};
    for (unsigned k = 0; k < 2; ++k) put(stream, regs[k], words[k]);
    if (mirrorWrites_)
        for (unsigned k = 0; k < 2; ++k) put(stream, regs[k] + kAddressMirror, words[k]);
}

uint32_t UPBlock_GenPipe_v12::format_word(const Surface& surface, const PixelDef& def, uint32_t planes,
                                          uint32_t transform) const {
    uint32_t w = 0;
    if (transform == 2 || transform == 4) w |= 1u << 3;
    if (transform == 2 || transform == 5) w |= 1u << 4;
    w |= (planes - 1) << 5;
    if (def.kind != kKindRGB) w |= (def.layout == 7 ? 3u : def.layout == 6 ? 2u : 1u) << 7;
    w |= xlate_color_bits(UPSurface::channelBits(&def, 0)) << 9;
    w |= xlate_alpha_bits(UPSurface::channelBits(&def, 3)) << 11;
    if (def.kind == kKindRGB) w |= 1u << 14;
    if (def.packing == 1) w |= 1u << 15;
    if (def.packing == 2 && def.kind != kKindRGB) w |= 1u << 16;
    if (SurfacePlanes::plane(surface, 0).layout == kTileCompressed) w |= kFirstPlaneTiled;
    if (SurfacePlanes::compression(surface, 0).kind) w |= kCompressed;
    return w;
}

// Each plane by its address format: linear at the surface's device
// address, tile compressed (5) and graphics compressed (3) with their
// header regions; any other format is refused.
bool UPBlock_GenPipe_v12::program_planes(CorvaneRegisterStream* stream, const Surface& surface, uint32_t planes) {
    const uint64_t device = SurfacePlanes::deviceAddress(surface);
    for (uint32_t p = 0; p < planes; ++p) {
        SurfacePlane plane = SurfacePlanes::plane(surface, p);
        if (plane.layout == kTileCompressed) {
            if (!program_tile_plane(stream, surface, p)) return false;
            continue;
        }
        if (plane.layout == kGraphicsCompressed) {
            if (!program_graphics_plane(stream, surface, p)) return false;
            continue;
        }
        if (plane.layout != 0) {
            GLB_LOG("Address format unknown\n");
            return false;
        }
        write_address(stream, kBaseHigh, kBaseLow, p, device + plane.offset);
        put(stream, kStride + 4 * p, plane.stride);
    }
    return true;
}

bool UPBlock_GenPipe_v12::program_tile_plane(CorvaneRegisterStream* stream, const Surface& surface, uint32_t p) {
    const SurfacePlane plane = SurfacePlanes::plane(surface, p);
    const SurfaceCompression c = SurfacePlanes::compression(surface, p);
    const uint32_t tw = c.blockWidth & 0xFF, th = c.blockHeight & 0xFF, sub = c.kind == 4 ? c.level : 0;
    // The block table has eight sizes a row; a host's sub-index past them is refused.
    if (sub > 7) {
        GLB_LOG("GLB %s: compression sub-index %u out of range\n", "program_layer", sub);
        return false;
    }
    const CompressedBlock& row = compressedBlock(compressionFormatIndex(surface.format(), p));
    const uint64_t perTile = sub < 4 ? row.bytes[sub] : row.second[sub - 4];
    const uint64_t across = tw ? (plane.width + tw - 1) / tw : 0, down = th ? (plane.height + th - 1) / th : 0;
    put(stream, kAddressFormat + 4 * p,
        (plane.width & 0x7FFF) | (plane.height & 0x7FFF) << 15 |
            (c.blockWidth == 32 && c.blockHeight == 32 ? 0x40000000u : 0));
    const uint64_t device = SurfacePlanes::deviceAddress(surface), base = device + c.dataOffset;
    const uint64_t body = across * down * perTile;
    write_address(stream, kBaseHigh, kBaseLow, p, base);
    write_address(stream, kEndHigh, kEndLow, p, base + body - (body ? 1 : 0));
    if (c.kind == 3 || c.kind == 4) {
        const uint64_t header = device + c.headerOffset;
        const uint64_t bytes = (uint64_t(1) << ceil_log2(down)) * (uint64_t(1) << ceil_log2(across)) * c.headerBytes;
        write_address(stream, kHeaderHigh, kHeaderLow, p, header);
        write_address(stream, kHeaderEndHigh, kHeaderEndLow, p, header + bytes - (bytes ? 1 : 0));
    }
    put(stream, kStride + 4 * p, c.tilePitch);
    return true;
}

// Only plane 0 is laid out this way; a further plane gets its stride alone.
bool UPBlock_GenPipe_v12::program_graphics_plane(CorvaneRegisterStream* stream, const Surface& surface, uint32_t p) {
    const SurfacePlane plane = SurfacePlanes::plane(surface, p);
    const uint32_t unitLog = ceil_log2(plane.bytesPerElement ? 16384 / plane.bytesPerElement : 0);
    const uint32_t strideWord = plane.stride << ((unitLog + 1) / 2);
    if (p) {
        put(stream, kStride + 4 * p, strideWord);
        return true;
    }
    put(stream, kAddressFormat, ceil_log2(plane.width) | ceil_log2(plane.height) << 15);
    const uint64_t device = SurfacePlanes::deviceAddress(surface);
    const SurfaceCompression c = SurfacePlanes::compression(surface, 0);
    if (c.kind != 2) {
        const uint64_t base = device + plane.offset;
        write_address(stream, kBaseHigh, kBaseLow, 0, base);
        write_address(stream, kEndHigh, kEndLow, 0, base + plane.size);
    } else {
        const uint32_t tw = plane.bytesPerElement == 16 || plane.bytesPerElement == 8 ? 8 : 16;
        const uint32_t th = plane.bytesPerElement == 16 ? 8 : 16;
        const uint32_t across = ceil_log2((uint64_t(plane.width) + tw - 1) / tw);
        const uint32_t down = ceil_log2((uint64_t(plane.height) + th - 1) / th);
        const uint64_t headerExtent = ((uint64_t(2) << across) << down) - 1;
        const uint64_t rows = uint64_t(1) << ((unitLog + 1) >> 1);
        const uint64_t bodyHeight = (plane.height + rows - 1) / rows * rows;
        const uint64_t bodyExtent = bodyHeight * plane.stride - (bodyHeight && plane.stride ? 1 : 0);
        const uint64_t header = device + c.headerOffset, base = device + c.dataOffset;
        write_address(stream, kHeaderHigh, kHeaderLow, 0, header);
        write_address(stream, kHeaderEndHigh, kHeaderEndLow, 0, header + headerExtent);
        write_address(stream, kBaseHigh, kBaseLow, 0, base);
        write_address(stream, kEndHigh, kEndLow, 0, base + bodyExtent);
    }
    put(stream, kStride, strideWord);
    return true;
}

// Pass 1 is the chroma pass: its rectangle is in subsampled pixels.
UPBlock_GenPipe_v12::Rect UPBlock_GenPipe_v12::plane_rect(uint32_t pass, const SwapRect& src,
                                                          const PixelDef& def) const {
    Rect r = {uint32_t(src.x), uint32_t(src.y), uint32_t(src.width), uint32_t(src.height)};
    if (pass == 1 && def.hChroma) {
        r.x /= def.hChroma, r.w /= def.hChroma;
        r.y = def.vChroma ? r.y / def.vChroma : 0;
        r.h = def.vChroma ? r.h / def.vChroma : 0;
    }
    return r;
}

void UPBlock_GenPipe_v12::program_windows(CorvaneRegisterStream* stream, const SwapRect& src, const PixelDef& def,
                                          uint32_t planes, uint32_t format) {
    if (def.kind != kKindRGB && !UPSurface::hasAlpha(&def)) return;
    uint32_t mask = 0;
    for (uint32_t p = 0; p < planes; ++p) {
        Rect r = plane_rect(p, src, def);
        if (!r.w || !r.h) continue;
        // One window over the whole plane rectangle; mirrored origins per the format's flips.
        uint32_t x = r.x, y = r.y;
        if (format & 1u << 4) x = uint16_t(r.w + 2 * r.x - (r.x + r.w));
        if (format & 1u << 3) y = uint16_t(r.h + 2 * r.y - (r.y + r.h));
        put(stream, kWindowOrigin + 16 * p, pack(y, x));
        put(stream, kWindowSize + 16 * p, pack(r.h, r.w));
        mask |= 1;
    }
    put(stream, kWindowMask, (mask & 15) | 0x100);
}

void UPBlock_GenPipe_v12::program_channels(CorvaneRegisterStream* stream, const Surface& surface, const PixelDef& def) {
    const uint8_t primaries = surface.record().bytes[SurfaceRecord::kPrimaries];
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t bits = UPSurface::channelBits(&def, c), flag = 0;
        if (def.layout == 8) {
            flag = 0xC0;
        } else if (def.kind != kKindRGB && (c == 1 || c == 2)) {
            flag = 0x40;
        } else if ((def.layout == 1 || def.layout == 3 || def.layout == 4) && primaries != 12 &&
                   !(c == 3 && (bits == 2 || bits == 8))) {
            flag = 0x80;
        }
        put(stream, kChannel + 4 * c, (bits & 31) + flag);
    }
}

void UPBlock_GenPipe_v12::program_scaler(CorvaneRegisterStream* stream, const SwapRect& src, const SwapRect& dst,
                                         const PixelDef& def, bool rot) {
    const uint32_t dw = uint32_t(dst.width), dh = uint32_t(dst.height);
    for (uint32_t k = 0; k < 2; ++k) {
        Rect s = plane_rect(k, src, def);
        uint32_t hs = rot ? s.h : s.w, vs = rot ? s.w : s.h;
        put(stream, kHPhase + 4 * k, 0);
        put(stream, kHStep + 4 * k, scale_step(hs, dw));
        put(stream, kHInverse + 4 * k, scale_step(dw, hs));
        put(stream, kVPhase + 4 * k, 0);
        put(stream, kVStep + 4 * k, scale_step(vs, dh));
        put(stream, kVInverse + 4 * k, scale_step(dh, vs));
    }
    const uint32_t hs = uint32_t(rot ? src.height : src.width), vs = uint32_t(rot ? src.width : src.height);
    const uint32_t sets[2] = {select_filter_set(hs, dw), select_filter_set(vs, dh)};
    for (unsigned d = 0; d < 2; ++d) {
        if (sets[d] == filterSet_[d]) continue;
        filterSet_[d] = sets[d];
        stream->write(coef_ram(d), filter_words(sets[d]), kCoefWords);
    }
}

// The fetch unit of a linear plane, in bits.
uint32_t UPBlock_GenPipe_v12::fetch_unit(const PixelDef& def, uint32_t p) {
    if (def.kind == kKindRGB) return p == 0 ? 0x20 : 0x80;
    const bool eight = UPSurface::channelBits(&def, 0) == 8, packed = def.packing == 1;
    if (p == 0) return eight ? 0x80 : packed ? 0x60 : 0x40;
    if (p == 1) return eight ? 0x40 : packed ? 0x30 : 0x20;
    return UPSurface::channelBits(&def, 3) == 8 ? 0x80 : 0x40;
}

// Each linear plane's fetch rate and offset at the frame's width: the
// lines its scaler reads for the destination, the fetch units a line
// spans (with the unit its address and stride straddle). The third plane
// (alpha, full size) runs on the luma pass. A compressed plane's unit is
// the surface's, which its record does not carry: its words stay.
bool UPBlock_GenPipe_v12::program_fetch(CorvaneRegisterStream* stream, const Surface& surface, const PixelDef& def,
                                        uint32_t planes, const SwapRect& src, const SwapRect& dst, bool rot) {
    if (!pipe_) return true;
    uint32_t frame = 0, unused = 0;
    if (!pipe_->get_frame_size(&frame, &unused)) {
        GLB_LOG("%s: get_frame_size failed\n", "program_coord_calc");
        return false;
    }
    const uint64_t device = SurfacePlanes::deviceAddress(surface), dh = uint32_t(dst.height);
    for (uint32_t p = 0; p < planes && p < 3; ++p) {
        const SurfacePlane plane = SurfacePlanes::plane(surface, p);
        if (plane.layout != 0) continue;
        const Rect r = plane_rect(p, src, def), pass = plane_rect(p == 1 ? 1 : 0, src, def);
        const uint32_t vs = rot ? pass.w : pass.h;
        const uint64_t step = scale_step(vs, uint32_t(dh)), inverse = scale_step(uint32_t(dh), vs);
        const uint64_t lines = (step * dh + (1u << 20) - 1) >> 20;
        const uint64_t u = fetch_unit(def, p), half = u / 2;
        uint64_t units = 0;
        if (r.w) {
            const uint64_t last = uint64_t(r.x) + r.w - 1, sa = (device + plane.offset) >> 6, t = plane.stride >> 6;
            const uint64_t a = r.x / half, b = last / half;
            const uint64_t extra = (sa & ~t & a & ~b) & 1 ? 0 : ((t | sa) & ~a & b) & 1 ? 2 : 1;
            units = last / u + extra - r.x / u;
        }
        const uint64_t divisor = lines * units * u;
        const uint64_t rate = divisor ? ((dh * frame) << 17) / divisor : 0;
        put(stream, kFetchRate + 4 * p, uint32_t((rate + 1) >> 1) & 0xFFFFFF);
        put(stream, kFetchOffset + 4 * p, uint32_t((inverse * frame) >> 19));
    }
    return true;
}

// The pipeline's scaling check of the layer (its source turned with a
// quarter-turn transform); no flags without a pipeline.
uint32_t UPBlock_GenPipe_v12::scaling_flags(const Surface& surface, const SwapRect& src, const SwapRect& dst,
                                            uint32_t transform) const {
    const UnifiedPipeline* owner = pipe_ ? pipe_->pipeline_owner() : nullptr;
    if (!owner) return 0;
    SwapRect checked = src;
    if (rotated(transform)) checked.width = src.height, checked.height = src.width;
    return owner->can_optimize_scaling(surface, checked, dst, transform, nullptr);
}

// The plane on, in the extended-range form for half-float layers where the
// hardware has it; the two fetch bits for RGB and PQ layers; the scaling
// check's flags.
uint32_t UPBlock_GenPipe_v12::control_word(const Surface& surface, const PixelDef& def, uint32_t planes,
                                           uint32_t transform, uint32_t scaling) const {
    const bool wide = def.layout == 8 && pipe_ && pipe_->hardware_revision_b() && pipe_->extended_range();
    uint32_t word = wide ? kPlaneOnExtended : kPlaneOn;
    const bool pq = surface.record().bytes[SurfaceRecord::kTransfer] == kTransferCodePq;
    if (def.layout != 8 && (def.kind == kKindRGB || pq)) word |= 0x30000u;
    if ((scaling & 4) && def.layout == 6 && !rotated(transform) && planes >= 2) word |= 0x100u;
    word |= (scaling >> 1 & 1) << 4;
    word |= (scaling >> 3 & 1) << 12;
    return word | (scaling & 1);
}

uint32_t UPBlock_GenPipe_v12::program_layer(CorvaneRegisterStream* stream, SwapRequest* swap, uint32_t layer,
                                            uint32_t* status, const SwapRect** dstRect, bool) {
    ProgramTrace trace(planeIndex_, swap);
    *status = 0;
    *dstRect = nullptr;
    const bool named = swap && layer < kSwapLayers && (swap->body.enabled >> layer & 1);
    const DisplayedLayer* shown = pipe_ && !named ? pipe_->displayedLayer(layer) : nullptr;
    const Surface* surface = named ? swap->body.surfaces[layer] : shown ? shown->surface : nullptr;
    if (!surface) {
        write_control(stream, kPlaneOff);
        *status = kIdle;
        layerIndex_ = layer;
        return program_bwr(stream, swap, nullptr, nullptr, nullptr, 0);
    }
    const PixelDef* def = getPixelDef(surface->format());
    if (!def || !SurfacePlanes::countAcceptable(*surface)) {
        // Verification refuses these; a layer the display kept is turned off.
        write_control(stream, kPlaneOff);
        *status = kIdle;
        return kRefused;
    }
    layerIndex_ = layer;
    const SwapRect& givenDst = named ? swap->body.dst[layer] : shown->dst;
    const uint32_t transform = named ? swap->body.rotation[layer] : shown->rotation;
    SwapRect src = named ? swap->body.src[layer] : shown->src;
    clippedDst_ = givenDst;
    if (!clip_to_panel(src, clippedDst_, transform)) {
        // Wholly left of or above the panel: nothing of it shows.
        write_control(stream, kPlaneOff);
        *status = kIdle;
        return program_bwr(stream, swap, nullptr, nullptr, nullptr, 0);
    }
    const bool clipped = clippedDst_.x != givenDst.x || clippedDst_.y != givenDst.y ||
                         clippedDst_.width != givenDst.width || clippedDst_.height != givenDst.height;
    const SwapRect& dst = clipped ? clippedDst_ : givenDst;
    const uint32_t dispW = swap ? swap->body.display_size[0] : 0, dispH = swap ? swap->body.display_size[1] : 0;
    if (!dst.x && !dst.y && uint32_t(dst.width) == dispW && uint32_t(dst.height) == dispH) *status |= kFullscreen;
    if (def->kind != kKindRGB && UPSurface::hasAlpha(def)) *status |= kYccAlpha;
    if (def->packing == 2) *status |= kPassthroughFormat;
    if (def->kind == kKindRGB) *status |= kRGB;
    *status |= kFrameFlagOk;
    *dstRect = &dst;

    const uint32_t planes = SurfacePlanes::count(*surface);
    const uint32_t format = format_word(*surface, *def, planes, transform);
    if (surface->id() != lastSurfaceId_ || (dirty_ & 1u << 5)) {
        put(stream, kFormat, format, kFormatMirror);
        put(stream, kChannelOrder, def->order ? def->order : 0x3210);
        put(stream, 0x010, 0);
        put(stream, 0x00C, 0);
        // 10-bit colour takes its extension only off the native primaries
        // (no colour manager marks a layer here).
        uint32_t ext = 0;
        const bool native = surface->record().bytes[SurfaceRecord::kPrimaries] == 12;
        if (def->kind == kKindRGB && UPSurface::channelBits(def, 0) == 10 && !native)
            ext = UPSurface::channelBits(def, 3) == 10 ? 0x06800680u : 0x680u;
        put(stream, kExtension, ext);
        if (!program_planes(stream, *surface, planes)) {
            write_control(stream, kPlaneOff);
            lastSurfaceId_ = 0;
            return kRefused;
        }
        lastSurfaceId_ = surface->id();
    }
    for (uint32_t p = 0; p < planes; ++p) {
        Rect r = plane_rect(p, src, *def);
        put(stream, kSrcOrigin + 4 * p, pack(r.y, r.x));
        put(stream, kSrcSize + 4 * p, pack(r.h, r.w));
    }
    program_windows(stream, src, *def, planes, format);
    program_channels(stream, *surface, *def);
    put(stream, kDstOrigin, pack(uint32_t(dst.y), uint32_t(dst.x)));
    put(stream, kDstSize, pack(uint32_t(dst.height), uint32_t(dst.width)));
    program_scaler(stream, src, dst, *def, rotated(transform));
    if (uint32_t bw = program_bwr(stream, swap, surface, &src, &dst, transform)) return bw;
    if (!program_fetch(stream, *surface, *def, planes, src, dst, rotated(transform))) {
        write_control(stream, kPlaneOff);
        return kRefused;
    }
    put(stream, kColourControl, program_csc(stream, *surface, *def));
    if (flags_ & kProgramAll) {
        put(stream, kOverride, flags_ >> 1 & 1);
        flags_ &= uint8_t(~kProgramAll);
    }
    restore_configuration(stream);
    write_control(stream,
                  control_word(*surface, *def, planes, transform, scaling_flags(*surface, src, dst, transform)));
    dirty_ &= ~(1u << 5);
    return kSuccess;
}

}  // namespace GLB

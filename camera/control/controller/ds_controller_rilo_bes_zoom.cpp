// The back-end scalers' share of a zoom: each output's crop in its 1.0x
// crop, or with the AUX scaler taking the BES output, the BES crop at the
// lesser factor and the AUX crop inside the BES output.

#include <algorithm>
#include <cmath>

#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/camera_utils.h"

namespace {

constexpr uint64_t kUnity = 1024;
constexpr uint32_t kChipIdSbs = 9;

uint64_t quot(uint64_t a, uint64_t b) { return b ? a / b : 0; }
uint32_t at(uint64_t v, uint32_t mask) { return static_cast<uint32_t>(v) & mask; }

// A crop of the base at (zx, zy): width a multiple of 4, height even, at
// least the output's size when floored, centred in the base.
sDSCRect zoomed(const sDSCRect& base, uint32_t zx, uint32_t zy, const sDSCOutput& out, bool floor) {
    uint32_t w = at(quot(uint64_t{base.width} * kUnity, zx), ~3u),
             h = at(quot(uint64_t{base.height} * kUnity, zy), ~1u);
    if (floor) w = std::max(w, out.width), h = std::max(h, out.height);
    const uint32_t x = base.width > w ? (base.width - w) / 2 : 0, y = base.height > h ? (base.height - h) / 2 : 0;
    return {base.x + x, base.y + y, w, h};
}

uint32_t atLeastUnity(uint64_t v) { return static_cast<uint32_t>(std::max<uint64_t>(v, kUnity)); }
uint16_t q16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF)); }

}  // namespace

int CDSControllerRilo::ComputeBESZoomParam(uint64_t ch, uint16_t zx[2], uint16_t zy[2], sBesZoom* out) {
    const sDSCChannelInfo* info = Channel(ch);
    if (!info || !zx || !zy || !out) return -1;
    const sDSCChannelInfo& r = *info;
    const sDSCOutput &o0 = r.outputs[0], &o1 = r.outputs[1];
    sDSCRect base = r.besCrop1x;
    if (r.fesEnabled && !(ChipIDGet() == kChipIdSbs && r.sbsEnable))
        base.width = std::min<uint32_t>(base.width, r.fesOutputWidth),
        base.height = std::min<uint32_t>(base.height, r.fesOutputHeight);
    sBesZoom z = {};
    z.width[1] = o1.width, z.height[1] = o1.height;
    if (!r.auxCascade) {
        z.crop[0] = zoomed(base, zx[0], zy[0], o0, !r.besVirtualCrop);
        z.crop[1] = zoomed(r.auxCrop1x, zx[1], zy[1], o1, true);
        z.width[0] = o0.width, z.height[0] = o0.height;
        z.outDma[0] = {0, 0, o0.width, o0.height};
        z.outDma[1] = {0, 0, o1.width, o1.height};
        *out = z;
        return 0;
    }
    const sDSCRect b = zoomed(base, std::min(zx[0], zx[1]), std::min(zy[0], zy[1]), o0, !r.besVirtualCrop);
    z.crop[0] = b;
    // The zoom the BES crop reaches, then what its output adds.
    const uint64_t ax = quot(uint64_t{r.besCrop1x.width} * kUnity, b.width);
    const uint64_t ay = quot(uint64_t{r.besCrop1x.height} * kUnity, b.height);
    uint32_t r0x = kUnity, r0y = kUnity, sw = b.width, sh = b.height;
    z.outDma[0] = {0, 0, sw, sh};
    if (r.besEnable) {
        r0x = atLeastUnity(quot(uint64_t{zx[0]} * kUnity, ax)), r0y = atLeastUnity(quot(uint64_t{zy[0]} * kUnity, ay));
        sw = std::min(at(uint64_t{o0.width} * r0x / kUnity, 0x3FFFFC), b.width);
        sh = std::min(at(uint64_t{o0.height} * r0y / kUnity, 0x3FFFFE), b.height);
        const uint32_t dw = std::min(std::max(at(quot(uint64_t{sw} * kUnity, r0x), ~1u), o0.width), sw);
        const uint32_t dh = std::min(std::max(at(quot(uint64_t{sh} * kUnity, r0y), ~1u), o0.height), sh);
        z.outDma[0] = {(sw - dw) / 2, (sh - dh) / 2, dw, dh};
    }
    z.width[0] = sw, z.height[0] = sh;
    // The AUX 1.0x crop at the BES zoom, in BES output pixels.
    const uint32_t r1x = atLeastUnity(quot(uint64_t{zx[1]} * kUnity, ax));
    const uint32_t r1y = atLeastUnity(quot(uint64_t{zy[1]} * kUnity, ay));
    const float a = static_cast<float>(quot(uint64_t{r.auxCrop1x.width} * kUnity, ax));
    const float bb = static_cast<float>(quot(uint64_t{r.auxCrop1x.height} * kUnity, ay));
    const float kx = o0.width && b.width ? static_cast<float>(r.besCrop1x.width) / o0.width * a * sw / b.width : 0;
    const float ky =
        o0.height && b.height ? static_cast<float>(r.besCrop1x.height) / o0.height * bb * sh / b.height : 0;
    const uint64_t aw = static_cast<uint64_t>(std::roundf(kx)), ah = static_cast<uint64_t>(std::roundf(ky));
    const uint32_t w1 = std::max(at(aw * kUnity / r1x, ~3u), o1.width);
    const uint32_t h1 = std::max(at(ah * kUnity / r1y, ~1u), o1.height);
    z.crop[1] = {sw > w1 ? (sw - w1) / 2 : 0, sh > h1 ? (sh - h1) / 2 : 0, w1, h1};
    z.outDma[1] = {0, 0, o1.width, o1.height};
    zx[0] = q16(uint64_t{r0x} * ax / kUnity), zy[0] = q16(uint64_t{r0y} * ay / kUnity);
    zx[1] = q16(uint64_t{r1x} * ax / kUnity), zy[1] = q16(uint64_t{r1y} * ay / kUnity);
    *out = z;
    return 0;
}

/*
 * Gives a statistics unit its defaults and converts rectangles between input-frame coordinates and
 * the unit's own, which are relative to its crop and scaled down by its shifts. The conversions
 * only read the unit's crop, shifts and input size, so those must be filled in after
 * StatUnitDefaults, which clears the whole struct. AeWindow first passes its rectangle through
 * PreIspCropAdjusted, then shifts and bounds it.
 */
#include "camera/frame/blocksetup/algo_stat_unit.h"

#include <string.h>

void StatUnitDefaults(sAlgoControlStatUnit& u) {
    memset(&u, 0, sizeof u);
    u.faceAfIndex = 0xFFFF, u.faceAfValue = 4096, u.floatingIndex = 0xFFFF;
    u.headerSize = 16512, u.afLayout = 105;
    // Four 16-bit 1s and a byte 1.
    static constexpr uint8_t kOutConfig[sAlgoControlStatUnit::kOutConfigBytes] = {1, 0, 1, 0, 1, 0, 1, 0, 1};
    memcpy(u.outConfig, kOutConfig, sizeof kOutConfig);
}

namespace statgeo {
namespace {

// The 64-bit difference lets a start before the crop go negative and become 0 instead of wrapping.
uint16_t Start(uint32_t at, uint32_t crop, uint8_t shift) {
    const int64_t v = int64_t{at} - crop;
    return static_cast<uint16_t>((v > 0 ? static_cast<uint32_t>(v) : 0u) >> shift);
}

// The end is measured from the crop; short ends grow to 8, and a crop
// with a size bounds it.
uint16_t End(uint32_t at, uint32_t size, uint32_t crop, uint32_t cropSize, uint8_t shift) {
    uint32_t e = at + size - crop;
    // The signed view catches a region that ends before the crop, whose unsigned difference has
    // wrapped.
    if (static_cast<int32_t>(e) <= 8) e = 8;
    if (cropSize) e = (e & 0xFFFF) < cropSize ? e & 0xFFFF : cropSize;
    return static_cast<uint16_t>((e & 0xFFFF) >> shift);
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

sCorners Region(const sAlgoControlStatUnit& u, const sBTRect& r) {
    return {Start(r.x, u.crop.x, u.shiftX), Start(r.y, u.crop.y, u.shiftY),
            End(r.x, r.width, u.crop.x, u.crop.width, u.shiftX), End(r.y, r.height, u.crop.y, u.crop.height, u.shiftY)};
}

// Shifts up before adding the crop origin, because the origin is in unshifted pixels.
sBTRect BackConvert(const sAlgoControlStatUnit& u, const sBTRect& r, bool shift) {
    const uint8_t sx = shift ? u.shiftX : 0, sy = shift ? u.shiftY : 0;
    return {(r.x << sx) + u.crop.x, (r.y << sy) + u.crop.y, r.width << sx, r.height << sy};
}

// A crop as large as the input counts as inactive whatever its origin, as does one with a zero
// side.
bool CropActive(const sAlgoControlStatUnit& u) {
    return u.crop.width && u.crop.height && (u.crop.width != u.inputWidth || u.crop.height != u.inputHeight);
}

sBTRect PreIspCropAdjusted(const sAlgoControlStatUnit& u, const sBTRect& r) {
    const sBTRect& c = u.crop;
    if (!CropActive(u)) return r;
    // With a crop at 100 of width 640, a region at 700 of width 100 becomes 600 to 640. One wholly
    // outside keeps an 8-pixel strip at the nearer edge.
    const int64_t x = Clamp(int64_t{r.x} - c.x, 0, int64_t{c.width} - 8);
    const int64_t y = Clamp(int64_t{r.y} - c.y, 0, int64_t{c.height} - 8);
    const int64_t x1 = Clamp(int64_t{r.x} + r.width - c.x, 8, c.width);
    const int64_t y1 = Clamp(int64_t{r.y} + r.height - c.y, 8, c.height);
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(x1 - x),
            static_cast<uint32_t>(y1 - y)};
}

namespace {
// One axis of the AE clamp: a start past the frame (a negative one too, as
// unsigned) begins 4 before its edge, and the window ends at the edge.
void AeAxis(uint32_t at, uint32_t size, uint32_t frame, uint8_t shift, uint32_t& outAt, uint32_t& outSize) {
    // The edge is rounded down to a multiple of 4: a frame of 1926 with a shift of 1 gives 960,
    // and a start of 970 after the shift moves to 956.
    const uint32_t limit = (frame >> shift) & ~3u;
    uint32_t a = at >> shift, s = size >> shift;
    if (a > limit - 4) a = limit - 4;
    if (a + s > limit) s = limit - a;
    outAt = a, outSize = s;
}
}  // namespace

sBTRect AeWindow(const sAlgoControlStatUnit& u, const sBTRect& given) {
    const sBTRect r = PreIspCropAdjusted(u, given);
    // The bound is the crop's size because the adjusted rectangle is relative to it; a side
    // without a crop size uses the input's.
    const uint32_t w0 = u.crop.width ? u.crop.width : u.inputWidth, h0 = u.crop.height ? u.crop.height : u.inputHeight;
    sBTRect out{};
    AeAxis(r.x, r.width, w0, u.shiftX, out.x, out.width);
    AeAxis(r.y, r.height, h0, u.shiftY, out.y, out.height);
    return out;
}

}  // namespace statgeo

/*
 * Plain integer and float arithmetic that turns frame and crop sizes into face-window,
 * vision-picture, resizer and raw-projector settings. Nothing is kept between calls, so results
 * depend on the arguments alone. For streaming frames the source decision feeds the depth picture,
 * which copies its skip and direct flags; stills build a fixed resizer source and share that last
 * step. An all-zero result means no picture or no resize.
 */
#include "camera/frame/blocksetup/vision_setups.h"

#include "framework/log/logger.h"

namespace ridez {

sVisRect FdInputWindow(const sVisRect& r, bool halfWidth) {
    if (!halfWidth) return r;
    sVisRect o = r;
    o.x = (r.x >> 1) & ~1;
    o.w = (r.w >> 1) & ~1u;
    return o;
}

sVisionSource VisionSource(const sVisionOutputs& o) {
    sVisionSource s{};
    // Both sides of the width test are cut to 16 bits, so a quarter width of 65600 compares as 64,
    // while the stored width stays whole.
    const uint16_t W = static_cast<uint16_t>(o.visionWidth);
    if (o.output[0] && o.output[1]) {
        CLogger::Print("ALGO ERR: Both BES and AuxScl are enabled. Not expected!!\n");
        s.skip = true;
        return s;
    }
    for (uint32_t k = 0; k < 2; ++k) {
        if (!o.output[k]) continue;
        s.width = o.cropWidth[k] / 4, s.height = o.cropHeight[k] / 4;
        const bool fits = W >= static_cast<uint16_t>(s.width);
        s.direct = fits || o.gdcOn;
        // GDC alone makes output 0 direct but leaves it on scaler 0: 3840 / 4 = 960 exceeds 640.
        s.fromScaler1 = k == 0 && fits;
        return s;
    }
    s.width = o.otherWidth / 4, s.height = o.otherHeight / 4;
    s.direct = W >= static_cast<uint16_t>(s.width) || o.gdcOn;
    return s;
}

sVisionPipe0 VisionPipe0(const sVisionSource& s, bool depthAsked, uint32_t width, uint32_t height) {
    // The 16-bit limits let both sizes fit the halves of the size word.
    if (s.skip || !depthAsked || !width || !height || width > 0xFFFF || height > 0xFFFF) return {};
    return {true, s.direct, s.direct && s.fromScaler1, width, height};
}

uint32_t VisionHeight(uint32_t w, uint32_t h, const uint32_t visionSize[3]) {
    // w / h <= 1.4, in integers: 5 w <= 7 h.
    return uint64_t{w} * 5 <= uint64_t{h} * 7 ? visionSize[1] : visionSize[2];
}

sVisionPipe0 StillVisionPipe0(uint64_t channel, bool depthAsked, uint32_t inputWidth, uint32_t inputHeight,
                              const uint32_t visionSize[3]) {
    constexpr uint32_t kWideStillWidth = 672;
    if (!inputWidth || !inputHeight) return {};
    const sVisionSource s{false, false, false, inputWidth, inputHeight};
    const uint32_t width = channel == 0 ? kWideStillWidth : visionSize[0];
    return VisionPipe0(s, depthAsked, width, VisionHeight(inputWidth, inputHeight, visionSize));
}

namespace {
// Ratios arrive already truncated, so 4.9 counts as 4 and adds nothing; above 32 nothing is added
// either.
uint32_t Extra(uint32_t r) { return r > 4 && r <= 8 ? 1 : r > 8 && r <= 16 ? 2 : r > 16 && r <= 32 ? 3 : 0; }
}  // namespace

sHalvings ResizerHalvings(uint32_t width, uint32_t height, uint32_t W, uint32_t H) {
    // Subtracting 1 keeps a width of exactly 2048 in the first block. For 5760 to 160, b0 is 2,
    // 1440 / 160 = 9 adds 2, so n is 4.
    const uint32_t b0 = width ? (width - 1) / 2048 : 0;
    const uint32_t r = W ? (width >> b0) / W : 0, rv = H ? height / H : 0;
    return {b0 + Extra(r), Extra(rv)};
}

uint32_t RawShiftCode(float ratio, bool alternative) {
    if (ratio > 128) return alternative ? 1 : 0;
    if (ratio >= 64) return 4;
    if (ratio >= 32) return 3;
    if (ratio >= 16) return 2;
    if (ratio >= 8) return 1;
    return alternative ? 1 : 0;
}

sRawResize VisionRawResize(uint32_t e, uint32_t d, uint32_t l, uint32_t m, bool alternative) {
    sRawResize r{};
    if (!l || !m) return r;  // no target: nothing to resize to
    float t = static_cast<float>(e) / l, v = static_cast<float>(d) / m;
    // The smaller ratio keeps the target-shaped crop inside the input.
    const float s = t < v ? t : v;
    r.cropWidth = static_cast<uint32_t>(s * l) & ~1u;
    r.cropHeight = static_cast<uint32_t>(s * m) & ~1u;
    if (r.cropWidth >= l) t = static_cast<float>(r.cropWidth) / l;
    if (r.cropHeight >= m) v = static_cast<float>(r.cropHeight) / m;
    r.halve = e > 4096 ? 1 : 0;
    // Pre-halving already supplies one factor of two, so ratio 16 becomes 8, code 1, and the total
    // shift stays 2.
    r.hCode = RawShiftCode(r.halve ? t / 2 : t, alternative);
    r.vCode = RawShiftCode(v, alternative);
    const uint32_t h = r.hCode, vc = r.vCode, g = r.halve;
    r.srcWidth = (e >> h) >> g, r.srcHeight = d >> vc;
    // The crop is centred on an even column, then shifted like the source: (4096 - 1024) / 2 =
    // 1536, and 1536 >> 2 = 384.
    const uint32_t ox = ((e > r.cropWidth ? e - r.cropWidth : 0) / 2) & ~1u;
    const uint32_t oy = ((d > r.cropHeight ? d - r.cropHeight : 0) / 2) & ~1u;
    r.x = static_cast<float>((ox >> h) >> g), r.y = static_cast<float>(oy >> vc);
    r.w = static_cast<float>((r.cropWidth >> h) >> g), r.h = static_cast<float>(r.cropHeight >> vc);
    return r;
}

}  // namespace ridez

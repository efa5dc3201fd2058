/*
 * Turns a face box into the numbers for cropping, measuring and normalising the attention input,
 * and turns a finished crop upright in memory. generateCropResizeMmsCfgs picks one of two crop
 * calculations by freeAspect and derives the statistics window from the crop it gets back. Sums
 * over pixels go through computeMeanStddev, which yields the mean and deviation that
 * generateGocParam takes. start must succeed first, because the calculations read their sizes and
 * range from mCfg, which is all zeros until then; the other methods leave mCfg unchanged and keep
 * nothing between calls.
 */
#include "camera/algorithms/neural_vision/DCN/modules/fd/mt_pre_proc.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace {

// Side of the square crop relative to the longer face side: a 200 x 240 face gives 1.33 * 240 =
// 319.2 pixels.
constexpr float kCropSide = 1.33f;

// Writes at most N - 1 characters and no terminator, so the target must already be zeroed, as the
// value-initialised structs here are.
template <size_t N>
constexpr void copyText(char (&to)[N], const char* from) {
    for (size_t i = 0; i + 1 < N && from[i]; ++i) to[i] = from[i];
}
constexpr FwDetectorMtPreProcConfig makeBuiltin() {
    FwDetectorMtPreProcConfig c{};
    copyText(c.version, "15.5");
    c.freeAspect = 1, c.rotateUpright = 1;
    c.srcHeight = 1312, c.srcWidth = 1104, c.reducedHeight = 256, c.reducedWidth = 216;
    c.dstHeight = 128, c.dstWidth = 128;
    c.rangeMin = -2.5f, c.rangeMax = 5.0f;
    const float more[14] = {0.0174533f, 0.0174533f, 0.0174533f, 0.001f, 656, 656, 656, 656, 1, 1, 1, 1, 1, 1};
    // The floats are laid down low byte first through shifts, since memcpy cannot run in a
    // constant expression; 14 floats of 4 bytes fill the 56 bytes exactly.
    for (uint32_t i = 0; i < 14; ++i) {
        const uint32_t bits = __builtin_bit_cast(uint32_t, more[i]);
        for (uint32_t k = 0; k < 4; ++k) c.unused44[4 * i + k] = static_cast<uint8_t>(bits >> (8 * k));
    }
    FwDetectorAdPreProcParams& p = c.params;
    p.bufferCount = 1;
    copyText(p.inputName, "inferenceFeed/q");
    p.buffers[0] = {128, 128, 1, 1, 1.0f, 0.0f};
    p.attnOutputCount = 1;
    copyText(p.attnOutputName, "eyeclosedLoss/logits/MatMul/q");
    p.attnOutputs[0] = {1, 1, 2, 0, 0.249118f, 0.0f};
    copyText(p.loInputName, "images/q");
    p.loInput = {128, 128, 1, 1, 1.0f, 0.0f};
    p.loOutputCount = 1;
    copyText(p.loOutputName, "final_map/Conv2D/q");
    p.loOutputs[0] = {16, 16, 8, 0, 0.103867f, 0.0f};
    return c;
}

float lesser(float a, float b) { return a < b ? a : b; }
float greater(float a, float b) { return a > b ? a : b; }

}  // namespace

constexpr FwDetectorMtPreProcConfig kBuiltin = makeBuiltin();

const FwDetectorMtPreProcConfig& FwDetectorMtPreProcBuiltin() { return kBuiltin; }

bool FwDetectorMtPreProc::start(const FwDetectorMtPreProcConfig& cfg, uint32_t platform) {
    if (platform == 0) {
        RUZ_ERR(__FILE__, "Unknown platform ID!\n");
        return false;
    }
    // The negated less-than refuses NaN limits too; generateGocParam divides by the width of this
    // range.
    if (!(cfg.rangeMin < cfg.rangeMax)) {
        RUZ_ERR(__FILE__, "Invalid input range in FwDetectorAdPreProcConfig!\n");
        return false;
    }
    if (cfg.params.bufferCount == 0) {
        RUZ_ERR(__FILE__, "Preprocessing must produce at least 1 buffer!\n");
        return false;
    }
    mCfg = cfg;
    return true;
}

bool FwDetectorMtPreProc::getParams(FwDetectorAdPreProcParams& out) const {
    out = mCfg.params;
    return true;
}

// Uses one scale for both axes. Where the square hangs over the image edge, the destination
// rectangle shrinks and shifts instead of the content being stretched.
bool FwDetectorMtPreProc::generateCropResizeCfgNoAspectRatioChange(const sCIspFwDetectorBoundingBox& f,
                                                                   bool& fullSource, FwDetectorCropResizeCfg& c) const {
    const float dw = static_cast<float>(mCfg.dstWidth), dh = static_cast<float>(mCfg.dstHeight);
    const float W = static_cast<float>(mCfg.srcWidth), H = static_cast<float>(mCfg.srcHeight);
    float s = kCropSide * greater(f.width, f.height), cx = f.x + f.width / 2, cy = f.y + f.height / 2;
    // The floor of 1 keeps an empty box from dividing by zero; with a 128-pixel target it then
    // yields 128 and fails the limit below, as does any crop side under 32.
    float d = dw / greater(s, 1.0f);
    if (d > 4) {
        RUZ_ERR(__FILE__, "Scaling factor over 4!\n");
        return false;
    }
    // The full image serves reductions down to a quarter, a side of 512 for a 128-pixel target. A
    // side of 532 gives 0.2406, and dividing by g = 216 / 1104 = 0.1957 brings it to 1.23 on the
    // reduced image.
    fullSource = d >= 0.25f;
    if (!fullSource) {
        const float g = static_cast<float>(mCfg.reducedWidth) / W;
        d /= g;
        if (d < 0.25f || d > 4) {
            RUZ_ERR(__FILE__, "Scaling factor (%f) out of bounds!\n", static_cast<double>(d));
            return false;
        }
        s *= g, cx *= g, cy *= g;
    }
    c = FwDetectorCropResizeCfg{};
    // Both are fixed point with 16 fraction bits and inverse to each other: d = 0.5 gives a step
    // of 131072 source units per output pixel and a scale of 32768.
    c.stepX = c.stepY = static_cast<uint32_t>(fwDetectorRound(65536.0 / d));
    c.scaleX = c.scaleY = static_cast<uint32_t>(fwDetectorRound(static_cast<double>(d) * 65536.0));
    const float x0 = cx - s / 2, y0 = cy - s / 2;
    const float left = greater(x0, 0), right = lesser(x0 + s, W), top = greater(y0, 0), bottom = lesser(y0 + s, H);
    if (right <= left || bottom <= top) {
        RUZ_ERR(__FILE__, "Null source ROI, or source ROI completely out of bounds!\n");
        return false;
    }
    c.srcX = fwDetectorRound(8.0 * left), c.srcY = fwDetectorRound(8.0 * top);
    // A side of 256 starting at x0 = -64 has left = 0, so the content begins at 64 / 256 * 128 =
    // 32. The source origin above is in eighths of a pixel, the destination in whole pixels.
    c.dstX = fwDetectorRound((left - x0) / s * dw), c.dstY = fwDetectorRound((top - y0) / s * dh);
    if (c.dstX >= static_cast<int32_t>(mCfg.dstWidth) || c.dstY >= static_cast<int32_t>(mCfg.dstHeight)) {
        RUZ_ERR(__FILE__, "Destination ROI completely out of bounds!\n");
        return false;
    }
    int32_t w = fwDetectorRound((right - x0) / s * dw) - c.dstX, h = fwDetectorRound((bottom - y0) / s * dh) - c.dstY;
    const int32_t wMost = static_cast<int32_t>(mCfg.dstWidth) - c.dstX,
                  hMost = static_cast<int32_t>(mCfg.dstHeight) - c.dstY;
    // Rounding must not push the rectangle past the destination, and a thin sliver still keeps one
    // pixel.
    w = w > wMost ? wMost : w, h = h > hMost ? hMost : h;
    c.dstWidth = static_cast<uint32_t>(w < 1 ? 1 : w), c.dstHeight = static_cast<uint32_t>(h < 1 ? 1 : h);
    c.upX = c.upY = d > 1 ? 1 : 0;
    return true;
}

// Clips the square to the image first and stretches what remains over the whole destination, so a
// face near a border gets different scales for x and y.
bool FwDetectorMtPreProc::generateCropResizeCfg(const sCIspFwDetectorBoundingBox& f, bool& fullSource,
                                                FwDetectorCropResizeCfg& c) const {
    const float dw = static_cast<float>(mCfg.dstWidth), dh = static_cast<float>(mCfg.dstHeight);
    const float W = static_cast<float>(mCfg.srcWidth), H = static_cast<float>(mCfg.srcHeight);
    const float s = kCropSide * greater(f.width, f.height);
    const float x0 = f.x + f.width / 2 - s / 2, y0 = f.y + f.height / 2 - s / 2;
    float left = greater(x0, 0), top = greater(y0, 0);
    const float right = lesser(x0 + s, W), bottom = lesser(y0 + s, H);
    if (right <= left || bottom <= top) {
        RUZ_ERR(__FILE__, "Null source ROI, or source ROI completely out of bounds!\n");
        return false;
    }
    float sx = dw / greater(right - left, 1.0f), sy = dh / greater(bottom - top, 1.0f);
    if (sx > 4 || sy > 4) {
        RUZ_ERR(__FILE__, "Scaling factor over 4!\n");
        return false;
    }
    // Both axes read the same image, so one axis below a quarter moves both to the reduced one: a
    // 600 x 400 region gives 0.213 and 0.32, which become 1.09 and 1.64.
    fullSource = sx >= 0.25f && sy >= 0.25f;
    if (!fullSource) {
        const float g = static_cast<float>(mCfg.reducedWidth) / W;
        sx /= g, sy /= g;
        if (sx < 0.25f || sx > 4 || sy < 0.25f || sy > 4) {
            RUZ_ERR(__FILE__, "Scaling factor (%f, %f) out of bounds!\n", static_cast<double>(sx),
                    static_cast<double>(sy));
            return false;
        }
        // The origin alone needs rescaling here, as the extent is already contained in sx and sy.
        left *= g, top *= g;
    }
    c = FwDetectorCropResizeCfg{};
    c.stepX = static_cast<uint32_t>(fwDetectorRound(65536.0 / sx));
    c.stepY = static_cast<uint32_t>(fwDetectorRound(65536.0 / sy));
    c.scaleX = static_cast<uint32_t>(fwDetectorRound(static_cast<double>(sx) * 65536.0));
    c.scaleY = static_cast<uint32_t>(fwDetectorRound(static_cast<double>(sy) * 65536.0));
    c.srcX = fwDetectorRound(8.0 * left), c.srcY = fwDetectorRound(8.0 * top);
    c.dstWidth = mCfg.dstWidth, c.dstHeight = mCfg.dstHeight;
    c.upX = c.upY = sx > 1 || sy > 1 ? 1 : 0;
    return true;
}

bool FwDetectorMtPreProc::generateCropResizeMmsCfgs(const sCIspFwDetectorBoundingBox& face, bool& fullSource,
                                                    FwDetectorCropResizeCfg& crop,
                                                    FwDetectorAdPreProcMmsCfg& mms) const {
    const bool ok = mCfg.freeAspect ? generateCropResizeCfg(face, fullSource, crop)
                                    : generateCropResizeCfgNoAspectRatioChange(face, fullSource, crop);
    if (!ok) {
        RUZ_ERR(__FILE__, "AD: generate cropResize config failed\n");
        return false;
    }
    // The window is the rectangle the crop fills, so borders left empty by the fixed-aspect
    // calculation stay out of the statistics.
    mms = {crop.dstX, crop.dstY, crop.dstWidth, crop.dstHeight, 0x0FFFu << 16};
    return true;
}

void FwDetectorMtPreProc::generateGocParam(float mean, float stddev, uint32_t format,
                                           FwDetectorAdPreProcGocCfg& goc) const {
    // 16320 is 255 * 64 and 65280 is 255 * 256, so the 16-bit formats scale like the 8-bit one
    // moved up by 6 or 8 bits; the clip limit is the format's own maximum.
    const float M = format == kFwDetectorU8 ? 255.0f : format == kFwDetectorU16Max14 ? 16320.0f : 65280.0f;
    const uint16_t clip = format == kFwDetectorU8 ? 255 : format == kFwDetectorU16Max14 ? 16383 : 65535;
    const float lo = mCfg.rangeMin, hi = mCfg.rangeMax;
    // Spreads rangeMin to rangeMax, counted in deviations, over 0 to M with 12 fraction bits. For
    // 8-bit output, a range of -2.5 to 5 and a deviation of 100, this is 255 / 750 * 4096 =
    // 1392.6, stored as 1392.
    const float gain = M / ((hi - lo) * stddev) * 4096.0f;
    goc = FwDetectorAdPreProcGocCfg{};
    // A zero deviation makes the gain infinite; that and NaN end at 65535, because converting
    // either to uint16_t would be undefined.
    goc.gain = static_cast<uint16_t>(gain > 65535.0f || !(gain == gain) ? 65535.0f : gain);
    goc.inputOffset = fwDetectorRound(-mean);
    // The output level for a pixel equal to the mean: 255 * 2.5 / 7.5 = 85 with the built-in
    // range.
    goc.outputOffset = fwDetectorRound(M * -lo / (hi - lo));
    goc.clipMin = 0;
    goc.clipMax = clip;
}

void FwDetectorMtPreProc::computeMeanStddev(uint32_t n, uint64_t sum, uint64_t squares, float& mean, float& stddev) {
    if (n >= 2) {
        const double m = static_cast<double>(sum) / n;
        // The difference can fall below zero, so it is clamped before the root. Mean and deviation
        // carry the same factor of 4.
        const double var = static_cast<double>(squares) / (n - 1) - m * m;
        mean = static_cast<float>(m * 4);
        stddev = static_cast<float>(sqrt(var > 0 ? var : 0) * 4);
    } else {
        mean = n == 1 ? static_cast<float>(4.0 * static_cast<double>(sum)) : 0.0f;
        // Too few samples for a deviation: the tiny non-zero value drives the gain in
        // generateGocParam to its ceiling without a division by zero.
        stddev = 1e-7f;
    }
}

// Fills dst from 16-bit pixels, with both pitches in bytes. For a turned face the two buffers must
// not overlap, since source pixels are still read after others have been written.
void FwDetectorMtPreProc::rotateUpright(const FwDetectorBuffer& src, uint32_t o, FwDetectorBuffer& dst) const {
    if (!dst.width || !dst.height || !src.data || !dst.data) return;
    const auto* s = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(src.data));
    auto* d = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(dst.data));
    const uint32_t H = src.height, W = src.width;
    auto at = [&](uint32_t r, uint32_t c) {
        uint16_t v = 0;
        // Reads outside the source give 0. This also covers H - 1 - j and its like, which wrap to
        // huge unsigned values when dst is larger than src.
        if (r < H && c < W) memcpy(&v, s + uint64_t{r} * src.pitch + 2 * c, 2);
        return v;
    };
    for (uint32_t i = 0; i < dst.height; ++i) {
        uint8_t* row = d + uint64_t{i} * dst.pitch;
        for (uint32_t j = 0; j < dst.width; ++j) {
            uint16_t v;
            // A positive roll is undone by a clockwise quarter turn, the source's bottom-left
            // pixel landing top-left; a negative roll by the opposite turn. Unlisted orientations
            // are copied as they are.
            if (o == kFaceOrientationUpright || !mCfg.rotateUpright) v = at(i, j);
            else if (o == kFaceOrientationRollPositive) v = at(H - 1 - j, i);
            else if (o == kFaceOrientationRollNegative) v = at(j, W - 1 - i);
            else if (o == kFaceOrientationUpsideDown) v = at(H - 1 - i, W - 1 - j);
            else v = at(i, j);
            memcpy(row + 2 * j, &v, 2);
        }
    }
}

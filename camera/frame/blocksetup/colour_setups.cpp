/*
 * Turns frame parameters into the fixed-point gains, geometry, curves and matrices the blocks
 * take. RsmToneCurve picks between the two curve writers, and MsMbnrCsc1 works on the gains
 * NormaliseWbGains leaves. State lasts between calls only in what the caller hands in: the sMstf
 * that MstfStep advances, and the matrix CcmChoose keeps in `held`.
 */
#include "camera/frame/blocksetup/colour_setups.h"

#include <math.h>

#include "camera/frame/blocksetup/algo_channel.h"
#include "framework/log/logger.h"

namespace ridez {

int32_t HueMapGain(float gain) { return static_cast<int32_t>(lround(gain * (1.0 + 1.0 / 1024) * 16384)); }

uint32_t HueMapSource(uint32_t size, uint32_t downScale) { return size / (downScale ? downScale : 1); }

// The 64-bit product keeps two large factors from wrapping below the limit. 256 x 256 gives 256,
// and 0xFFFF00 shifted would itself be 65535, so the clamp joins without a jump.
uint32_t FsclGain(uint32_t gain1, uint32_t gain2) {
    const uint64_t p = uint64_t{gain1} * gain2;
    return p >= 0xFFFF00 ? 65535 : static_cast<uint32_t>(p >> 8);
}

sFsclGeometry FsclGeometry(bool still, const uint16_t stillSize[2], const sFsclCrop& crop, const uint16_t size[2]) {
    sFsclGeometry g{};
    if (still) {
        g.cropWidth = g.outWidth = stillSize[0], g.cropHeight = g.outHeight = stillSize[1];
    } else if (crop.on) {
        g.x = crop.x, g.y = crop.y, g.cropWidth = crop.width, g.cropHeight = crop.height;
        g.outWidth = crop.outWidth, g.outHeight = crop.outHeight;
    } else {
        g.cropWidth = g.outWidth = size[0], g.cropHeight = g.outHeight = size[1];
    }
    // True when nothing is scaled but the window is not the whole picture: of 4000 x 3000, a 2000
    // x 1500 crop output at that same size.
    g.cropOnly =
        g.outWidth == g.cropWidth && g.outHeight == g.cropHeight && (g.cropWidth != size[0] || g.cropHeight != size[1]);
    return g;
}

void Bt709Curve(uint32_t out[kCurveEntries]) {
    for (uint32_t k = 0; k < kCurveEntries; ++k) {
        const double x = k / 256.0, v = x < 0.018 ? 4.5 * x : 1.099 * pow(x, 0.45) - 0.099;
        const long r = lround(65535 * v);
        out[k] = static_cast<uint32_t>(r < 0 ? 0 : r > 65535 ? 65535 : r);
    }
}

namespace {
// Type 3's table as far as it is given: its telling entries, the rest
// joined by straight lines.
struct sKnot {
    uint16_t at;
    uint16_t value;
};
constexpr sKnot kType3[] = {{0, 0},     {1, 3371},  {2, 5624},    {3, 7293},    {4, 8664},    {5, 9849},
                            {6, 10906}, {7, 11873}, {128, 48310}, {254, 65449}, {255, 65511}, {256, 65535}};

void Type3Curve(uint32_t out[kCurveEntries]) {
    for (uint32_t i = 0; i + 1 < sizeof kType3 / sizeof *kType3; ++i) {
        const sKnot a = kType3[i], b = kType3[i + 1];
        // Adjoining segments both write their shared knot, with the same value. Half the span is
        // added for rounding: entry 8 is 11873 + (36437 + 60) / 121 = 12174.
        for (uint32_t k = a.at; k <= b.at; ++k)
            out[k] = a.value +
                     static_cast<uint32_t>((static_cast<uint64_t>(b.value - a.value) * (k - a.at) + (b.at - a.at) / 2) /
                                           (b.at - a.at));
    }
}
}  // namespace

uint32_t RsmToneCurve(uint32_t type, uint32_t out[kCurveEntries]) {
    if (type == 3) {
        Type3Curve(out);
        return 3;
    }
    if (type != 2) CLogger::Print("ALGO ERR: Not support tone curve %u in rsm proc, force to 709\n", type);
    Bt709Curve(out);
    return 2;
}

uint16_t MbnrScale(uint32_t crop, uint32_t out) {
    if (!out) return 63;
    // The ratio in 64ths less one: 4000 to 2000 gives 128 - 1 = 127. A ratio rounding to 0 stays 0
    // instead of wrapping.
    const uint32_t s = static_cast<uint32_t>(crop * 64.0 / out + 0.5);
    return static_cast<uint16_t>((s ? s - 1 : 0) & 0xFFFF);
}

void NormaliseWbGains(uint16_t g[4]) {
    uint32_t m = 0xFFFF;
    for (uint32_t i = 0; i < 4; ++i) m = g[i] < m ? g[i] : m;
    // With a zero gain the divisor becomes 1: that gain stays 0 and those of 16 or more saturate.
    // Otherwise {2048, 4096, 3072, 2048} becomes {4096, 8192, 6144, 4096}.
    if (!m) m = 1;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = uint32_t{g[i]} * 4096 / m;
        g[i] = static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v);
    }
}

void MsMbnrCsc1(const uint16_t n[4], int16_t out[9]) {
    auto inv = [](uint16_t g) { return 4096.0f / (g ? g : 1); };
    // One inverse gain scales each output row; with R at 8192 the first row is 2351, 0, 2871.
    const float r = inv(n[1]), gr = inv(n[0]), b = inv(n[2]);
    const float m[9] = {4702 * r, 0, 5742 * r, 4702 * gr, -1410 * gr, -2926 * gr, 4702 * b, 7258 * b, -b};
    for (uint32_t i = 0; i < 9; ++i) {
        const float v = truncf(m[i]);
        out[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

float PwlCurve(const float* x, const float* y, uint32_t n, float v) {
    if (!n) return 1.0f;
    // Outside the knots the end values hold. Inside, v has already reached x[i - 1] when it is
    // found below x[i], so repeated knots cannot divide by zero.
    if (v <= x[0]) return y[0];
    for (uint32_t i = 1; i < n; ++i)
        if (v < x[i]) return y[i - 1] + (y[i] - y[i - 1]) * (v - x[i - 1]) / (x[i] - x[i - 1]);
    return y[n - 1];
}

uint32_t MstfStep(sMstf& s, bool tfThisStep, bool still, bool restart, const uint16_t tfSize[2], uint32_t stepMode,
                  uint32_t stepIndex) {
    uint32_t a = 0;
    if (tfThisStep) {
        // A changed size or a restart stops and starts the filter in one step: the mask is 2 + 1 +
        // 8 = 11, against 9 for a first start and 8 for carrying on.
        if (s.started && (s.size[0] != tfSize[0] || s.size[1] != tfSize[1] || restart)) a |= kMstfStop;
        if (!s.started || a & kMstfStop) {
            a |= kMstfStart;
            s.started = s.active = true, s.frameCount = 0;
            s.size[0] = tfSize[0], s.size[1] = tfSize[1];
        }
        return a | kMstfTiles;
    }
    if (!s.started || still) return 0;
    // Has to come before the lookup it bounds; the filter's state is left as it was.
    if (stepMode >= algoctl::kStepModes) {
        CLogger::Print("ALGO ERR: MSTF: step mode %u outside the step table\n", stepMode);
        return kMstfRefused;
    }
    // A running filter survives the earlier steps without it and stops at the last: index 2 in a
    // mode of three steps.
    if (stepIndex + 1 != algoctl::kStepCount[stepMode]) return 0;
    a = kMstfStop | (s.active ? kMstfStopActive : 0u);
    s.active = s.started = false;
    return a;
}

bool MakeMotionTable(uint16_t table[kMotionTables * kMotionEntries], const float* v, uint32_t count, float spread,
                     const float widths[kMotionTables]) {
    constexpr uint32_t kFirst = 23;
    if (!v || count < kFirst + kMotionTables) return false;
    for (uint32_t j = 0; j < kMotionTables; ++j) {
        const float inv = widths[j] > 0 ? 1.0f / widths[j] : 1.0f, a = 0.9f * v[kFirst + j];
        for (uint32_t k = 0; k < kMotionEntries; ++k) {
            // Falls with the fourth power of t: a tuning value of 1 starts at 58981 and is halved
            // where t is 1.
            const float t = 2 * spread * k * inv, e = 65535 * a / (1 + t * t * t * t);
            table[kMotionEntries * j + k] = static_cast<uint16_t>(e <= 0 ? 0 : e >= 65535 ? 65535 : e);
        }
    }
    return true;
}

uint8_t YshStrength(const sYshFrame& f) {
    // The 1.25 takes precedence over the 1.35 for FHS. A strength of 200 at 1.35 makes 270, held
    // at 255.
    const float m = !f.tn || !(f.modeFlag[0] || f.modeFlag[1]) ? (f.fhs ? 1.35f : 1.0f) : 1.25f;
    const float s = m * f.strength + 0.5f;
    return static_cast<uint8_t>(s >= 255 ? 255 : s);
}

float YshLevelGain(uint32_t level, int32_t black, int32_t adjust, uint32_t demosaicWord) {
    // A level, black and adjustment reaching the top would divide by zero
    // or flip the gain's sign: the range is held at one code.
    int64_t d = 65535 - int64_t{level} - black - adjust;
    if (d < 1) d = 1;
    return 57087.0f / static_cast<float>(d) * static_cast<float>(demosaicWord) / 256.0f;
}

void CcmChoose(uint32_t mode, const int16_t frame[9], const int16_t host[9], int16_t held[9], bool staticClut,
               int16_t out[9]) {
    const int16_t* from = mode == 0 ? frame : mode == 2 ? host : held;
    for (uint32_t i = 0; i < 9; ++i) {
        const int16_t v = from[i];
        // Kept before the halving, so later modes that reuse `held` do not halve it twice. The
        // shift rounds down: -3 gives -2.
        if (mode == 0 || mode == 2) held[i] = v;
        out[i] = staticClut ? static_cast<int16_t>(v >> 1) : v;
    }
}

uint32_t Goc1Gain(uint32_t gainQ8, bool gainDownOn, uint32_t gainDownQ13, bool ltmBypassed, uint16_t* outputGain) {
    uint64_t g = uint64_t{gainQ8} * 16;
    if (gainDownOn && ltmBypassed) {
        // 8192 is unity: a factor of 4096 takes a Q8 gain of 256 from 4096 to 2048, and halves the
        // output gain in place.
        g = gainDownQ13 * g >> 13;
        if (outputGain) *outputGain = static_cast<uint16_t>(uint64_t{gainDownQ13} * *outputGain >> 13);
    }
    return static_cast<uint32_t>(g > 65535 ? 65535 : g);
}

sSbmGrid SbmGridShape(bool sbmMode) { return {static_cast<uint16_t>(sbmMode ? 1560 : 520), 6, 0}; }

}  // namespace ridez

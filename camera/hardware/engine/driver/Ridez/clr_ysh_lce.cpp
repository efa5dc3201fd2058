// The colour block's per-frame luma sharpening (YSH) and local contrast
// enhancement (LCE), computed from the frame's gain and the caller's
// tuning inputs, and the white blend-weight table.
#include <math.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/reg_config.h"

namespace {

constexpr float kBreaks[6] = {2, 4, 8, 16, 32, 64};
constexpr float kCurveA[6] = {1.0f, 0.7819f, 0.6419f, 0.54442f, 0.47264f, 0.41759f};
constexpr float kCurveB[6] = {1.0f, 0.7211f, 0.5638f, 0.4628f, 0.3926f, 0.3408f};
constexpr float kCurveC[6] = {1.0f, 0.85f, 0.75f, 0.65f, 0.55f, 0.55f};

constexpr uint32_t kYshTable111 = 111, kYshTable112 = 112, kYshTable113 = 113, kLceTable105 = 105;
constexpr uint32_t kYshControl = 0x2500C4, kYshThresholds = 0x2500C8, kYshKernel = 0x25014C;
constexpr uint32_t kLceControl = 0x240680, kLceKernel = 0x240684;

// Rounding half away from zero.
double roundAway(double v) { return v < 0 ? -floor(-v + 0.5) : floor(v + 0.5); }

struct sGainTables {
    uint16_t ya[65], yb[65], initial[65];
    int32_t t1[129], t2[129];
};

const sGainTables& Tables() {
    static const sGainTables t = [] {
        sGainTables g{};
        static constexpr uint16_t kYaRise[23] = {4088, 4064, 4026, 3975, 3912, 3840, 3759, 3671, 3578, 3480, 3379, 3277,
                                                 3175, 3074, 2976, 2882, 2794, 2714, 2641, 2579, 2528, 2490, 2466};
        static constexpr uint16_t kYbRise[11] = {2088, 2200, 2368, 2579, 2818, 3072, 3326, 3565, 3776, 3944, 4056};
        for (uint32_t i = 0; i < 65; ++i) {
            g.ya[i] = i < 25 ? 4096 : i < 48 ? kYaRise[i - 25] : 2458;
            g.yb[i] = i < 5 ? 2048 : i < 16 ? kYbRise[i - 5] : 4096;
            g.initial[i] = i < 29 ? 4096 : i == 29 ? 3174 : i == 30 ? 2253 : i == 31 ? 1331 : 410;
        }
        static constexpr int32_t kT2Upper[65] = {
            0,    337,  698,  1069, 1435, 1781, 2094, 2359, 2560, 2724, 2886, 3046, 3204, 3360, 3514, 3665, 3814,
            3961, 4106, 4248, 4388, 4526, 4661, 4793, 4923, 5051, 5176, 5298, 5418, 5535, 5649, 5761, 5869, 5975,
            6079, 6179, 6276, 6371, 6462, 6550, 6636, 6718, 6797, 6873, 6946, 7015, 7082, 7145, 7204, 7261, 7314,
            7363, 7409, 7452, 7491, 7526, 7558, 7586, 7611, 7632, 7649, 7663, 7672, 7678, 7680};
        for (int32_t i = 0; i < 129; ++i) {
            g.t1[i] = 320 * i - 20480;
            g.t2[i] = i <= 64 ? g.t1[i] : kT2Upper[i - 64];
        }
        return g;
    }();
    return t;
}

// The kernels the two stages take, rewritten whole by every call.
uint8_t sYshKernel[25], sLceKernel[25];

}  // namespace

float CISPCLRProcDrvRidez::GainCurve(const float curve[6], float g) {
    if (!(g > kBreaks[0])) return curve[0];
    if (g >= kBreaks[5]) return curve[5];
    uint32_t j = 1;
    while (kBreaks[j] < g) ++j;
    const float t = (g - kBreaks[j - 1]) / (kBreaks[j] - kBreaks[j - 1]);
    return curve[j - 1] + t * (curve[j] - curve[j - 1]);
}

void CISPCLRProcDrvRidez::YSHInit() {
    writeReg32(0x2501B0, 0x280000);
    writeReg32(0x2501B4, 0);
    if (CIspHWRegConfig* c = Config()) {
        uint16_t initial[65];
        for (uint32_t i = 0; i < 65; ++i) initial[i] = Tables().initial[i];
        c->AccessTable(kYshTable112, initial, 65, 0, 0, true);
    }
    writeField(0x2501DC, 3, 1);
    for (uint32_t i = 0; i < 33; ++i) writeReg32(kYshThresholds + 4 * i, 256);
}

uint32_t CISPCLRProcDrvRidez::YSHProcess(uint32_t sensorModel, uint8_t scale, uint32_t gain, uint16_t level,
                                         float noise, bool noiseAdaptive, bool alternative, bool strong, bool variant) {
    const sGainTables& t = Tables();
    // 1. The coring threshold.
    double base = 256;
    if (noiseAdaptive) {
        const double root = noise > 0 ? sqrt(static_cast<double>(noise)) : 0;
        base = root > 0 ? roundAway(256.0 / (1.875 * root)) : HUGE_VAL;  // no noise: the largest threshold
    }
    const double s = level / 256.0;
    const double d = s <= 0.5 ? 0.01 : s >= 1.0 ? 1.0 : 0.01 + 2 * 0.99 * (s - 0.5);
    const double v = roundAway(base / d);
    const uint32_t threshold = v <= 0 ? 0 : v >= 65535 ? 65535 : static_cast<uint32_t>(v);
    for (uint32_t i = 0; i < 33; ++i) writeReg32(kYshThresholds + 4 * i, threshold);
    // 2-3. The gain table, the stage's mode bits.
    const bool both = alternative && strong;
    if (CIspHWRegConfig* c = Config()) {
        uint16_t table[65];
        for (uint32_t i = 0; i < 65; ++i) table[i] = both ? t.yb[i] : t.ya[i];
        c->AccessTable(kYshTable113, table, 65, 0, 0, true);
    }
    writeField(0x2501E8, 3, 0);
    // 4-5. The strength over the gain.
    float curve[6];
    const float* from = sensorModel == 0x364 ? kCurveC : alternative ? kCurveB : kCurveA;
    for (uint32_t i = 0; i < 6; ++i) curve[i] = from[i];
    if (sensorModel == 0x614) curve[0] *= 1.25f, curve[1] *= 1.1f;
    if (sensorModel == 0x405)
        curve[0] *= 1.25f, curve[1] *= 1.25f, curve[2] *= 1.2f, curve[3] *= 1.2f, curve[4] *= 1.1f;
    float m = 1.0f;
    if (alternative) {
        m = 1.2f;
        if (!variant) curve[0] *= 1.2f;
    }
    const float f = GainCurve(curve, gain / 256.0f);
    // 6-7.
    writeField(kYshControl, 0xDF, both ? 0x5C : 0x1C);
    const double e = both ? m * f * 1.5 : m * f;
    writeReg32(0x2501B0, 0x280000);
    // 8. The kernel over the 5 x 5 neighbourhood's squared distances.
    const double sigma = s >= 0.5 ? 0.85 * s : 0.425;
    double eq[9] = {};
    double largest = 0;
    for (uint32_t q : {1u, 2u, 4u, 5u, 8u}) {
        eq[q] = exp(-(q / 2.0) / (sigma * sigma));
        if (eq[q] > largest) largest = eq[q];
    }
    for (int32_t dy = -2, k = 0; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx, ++k) {
            const uint32_t q = static_cast<uint32_t>(dx * dx + dy * dy);
            const double w = q && largest > 0 ? roundAway(64 * eq[q] / largest) : 0;
            sYshKernel[k] = static_cast<uint8_t>(w);
            writeReg32(kYshKernel + 4 * static_cast<uint32_t>(k), sYshKernel[k] | 0x100u);
        }
    // 9. The sharpening curve.
    const int32_t* curveT = variant && (sensorModel == 0x603 || sensorModel == 0x503) ? t.t2 : t.t1;
    const double k = (((s - 0.25) * 0.6) / 0.75 + 0.4) * e * scale / 128.0;
    int32_t entries[129];
    for (uint32_t i = 0; i < 129; ++i) {
        const double x = roundAway(k * curveT[i]);
        entries[i] = x < -65536 ? -65536 : x > 65535 ? 65535 : static_cast<int32_t>(x);
    }
    if (CIspHWRegConfig* c = Config())
        c->AccessTable(kYshTable111, reinterpret_cast<uint32_t*>(entries), 129, 0, 0, true);
    // 10.
    writeField(0x2501D0, 3, 3);
    return threshold;
}

uint32_t CISPCLRProcDrvRidez::LCEProcess(uint8_t strength, uint32_t gain) {
    writeField(kLceControl, 7, 0);
    for (uint32_t k = 0; k < 25; ++k) {
        sLceKernel[k] = k == 12 ? 0 : 64;
        writeReg32(kLceKernel + 4 * k, sLceKernel[k]);
    }
    writeField(0x2406E8, 0x3FFFFF, 0x180000);
    const float f = GainCurve(kCurveA, gain / 256.0f);
    writeField(0x2406EC, 0x7FFF, 0);
    const uint32_t field = static_cast<uint32_t>(strength / 128.0f * f * 0.25f * 64 + 0.5f) & 0x3FF;
    writeField(0x2406F0, 0x3FF03FF, field << 16);
    if (CIspHWRegConfig* c = Config()) {
        uint32_t ones[65];
        for (uint32_t& o : ones) o = 1;
        c->AccessTable(kLceTable105, ones, 65, 0, 0, true);
    }
    return field;
}

void CISPCLRProcDrvRidez::BlendWeightWhiteLUTSet() {
    for (uint32_t i = 0; i <= 128; ++i)
        blendWeightWhite[i] = static_cast<int32_t>(32768.0 * pow((128.0 - i) / 128.0, 1.4));
}

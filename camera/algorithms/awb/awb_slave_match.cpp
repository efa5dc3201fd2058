/*
 * Derives a slave camera's white-balance gains, white point, colour temperature and colour matrix
 * from the result of the master core. ProcessMatchSlaveAWB runs the chain: the module's linear
 * model maps the master's gains, the slave's own colour configuration turns them into a white
 * point, and that point selects the calibration gains and the matrix. The result goes to the
 * caller's record and, when a shared block is given, is appended there as the next entry. The
 * chain only reads the core; UpdateMatchedWBGain is the one function here that writes to it.
 */
#include "camera/algorithms/awb/awb_slave_match.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace awbmatch {
namespace {

constexpr const char* kSource = "drivers/Algorithm/3A/AWB/CAWBAFERidez";
// Bias limits in units of 1/16384: 13108 is 0.8, 19660 is 1.2 and 0x4000 is 1.0.
constexpr uint16_t kBiasLow = 13108, kBiasHigh = 19660, kUnity14 = 0x4000;
constexpr uint32_t kGainMin = 2048, kGainMax = 65535;

uint32_t ClampGain(int64_t v) { return static_cast<uint32_t>(v < kGainMin ? kGainMin : v > kGainMax ? kGainMax : v); }
uint32_t RoundGain(float v) {
    if (!(v == v)) return kGainMin;
    const float r = truncf(v + 0.5f);
    return r < kGainMin ? kGainMin : r > kGainMax ? kGainMax : static_cast<uint32_t>(r);
}
// g x cal >> 14, 65535 at 2^30 or more.
uint32_t Calibrated(uint32_t g, uint16_t cal) {
    const uint64_t p = static_cast<uint64_t>(g) * cal;
    return p >= (1ull << 30) ? 65535 : static_cast<uint32_t>(p >> 14);
}
// (k x v + 2048) >> 12, arithmetic, in 64 bits.
int64_t Term(int32_t k, uint32_t v) {
    const int64_t p = static_cast<int64_t>(k) * static_cast<int64_t>(v) + 2048;
    // Rounds toward minus infinity without shifting a negative number: k x v = -6000 gives p =
    // -3952 and a result of -1.
    return p >= 0 ? p >> 12 : -((-p + 4095) >> 12);
}
int64_t Shift4(int64_t v) { return v >= 0 ? v >> 4 : -((-v + 15) >> 4); }

void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

}  // namespace

const sCameraColorConfig kCameraColorConfigDefault = {{0, 0, 0},          {930, 2759, 407},    {0, 0, 0, 0, 0, 0},
                                                      {2402, 915, -3318}, {3318, -5720, 2402}, {117, 66},
                                                      {16384, 65536}};
const int16_t kCcmBasesDefault[6][9] = {{1094, 640, 222, 90, 336, -94, -698, -491, 358},
                                        {-2048, -827, -151, 510, -501, 500, 1538, 1328, -350},
                                        {209, -111, -54, -146, 340, 189, -64, -229, -135},
                                        {952, 315, 53, -316, 223, -417, -635, -539, 364},
                                        {-64, 14, 7, 16, -98, -58, 48, 84, 51},
                                        {352, -84, -36, -247, 236, -232, -104, -152, 267}};
const uint16_t kX2CctDefault[8][3] = {{5724, 4833, 2500}, {5322, 4833, 2762}, {4772, 4841, 3192}, {4247, 4846, 3721},
                                      {3786, 4846, 4327}, {3405, 4841, 4997}, {3090, 4838, 5724}, {2834, 4833, 6500}};

SensorConfigAWBParams DefaultSlaveConfig(uint32_t moduleId) {
    SensorConfigAWBParams p{};
    for (uint16_t& b : p.biasRaw) b = kUnity14;
    for (uint16_t& b : p.biasGain) b = kUnity14;
    p.moduleId = moduleId;
    p.colorConfig = kCameraColorConfigDefault;
    memcpy(p.ccmBases, kCcmBasesDefault, sizeof p.ccmBases);
    memcpy(p.x2CctLut, kX2CctDefault, sizeof p.x2CctLut);
    return p;
}

// Falls back to the first model when no id matches or the count is 0; among duplicates the last
// one wins. Only the low 24 bits of the requested id are compared.
const Model& SelectModel(const CAWBAFE& core, uint32_t moduleId) {
    const uint32_t n = core.slaveModelCount < kAwbSlaveModels ? core.slaveModelCount : kAwbSlaveModels;
    const int32_t want = static_cast<int32_t>(moduleId & 0xFFFFFF);
    const Model* chosen = &core.slaveModel[0];
    for (uint32_t i = 0; i < n; ++i)
        if (core.slaveModel[i].moduleId == want) chosen = &core.slaveModel[i];
    return *chosen;
}

void calculateSlaveCameraWBGainNew(const CAWBAFE& core, const uint32_t* g, float* out, uint32_t moduleId) {
    const Model& m = SelectModel(core, moduleId);
    // Term drops 12 bits and Shift4 another 4, with 8 added to round, so a coefficient of 65536 is
    // 1.0: with 4096 it gives 65536, then 4096. Green passes through unscaled.
    const int64_t r = Shift4(m.offsetR + Term(m.kRR, g[0]) + Term(m.kRB, g[2]) + 8);
    const int64_t b = Shift4(m.offsetB + Term(m.kBR, g[0]) + Term(m.kBB, g[2]) + 8);
    out[0] = static_cast<float>(ClampGain(r));
    out[1] = static_cast<float>(g[1]);
    out[2] = static_cast<float>(ClampGain(b));
}

void GetBinIndicesWithConfig(const CAWBAFE& core, float* x, float* y, float* v, eAWBStatState state,
                             const sCameraColorConfig& cfg) {
    // Each step below hands its result to the next, so a caller can enter at any state; v is
    // overwritten on the way. States past chroma leave x and y untouched.
    if (state > kAWBChroma) return;
    if (state <= kAWBGains) {
        if ((v[0] == 0 || v[1] == 0 || v[2] == 0) && core.DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "Input WBGain = %.2f %.2f %.2f", v[0], v[1], v[2]);
        CAWBAFE::GainsToLevels(v);
        state = kAWBLevels;
    }
    if (state == kAWBLevels) {
        CAWBAFE::LevelsToLuma(v, cfg.lumaWeight);
        state = kAWBLumaLevels;
    }
    if (state == kAWBLumaLevels) {
        for (int i = 0; i < 3; ++i) v[i] = v[i] > 0 ? 32 * log2f(v[i]) : 0;
        state = kAWBLogLevels;
    }
    if (state == kAWBLogLevels) {
        const float dr = v[0] - v[1], db = v[2] - v[1];
        // Working relative to green makes the rows' middle coefficient redundant when a row sums
        // to zero, as 3318 - 5720 + 2402 does in the default.
        v[1] = (dr * cfg.chromaRow1[0] + db * cfg.chromaRow1[2]) / 4096;
        v[2] = (dr * cfg.chromaRow2[0] + db * cfg.chromaRow2[2]) / 4096;
    }
    core.ChromaToBin(v[1], v[2], cfg.scale, cfg.offset, x, y);
}

int ProcessMatchSlaveAWB(const CAWBAFE& core, uint8_t channel, SensorConfigAWBParams* params, sSlaveCameraAWBParam* out,
                         uint8_t* shared, const sFlashResult* flash) {
    if (!params || !out) return -1;
    SensorConfigAWBParams& p = *params;
    // Biases are checked in pairs: if either one is outside the limits, both fall back to 1.0. A
    // bias within them is inverted, so 13108 (0.8) becomes 20478 (1.25).
    for (uint32_t k = 0; k < 4; k += 2) {
        const bool ok = p.biasRaw[k] >= kBiasLow && p.biasRaw[k] <= kBiasHigh && p.biasRaw[k + 1] >= kBiasLow &&
                        p.biasRaw[k + 1] <= kBiasHigh;
        for (uint32_t j = k; j < k + 2; ++j)
            p.biasGain[j] = ok ? static_cast<uint16_t>((1u << 28) / p.biasRaw[j]) : kUnity14;
    }
    float g[3];
    calculateSlaveCameraWBGainNew(core, core.wbGain, g, p.moduleId);
    float v[3] = {g[0], g[1], g[2]}, x = 0, y = 0;
    GetBinIndicesWithConfig(core, &x, &y, v, kAWBGains, p.colorConfig);
    out->x = x;
    out->y = y;
    out->daylight = core.daylight;
    for (int i = 0; i < 3; ++i) out->gain[i] = RoundGain(g[i]);
    // The order is fixed by what each step needs: x gives the temperature, and the temperature
    // picks the calibration gains.
    out->cct = core.GetCCTFromColorRatio(x, p.x2CctLut);
    CAWBAFE::GetNewCSensorCalGains(&out->calGain[0], &out->calGain[1], out->cct, p.biasGain);
    out->finalGain[0] = Calibrated(out->gain[0], out->calGain[0]);
    out->finalGain[1] = out->gain[1];
    out->finalGain[2] = Calibrated(out->gain[2], out->calGain[1]);
    int32_t ccm[3][3];
    core.InterpCCMfromBases(x, y, core.lux, ccm, &core.ccmStrength, p.ccmBases, core.ccmDesatFactor);
    CAWBAFE::RGBColorSpaceConversion(core.rgbColorSpace, ccm);
    memcpy(out->ccm, ccm, sizeof out->ccm);
    out->valid = 1;
    out->flashValid = 0;
    if (flash && flash->mainFlash && flash->linkedChannel == channel) {
        out->flashValid = 1;
        out->mainFlash = flash->mainFlash;
        out->flashShare = flash->share;
        float f[3];
        calculateSlaveCameraWBGainNew(core, flash->wpGain, f, p.moduleId);
        const uint32_t r = RoundGain(f[0]), gg = RoundGain(f[1]), b = RoundGain(f[2]);
        out->flashGain[0] = static_cast<uint16_t>(Calibrated(r, out->calGain[0]));
        out->flashGain[1] = out->flashGain[2] = static_cast<uint16_t>(gg);
        out->flashGain[3] = static_cast<uint16_t>(Calibrated(b, out->calGain[1]));
    }
    if (!shared) return 0;
    // A full record is refused after out has been filled, so on this -1 the caller's result is
    // complete but nothing was appended.
    const uint8_t n = shared[host::kCountAt];
    if (n >= host::kEntries) {
        CLogger::Print("%s: slave camera %u refused: the host record holds %u\n", core.Name(),
                       static_cast<unsigned>(channel), static_cast<unsigned>(host::kEntries));
        return -1;
    }
    shared[host::kChannelsAt + n] = channel;
    uint8_t* e = shared + host::kEntriesAt + n * host::kEntryBytes;
    // The fields take 68 bytes: 8 for calibration and temperature, 12 for each gain triple and 36
    // for the matrix, so host::kEntryBytes must not be smaller.
    Put16(e, out->calGain[0]);
    Put16(e + 2, out->calGain[1]);
    Put32(e + 4, out->cct);
    for (int i = 0; i < 3; ++i) Put32(e + 8 + 4 * i, out->gain[i]);
    for (int i = 0; i < 3; ++i) Put32(e + 20 + 4 * i, out->finalGain[i]);
    for (int i = 0; i < 9; ++i) Put32(e + 32 + 4 * i, static_cast<uint32_t>(out->ccm[i]));
    // The count is raised last, once the entry is written.
    shared[host::kCountAt] = static_cast<uint8_t>(n + 1);
    return 0;
}

// Gains are stored in 16 bits, so values above 65535 lose their upper bits.
void UpdateMatchedWBGain(CAWBAFE& core, uint32_t r, uint32_t g, uint32_t b) {
    core.manualGain[0] = static_cast<uint16_t>(r);
    core.manualGain[1] = static_cast<uint16_t>(g);
    core.manualGain[2] = static_cast<uint16_t>(b);
}

}  // namespace awbmatch

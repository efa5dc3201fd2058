#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "camera/hardware/engine/reg_config.h"
#include "camera/foundation/services/noise_model.h"

namespace {

constexpr uint16_t kHrRcv[17] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 392, 1152, 2296, 3296, 3896, 4096};
constexpr uint16_t kHrInBlendTail[51] = {4092, 4081, 4064, 4041, 4012, 3976, 3934, 3886, 3832, 3771, 3704, 3631, 3552,
                                         3466, 3374, 3276, 3171, 3061, 2944, 2821, 2691, 2556, 2414, 2266, 2111, 1953,
                                         1800, 1653, 1513, 1378, 1250, 1128, 1013, 903,  800,  703,  613,  528,  450,
                                         378,  313,  253,  200,  153,  113,  78,   50,   28,   13,   3,    0};
constexpr uint16_t kHrHpppInBlend[16] = {4096, 4096, 4090, 4019, 3868, 3639, 3331, 2944,
                                         2478, 1936, 1422, 988,  632,  356,  158,  40};
// The band-pass weights' row and column profiles from row and column 3.
constexpr uint16_t kHpbpRow[22] = {1,   3,   7,   17,  33, 60, 98, 144, 193, 232, 253,
                                   249, 221, 178, 129, 85, 50, 27, 13,  6,   2,   1};
constexpr uint16_t kHpbpColumn[22] = {1,   3,   7,   16,  33, 59, 97, 144, 192, 232, 253,
                                      249, 222, 179, 130, 86, 51, 27, 13,  6,   2,   1};
// Each soft-clip curve's known entries: 0..3, 32 and 62..64.
constexpr uint16_t kSoftClipKnown[5][8] = {{0, 19, 41, 64, 1720, 3993, 4045, 4096},
                                           {0, 215, 413, 597, 3086, 4037, 4066, 4096},
                                           {0, 488, 884, 1212, 3698, 4090, 4094, 4096},
                                           {0, 930, 1532, 1954, 3896, 4093, 4095, 4096},
                                           {0, 1554, 2270, 2682, 3995, 4094, 4095, 4096}};

struct sHrTables {
    uint16_t hpbp[33 * 33];
    uint16_t softClip[5 * 65];
    sHrTables() {
        // The peak as the product of its profiles over the peak, rounded:
        // 253 at (13, 13), nothing outside rows and columns 3..24.
        for (uint32_t r = 0; r < 33; ++r)
            for (uint32_t c = 0; c < 33; ++c) {
                const bool inside = r >= 3 && r <= 24 && c >= 3 && c <= 24;
                hpbp[33 * r + c] =
                    inside ? static_cast<uint16_t>((uint32_t{kHpbpColumn[r - 3]} * kHpbpRow[c - 3] + 126) / 253) : 0;
            }
        // The middle entries linear between the known ones: each curve
        // still rises from 0 to 4096 and keeps its start.
        for (uint32_t k = 0; k < 5; ++k) {
            const uint16_t* v = kSoftClipKnown[k];
            uint16_t* t = &softClip[65 * k];
            for (uint32_t i = 0; i < 4; ++i) t[i] = v[i];
            t[62] = v[5], t[63] = v[6], t[64] = v[7];
            auto span = [&](uint32_t a, uint32_t b) {
                for (uint32_t i = a + 1; i < b; ++i)
                    t[i] = static_cast<uint16_t>(t[a] + ((t[b] - t[a]) * (i - a) + (b - a) / 2) / (b - a));
            };
            t[32] = v[4];
            span(3, 32), span(32, 62);
        }
    }
};

const sHrTables& HrTables() {
    static const sHrTables t;
    return t;
}

}  // namespace

const uint16_t* CISPRawProcDrvRidez::HRHpbp() { return HrTables().hpbp; }
const uint16_t* CISPRawProcDrvRidez::HRSoftClip() { return HrTables().softClip; }

void CISPRawProcDrvRidez::HRBlockInit() {
    HRConfigSet();
    CIspHWRegConfig* cfg = Config();
    if (!cfg) return;
    // The configuration copies each table; its interface takes writable
    // entries.
    uint16_t t[33 * 33];
    auto load = [&](uint32_t table, uint32_t count) { cfg->AccessTable(table, t, count, 0, 0, true); };
    memset(t, 0, sizeof t);
    t[0] = 203;
    load(65, 65);
    for (uint32_t i = 0; i < 129; ++i) t[i] = i < 78 ? 4096 : kHrInBlendTail[i - 78];
    load(66, 129);
    memcpy(t, kHrRcv, sizeof kHrRcv);
    load(68, 17);
    memcpy(t, HRSoftClip(), sizeof(uint16_t) * kSoftClipCurves * kSoftClipEntries);
    load(69, kSoftClipCurves * kSoftClipEntries);
    memset(t, 0, sizeof t);
    memcpy(t, kHrHpppInBlend, sizeof kHrHpppInBlend);
    load(67, 129);
    memcpy(t, HRHpbp(), sizeof(uint16_t) * kHpbpSide * kHpbpSide);
    load(70, kHpbpSide * kHpbpSide);
}

namespace {
// Round half away from zero, as the driver rounds its float values.
uint32_t RoundU(double v) { return v <= 0 ? 0 : static_cast<uint32_t>(v + 0.5); }

constexpr uint8_t kHrdKernels[4][25] = {
    {1, 0, 7, 0, 0, 0, 0, 0, 0, 0, 7, 0, 49, 0, 0},
    {0, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 49, 0, 7},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 49, 0, 0, 0, 0, 0, 0, 0, 1, 0, 7, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 49, 0, 7, 0, 0, 0, 0, 0, 0, 0, 7, 0, 1},
};
constexpr uint8_t kHrdT0[4] = {16, 16, 16, 16}, kHrdT1[4] = {32, 32, 0, 0};
constexpr uint8_t kPhaseOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
}  // namespace

void CISPRawProcDrvRidez::HRParamSet(sHRout* out, float exposureGain, const float wbGains[3], float clipGain,
                                     uint16_t whiteLevel, float blendLevel, uint32_t cellWidth, uint32_t cellHeight) {
    if (!out || !out->enable) return HRBypass(true);
    HRBypass(false);
    writeField(kHrControl, 0xFF0006, 4u | (blendLevel > 0.99f ? 0x9Eu : 0xBEu) << 16);
    auto clip = [&](float g) {
        return static_cast<uint16_t>(RoundU(std::min(g, 1.0f) * static_cast<double>(whiteLevel)));
    };
    out->clip[0] = clip(wbGains[1]), out->clip[1] = clip(wbGains[0]), out->clip[2] = clip(wbGains[2]);
    out->clip[3] = out->clip[0];
    out->blend[0] = 0x1555, out->blend[1] = 0x1556, out->blend[2] = 0x1555;
    // A clip gain of 0 gives the largest ratio rather than a division by 0.
    out->ratio = static_cast<uint16_t>(
        clipGain > 0 ? std::min<uint32_t>(RoundU(whiteLevel / static_cast<double>(clipGain)), 0xFFFF) : 0xFFFF);
    const uint32_t size[2] = {out->width, out->height}, cell[2] = {cellWidth, cellHeight};
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t cells = cell[k] ? (size[k] / 2) / cell[k] : 0;
        out->cells[k] = static_cast<uint16_t>(cells);
        out->step[k] = size[k] && cells ? RoundU((static_cast<double>(cells - 1) * 4294967296.0) / size[k]) : 0;
    }
    writeField(0x1C0720, 0x1F, 6), writeField(0x1C0724, 0x1F, 6);
    for (uint32_t i = 0; i < 4; ++i) {
        writeField(0x1C069C + 4 * i, 0xFFFF, out->clip[i]);
        writeField(0x1C06AC + 4 * i, 0xFFFF, 0);
    }
    for (uint32_t i = 0; i < 3; ++i) writeField(0x1C0704 + 4 * i, 0x7FFF, out->blend[i]);
    writeField(0x1C06D4, 0xFFFF, out->ratio);
    writeField(0x1C06C8, 0x1FFFFFFF, out->position[0]), writeField(0x1C06CC, 0x1FFFFFFF, out->position[1]);
    writeReg32(0x1C06C0, out->step[0]), writeReg32(0x1C06C4, out->step[1]);
    writeField(0x1C06BC, 0x1FFF01FF, (out->cells[0] & 0x1FFu) | (out->cells[1] & 0x1FFFu) << 16);
    writeField(0x1C06E0, 0xFFF, RoundU(blendLevel * 4096.0) & 0xFFF);
    writeField(0x1C06D0, 0xFFFF, 29);  // 1 / (ln 2 x 0.05)
    const double gain = exposureGain > 0 ? clipGain * 4096.0 / exposureGain : 65535.0;
    writeField(0x1C0714, 0xFFFF, std::min<uint32_t>(RoundU(gain), 0xFFFF));
    writeField(0x1C0710, 0xFFFF, std::min<uint32_t>(RoundU(clipGain * 4096.0), 0xFFFF));
}

void CISPRawProcDrvRidez::HRDConfig(const uint8_t* cfg, uint32_t firstPixel, bool tapLoad, bool kernelEnable,
                                    bool kernelLoad, const uint16_t wbGains[3]) {
    uint32_t control = readReg32(kHrdControl);
    writeField(0x1C0458, 0x7F7F, 64 | 64u << 8);
    writeField(0x1C0464, 0x0FFF0FFF, 32 | 24u << 16);
    writeField(0x1C0468, 0x0FFF0FFF, 1 | 1u << 16);
    if (!tapLoad) {
        control = (control & 0xFF8787C1u) | 0x78781Cu;
    } else {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t at[6] = {0x1C0474, 0x1C0484, 0x1C0494, 0x1C04A4, 0x1C04B4, 0x1C04C4};
            const uint8_t* from[6] = {kHrdT1, kHrdT0, kHrdT1, kHrdT1, kHrdT0, kHrdT1};
            for (uint32_t k = 0; k < 6; ++k) writeReg32(at[k] + 4 * i, from[k][i] & 0x7Fu);
        }
        control = (control & 0xF7878001u) | 0x7879BCu;
        writeReg32(0x1C04D4, 0x10101010);
        for (uint32_t at = 0x1C0568; at <= 0x1C057C; at += 4) writeReg32(at, 0x6F80);
        writeReg32(0x1C0580, 0x803);
    }
    if (cfg && cfg[0]) {
        writeReg32(0x1C0510, 0), writeReg32(0x1C0558, 0);
        for (uint32_t k = 0; k < 7; ++k) writeReg32(0x1C04D8 + 4 * k, cfg[1 + k] & 0x7Fu);
        for (uint32_t k = 0; k < 5; ++k) writeReg32(0x1C04F8 + 4 * k, cfg[8 + k] & 0x7Fu);
        for (uint32_t k = 0; k < 7; ++k) writeReg32(0x1C0520 + 4 * k, cfg[13 + k] & 0x7Fu);
        for (uint32_t k = 0; k < 5; ++k) writeReg32(0x1C0540 + 4 * k, cfg[20 + k] & 0x7Fu);
        writeReg32(0x1C04F4, cfg[25] & 0xFu), writeReg32(0x1C050C, cfg[26] & 0xFu);
        writeReg32(0x1C053C, cfg[27] & 0xFu), writeReg32(0x1C0554, cfg[28] & 0xFu);
        control = (control & 0xF80007FFu) | 0x6262000u;
        for (uint32_t at : {0x1C0514u, 0x1C0518u, 0x1C055Cu, 0x1C0560u}) writeReg32(at, 8);
        // A zero gain divides nothing: the ratio is then 1.0.
        auto ratio = [](uint16_t a, uint16_t b) { return b ? RoundU(a * 256.0 / b) : 256u; };
        writeReg32(0x1C051C, ratio(wbGains[0], wbGains[2]) | 0x100);
        writeReg32(0x1C0564, ratio(wbGains[0], wbGains[1]) | 0x100);
    }
    if (kernelEnable && kernelLoad) {
        const uint8_t* order = kPhaseOrder[firstPixel < 4 ? firstPixel : 0];
        const uint32_t at[4] = {0x1C02C8, 0x1C032C, 0x1C0390, 0x1C03F4};
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t i = 0; i < 25; ++i) writeReg32(at[k] + 4 * i, kHrdKernels[order[k]][i]);
        control |= 2;
    }
    writeReg32(kHrdControl, control);
}

void CISPRawProcDrvRidez::HRDProcess(const sHRDFrame& f, uint8_t strength) {
    uint16_t grid[33];
    for (uint32_t i = 0; i < 33; ++i) grid[i] = static_cast<uint16_t>(32 * i);
    uint32_t dev[33] = {};
    if (CNoiseModel* model = CNoiseModel::instance) {
        CNoiseModel::sRequest r{};
        r.b[2] = f.binned, r.b[3] = f.noiseMode != 0;
        r.u[0] = f.noiseArg, r.u[1] = f.gain1, r.u[2] = f.gain2, r.u[3] = f.noiseArg2, r.u[4] = f.noiseArg3;
        if (model->GetStdTableByID(f.sensorId, r, grid, 33, dev, true) < 0) memset(dev, 0, sizeof dev);
    }
    const double s = strength / 128.0;
    uint16_t t[33];
    for (uint32_t k = 0; k < 33; ++k) {
        const double v = s * (0.195 * dev[k] + 7.0 * dev[0]) / 65536.0 + 0.5;
        t[k] = static_cast<uint16_t>(v >= 65535.0 ? 0xFFFF : static_cast<uint32_t>(v));
    }
    if (Config()) Config()->AccessTable(kHrdTable, t, 33, 0, 0, true);
}

void CISPRawProcDrvRidez::DemosaicInit() {
    writeReg32(0x1D002C, (readReg32(0x1D002C) & 0xFFE00000u) | 0x7F80);
    writeReg32(0x1D0030, (readReg32(0x1D0030) & ~0x8FFu) | 0x7F);
    writeReg32(0x1D00F0, 0), writeReg32(0x1D00F4, 0), writeReg32(0x1D00F8, 0xFF40);
    writeReg32(0x1D0100, 0x4040010), writeReg32(0x1D0104, 0x800080);
}

void CISPRawProcDrvRidez::HRrcvLUTSet(const uint16_t* lut) {
    if (!lut) return;
    uint16_t t[kHrRcvEntries];
    memcpy(t, lut, sizeof t);
    table16(68, t, kHrRcvEntries, true);
}

void CISPRawProcDrvRidez::HRInBlendLUTSet(const uint16_t* lut) {
    if (!lut) return;
    uint16_t t[kHrInBlendEntries];
    memcpy(t, lut, sizeof t);
    table16(66, t, kHrInBlendEntries, true);
}

void CISPRawProcDrvRidez::HRSoftClipLUTSet(const uint16_t* lut) {
    if (!lut) return;
    uint16_t t[kSoftClipCurves * kSoftClipEntries];
    memcpy(t, lut, sizeof t);
    table16(69, t, kSoftClipCurves * kSoftClipEntries, true);
}

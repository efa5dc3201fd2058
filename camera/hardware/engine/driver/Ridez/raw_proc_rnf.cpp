/*
 * Computes the RNF stage's settings for a frame and writes them to the hardware. RNFProcess turns
 * the frame's strength, gains and noise deviations into a 3x3 kernel, four threshold tables and a
 * structure record; it writes the kernel registers at once but keeps the thresholds in mThresholds
 * and the record in mSts. RNFApply loads both, so it has to follow RNFProcess. The radial gains
 * take their own path: RNFRadialGainsInit stores them, RNFRadialGainsModulation derives a second
 * copy, and RNFApply builds its gain tables from that copy, with 4096 standing for 1.0.
 */
#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>

#include "camera/foundation/device/tuning_params.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/services/tuning_service.h"

void CISPRawProcDrvRidez::RNFConfig(bool a, bool b, bool c, bool d) {
    // Bits 6 and 7 are set on every call, and bit 5, inside the mask but absent from the value, is
    // cleared. Bit 0 lies outside the mask and is not this call's to change. With a and c true the
    // value is 2 + 8 + 0xC0 = 0xCA.
    const uint32_t v = (a ? 2u : 0u) | (b ? 4u : 0u) | (c ? 8u : 0u) | (d ? 16u : 0u) | 0xC0u;
    writeField(kRnfControl, 0xFE, v);
}

void CISPRawProcDrvRidez::RNFBypassThresholdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    // The pairs are crossed: b takes the address before a, and d the one before c.
    writeField(0x1C0048, 0xFFFF, b), writeField(0x1C004C, 0xFFFF, a);
    writeField(0x1C0050, 0xFFFF, d), writeField(0x1C0054, 0xFFFF, c);
}

void CISPRawProcDrvRidez::RNFRadialGainsSet(const uint16_t* gains) {
    if (!gains || !Config()) return;
    uint16_t t[kRadialGains];
    memcpy(t, gains, sizeof t);
    Config()->AccessTable(kRadialTable, t, kRadialGains, 0, 0, true);
}

namespace {

// The gain multiplier's curve through (1, 1), (8, 1), (256, 4), (512, 4).
float BoostCurve(float x) {
    if (x <= 8.0f) return 1.0f;
    if (x >= 256.0f) return 4.0f;
    return 1.0f + (x - 8.0f) * (3.0f / 248.0f);
}

uint32_t RnfBoost(const CISPRawProcDrvRidez::sRNFFrame& f) {
    // The result is 16.16 and carries a fixed factor of 1.25 (0x14000 = 81920), so the curve's 1
    // to 4 becomes 1.25 to 5 (0x50000). At x = 132 the curve gives 1 + 124 * 3 / 248 = 2.5, hence
    // 204800, or 3.125.
    if (!f.adaptive || f.fixedBoost) return 0x14000;
    const float x = static_cast<float>((uint64_t{f.gain1} * f.gainScale) >> 8) / 256.0f;
    if (x <= 1.0f) return 0x14000;
    if (x >= 512.0f) return 0x50000;
    return static_cast<uint32_t>(BoostCurve(x) * 81920.0f);
}

}  // namespace

void CISPRawProcDrvRidez::RNFProcess(const sRNFFrame& f) {
    if (!f.strength) {
        // Strength 0 makes the stage neutral: the kernel passes the centre alone and the
        // thresholds are 0. The record and the registers further down are still written.
        for (uint32_t(&k)[9] : mKernel) {
            for (uint32_t& w : k) w = 0;
            k[4] = 63;
        }
        memset(mThresholds, 0, sizeof mThresholds);
        mRnfMax = 0;
    } else {
        const uint32_t base = f.strength * (f.binned ? 2u : 4u);
        uint32_t q = base * 128;
        if (f.adaptive && f.halfBase && f.exposureRatio) {
            // A fusion gain of 0 (no answer) keeps the plain base.
            const double r = f.fusionGain > 0 && f.noiseScale >= 0 ? sqrt(f.noiseScale / f.fusionGain) : 1.0;
            // The shifts cancel to r * base * 64 (16 + 13 - 23 = 6 bits), so r = 1 gives the same
            // q as the branch below, half the plain base * 128. The 64-bit product keeps the upper
            // bits until the shift.
            q = static_cast<uint32_t>((static_cast<uint64_t>(r * 65536.0) * base * 8192) >> 23);
        } else if (f.adaptive && f.halfBase) {
            q = base * 64;
        }
        // The kernel: exp(-t) at the corners, exp(-t / 2) at the edges,
        // t = 1 / width^2 of the tuning's 16.16 width (1 without one; a
        // width of 0 leaves the centre alone).
        double t = 1.0;
        if (CTuningParamService* tuning = CTuningParamService::instance)
            if (CSensorTuningParam* sensor = tuning->TuningParamsByID(f.sensorId))
                if (const sTuningBlock* b = sensor->RNFSettings()) {
                    const double width = b->words[0] / 65536.0;
                    t = width > 0 ? 1.0 / (width * width) : 1e9;
                }
        uint32_t k[9];
        // With t = 1 the corner is 63 * 0.368 = 23 and the edge 63 * 0.607 = 38, both truncated.
        // In the 3x3 order the odd indices are the edges and 4 is the centre.
        const uint32_t corner = static_cast<uint32_t>(63.0 * exp(-t)), edge = static_cast<uint32_t>(63.0 * exp(-t / 2));
        for (uint32_t i = 0; i < 9; ++i) k[i] = i == 4 ? 63 : (i & 1) ? edge : corner;
        uint32_t m = 0;
        for (uint32_t w : k) m = w > m ? w : m;
        for (uint32_t& w : k) w = m ? static_cast<uint32_t>(w * 63.0 / m + 0.499) : 0;
        for (uint32_t(&ck)[9] : mKernel) memcpy(ck, k, sizeof ck);
        // The deviations the noise model gives at its own 33-level grid
        // (none: 0).
        uint32_t dev[kThresholds] = {};
        if (CNoiseModel* model = CNoiseModel::instance) {
            CNoiseModel::sRequest r{};
            r.b[1] = f.noiseSel, r.b[2] = f.binned, r.b[3] = f.noiseFlag;
            r.u[0] = f.noiseMode, r.u[1] = f.gain1, r.u[2] = f.gain2, r.u[3] = f.noiseArg;
            r.u[4] = static_cast<uint16_t>(f.noiseArg2);
            // On a failure whatever the call left in dev is dropped, so the thresholds come out as
            // 0 rather than from a partial table.
            if (model->GetStdTableByID(f.sensorId, r, CNoiseModel::kGrid, kThresholds, dev, false) < 0)
                memset(dev, 0, sizeof dev);
        }
        // Channel scales (4.12): green, red, blue, green.
        const uint16_t g = f.wbGains[1];
        auto scale = [&](uint16_t c) {
            // A square root, as deviations and not variances are scaled: a channel with four times
            // the green gain gets 8192, or 2.0. A green gain of 0 gives 1.0 instead of a division
            // by zero.
            return g ? static_cast<uint32_t>(sqrt(static_cast<double>(c) / g) * 4096.0) : 4096u;
        };
        const uint32_t scales[4] = {4096, scale(f.wbGains[0]), scale(f.wbGains[2]), 4096};
        // Overall weight in 16.16. Strength 64 unbinned gives base 256 and q = 32768; with a boost
        // of 1.25 w is 40960, or 0.625.
        const uint64_t w = (uint64_t{RnfBoost(f)} * q >> 16) & 0xFFFFFFFFu;
        auto stretch = [&](uint64_t e) {
            // Two rounded shifts take off w's 16 fraction bits and then 16 more from the
            // deviation. For w = 40960 and e = 0x100000 the first gives 655360 and the second 10.
            const uint32_t once = static_cast<uint32_t>((w * e + 0x8000) >> 16);
            return static_cast<uint32_t>((uint64_t{once} + 0x8000) >> 16);
        };
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t i = 0; i < kThresholds; ++i) {
                // The white-balance scales apply to non-adaptive frames; an adaptive one gives the
                // four channels equal thresholds.
                const uint64_t e = f.adaptive ? dev[i] : (uint64_t{dev[i]} * scales[c]) >> 12;
                mThresholds[c][i] = stretch(e);
            }
        mRnfMax = mThresholds[0][kThresholds - 1];
    }
    // The structure record: fixed values, the gain factor from the gain.
    sRNFSTSParam& p = mSts;
    // Cleared first, so the fields not set below, such as level, curveA and curveB, reach RNFApply
    // as 0 and not as an earlier frame's values.
    p = sRNFSTSParam{};
    for (uint32_t i = 0; i < 4; ++i) p.thresholdA[i] = p.thresholdB[i] = 32;
    p.weight[0] = p.weight[1] = 51, p.weight[2] = 52;
    for (uint32_t i = 0; i < 14; ++i) {
        p.curveC[i] = 0x1FFF, p.slopeA[i] = p.slopeB[i] = 1;
        p.mix1[i] = p.mix2[i] = 64;
    }
    p.clip0 = p.clip1 = 256, p.gain0 = 1024, p.gain1 = p.gain2 = 256, p.scale0 = p.scale1 = 256;
    const uint32_t gain = static_cast<uint32_t>((uint64_t{f.gain1} * f.gainScale) >> 8);
    const uint32_t above = gain - 256u;  // unsigned: a gain below 1.0 wraps to the largest
    // The factor falls from 256 at gain 1.0 to 179 at 25.0 (6400) and stays there. At 7.0 above is
    // 1536, steps 64 and the factor (65536 - 4928) >> 8 = 236.
    const uint32_t steps = above >= 0x1800 ? 256 : above / 24;
    p.gainFactor = static_cast<uint16_t>((65536u - 77u * steps) >> 8);
    // Kernel registers of the first channel: centre, edge, corner.
    const uint32_t mid = mKernel[0][4], e = mKernel[0][1], c = mKernel[0][0];
    for (uint32_t at : {0x1C00ACu, 0x1C00B8u, 0x1C00C4u, 0x1C00D0u})
        writeReg32(at, mid & 0x3F), writeReg32(at + 4, e & 0x3F), writeReg32(at + 8, c & 0x3F);
    for (uint32_t i = 0; i < 8; ++i) {
        writeReg32(0x1C00DC + 4 * i, mid & 0x3F);
        writeReg32(0x1C00FC + 4 * i, 0);
        writeReg32(0x1C011C + 4 * i, mid & 0x3F);
    }
    static constexpr uint32_t kFixed[][2] = {
        {0x1C0088, 0},       {0x1C008C, 0x1000},    {0x1C0090, 0xA0000}, {0x1C0094, 0x80000}, {0x1C0098, 0x80000},
        {0x1C009C, 0xA0000}, {0x1C00A0, 0xA0000},   {0x1C00A4, 0xA0000}, {0x1C00A8, 0xA0000}, {0x1C0068, 0},
        {0x1C0070, 0},       {0x1C0078, 0},         {0x1C0080, 0},       {0x1C0084, 0},       {0x1C006C, 0x3E00},
        {0x1C0074, 0x3E00},  {0x1C007C, 0x2000200},
    };
    for (const auto& r : kFixed) writeReg32(r[0], r[1]);
}

void CISPRawProcDrvRidez::RNFApply(bool, uint8_t demosaicStrength, uint8_t mbnrStrength, uint8_t fuseStrength) {
    CIspHWRegConfig* cfg = Config();
    // Channel c goes to bank c + 1. Without a register configuration the table loads are skipped,
    // but the calculations and register writes still run.
    if (cfg)
        for (uint32_t c = 0; c < 4; ++c) cfg->AccessTable(kRnfTable, mThresholds[c], kThresholds, 0, c + 1, true);
    uint16_t tables[3][kRadialGains];
    const uint8_t strengths[3] = {demosaicStrength, mbnrStrength, fuseStrength};
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < kRadialGains; ++i) {
            const uint32_t g = mRadial[1][i];
            // A strength of 128 keeps a gain below 1.0 as it is, and 64 halves its distance to
            // 1.0: for g = 3072, d is 1024 and the result 3584. Gains of 4096 and up give 4096.
            // The floor of 32 joins on without a step, since 4096 - 4064 is 32, and keeps the
            // subtraction from going below zero.
            const uint64_t d = g < 4096 ? 4096 - g : 0, p = uint64_t{strengths[k]} * 512 * d;
            tables[k][i] = static_cast<uint16_t>((p >> 16) >= 4065 ? 32 : 4096 - (p >> 16));
        }
    if (cfg) {
        cfg->AccessTable(72, tables[0], kRadialGains, 0, 0, true);
        cfg->AccessTable(89, tables[1], kRadialGains, 0, 0, true);
        cfg->AccessTable(86, tables[1], kRadialGains, 0, 0, true);
        cfg->AccessTable(84, tables[2], kRadialGains, 0, 0, true);
        cfg->AccessTable(81, tables[2], kRadialGains, 0, 0, true);
    }
    uint16_t radial[kRadialGains];
    for (uint32_t i = 0; i < kRadialGains; ++i) {
        const uint32_t v = tables[0][i];
        // The inverse square root of the first table, again with 4096 as 1.0: 1024 gives 8192. The
        // floor of 32 above limits the result to 46340, which fits 16 bits.
        const double x = v ? 4096.0 / sqrt(v / 4096.0) : 4096.0;
        radial[i] = static_cast<uint16_t>(x > 65535.0 ? 0xFFFF : static_cast<uint32_t>(x));
    }
    RNFRadialGainsSet(radial);
    const sRNFSTSParam& p = mSts;
    for (uint32_t i = 0; i < 4; ++i) writeReg32(0x1C0144 + 4 * i, p.thresholdA[i] | uint32_t{p.thresholdB[i]} << 16);
    writeReg32(0x1C026C, (p.weight[0] & 0x1FFu) | (p.weight[1] & 0x1FFu) << 10 | (p.weight[2] & 0x1FFu) << 20);
    for (uint32_t i = 0; i < 14; ++i) {
        writeReg32(0x1C0154 + 4 * i, p.level[i] & 0x1FFFu);
        writeReg32(0x1C018C + 4 * i, (p.curveA[i] & 0x1FFFu) | (p.slopeA[i] & 7u) << 13);
        writeReg32(0x1C01C4 + 4 * i, (p.curveB[i] & 0x1FFFu) | (p.slopeB[i] & 7u) << 13);
        writeReg32(0x1C01FC + 4 * i, (p.curveC[i] & 0x1FFFu) | (p.slopeC[i] & 7u) << 13);
        writeReg32(0x1C0234 + 4 * i, (p.mix0[i] & 0x7Fu) | (p.mix1[i] & 0xFFu) << 10 | (p.mix2[i] & 0x7Fu) << 20);
    }
    writeReg32(0x1C0274, (p.shift[0] & 0xFu) | (p.shift[1] & 0xFu) << 8);
    writeReg32(0x1C0278, (p.clip1 & 0x3FFu) | (p.clip2 & 0x1FFu) << 10 | (p.clip0 & 0x3FFu) << 20);
    writeReg32(0x1C027C, (p.gain0 & 0xFFFu) | (p.gain1 & 0x3FFu) << 12 | (uint32_t{p.gain2} & 0x3FFu) << 22);
    writeReg32(0x1C0284, (p.offset & 0xFFFu) | (p.offsetSign & 1u) << 13);
    writeReg32(0x1C0280, (p.scale0 & 0x1FFu) | (p.scale1 & 0x1FFu) << 10);
    writeReg32(0x1C0270, (p.gainOffset & 0x3FFu) | (p.gainFactor & 0x3FFu) << 16);
}

void CISPRawProcDrvRidez::RNFRadialGainsInit(const uint16_t* gains) {
    if (!gains) return;
    // Row 0 is the reference and row 1 the working copy, so RNFApply has usable gains even if no
    // modulation follows.
    memcpy(mRadial[0], gains, sizeof mRadial[0]);
    memcpy(mRadial[1], gains, sizeof mRadial[1]);
}

// Each gain's inverse moved towards 1.0 (or away) by the strength, inverted
// back. A strong modulation of a gain above 1.0 would take the inverse to 0
// or below, and its inverse to a division by it: it is held at 1/4096.
void CISPRawProcDrvRidez::RNFRadialGainsModulation(uint16_t strength) {
    auto inverse = [](int64_t v) {
        return static_cast<uint16_t>(
            std::min<int64_t>(static_cast<int64_t>(4096.0 / static_cast<double>(v) * 4096.0), 0xFFFF));
    };
    for (uint32_t i = 0; i < kRadialGains; ++i) {
        const uint16_t b = mRadial[0][i];
        const int64_t q = b ? inverse(b) : 0xFFFF;
        // Strength 256 is neutral and 0 gives 1.0. For b = 2048 q is 8192; strength 128 moves it
        // to 6144, which inverts to 2730. The source is row 0, so repeated calls do not add up.
        int64_t d = q <= 4096 ? 4096 - (((4096 - q) * strength) >> 8) : 4096 + (((q - 4096) * strength) >> 8);
        if (d < 1) d = 1;
        mRadial[1][i] = inverse(d);
    }
}

// Reads the hardware table, which RNFRadialGainsSet loads with RNFApply's inverse square roots;
// mRadial is not consulted.
void CISPRawProcDrvRidez::RNFRadialGainsGet(uint16_t* gains) { table16(kRadialTable, gains, kRadialGains, false); }

// The noise reducers' per-frame programming: the pyramid's five levels
// and the single-scale stage, from the frame's noise model and strengths.
#include <math.h>
#include <string.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/hardware/engine/driver/Ridez/ms_proc_drv.h"
#include "camera/foundation/services/noise_model.h"

namespace {
constexpr uint32_t kPoints = 33, kLevels = 5;

// Linear between the first abscissa not below x and its predecessor; the
// end values outside.
float Curve(const float* x, const float* y, uint32_t n, float v) {
    if (v <= x[0]) return y[0];
    // At step i, v is above x[i - 1], which keeps the divisor above 0.
    for (uint32_t i = 1; i < n; ++i)
        if (v <= x[i]) return y[i - 1] + (y[i] - y[i - 1]) * (v - x[i - 1]) / (x[i] - x[i - 1]);
    return y[n - 1];
}

// The chroma kernel's damping at high total gain.
float GainFactor(uint32_t sensorId, float totalGain) {
    // The factor holds 1.0 up to the second abscissa, falls to 0.1 at the third and stays there. A
    // gain of 144 on the wide curve, or 80 on the narrow one, is halfway and gives 0.55.
    static constexpr float kX[4] = {1, 96, 192, 4096}, kXNarrow[4] = {1, 64, 96, 4096};
    static constexpr float kY[4] = {1.0f, 1.0f, 0.1f, 0.1f};
    const bool narrow = sensorId == 0x514 || sensorId == 0x372;
    return Curve(narrow ? kXNarrow : kX, kY, 4, totalGain);
}

int8_t Damped(int8_t v, float f) { return static_cast<int8_t>(static_cast<int>(v * f + 0.5f)); }
}  // namespace

// The gain words count 256 as 1.0 and multiply: 512 and 384 make 2.0 * 1.5 = 3.0. The fusion's
// scale adjustment uses this product as well.
float CISPMSProcDrvRidez::TotalGain(const sNoiseFrame& f) {
    float g = 1.0f;
    for (uint16_t w : f.gains) g *= w / 256.0f;
    return g;
}

// Leaves either a complete table or 33 zeros in out: it is cleared first, and cleared again if the
// lookup reports an error, so a half-filled table does not reach the callers.
void CISPMSProcDrvRidez::NoiseTable(const sNoiseFrame& f, uint16_t last, float gainDivisor, uint32_t out[33]) {
    memset(out, 0, kPoints * sizeof out[0]);
    CNoiseModel* model = CNoiseModel::instance;
    if (!model) return;
    // A local copy of the grid, because the last abscissa depends on the caller: 1024 for fusion,
    // 1023 for the noise reducers.
    uint16_t grid[kPoints];
    memcpy(grid, CNoiseModel::kGrid, sizeof grid);
    grid[kPoints - 1] = last;
    CNoiseModel::sRequest r{};
    r.b[2] = f.binned;
    r.u[0] = f.noiseMode, r.u[1] = f.gains[0], r.u[3] = f.noiseArg, r.u[4] = f.noiseArg2;
    // A divisor of 0 or below (no demosaic gain yet) leaves the word as it is.
    const float d = gainDivisor > 0 ? gainDivisor : 1.0f;
    // A gain word of 1024 with a divisor of 2.0 is looked up as 512; the fraction is dropped.
    r.u[2] = static_cast<uint16_t>(static_cast<uint32_t>(f.gains[1] / d));
    if (model->GetStdTableByID(f.sensorId, r, grid, kPoints, out, false) < 0) memset(out, 0, kPoints * sizeof out[0]);
}

void CISPMSProcDrvRidez::MsMBNRSetup(const sNoiseFrame& f, uint16_t noiseGain, const uint16_t luma[5],
                                     const uint16_t chroma[5], float noiseScale, float gainDivisor, uint16_t binH,
                                     uint16_t binV, bool gainAdaptive) {
    // Both strength arrays are needed; without either one no register is touched.
    if (!luma || !chroma) return;
    writeField(0x200348, 0x00FF00FF, (binH & 0xFFu) | (binV & 0xFFu) << 16);
    uint32_t dev[kPoints];
    NoiseTable(f, 1023, gainDivisor, dev);
    // Clamped to 0-65535 as a float, since the conversion to 16 bits further down is undefined for
    // values outside that range.
    const float scale = fmaxf(0.0f, fminf(noiseGain * noiseScale, 65535.0f));
    if (gainAdaptive) {
        // Extrapolated from the fourth and fifth points; a deviation below
        // zero is none.
        const int64_t e3 = dev[3], d = int64_t{dev[4]} - e3;
        // With points 40 and 50 the first three become 10, 20 and 30; with 12 and 20 they would be
        // -12, -4 and 4, stored as 0, 0 and 4. The signed 64-bit arithmetic lets the line fall
        // below zero, which the unsigned table could not show.
        for (int64_t i = 0; i < 3; ++i) {
            const int64_t v = e3 - (3 - i) * d;
            dev[i] = v < 0 ? 0 : static_cast<uint32_t>(v);
        }
    }
    uint32_t inv[kPoints] = {};
    AlgoMisc* maths = AlgoMisc::mpInstance;
    if (maths) maths->CalcMsMBNRinvStdMemValue(dev, inv, static_cast<uint16_t>(scale));
    // Written even without the maths instance, then with zeros, so the previous frame's table does
    // not linger.
    table32(kMsMbnrInvStd, inv, kPoints);
    writeReg32(0x2000A4, 0);
    MsMBNRInvStdScaleSetup();

    const float factor = gainAdaptive ? GainFactor(f.sensorId, TotalGain(f)) : 1.0f;
    for (uint32_t i = 0; i < kLevels; ++i) {
        // Luma strengths count 128 as 1.0 and chroma 32 as 1.0. A strength of 0 is raised to one
        // unit, so Calc5x5Coeff gets a value above 0.
        const float a = luma[i] ? luma[i] / 128.0f : 1.0f / 128.0f;
        const float b = chroma[i] ? chroma[i] / 32.0f : 1.0f / 32.0f;
        int8_t ka[9] = {}, kb[9] = {};
        if (maths) maths->Calc5x5Coeff(a, b, true, ka, kb, true);
        // Only these four chroma coefficients are damped; luma and the other chroma ones stay. The
        // factor drops below 1 just when gainAdaptive is set and the total gain is high.
        if (factor < 1.0f)
            for (uint32_t j : {1u, 3u, 4u, 8u}) kb[j] = Damped(kb[j], factor);
        // Two signed 6-bit fields, at bits 0 and 16: the pair -1 and 3 packs to 0x3003F. Without
        // the masks a negative luma value would spill into the chroma field.
        auto pair = [](int8_t x, int8_t y) { return (x & 0x3Fu) | (y & 0x3Fu) << 16; };
        for (uint32_t j = 0; j < 9; ++j) writeReg32(0x2000A8 + 0x24 * i + 4 * j, pair(ka[j], kb[j]));
        // Nine words a level in the first bank, eight in the other two. The second bank repeats
        // the level's first coefficient pair, and the third is cleared.
        for (uint32_t j = 0; j < 8; ++j) {
            writeReg32(0x2003A0 + 0x20 * i + 4 * j, pair(ka[0], kb[0]));
            writeReg32(0x200468 + 0x20 * i + 4 * j, 0);
        }
        writeReg32(0x20007C + 4 * i, 0x0C0800), writeReg32(0x200090 + 4 * i, 0x0C1000);
        writeReg32(0x200378 + 4 * i, 0x060800), writeReg32(0x20038C + 4 * i, 0x061000);
        writeReg32(0x200440 + 4 * i, 0x0C0800), writeReg32(0x200454 + 4 * i, 0x0C1000);
    }
    for (uint32_t r : {0x200354u, 0x20035Cu, 0x200364u, 0x20036Cu, 0x200370u}) writeReg32(r, 0);
    writeReg32(0x200358, 0x3E00), writeReg32(0x200360, 0x3E00);
    writeReg32(0x200368, 0x2000200);
    MsMBNRConfigFC();
}

void CISPMSProcDrvRidez::MBNRConfig(const sNoiseFrame& f, uint8_t nfMode, uint8_t binnedInput, uint16_t* gains,
                                    int16_t* csc2, float noiseScale, float gainDivisor, uint16_t binH, uint16_t binV) {
    writeField(0x2006F4, 0x00FF00FF, (binH & 0xFFu) | (binV & 0xFFu) << 16);
    // A binned input leaves this register as it stands; nothing here writes another value for it.
    if (!binnedInput) writeReg32(0x2006B8, 0x40000);
    writeReg32(0x2006D4, 0x1001A), writeReg32(0x2006D8, 0x1001A), writeReg32(0x2006DC, 0x1000A);
    writeReg32(0x2006E8, 0x2004C), writeReg32(0x2006EC, 0x20013), writeReg32(0x2006BC, 0);

    uint32_t dev[kPoints];
    NoiseTable(f, 1023, gainDivisor, dev);
    // A noiseScale of 65536 is 1.0; 32768 on a binned frame gives 0.5 * 0.4 = 0.2.
    const float scale = noiseScale / 65536.0f * (f.binned ? 0.4f : 1.0f);
    float sigma[kPoints];
    for (uint32_t k = 0; k < kPoints; ++k) sigma[k] = static_cast<float>(dev[k]) * scale;
    uint32_t inv[kPoints] = {};
    // Needs the maths, the gains and the matrix together; if one is absent, the table below is
    // loaded with zeros.
    if (AlgoMisc* maths = AlgoMisc::mpInstance; maths && gains && csc2)
        maths->CalcMBNRinvStdMemValue(sigma, inv, nfMode, gains, csc2);
    table32(kMbnrInvStd, inv, kPoints);

    // Reads back the first coefficient that MBNRNFCoeffSet wrote, so that call has to come before
    // this one in a frame. The value lands at bits 24-29 of five registers: 5 gives 0x05040000 in
    // two and 0x05020000 in three.
    const uint32_t v = readReg32(0x2006C0) & 0x3F;
    writeReg32(0x200724, 0x1000), writeReg32(0x200720, 0);
    for (uint32_t r : {0x20073Cu, 0x200740u}) writeReg32(r, v << 24 | 0x40000);
    for (uint32_t r : {0x200728u, 0x20072Cu, 0x200730u}) writeReg32(r, v << 24 | 0x20000);
    writeReg32(0x200734, 0x40000), writeReg32(0x200738, 0x40000);
    for (uint32_t r : {0x200700u, 0x200708u, 0x200710u, 0x200718u, 0x20071Cu}) writeReg32(r, 0);
    writeReg32(0x200704, 0x3E00), writeReg32(0x20070C, 0x3E00);
    writeReg32(0x200714, 0x2000200);
}

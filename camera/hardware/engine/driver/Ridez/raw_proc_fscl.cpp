#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/parammaths/scaler_taps.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/foundation/services/tuning_service.h"

namespace {
// The doubled quotient made even and halved: a 16.16 step.
uint32_t Step(uint32_t in, uint32_t out) {
    if (!out) return 0;
    const uint32_t q = (in << 17) / out;
    return (q + (q & 1)) / 2;
}
constexpr uint32_t kStepLimit = 0x40000;

const int16_t* FsclCoeffs(uint32_t ratio, int8_t& set) {
    if (AlgoMisc* misc = AlgoMisc::mpInstance) return misc->GetFSCLCoeffs(ratio, set);
    set = scalertaps::SetForRatio(ratio);
    return scalertaps::FsclSet(static_cast<uint32_t>(set));
}
}  // namespace

void CISPRawProcDrvRidez::SetPictureSize(uint32_t cropX, uint32_t cropY, uint16_t inWidth, uint16_t inHeight,
                                         uint16_t outWidth, uint16_t outHeight, bool forceScale) {
    writeReg32(0x1E0A64, (cropX & 0x3FFF) << 16), writeReg32(0x1E0A68, (cropY & 0x3FFF) << 16);
    const bool same = inWidth == outWidth && inHeight == outHeight && !cropX && !cropY && !forceScale;
    writeField(kFsclControl, 6, same ? 0 : 2);
    writeField(0x1E0A60, 0x1FFF1FFF, (outWidth & 0x1FFFu) | (outHeight & 0x1FFFu) << 16);
    const uint32_t hFree = Step(inWidth, outWidth);
    const uint32_t h = hFree > kStepLimit ? kStepLimit : hFree;
    const uint32_t vFree = Step(inHeight, outHeight), v = vFree > kStepLimit ? kStepLimit : vFree;
    writeReg32(0x1E0A6C, h), writeReg32(0x1E0A70, v);
    // The chroma's horizontal set from the step before its limit, halved.
    // A table is written only when its set changes: 576 words a frame
    // would otherwise go into every request.
    int16_t t[kFsclCoeffs];
    using Access = void (CISPRawProcDrvRidez::*)(int16_t*, bool);
    auto load = [&](uint32_t k, uint32_t ratio, Access access) {
        int8_t set = 0;
        const int16_t* c = FsclCoeffs(ratio, set);
        if (!c || static_cast<uint8_t>(set) == mFsclSet[k]) return;
        memcpy(t, c, sizeof t);
        (this->*access)(t, true);
        mFsclSet[k] = static_cast<uint8_t>(set);
    };
    load(0, h, &CISPRawProcDrvRidez::ScalerCoeffYHorzAccess);
    load(1, hFree / 2, &CISPRawProcDrvRidez::ScalerCoeffCHHorzAccess);
    load(2, v, &CISPRawProcDrvRidez::ScalerCoeffYVertAccess);
    load(3, v, &CISPRawProcDrvRidez::ScalerCoeffCHVertAccess);
}

void CISPRawProcDrvRidez::FsclBlockInit() {
    writeField(kFsclControl, 0x7FE, 0x18);
    int8_t hf[3][3] = {{64, -8, 0}, {-8, -8, 0}, {0, 0, 0}};
    FsclHFCoeffAccess(hf, true);
    uint16_t lum[kHfEntries], ori[kOriEntries];
    uint8_t mix[kHfEntries];
    for (uint16_t& v : lum) v = 512;
    for (uint16_t& v : ori) v = 512;
    for (uint8_t& v : mix) v = 128;
    FsclLumMemAccess(lum, 0, true);
    FsclOriMemAccess(ori, true);
    FsclTargetMixMemAccess(mix, 0, true);
    SetFsclCCGray(0x8000, 0x8000);
}

void CISPRawProcDrvRidez::FsclProcess(uint32_t sensorId, uint32_t mode, uint16_t, uint16_t, uint32_t, uint16_t level,
                                      uint32_t gain) {
    const double g = gain ? gain : 1;
    const double dot = 128.0 / sqrt(g / 256.0) + 0.5;
    for (uint16_t& d : mDot) d = static_cast<uint16_t>(dot >= 65535.0 ? 0xFFFF : static_cast<uint32_t>(dot));
    static constexpr int16_t kDecimation[6] = {2730, 2175, 967, 0, -280, -131};
    SetFsclHDecCoeff(kDecimation);
    if (CTuningParamService* tuning = CTuningParamService::instance)
        if (CSensorTuningParam* sensor = tuning->TuningParamsByID(sensorId))
            if (const sFsclSetting* f = sensor->FSCLSetting(mode, level)) {
                memcpy(mChroma, f->chroma, sizeof mChroma);
                memcpy(mHf, f->highFrequency, sizeof mHf);
            }
}

void CISPRawProcDrvRidez::FsclApply(bool defaultChroma) {
    FsclDotDetectLUTAccess(mDot, true);
    static constexpr uint8_t kDefaultChroma[16] = {8, 3, 3, 2, 3, 3, 3, 2, 3, 3, 3, 2, 2, 2, 2, 2};
    const bool passThrough = (readReg32(kFsclControl) & 6) == 0;
    uint8_t chroma[4][4];
    memcpy(chroma, passThrough && defaultChroma ? kDefaultChroma : mChroma, sizeof chroma);
    FsclCSCoeffAccess(chroma, true);
    FsclHFMemAccess(mHf, 3, true);
}

// ---- the scaler's register and table accesses

void CISPRawProcDrvRidez::coeffAccess(uint32_t first, int16_t* table, bool write) {
    for (uint32_t i = 0; table && i < kFsclCoeffs; ++i) {
        if (write) writeReg32(first + 4 * i, static_cast<uint16_t>(table[i]));
        else table[i] = static_cast<int16_t>(readReg32(first + 4 * i));
    }
}

void CISPRawProcDrvRidez::SetFsclHDecCoeff(const int16_t c[6]) {
    for (uint32_t i = 0; c && i < 6; ++i) writeReg32(0x1E0A74 + 4 * i, static_cast<uint16_t>(c[i]));
}

void CISPRawProcDrvRidez::FsclDotDetectLUTAccess(uint16_t lut[kDotEntries], bool write) {
    for (uint32_t i = 0; lut && i < kDotEntries; ++i) {
        if (write) writeReg32(0x1E0A8C + 4 * i, lut[i]);
        else lut[i] = static_cast<uint16_t>(readReg32(0x1E0A8C + 4 * i));
    }
}

void CISPRawProcDrvRidez::FsclCSCoeffAccess(uint8_t c[4][4], bool write) {
    for (uint32_t i = 0; c && i < 16; ++i) {
        if (write) writeReg32(0x1E0B10 + 4 * i, c[i / 4][i % 4]);
        else c[i / 4][i % 4] = static_cast<uint8_t>(readReg32(0x1E0B10 + 4 * i));
    }
}

void CISPRawProcDrvRidez::FsclHFCoeffAccess(int8_t c[3][3], bool write) {
    for (uint32_t i = 0; c && i < 9; ++i) {
        if (write) writeReg32(0x1E0B54 + 4 * i, static_cast<uint8_t>(c[i / 3][i % 3]));
        else c[i / 3][i % 3] = static_cast<int8_t>(readReg32(0x1E0B54 + 4 * i));
    }
}

// The selector picks which of the table's banks the port reaches.
void CISPRawProcDrvRidez::FsclTargetMixMemAccess(uint8_t* lut, uint32_t sel, bool write) {
    writeField(0x1E0B80, 7, sel & 7);
    table8(74, lut, kHfEntries, write);
}

void CISPRawProcDrvRidez::FsclHFMemAccess(uint16_t* lut, uint32_t sel, bool write) {
    writeField(0x1E0B8C, 7, sel & 7);
    table16(75, lut, kHfEntries, write);
}

void CISPRawProcDrvRidez::FsclLumMemAccess(uint16_t* lut, uint32_t sel, bool write) {
    writeField(0x1E0B98, 7, sel & 7);
    table16(76, lut, kHfEntries, write);
}

void CISPRawProcDrvRidez::FsclOriMemAccess(uint16_t* lut, bool write) { table16(77, lut, kOriEntries, write); }

// What the APS common-calibration block classes share: the block's
// encodings, the owner's build answers, the rows of the first layout,
// the sensitivities, the coefficient groups and the project defaults.
#pragma once
#include <string.h>

#include <initializer_list>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/record_fields.h"
#include "framework/log/logger.h"

namespace apscomcal {

using recordfield::truncOr;

inline constexpr const char* kSource = "CNVMParserAPSComCal";
inline constexpr size_t kImageSensitivityAt = 1224;

inline bool in(uint32_t v, std::initializer_list<uint32_t> set) {
    for (uint32_t s : set)
        if (v == s) return true;
    return false;
}

// The block's values in their encodings.
// The block's values in their encodings. A reader with a `shift` reads
// a layout whose fields lie that many bytes below the offsets it is
// given (offsets below the shift are not read through it).
class CBlockReader {
public:
    explicit CBlockReader(const uint8_t* b, size_t shift = 0) : b(b), shift(shift) {}
    uint8_t u8(size_t at) const { return *p(at); }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(p(at)[0] | p(at)[1] << 8); }
    int16_t s16(size_t at) const { return static_cast<int16_t>(u16(at)); }
    uint16_t be16(size_t at) const { return static_cast<uint16_t>(p(at)[0] << 8 | p(at)[1]); }
    float f16(size_t at) const { return CNVMParserDualCamera::Float16ToFloat32({{p(at)[0], p(at)[1]}}); }
    float f24(size_t at) const {
        const uint8_t* q = p(at);
        return CNVMParserDualCamera::Float24ToFloat32({{q[0], q[1], q[2]}});
    }
    float f32(size_t at) const {
        float v;
        memcpy(&v, p(at), sizeof v);
        return v;
    }
    void f24s(float* out, size_t at, int n) const {
        for (int i = 0; i < n; ++i) out[i] = f24(at + 3 * static_cast<size_t>(i));
    }

private:
    const uint8_t* p(size_t at) const { return b + (at - shift); }
    const uint8_t* b;
    size_t shift;
};

// What every revision shares: the owner's build answers, the fixed
// rows, the sensitivities and the coefficient groups.
class CApsComCal : public CNVMParserAPSComCalBase {
public:
    CApsComCal(const char* name, CObject* parent, const uint8_t* block)
        : CNVMParserAPSComCalBase(name, parent, block), mOwner(static_cast<CNVMParserDualCamera*>(parent)), r(block) {}
    void Info() const override {
        CLogger::Print("\n  pAPSCommonCal       %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }

protected:
    uint32_t project() const { return mOwner ? mOwner->GetBuildInfoCameraProject() : 0; }
    uint32_t projectVersion() const { return mOwner ? mOwner->GetBuildInfoProjectVersion() : 0; }
    uint32_t build() const { return mOwner ? mOwner->GetBuildInfoCameraBuild() : 0; }
    uint32_t plant() const { return mOwner ? mOwner->GetBuildInfoIntegratorPlantCode() : 0; }
    uint32_t actuator() const { return mOwner ? mOwner->GetBuildInfoActuator() : 0; }

    void Report(const char* format, uint32_t value) const {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, format, "GetAPSCalData", value);
    }

    void Identity(sApsCalData* a) const {
        a->cameraVer = static_cast<uint8_t>(projectVersion());
        a->cameraBuild = static_cast<uint8_t>(build());
        a->cameraModule = static_cast<uint8_t>(project());
        a->cameraRevision = static_cast<uint8_t>(plant());
        a->cameraConfig = static_cast<uint8_t>(mOwner ? mOwner->GetBuildInfoConfigNumber() : 0);
        a->apsCalFlags = r.u8(3);
    }

    void Registers(sApsCalData* a, bool project26) const {
        if (project26) {
            a->apsCurrentBiasReg = r.u8(10);
            a->afeAuxReg = r.u16(14);
            a->afeOffsetReg = r.u16(12);
        } else {
            a->apsCurrentBiasReg = r.be16(10);
            a->afeOffsetReg = r.u16(14);
        }
        a->afeGainReg = r.u16(16);
    }

    // Where the head rows that differ between the formats lie.
    struct sHeadRows {
        size_t focus3, focus1, freq, q, deltaC, lin;
    };
    // The rows up to the linearity of either format, with the fixed
    // fields and chart distances every revision writes.
    void HeadRows(sApsCalData* a, const sHeadRows& o) const {
        a->apsReservedCode = 0;
        a->apsReservedValue = 0;
        a->apsCalibrationOption = r.u8(2);
        a->Cross_AF_emCoupling_C0 = a->Cross_AF_emCoupling_C1 = 0;
        for (int i = 0; i < 4; ++i) a->distCoeffs[i] = i < 3 ? 400.0f + 300.0f * static_cast<float>(i) : 1000.0f;
        a->distChartDistanceMm = 2000.0f;
        a->pflChartDistance = a->colorAfFocus[2] = r.s16(18);
        a->singleModulePfl = r.f32(20);
        a->eflTempCoeff = a->EFL_Temp_Delta = a->colorAfFocus[0] = r.f16(24);
        truncOr(a->apsOffsetE, static_cast<double>(r.f16(24)));
        a->tempCode = r.s16(26);
        a->PFL_Temp = r.f16(28);
        truncOr(a->distMagOc, static_cast<double>(r.f16(30) * 256.0f));
        a->colorAfFocus[3] = r.s16(o.focus3);
        a->colorAfFocus[1] = r.f16(o.focus1);
        truncOr(a->apsOffsetW, static_cast<double>(r.f16(o.focus1)));
        a->afResFreqHz = r.f16(o.freq);
        a->afResQ = r.f16(o.q);
        r.f24s(a->APS_Delta_C, o.deltaC, 3);
        a->APS_Lin_C0 = r.f24(o.lin), a->APS_Lin_C1 = r.f24(o.lin + 3);
    }

    // The rows every revision of configuration 1 reads on every call.
    void FixedRows(sApsCalData* a) const {
        HeadRows(a, {34, 40, 50, 52, 62, 71});
        a->pAps_B_zPos = r.f16(103);
        a->beta_Delta = r.f24(109), a->alpha_Delta = r.f24(112);
        a->APS_Delta_A1 = r.f24(115), a->APS_Delta_A2 = r.f24(118), a->rho_Delta = r.f24(121);
        a->coil_init_temp = a->ApsInitialTemp_Delta = r.f16(124);
        a->coilInitialRes_Delta = r.f16(126);
        a->endstop_Srl_Delta = r.s16(128);
        a->bottomLinearDac = r.s16(134), a->topLinearDac = r.s16(136), a->gravityDac = r.s16(138);
        a->endstop_APS_Delta_temp = r.f16(144);
        a->bottomLinearZ = r.f16(146), a->topLinearZ = r.f16(148), a->gravityZ = r.f16(150);
        a->Bottom_endStop_DAC = r.s16(152);
        a->linear_Bottom_Delta_DAC = r.s16(154), a->linear_Top_Delta_DAC = r.s16(156);
        a->Top_endStop_DAC = r.s16(158);
        a->aps_bottomEndStop_zPos = r.f16(160);
        truncOr(a->linear_zLaser_BottomLin, static_cast<double>(r.f16(162) * 256.0f));
        truncOr(a->linear_zLaser_TopLin, static_cast<double>(r.f16(164) * 256.0f));
        a->aps_topEndStop_zPos = r.f16(166);
        a->Bz_emCoupling_p_Delta = r.f24(168), a->Bz_emCoupling_n_Delta = r.f24(171);
        r.f24s(a->aps_vcm_c_mAum, 268, 4);
    }

    // The module NVM image's sensitivities (project 25 build 0x30), else
    // the block's, exchanged for the calibrated plant-2 modules.
    void Sensitivities(sApsCalData* a, bool fromImage) const {
        const float s1 = r.f24(280), s2 = r.f24(295);
        if (fromImage) {
            for (size_t i = 0; i < 4; ++i) a->aps_vcm_c_ummA[i] = ImageF24(kImageSensitivityAt + 3 * i);
            a->vcmHigherPrecision = a->vcmSensitivityUmPerMa = ImageF24(kImageSensitivityAt + 12);
            a->vcmSensitivityMaPerUm = s1;
            return;
        }
        r.f24s(a->aps_vcm_c_ummA, 283, 4);
        const bool exchanged = in(project(), {23, 24}) && build() == 0x30 && plant() == 2 && !(r.u8(3) & 0x80);
        a->vcmSensitivityMaPerUm = exchanged ? s2 : s1;
        a->vcmHigherPrecision = a->vcmSensitivityUmPerMa = exchanged ? s1 : s2;
    }

    // Group A to the Wide arrays (direct) or to the Tele ones.
    void Groups(sApsCalData* a, bool direct) const {
        r.f24s(a->oisInterWide_b, 184, 2);
        r.f24s(direct ? a->oisInterWide_c : a->oisInterTele_c, 196, 6);
        r.f24s(direct ? a->oisInterWide_c_M : a->oisInterTele_c_M, 214, 6);
        r.f24s(direct ? a->oisInterTele_c : a->oisInterWide_c, 232, 6);
        r.f24s(direct ? a->oisInterTele_c_M : a->oisInterWide_c_M, 250, 6);
    }

    // The project defaults the later revisions start from.
    static void Defaults(sApsCalData* a) {
        a->endStopSelect = a->endStopAverageFaces = a->endStopUseTop = 0;
        a->selfAfInterOffsetEnable = 1;
        a->pflErrorOffset = 0;
        a->linearRegionValid = 1;
        a->controllerVersion = a->controllerVersionIL = a->controllerVersionIDOL = 33;
        a->sensitivityScaleMin = 0.8f, a->sensitivityScaleMax = 1.2f;
        a->EFL_Temp_Delta_Offset = 0;
        a->idolHighTempEnable = 0;
        a->endStopLimitCode = 0;
        a->useHybridZFeedback = a->endStopClampEnable = 0;
    }

    // The colour/AF block's peak limits; without one the fields stay.
    void Peaks(sApsCalData* a) const {
        if (mOwner)
            mOwner->GetAFPeakLimits(reinterpret_cast<uint16_t*>(&a->infdPeak),
                                    reinterpret_cast<uint16_t*>(&a->mcupPeak),
                                    reinterpret_cast<uint16_t*>(&a->peakAux));
    }

    // The image's float24 at `at`, 0 past its end.
    float ImageF24(size_t at) const {
        const uint8_t* image = mOwner ? mOwner->Image() : nullptr;
        if (!image || at + 3 > mOwner->ImageBytes()) return 0;
        return CBlockReader(image).f24(at);
    }

    CNVMParserDualCamera* mOwner;
    CBlockReader r;
};

}  // namespace apscomcal

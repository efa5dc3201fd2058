// The fixed layouts' focus-actuator (APS) record: the APS section in its
// four forms, the distortion and extrinsic sections it borrows from, and
// the colour and AF section's sag. A division by 0 or a truncation out of
// range leaves the field as it was: never an infinity in the record.
#include <math.h>

#include <initializer_list>

#include "camera/foundation/calibration/nvm_layouts.h"
#include "camera/foundation/calibration/record_fields.h"
#include "framework/log/logger.h"

// Where one form's values come from: the APS section, the same
// version's stabiliser section (its bias register) and the distortion
// section in use; `version` picks the project sets of the later forms.
struct CNVMParserV1::sApsSources {
    int form, version;
    const uint8_t *aps, *ois, *dist;
};

namespace {

using recordfield::keepOr;
using recordfield::truncOr;

constexpr float kChartsV1[4] = {400.0f, 700.0f, 1000.0f, 1500.0f};
constexpr float kChartsV2[4] = {400.0f, 700.0f, 1000.0f, 2000.0f};
constexpr float kChartsV3[4] = {400.0f, 700.0f, 1000.0f, 1000.0f};
constexpr size_t kSagAt = 0x7BA;
constexpr uint8_t kStereoSagOff = 1 << 2, kSensitivityCalOff = 1 << 7;

// Offsets of the first form's tele and wide columns (each array's first
// element; the elements follow 3 bytes apart).
struct sForm1 {
    size_t apsLin, coilRes, apsTemp, beta, alpha, rho, a1, vcm, bz, linDac, linZ, srl, esTemp, neutral, bottomEs;
    size_t interWideC, interB, interWideCM, interTeleC, interTeleCM, precision;
};
constexpr sForm1 kTele = {56,  62,  64,  93,  90,  102, 96,  237, 153, 117, 129,
                          117, 125, 123, 252, 165, 159, 183, 201, 219, 249};
constexpr sForm1 kWide = {258, 56,  58,  87,  84,  96,  90,  231, 147, 111, 123,
                          111, 119, 117, 246, 159, 153, 177, 195, 213, 243};

// The later forms' offsets that move between form 2 and forms 3, 4.
struct sFormN {
    size_t cross, vcm, bz, linDac, linZ, esTemp, bottomEs, ownC, b, ownCM, otherC, otherCM;
};
constexpr sFormN kForm2 = {164, 242, 152, 130, 138, 136, 144, 170, 158, 188, 206, 224};
constexpr sFormN kForm34 = {190, 268, 168, 134, 146, 144, 152, 196, 184, 214, 232, 250};

bool in(uint32_t v, std::initializer_list<uint32_t> set) {
    for (uint32_t s : set)
        if (v == s) return true;
    return false;
}

}  // namespace

class CApsExtraction {
public:
    using sSources = CNVMParserV1::sApsSources;
    CApsExtraction(const CNVMParserV1& p, sApsCalData* a, const sSources& src)
        : p(p),
          a(a),
          S(src.aps),
          O(src.ois),
          D(src.dist),
          form(src.form),
          version(src.version),
          project(p.GetBuildInfoCameraProject()) {}

    void Run() {
        a->cameraVer = static_cast<uint8_t>(p.GetBuildInfoProjectVersion());
        a->cameraBuild = static_cast<uint8_t>(p.GetBuildInfoCameraBuild());
        a->cameraModule = static_cast<uint8_t>(project);
        a->cameraRevision = static_cast<uint8_t>(p.GetBuildInfoIntegratorPlantCode());
        if (form > 1) a->cameraConfig = static_cast<uint8_t>(p.GetBuildInfoConfigNumber());
        a->apsReservedCode = 0;
        a->apsReservedValue = 0;
        if (form == 1) Form1();
        else if (form == 2) Form2();
        else Form34();
    }

    // The sag fit over the charts' raw codes (less `xOffset`) and focus
    // positions: twice the line's value at 0 above the B position; false
    // when the codes do not span a line.
    static bool SagFit(const sApsCalData& r, float xOffset, float* sag) {
        float sx = 0, sxx = 0, sy = 0, sxy = 0;
        for (int i : {0, 1, 2, 4}) {
            const float x = static_cast<float>(r.colorAfRawCodes[i]) - xOffset, y = r.distFocusPfl[i];
            sx += x, sxx += x * x, sy += y, sxy += x * y;
        }
        const float d = 4 * sxx - sx * sx;
        if (d == 0) return false;
        const float v = (sy * sxx - sx * sxy) / d - r.pAps_B_zPos;
        if (!isfinite(v)) return false;
        *sag = 2 * v;
        return true;
    }

    // Project 26 with the stereo sag on: the fit; else the image's value
    // for the builds that carry one, 0 for the others.
    static void SagRule(const CNVMParserV1& p, sApsCalData* a) {
        const uint32_t build = p.GetBuildInfoCameraBuild();
        if (p.GetBuildInfoCameraProject() == 26 && !(a->apsCalFlags & kStereoSagOff)) {
            float sag;
            if (SagFit(*a, 1024.0f, &sag)) a->vcmSagUm = sag;
        } else if (build <= 0x3F || (build >> 4 == 4 && (build & 0x0E) != 0)) {
            a->vcmSagUm = p.halfIn(p.pNVM, kSagAt);
        } else {
            a->vcmSagUm = 0;
        }
    }

    // The later forms' sag from colour and AF section `c`, with the
    // stereo fit kept beside it.
    static void SagFromColorAF(const CNVMParserV1& p, sApsCalData* a, const uint8_t* c) {
        const bool p26 = p.GetBuildInfoCameraProject() == 26;
        a->vcmSagUm = p.halfIn(c, 60);
        float sag;
        if (SagFit(*a, p26 ? 1024.0f : 0.0f, &sag)) a->vcmSagUmStereo = sag;
        if (p26 && !(a->apsCalFlags & kStereoSagOff)) a->vcmSagUm = a->vcmSagUmStereo;
    }

private:
    float f24(size_t at) const { return p.f24In(S, at); }
    float h(size_t at) const { return p.halfIn(S, at); }
    int16_t s16(size_t at) const { return static_cast<int16_t>(p.u16In(S, at)); }
    float s256(size_t at) const { return CNVMParserV1::Fixed8_8ToFloat32(s16(at)); }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(p.u16In(S, at)); }
    uint16_t be16(const uint8_t* s, size_t at) const {
        return static_cast<uint16_t>(p.byteIn(s, at) << 8 | p.byteIn(s, at + 1));
    }
    void f24s(float* out, size_t at, int n) const {
        for (int i = 0; i < n; ++i) out[i] = f24(at + 3 * static_cast<size_t>(i));
    }
    float df24(size_t at) const { return p.f24In(D, at); }
    float dh(size_t at) const { return p.halfIn(D, at); }
    float df32(size_t at) const { return p.f32In(D, at); }
    int16_t ds16(size_t at) const { return static_cast<int16_t>(p.u16In(D, at)); }

    void Sensitivity(float precision, float umPerMa) {
        a->vcmHigherPrecision = precision;
        a->vcmSensitivityUmPerMa = umPerMa;
        if (precision != 0) keepOr(a->vcmSensitivityMaPerUm, 1.0 / precision);
    }

    void NoDistortion() const {
        CLogger::Print("Some APS data not updated due to distortion calibration data not available.\n");
    }

    void Peaks() {
        uint16_t infinity = 0, macro = 0;
        p.GetAFPeakLimits(&infinity, &macro);
        a->infdPeak = static_cast<int16_t>(infinity);
        a->mcupPeak = static_cast<int16_t>(macro);
    }

    void Charts(const float* mm) {
        for (int i = 0; i < 4; ++i) a->distCoeffs[i] = mm[i];
    }

    void Form1() {
        const bool tele = project == 24, wide = project == 23;
        // Without an APS section only what the distortion section and the
        // peak limits give.
        if (S && (tele || wide)) Form1Column(tele ? kTele : kWide, tele);
        else if (S) a->afResFreqHz = s16(22);
        if (!D) {
            NoDistortion();
        } else {
            truncOr(a->EFL, static_cast<double>(df32(6)) * 65536.0);
            a->singleModulePfl = df32(327);
            a->dynamicDistortionFactor_m = df32(409);
            a->pflZEstimate = df24(385);
            a->PFL_Temp = df24(400);
            for (size_t i = 0; i < 5; ++i) a->distFocusPfl[i] = df24(379 + 3 * i);
        }
        Charts(kChartsV1);
        a->distChartDistanceMm = 2000.0f;
        Peaks();
        a->pflErrorOffset = in(project, {23, 25}) ? 100.0f : in(project, {24, 26}) ? 400.0f : 0.0f;
    }

    void Form1Column(const sForm1& k, bool tele) {
        a->apsCurrentBiasReg = be16(S, 14);
        a->afeGainReg = be16(S, 20);
        if (tele) a->afeAuxReg = u16(16);
        a->afeOffsetReg = u16(18);
        if (O) a->oisBiasReg = be16(O, 2);
        a->apsCalibrationOption = static_cast<uint8_t>(p.byteIn(S, 12));
        a->Cross_AF_emCoupling_C0 = f24(105);
        a->Cross_AF_emCoupling_C1 = f24(108);
        a->APS_Lin_C0 = f24(k.apsLin);
        a->APS_Lin_C1 = f24(k.apsLin + 3);
        a->coilInitialRes_Delta = s256(k.coilRes);
        a->ApsInitialTemp_Delta = s256(k.apsTemp);
        if (!tele) a->coil_init_temp = s256(k.apsTemp);
        a->beta_Delta = f24(k.beta), a->alpha_Delta = f24(k.alpha), a->rho_Delta = f24(k.rho);
        f24s(a->APS_Delta_C, 44, 3);
        a->APS_Delta_A1 = f24(k.a1), a->APS_Delta_A2 = f24(k.a1 + 3);
        f24s(a->aps_vcm_c_mAum, k.vcm, 4);
        a->Bz_emCoupling_p_Delta = f24(k.bz), a->Bz_emCoupling_n_Delta = f24(k.bz + 3);
        f24s(a->oisInterWide_c, k.interWideC, 6);
        f24s(a->oisInterWide_b, k.interB, 2);
        f24s(a->oisInterWide_c_M, k.interWideCM, 6);
        f24s(a->oisInterTele_c, k.interTeleC, 6);
        f24s(a->oisInterTele_c_M, k.interTeleCM, 6);
        a->bottomLinearDac = s16(k.linDac), a->topLinearDac = s16(k.linDac + 2);
        a->bottomLinearZ = f24(k.linZ), a->topLinearZ = f24(k.linZ + 3);
        a->eflTempCoeff = s16(33);
        a->EFL_Temp_Delta = s256(33);
        a->tempCode = s16(26);
        a->endstop_Srl_Delta = s16(k.srl);
        a->endstop_APS_Delta_temp = s256(k.esTemp);
        a->apsNeutralCode = s16(k.neutral);
        a->Bottom_endStop_DAC = s16(k.bottomEs);
        a->afResFreqHz = s16(22);
        a->controllerVersion = tele ? 9 : 8;
        const float precision = f24(k.precision);
        Sensitivity(precision, precision);
    }

    // The forms 2 to 4 fields they share; the moving offsets in `k`.
    void CommonN(const sFormN& k) {
        a->apsCalibrationOption = static_cast<uint8_t>(p.byteIn(S, 2));
        a->Cross_AF_emCoupling_C0 = f24(k.cross), a->Cross_AF_emCoupling_C1 = f24(k.cross + 3);
        a->APS_Lin_C0 = f24(71), a->APS_Lin_C1 = f24(74);
        a->coilInitialRes_Delta = h(126);
        a->ApsInitialTemp_Delta = a->coil_init_temp = h(124);
        a->beta_Delta = f24(109), a->alpha_Delta = f24(112), a->rho_Delta = f24(121);
        f24s(a->APS_Delta_C, 62, 3);
        a->APS_Delta_A1 = f24(115), a->APS_Delta_A2 = f24(118);
        f24s(a->aps_vcm_c_mAum, k.vcm, 4);
        a->Bz_emCoupling_p_Delta = f24(k.bz), a->Bz_emCoupling_n_Delta = f24(k.bz + 3);
        a->bottomLinearDac = s16(k.linDac), a->topLinearDac = s16(k.linDac + 2);
        a->bottomLinearZ = h(k.linZ), a->topLinearZ = h(k.linZ + 2);
        a->eflTempCoeff = a->EFL_Temp_Delta = h(24);
        a->tempCode = s16(26);
        a->endstop_Srl_Delta = s16(128);
        a->endstop_APS_Delta_temp = h(k.esTemp);
        a->Bottom_endStop_DAC = s16(k.bottomEs);
        a->afResFreqHz = h(50);
        a->singleModulePfl = p.f32In(S, 20);
        a->pflChartDistance = s16(18);
        a->PFL_Temp = h(28);
        truncOr(a->distMagOc, static_cast<double>(h(30)) * 256.0);
        Interactions(k);
    }

    // Set A (be16 and u16 words) for the projects of `setA`, set B for 26.
    void Registers(bool setA, bool withSetA) {
        if (setA && withSetA) {
            a->apsCurrentBiasReg = be16(S, 10);
            a->afeOffsetReg = u16(14);
            a->afeGainReg = u16(16);
            if (O) a->oisBiasReg = be16(O, 2);
        } else if (project == 26) {
            a->apsCurrentBiasReg = static_cast<uint16_t>(p.byteIn(S, 10));
            a->afeOffsetReg = u16(12);
            a->afeAuxReg = u16(14);
            a->afeGainReg = u16(16);
        }
    }

    bool Late() const { return version >= 6; }
    bool TeleModule() const {
        if (Late() && project == 25 && p.GetBuildInfoCameraBuild() == 0x31 && p.GetBuildInfoProjectVersion() == 14)
            return true;
        return in(project, {24, 26}) || (Late() && project == 36);
    }
    bool WideModule() const { return in(project, {23, 25}) || (version == 4 && project == 35); }

    // The own set to the module's side, the other set to the other side.
    void Interactions(const sFormN& k) {
        const bool tele = TeleModule();
        if (!tele && !WideModule()) return;
        f24s(a->oisInterWide_b, k.b, 2);
        f24s(tele ? a->oisInterTele_c : a->oisInterWide_c, k.ownC, 6);
        f24s(tele ? a->oisInterTele_c_M : a->oisInterWide_c_M, k.ownCM, 6);
        f24s(tele ? a->oisInterWide_c : a->oisInterTele_c, k.otherC, 6);
        f24s(tele ? a->oisInterWide_c_M : a->oisInterTele_c_M, k.otherCM, 6);
    }

    // The second and third distortion forms' focus fields.
    void DistortionN() {
        truncOr(a->EFL, static_cast<double>(df32(6)) * 65536.0);
        a->dynamicDistortionFactor_m = df32(393);
        a->pflZEstimate = dh(349);
        const size_t pfl[5] = {345, 347, 349, form == 2 ? 351u : 349u, 351};
        for (int i = 0; i < 5; ++i) a->distFocusPfl[i] = dh(pfl[i]);
        const size_t raw[5] = {293, 303, 313, 313, 323};
        for (int i = 0; i < 5; ++i) a->colorAfRawCodes[i] = ds16(raw[i]);
        if (form > 2) a->distFocusDac = df32(401);
    }

    // The tele modules' chart distances and temperature terms from the
    // extrinsic section.
    void ExtrinsicOverride(double modelScale) {
        const uint8_t* X = p.pExtCal;
        if (!X || !(in(project, {24, 26}) || (Late() && project == 36))) return;
        for (size_t i = 0; i < 4; ++i) a->distCoeffs[i] = p.f24In(X, 20 + 3 * i);
        a->eflTempCoeff = a->EFL_Temp_Delta = p.halfIn(X, 60);
        keepOr(a->EFL_Model_Temp_COE, p.f24In(X, 47) * modelScale);
    }

    void PeaksAndOffset() {
        Peaks();
        const bool wide = in(project, {23, 25}) || (version == 4 && project == 35);
        const bool tele = in(project, {24, 26}) || (Late() && project == 36);
        a->pflErrorOffset = wide ? 100.0f : tele ? 400.0f : 0.0f;
    }

    void Form2() {
        CommonN(kForm2);
        Registers(in(project, {23, 24, 25}), true);
        Sensitivity(f24(254), f24(254));
        if (in(project, {23, 24, 25, 26})) {
            static constexpr uint32_t kVersions[4] = {8, 9, 4, 4};
            a->controllerVersion = kVersions[project - 23];
        }
        if (D) DistortionN();
        else NoDistortion();
        Charts(kChartsV2);
        ExtrinsicOverride(1.0);
        PeaksAndOffset();
        CApsExtraction::SagRule(p, a);
        a->colorAfFocus[0] = h(24), a->colorAfFocus[1] = h(40);
        a->colorAfFocus[2] = s16(18), a->colorAfFocus[3] = s16(34);
    }

    void Form34() {
        CommonN(kForm34);
        a->afResQ = h(52);
        if (form == 3) {
            Registers(in(project, {23, 24, 25}), true);
            Sensitivity(f24(280), f24(280));
            if (in(project, {23, 24, 25, 26})) a->controllerVersion = project - 15;
            if (D) DistortionN();
            else NoDistortion();
        } else {
            Form4Fields();
        }
        Charts(kChartsV3);
        a->distChartDistanceMm = 2000.0f;
        ExtrinsicOverride(1000.0);
        PeaksAndOffset();
    }

    void Form4Fields() {
        const bool setA = version == 4 ? in(project, {23, 35, 24, 25}) : in(project, {23, 25, 24, 36});
        Registers(setA, O != nullptr);
        a->apsCalFlags = static_cast<uint8_t>(p.byteIn(S, 3));
        truncOr(a->linear_zLaser_BottomLin, static_cast<double>(h(162)) * 256.0);
        truncOr(a->linear_zLaser_TopLin, static_cast<double>(h(164)) * 256.0);
        truncOr(a->apsOffsetE, static_cast<double>(h(24)));
        truncOr(a->apsOffsetW, static_cast<double>(h(40)));
        a->Top_endStop_DAC = s16(158);
        a->aps_bottomEndStop_zPos = h(160), a->aps_topEndStop_zPos = h(166);
        a->gravityDac = s16(138), a->gravityZ = h(150);
        a->pAps_B_zPos = h(103);
        a->linear_Bottom_Delta_DAC = s16(154), a->linear_Top_Delta_DAC = s16(156);
        a->colorAfFocus[0] = h(24), a->colorAfFocus[1] = h(40);
        a->colorAfFocus[2] = s16(18), a->colorAfFocus[3] = s16(34);
        FocusSensitivity();
        if (version == 7) Version7Defaults();
        ControllerVersion4();
        Distortion4();
    }

    bool ImageSensitivity() const {
        const uint32_t build = p.GetBuildInfoCameraBuild(), pv = p.GetBuildInfoProjectVersion();
        if (version == 4) return (project == 25 && build == '0') || (project == 35 && build == 'P');
        if (version == 6) return project == 25 && build == '0';
        return project == 25 && build == '0' && (pv == 14 || pv == 15);
    }

    void FocusSensitivity() {
        if (ImageSensitivity()) {
            const uint8_t* I = p.pNVM;
            for (size_t i = 0; i < 4; ++i) a->aps_vcm_c_ummA[i] = p.f24In(I, 1224 + 3 * i);
            a->vcmHigherPrecision = a->vcmSensitivityUmPerMa = p.f24In(I, 1236);
            a->vcmSensitivityMaPerUm = f24(280);
            return;
        }
        f24s(a->aps_vcm_c_ummA, 283, 4);
        const bool stops = version == 4 ? in(project, {23, 24}) : in(project, {23, 24, 36});
        const bool swapped = stops && p.GetBuildInfoCameraBuild() == 0x30 && p.GetBuildInfoIntegratorPlantCode() == 2 &&
                             !(p.byteIn(S, 3) & kSensitivityCalOff);
        a->vcmSensitivityMaPerUm = f24(swapped ? 295 : 280);
        a->vcmHigherPrecision = a->vcmSensitivityUmPerMa = f24(swapped ? 280 : 295);
    }

    void Version7Defaults() {
        a->endStopSelect = 0;
        a->linearRegionValid = 1;
        a->controllerVersion = a->controllerVersionIL = a->controllerVersionIDOL = 33;
        a->sensitivityScaleMin = 0.8f, a->sensitivityScaleMax = 1.2f;
        a->EFL_Temp_Delta_Offset = 0;
        a->idolHighTempEnable = 0;
        a->endStopLimitCode = 0;
        a->pflErrorOffset = 0;
        a->switchingThresholdUm = 20.0f;
    }

    void ControllerVersion4() {
        if (project == 23 || (version == 4 && project == 35)) a->controllerVersion = 8;
        else if (project == 24 || (Late() && project == 36)) a->controllerVersion = 9;
        else if (project == 25) a->controllerVersion = 10;
        else if (project == 26) a->controllerVersion = 11;
    }

    // Versions 4 and 6 take the third form's focus fields; 6 and 7 the
    // model's temperature term for project 25's versions 14 (and 17).
    void Distortion4() {
        if (version != 7) {
            if (D) DistortionN();
            else NoDistortion();
        }
        const uint32_t pv = p.GetBuildInfoProjectVersion();
        const bool model = project == 25 && (pv == 14 || (version == 7 && pv == 17));
        if (version >= 6 && model && D) a->EFL_Model_Temp_COE = df24(405);
    }

    const CNVMParserV1& p;
    sApsCalData* a;
    const uint8_t *S, *O, *D;
    int form, version;
    uint32_t project;
};

void CNVMParserV1::FillAps(sApsCalData* record, const sApsSources& sources) const {
    if (record) CApsExtraction(*this, record, sources).Run();
}

int32_t CNVMParserV1::GetAPSCalData(sApsCalData* record) const {
    FillAps(record, {1, 1, pAPSTeleCal, pVaskelCal, pDistCal});
    return 0;
}

int32_t CNVMParserV2::GetAPSCalData(sApsCalData* record) const {
    if (!pAPSCommonCalV2) return CNVMParserV1::GetAPSCalData(record);
    FillAps(record, {2, 2, pAPSCommonCalV2, pVaskelCalV2, pDistCalV2});
    return 0;
}

int32_t CNVMParserV3::GetAPSCalData(sApsCalData* record) const {
    if (!pAPSCommonCalV3) return CNVMParserV2::GetAPSCalData(record);
    FillAps(record, {3, 3, pAPSCommonCalV3, pVaskelCalV2, pDistCalV5});
    if (record) GetAPSCalFromColorAFCal(record);
    return 0;
}

int32_t CNVMParserV4::GetAPSCalData(sApsCalData* record) const {
    if (!pAPSCommonCalV4) return CNVMParserV3::GetAPSCalData(record);
    FillAps(record, {4, 4, pAPSCommonCalV4, pVaskelCalV4, pDistCalV5});
    if (record) GetAPSCalFromColorAFCal(record);
    return 0;
}

int32_t CNVMParserV6::GetAPSCalData(sApsCalData* record) const {
    if (!pAPSCommonCalV6) return CNVMParserV5::GetAPSCalData(record);
    FillAps(record, {4, 6, pAPSCommonCalV6, pVaskelCalV4, pDistCalV5});
    if (record) GetAPSCalFromColorAFCal(record);
    return 0;
}

int32_t CNVMParserV7::GetAPSCalData(sApsCalData* record) const {
    if (!pAPSCommonCalV7) return CNVMParserV6::GetAPSCalData(record);
    FillAps(record, {4, 7, pAPSCommonCalV7, pVaskelCalV7, pDistCalV5});
    if (record) GetAPSCalFromColorAFCal(record);
    return 0;
}

// Without its APS section the third form's own colour focus words are
// left as they were.
void CNVMParserV3::GetAPSCalFromColorAFCal(sApsCalData* record) const {
    if (!record) return;
    CApsExtraction::SagRule(*this, record);
    if (pColorAFCalV2) {
        record->colorAfFocus[0] = Fixed8_8ToFloat32(static_cast<int16_t>(u16In(pColorAFCalV2, 32)));
        record->colorAfFocus[1] = Fixed8_8ToFloat32(static_cast<int16_t>(u16In(pColorAFCalV2, 34)));
    } else {
        record->colorAfFocus[0] = record->colorAfFocus[1] = 0;
    }
    if (pAPSCommonCalV3) {
        record->colorAfFocus[2] = static_cast<int16_t>(u16In(pAPSCommonCalV3, 18));
        record->colorAfFocus[3] = static_cast<int16_t>(u16In(pAPSCommonCalV3, 34));
    }
}

void CNVMParserV4::GetAPSCalFromColorAFCal(sApsCalData* record) const {
    if (!pColorAFCalV4) return CNVMParserV3::GetAPSCalFromColorAFCal(record);
    if (record) CApsExtraction::SagFromColorAF(*this, record, pColorAFCalV4);
}

void CNVMParserV7::GetAPSCalFromColorAFCal(sApsCalData* record) const {
    if (!pColorAFCalV7) return CNVMParserV4::GetAPSCalFromColorAFCal(record);
    if (record) CApsExtraction::SagFromColorAF(*this, record, pColorAFCalV7);
}

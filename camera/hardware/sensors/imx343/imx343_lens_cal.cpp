// The IMX343 family's lens calibration from the flat module layout: the
// optical stabiliser's record and the autofocus position sensor's, each
// field at its byte position as the lens control reads it.
#include <math.h>
#include <stddef.h>
#include <string.h>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layouts.h"
#include "camera/foundation/calibration/nvm_m81.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/flat_ois_calibration.h"
#include "camera/hardware/sensors/record_bytes.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"
#include "camera/hardware/sensors/module_recal.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kLimit = 23040;
constexpr const char* kSource = "drivers/SENSOR/IMX343/CImageSensorIMX343";

using recbytes::get;
using recbytes::put;

// The module's words are big-endian.
uint32_t Be16(const uint8_t* n, uint32_t at) { return uint32_t{n[at]} << 8 | n[at + 1]; }

}  // namespace

// The sign byte counts from 254 (0x80 is -126), as the modules store it.
int32_t CImageSensorIMX343::OffsetPair(uint8_t s, uint8_t f) {
    return static_cast<int32_t>(f / 256.0 + (s >= 0x80 ? s - 254 : s));
}

void CImageSensorIMX343::ModuleInfoGetWY() {
    mOis[0] |= 8;
    const uint8_t* n = mNvm;
    mFudge = (n[880] & 4) ? n[1000] / 256.0f + n[999] : n[903] / 256.0f + n[902];
    OisCalDataLoadFromNVM();
    ApsCalDataLoadFromNVM();
}

uint32_t CImageSensorIMX343::OisCalFudgeFactorSet(float factor) {
    mFudge = factor;
    OisCalDataLoadFromNVM();
    return 0;
}

uint32_t CImageSensorIMX343::OisCalDataGet(void* out) {
    if (!out) return 1;
    memcpy(out, mOis, kOisBytes);
    return 0;
}

uint32_t CImageSensorIMX343::ApsCalDataGet(void* out) {
    if (!out) {
        CLogger::Print("ApsCalDataGet() failed %s !!!!\n", Name());
        return 1;
    }
    memcpy(out, mAps, kApsBytes);
    return 0;
}

void CImageSensorIMX343::OisCalDataLoadFromNVM() {
    const uint8_t* n = mNvm;
    uint8_t* r = mOis;
    auto s16 = [n](uint32_t p) -> int32_t { return static_cast<int16_t>(n[p] << 8 | n[p + 1]); };
    auto pair = [n](uint32_t p) { return OffsetPair(n[p], n[p + 1]); };
    r[117] = (n[9] >> 3) & 1;
    put<float>(r, 120, (n[9] >> 4) == 1 ? 5.1666998e-6f : 5.2312998e-6f);
    r[116] = 1;
    put<uint16_t>(r, 96, n[924]);
    put<uint16_t>(r, 98, n[925]);
    const float k = truncf(mFudge * 312.32f);
    flatois::Angles(n, r);
    const bool calibrated = r[0] & 8;
    if (calibrated) {
        flatois::CalibratedGains(n, r, mFudge);
        const bool ky = mNewNvmFormat ? n[34] == 25 : (n[1] == 25 || n[1] == 14);
        if (ky && (n[880] & 2)) {
            put<int32_t>(
                r, 20,
                static_cast<int32_t>(
                    ConvertQS(static_cast<uint32_t>(ConvertWord(n[881], 8, uint16_t(n[882] << 8), 8)), 10, 6, 0) *
                    256));
            put<int32_t>(
                r, 24,
                static_cast<int32_t>(
                    ConvertQS(static_cast<uint32_t>(ConvertWord(n[883], 8, uint16_t(n[884] << 8), 8)), 10, 6, 0) *
                    256));
        } else {
            put<int32_t>(r, 20, s16(920));
            put<int32_t>(r, 24, s16(922));
        }
    } else {
        put<int32_t>(r, 4, static_cast<int32_t>((Be16(n, 926) ? 65536.0 / Be16(n, 926) : 32.0) * k));
        put<int32_t>(r, 8, static_cast<int32_t>((Be16(n, 928) ? 65536.0 / Be16(n, 928) : 32.0) * k));
        put<int32_t>(r, 12, static_cast<int32_t>(uint32_t{n[946]} << 16 | uint32_t{n[947]} << 8));
        put<int32_t>(r, 16, static_cast<int32_t>(uint32_t{n[948]} << 16 | uint32_t{n[949]} << 8));
        const int32_t ki = static_cast<int32_t>(k);
        put<int16_t>(
            r, 28,
            static_cast<int16_t>(ki ? static_cast<int32_t>(uint32_t{n[896]} << 16 | uint32_t{n[897]} << 8) / ki : 0));
        put<int16_t>(
            r, 30,
            static_cast<int16_t>(ki ? static_cast<int32_t>(uint32_t{n[898]} << 16 | uint32_t{n[899]} << 8) / ki : 0));
        put<int32_t>(r, 20, pair(920));
        put<int32_t>(r, 24, pair(922));
        put<float>(r, 124, n[1214] / 100.0f + 2.0f);
    }
    const uint8_t layout = mNewNvmFormat ? n[2] : n[0];
    const uint32_t at = (layout & 0x0E) ? 1219 : 1212;
    put<int16_t>(r, 128, static_cast<int16_t>(static_cast<int16_t>(Be16(n, at) + 1024) / 2));
    put<int16_t>(r, 130, 1);
    // The travel limits: an all-zero corner block gives the defaults.
    if (calibrated) {
        flatois::TravelLimits(n, r, 1024.0);
    } else {
        UncalibratedTravelLimits();
    }
    const uint32_t kind = n[9] >> 5;
    put<uint32_t>(r, 312, kind == 1 ? 5 : kind == 2 ? 6 : 2);
    r[320] = static_cast<uint8_t>((mNewNvmFormat ? n[53] : n[9]) >> 5);
}

namespace {

// The groups of positions the flat map keeps together sit at their fields'
// own spacing in the record, so that the names stand for the map.
using Fields = sApsCalFields;
using Flat = CImageSensorIMX343::ApsFlat;
struct Spacing {
    size_t field, anchor;
    uint32_t at, anchorAt;
};
#define ZIV_FLAT(field, at, anchor, anchorAt) \
    { offsetof(Fields, field), offsetof(Fields, anchor), at, anchorAt }
#define ZIV_FLAT_CONTROLLER(field, at) ZIV_FLAT(field, at, controllerVersion, Flat::kControllerVersion)
#define ZIV_FLAT_MODULE(field, at) ZIV_FLAT(field, at, cameraModule, Flat::kProject)
#define ZIV_FLAT_CHARTS(field, at) ZIV_FLAT(field, at, distCoeffs, Flat::kChartCurve)
constexpr Spacing kSpacings[] = {
    ZIV_FLAT_CONTROLLER(apsCurrentBiasReg, Flat::kStartupRegs),
    ZIV_FLAT_CONTROLLER(oisBiasReg, Flat::kOisBias),
    ZIV_FLAT_CONTROLLER(microsToBCalculated, Flat::kDriveTrim),
    ZIV_FLAT_CONTROLLER(vcmSensitivityUmPerMa, Flat::kSensitivity),
    ZIV_FLAT_MODULE(cameraBuild, Flat::kProject + 2),
    ZIV_FLAT_MODULE(afResFreqHz, Flat::kResonance),
    ZIV_FLAT_MODULE(dynamicDistortionFactor_m, Flat::kDistortionM),
    ZIV_FLAT_MODULE(dynamicDistortionFactor_b, Flat::kDistortionB),
    ZIV_FLAT_CHARTS(infdPeak, Flat::kInfinityPeak),
    ZIV_FLAT_CHARTS(mcupPeak, Flat::kMacroPeak),
    ZIV_FLAT_CHARTS(pflErrorOffset, Flat::kPeakScale),
    ZIV_FLAT_CHARTS(vcmStartStepDac, Flat::kStartStep),
    ZIV_FLAT_CHARTS(vcmStartStepValid, Flat::kStartStepValid),
    ZIV_FLAT_CHARTS(vcmEndStepDac, Flat::kEndStep),
    ZIV_FLAT_CHARTS(vcmEndStepValid, Flat::kEndStepValid),
    ZIV_FLAT_CHARTS(vcmEndStepFlag, Flat::kEndStepFlag),
};
#undef ZIV_FLAT_CHARTS
#undef ZIV_FLAT_MODULE
#undef ZIV_FLAT_CONTROLLER
#undef ZIV_FLAT
constexpr bool spacedAsTheMap() {
    for (const Spacing& k : kSpacings)
        if (k.field - k.anchor != k.at - k.anchorAt) return false;
    return true;
}
static_assert(spacedAsTheMap(), "a flat map position off its field's place in the record");

// The record's "no controller".
constexpr uint32_t kNoController = 33;

}  // namespace

// The fields the map gives, by name; the rest of the record (about eighty
// fields from 1216 to 2347 that the map leaves unlisted) keeps its value.
// The map's lone positions go to the field of what they hold: the focal
// length (248) to the Q16 `EFL`, the second sensitivity (264) to
// `vcmHigherPrecision`, the cubics at 316 and 408 to the delta model's
// `aps_vcm_d_Delta` and `APS_Delta_C`, the chart distance (752) to
// `pflChartDistance`. A module that names no controller gets none (33),
// and never an inner-loop or IDOL one: a 0 would select controller 0.
void CImageSensorIMX343::ApsCalDataLoadFromNVM() {
    const uint8_t* n = mNvm;
    sApsCalData a;
    memcpy(&a, mAps, sizeof a);
    auto u24 = [n](uint32_t p) -> uint32_t { return uint32_t{n[p]} << 16 | uint32_t{n[p + 1]} << 8 | n[p + 2]; };
    auto u32 = [n](uint32_t p) -> uint32_t {
        return uint32_t{n[p]} << 24 | uint32_t{n[p + 1]} << 16 | uint32_t{n[p + 2]} << 8 | n[p + 3];
    };
    uint8_t p = mNewNvmFormat ? n[34] : n[1];
    if (p == 14) p = 25;
    const bool ky = p == 25;
    a.cameraModule = p;
    a.cameraVer = mNewNvmFormat ? n[35] : n[2];
    a.cameraBuild = mNewNvmFormat ? n[37] : n[4];
    a.oisBiasReg = n[900];
    a.microsToBCalculated = static_cast<int8_t>(n[1214]);
    uint16_t* const startup[4] = {&a.apsCurrentBiasReg, &a.afeOffsetReg, &a.afeAuxReg, &a.afeGainReg};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = 1216 + 2 * i;
        const uint16_t stored = static_cast<uint16_t>(n[at] | n[at + 1] << 8);
        *startup[i] = p == 26 ? stored : ky ? static_cast<uint16_t>(Be16(n, at)) : 0;
    }
    a.dynamicDistortionFactor_m =
        ConvertQS(static_cast<uint32_t>(ConvertWord(n[2118], 8, uint16_t(n[2119] << 8), 8)), 2, 14, 8);
    a.dynamicDistortionFactor_b = ConvertQS(Be16(n, 2120), 4, 12, 0);
    a.aps_vcm_d_Delta[0] = ConvertQS(u24(1457), 10, 14, 0);
    a.aps_vcm_d_Delta[1] = ConvertQS(u24(1460), 4, 20, 0);
    a.aps_vcm_d_Delta[2] = ConvertQS(u24(1463), 6, 18, 10);
    a.aps_vcm_d_Delta[3] = ConvertQS(u24(1466), 6, 18, 20);
    a.APS_Delta_C[0] = ConvertQS(Be16(n, 1266), 10, 6, 0);
    a.APS_Delta_C[1] = ConvertQS(Be16(n, 1268), 2, 14, 0);
    a.APS_Delta_C[2] = ConvertQS(Be16(n, 1270), 12, 4, 20);
    a.APS_Delta_C[3] = ConvertQS(Be16(n, 1272), 14, 2, 30);
    if (ky) a.EFL = static_cast<int32_t>(ConvertAS(u32(1658), 1, 30, 1, 4) * 65536.0f);
    a.pflChartDistance = static_cast<int16_t>(Be16(n, 1322)) * 0.25f;
    a.vcmSensitivityUmPerMa = a.vcmHigherPrecision = ConvertQS(u24(1404), 4, 20, 0);
    a.afResFreqHz = n[1209] / 256.0f + n[1208];
    a.controllerVersion = p == 26 ? (a.afResFreqHz > 80 ? 7u : 6u) : ky ? 4u : kNoController;
    a.controllerVersionIL = a.controllerVersionIDOL = kNoController;
    static constexpr float kCurve[5] = {400, 700, 1000, 1500, 2000};
    float curve[5];
    for (uint32_t i = 0; i < 5; ++i)
        curve[i] = n[1] == 26 ? ConvertAS(Be16(n, 964 + 2 * i), 7, 8, 1, kCurve[i]) : kCurve[i];
    memcpy(a.distCoeffs, curve, sizeof a.distCoeffs);
    a.distChartDistanceMm = curve[4];
    ApsFlatSteps(&a);
    ApsFlatPeaks(&a);
    memcpy(mAps, &a, sizeof a);
}

// The focus drive's first and last steps: by the layout byte the words at
// 1219 and 1422 (when 2347 is set) or 1221, else 1212 alone.
void CImageSensorIMX343::ApsFlatSteps(sApsCalData* a) const {
    const uint8_t* n = mNvm;
    const uint8_t p = a->cameraModule;
    a->vcmEndStepFlag = n[2347];
    const bool late = (mNewNvmFormat ? n[2] : n[0]) & 0x0E;
    const uint32_t rw = late ? Be16(n, 1219) : Be16(n, 1212), qw = late ? (n[2347] ? Be16(n, 1422) : Be16(n, 1221)) : 0;
    if (p != 26 && p != 25) return;
    const uint32_t add = p == 25 ? 1024 : 0;
    a->vcmStartStepDac = static_cast<uint16_t>(rw + add);
    a->vcmStartStepValid = 1;
    a->vcmEndStepDac = static_cast<uint16_t>(late ? qw + add : 0);
    a->vcmEndStepValid = late ? 1 : 0;
}

// The autofocus peaks (at 58 or 104) and their scale, by project.
void CImageSensorIMX343::ApsFlatPeaks(sApsCalData* a) const {
    const uint8_t* n = mNvm;
    const uint8_t p = a->cameraModule;
    const uint32_t peaks = mNewNvmFormat ? 104 : 58;
    uint32_t infd = Be16(n, peaks), mcup = Be16(n, peaks + 2);
    float scale = 0;
    if (p == 24) {
        if (!mNewNvmFormat) {
            infd = n[peaks] | n[peaks + 1] << 8;
            mcup = n[peaks + 2] | n[peaks + 3] << 8;
        }
        infd += 1024, mcup += 1024, scale = 400;
    } else if (p == 23 || p == 25) {
        infd += 1024, mcup += 1024, scale = 100;
    } else if (p == 26) {
        scale = 400;
    } else {
        infd = mcup = 0;
    }
    a->infdPeak = static_cast<int16_t>(infd);
    a->mcupPeak = static_cast<int16_t>(mcup);
    a->pflErrorOffset = scale;
}

// ---- the layouts' parsers and the module information record

void CImageSensorIMX343::BlockParserInit() {
    if (mSimulated) return;
    char name[kObjectNameBytes];
    if (mNvm[0] >= 0xFE && mNvm[1] == 0) {
        if (!mNvmParser) {
            mNvmParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, mNvmSize,
                                                           static_cast<uint32_t>(IDGet()), 0);
            if (mNvmParser) mNvmParser->Info();
        }
        if (!mOldNvmParser) mOldNvmParser = new CNVMParserV7(NameAppend(name, "NVM"), this, mNvm, mNvmSize);
    } else if (!mOldNvmParser && CNVMParserM81V1::IsM81Image(mNvm, mNvmSize)) {
        mOldNvmParser = new CNVMParserM81V1(NameAppend(name, "NVM"), this, mNvm, mNvmSize);
    }
}

namespace {

// The serial text's date digits: year, month (two digits), day.
void serialDate(sCImageSensorModuleInfo& m) {
    const auto digit = [&m](uint32_t i) { return static_cast<uint16_t>(m.serial[i] & 0x0F); };
    m.year = digit(3);
    m.month = static_cast<uint16_t>(10 * digit(4) + digit(5));
    m.day = digit(6);
}

// What both layouts' parsers give the record: build fields, colour
// ratios (the record's order), the colour re-calibration, AF limits (a
// macro of 0 is 2047).
template <class P>
void parserInfo(const P& p, sCImageSensorModuleInfo& m) {
    p.UpdateModuleBuildInfo(&m);
    uint16_t a = 0, b = 0, c = 0, d = 0, infinity = 0, macro = 0;
    p.GetABSColorCal(&a, &b, &c, &d);
    const uint16_t colour[4] = {c, a, d, b};
    memcpy(m.colorCal[0], colour, sizeof colour);
    ModuleColourReCalCopy(p, m);
    p.GetAFLimits(&infinity, &macro);
    m.afInfinity = infinity;
    m.afMacro = macro ? macro : 0x7FF;
    m.afAux = 0;
}

}  // namespace

void CImageSensorIMX343::ApsFromContainer() {
    sApsCalData aps{};
    if (mNvmParser && mNvmParser->GetAPSCalData(&aps, 0) == 0) memcpy(mAps, &aps, sizeof aps);
}

// The records come from the container, else from the fixed-layout parser
// beside it; fields a parser does not give keep their values.
void CImageSensorIMX343::ModuleInfoGet_New() {
    sCImageSensorModuleInfo& m = mModuleInfo;
    m.actuatorPresent = 1, m.lensPresent = 1, m.irFilterPresent = 1, m.focusPresent = 1, m.ledId = 1;
    m.colorCalMode = 1;
    sOisCalData ois{};
    sApsCalData aps{};
    if (mNvmParser) {
        parserInfo(*mNvmParser, m);
        if (mNvmParser->GetOISCalData(&ois) == 0) memcpy(mOis, &ois, sizeof ois);
        ApsFromContainer();
    } else if (mOldNvmParser) {
        parserInfo(*mOldNvmParser, m);
        memcpy(&ois, mOis, sizeof ois);
        if (mOldNvmParser->GetOISCalData(&ois) == 0) memcpy(mOis, &ois, sizeof ois);
        memcpy(&aps, mAps, sizeof aps);
        mOldNvmParser->GetAPSCalData(&aps);
        memcpy(mAps, &aps, sizeof aps);
    }
    const uint8_t* id = mNewNvmFormat ? mNvm + 36 : mNvm + 3;
    const uint8_t* rest = mNewNvmFormat ? mNvm + 39 : mNvm + 19;
    const uint8_t code[4] = {id[0], rest[0], rest[1], rest[2]};
    memcpy(&m.moduleId, code, sizeof code);
    const uint8_t* build = mNvm + (mNewNvmFormat ? 37 : 4);
    m.cameraBuild = static_cast<uint16_t>(build[0] << 8 | build[1]);
    char serial[18] = {};
    getSensorSerialNumString(serial, sizeof serial);
    memcpy(m.serial, serial, sizeof m.serial);
    serialDate(m);
}

// The flat layout: build fields from bytes 3, 6, 9, 10 and 11, colour
// ratios as 12-bit words x 8 (at 0x51 or 0x47 by flag bit 0 of 0x50), AF
// limits from the part's base (at 0x59 or 0x40 by bit 1; a zero macro is
// 2047).
void CImageSensorIMX343::ModuleInfoFlatRead(const sFlatLayoutReading& how) {
    sCImageSensorModuleInfo& m = mModuleInfo;
    const uint8_t* n = mNvm;
    if (how.lensCalFirst) ModuleInfoGetWY();
    m.config1 = n[3] >> 3;
    m.actuatorPresent = 1, m.actuatorId = n[9] >> 5;
    m.lensPresent = 1, m.lensId = n[10] >> 5;
    m.irFilterPresent = 1, m.irFilterId = n[6];
    m.focusPresent = 1, m.ledId = 1;
    m.driverCode = n[11];
    m.colorCalMode = 1;
    if (!how.lensCalFirst) ModuleInfoGetWY();
    const uint32_t b = (n[0x50] & 1) ? 0x51 : 0x47, c = (n[0x50] & 2) ? 0x59 : 0x40;
    for (uint32_t k = 0; k < 4; ++k)
        m.colorCal[0][k] = static_cast<uint16_t>(((n[b + 2 * k] & 0x0F) << 8 | n[b + 2 * k + 1]) * 8);
    m.afInfinity = static_cast<uint16_t>((n[c] << 8 | n[c + 1]) + how.afLimitBase);
    const uint16_t macro = static_cast<uint16_t>((n[c + 2] << 8 | n[c + 3]) + how.afLimitBase);
    m.afMacro = macro ? macro : 0x7FF;
    m.afAux = 0;
    const uint8_t code[4] = {n[3], n[19], n[20], n[21]};
    memcpy(&m.moduleId, code, sizeof code);
    char serial[18] = {};
    getSensorSerialNumString(serial, sizeof serial);
    memcpy(m.serial, serial, sizeof m.serial);
    if (how.cameraBuild) m.cameraBuild = static_cast<uint16_t>(n[4] << 8 | n[5]);
    serialDate(m);
}

bool CImageSensorIMX343::PDAFNvmGet(const uint8_t** gain, unsigned* gainBytes, const uint8_t** xtalk,
                                    unsigned* xtalkBytes) const {
    const uint8_t* g = mNvmParser ? mNvmParser->GetFocusPixelGainMap() : nullptr;
    const uint8_t* x = mNvmParser ? mNvmParser->GetFocusPixelXtalk() : nullptr;
    if (!mNvmParser && mOldNvmParser)
        g = mOldNvmParser->GetFocusPixelGainMap(), x = mOldNvmParser->GetFocusPixelXtalk();
    auto left = [this](const uint8_t* p) {
        return p && p >= mNvm && p < mNvm + mNvmSize ? static_cast<unsigned>(mNvm + mNvmSize - p) : 0u;
    };
    if (gain) *gain = g, *gainBytes = left(g);
    if (xtalk) *xtalk = x, *xtalkBytes = left(x);
    return g && x;
}

void CImageSensorIMX343::PdafUnitDecode() {
    const uint8_t *gain = nullptr, *xtalk = nullptr;
    unsigned gainBytes = 0, xtalkBytes = 0;
    if (PDAFNvmGet(&gain, &gainBytes, &xtalk, &xtalkBytes)) PdafUnitDecode(gain, gainBytes, xtalk, xtalkBytes);
}

void CImageSensorIMX343::PdafUnitDecode(const uint8_t* gain, unsigned gainBytes, const uint8_t* xtalk,
                                        unsigned xtalkBytes) {
    if (!mPdafDescr || !gain || !xtalk) return;
    if (!PDAF::SensorUnit::Decode(*mPdafDescr, gain, gainBytes, xtalk, xtalkBytes, mPdafUnit)) {
        memset(&mPdafUnit, 0, sizeof mPdafUnit);
        CLogger::Print("%s: PDAF calibration sections shorter than their layout\n", Name());
    }
}

uint32_t CImageSensorIMX343::FPDCGet(sSensorFPDC* record) const {
    if (!record || (!mOldNvmParser && !mNvmParser)) return 1;
    uint32_t count = 0, check = 0;
    uCIspFPDCCoeff coeffs{};
    const uint32_t r = mOldNvmParser ? static_cast<uint32_t>(mOldNvmParser->GetFPDCCoeffs(&count, &coeffs, &check))
                                     : mNvmParser->GetFPDCCoeffs(&count, &coeffs, &check);
    *record = {};
    memcpy(record->bytes, &count, sizeof count);
    memcpy(record->bytes + 4, coeffs.bytes, sizeof coeffs.bytes);
    memcpy(record->bytes + 4 + sizeof coeffs.bytes, &check, sizeof check);
    return r == 0 ? 0 : 1;
}

uint32_t CImageSensorIMX343::GetProjectID() const {
    if (!mNewNvmFormat) return mNvm[1];
    if (mNvmParser) return mNvmParser->GetBuildInfoCameraProject();
    return mOldNvmParser ? mOldNvmParser->GetBuildInfoCameraProject() : 0;
}

uint32_t CImageSensorIMX343::GetProjectVer() const {
    if (!mNewNvmFormat) return mNvm[2];
    if (mNvmParser) return mNvmParser->GetBuildInfoProjectVersion();
    return mOldNvmParser ? mOldNvmParser->GetBuildInfoProjectVersion() : 0;
}

// Without the container the fixed-layout parser's three build-date words
// stand as the 11 serial bytes (4, 3 and 4 of them, big endian).
uint32_t CImageSensorIMX343::getSensorSerialNumString(char* text, size_t size) {
    if (!mNewNvmFormat) return CImageSensor::getSensorSerialNumString(text, size, mNvm + 19);
    if (mNvmParser) return CImageSensor::getSensorSerialNumString(text, size, mNvmParser);
    if (!mOldNvmParser) return 1;
    return CImageSensor::getSensorSerialNumString(text, size, mOldNvmParser->GetBuildInfoPPPYWW(),
                                                  mOldNvmParser->GetBuildInfoDSSSS(),
                                                  mOldNvmParser->GetBuildInfoEEEERX());
}

uint32_t CImageSensorIMX343::DistCalDataGet(void* out) {
    return mNvmParser ? mNvmParser->GetDistortionCalData(static_cast<sDistortionCalData*>(out)) : 1;
}

uint32_t CImageSensorIMX343::ExtBaseCalDataGet(void* out) {
    return mNvmParser ? mNvmParser->GetExtBaseCalData(static_cast<sExtBaseCalData*>(out)) : 1;
}

uint32_t CImageSensorIMX343::ParseFdrSysCfgDataBlocks() { return ParseFdrSysCfgBlocks(this, kSource, mNvmParser); }

// Both layouts' records by name; the flat map gives none of the
// temperatures, chart distances and sag, which report 0.
void CImageSensorIMX343::CalibrationReport() const {
    uint32_t project = 0;
    uint16_t infinity = 0, macro = 0;
    if (mNvmParser) {
        project = mNvmParser->GetBuildInfoCameraProject();
        mNvmParser->GetAFLimits(&infinity, &macro);
    } else if (mOldNvmParser) {
        project = mOldNvmParser->GetBuildInfoCameraProject();
        mOldNvmParser->GetAFLimits(&infinity, &macro);
    }
    const char* where = project == 24 || project == 26 ? "Tele" : project == 23 || project == 25 ? "Wide" : "?";
    int32_t infd = 0, mcup = 0;
    double infinityTemp = 0, macroTemp = 0, infinityChart = 0, macroChart = 0, sag = 0;
    sApsCalData a;
    memcpy(&a, mAps, sizeof a);
    infd = a.infdPeak, mcup = a.mcupPeak;
    infinityTemp = a.apsRefTemp.value[0], macroTemp = a.apsRefTemp.value[1];
    infinityChart = a.colorAfFocus[0], macroChart = a.colorAfFocus[1];
    sag = a.vcmSagUm;
    CLogger::Print("%s AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: %8d\n", where, infinity);
    CLogger::Print("%s AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      %8d\n", where, macro);
    CLogger::Print("%s AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        %8d\n", where, infd);
    CLogger::Print("%s AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             %8d\n", where, mcup);
    CLogger::Print("%s APS_sensor_infinity_temp:                                 %8.8f\n", where, infinityTemp);
    CLogger::Print("%s APS_sensor_macro_temp:                                    %8.8f\n", where, macroTemp);
    CLogger::Print("%s APS_infinity_ChartDistance:                               %8.8f\n", where, infinityChart);
    CLogger::Print("%s APS_macro_ChartDistance:                                  %8.8f\n", where, macroChart);
    CLogger::Print("%s vcm sag                                                   %8.8f\n", where, sag);
    CLogger::Print("\n");
}

// The uncalibrated form's travel limits: the end points through the gains
// and angles straight, no offsets; an all-zero corner block gives the
// defaults.
void CImageSensorIMX343::UncalibratedTravelLimits() {
    const uint8_t* n = mNvm;
    uint8_t* r = mOis;
    auto s16 = [n](uint32_t p) -> int32_t { return static_cast<int16_t>(n[p] << 8 | n[p + 1]); };
    uint32_t sum = 0;
    for (uint32_t i = 960; i < 976; ++i) sum += n[i];
    const int32_t limit = static_cast<int32_t>(kLimit);
    if (sum == 0) {
        put<int32_t>(r, 64, limit);
        put<int32_t>(r, 68, -limit);
        put<int32_t>(r, 72, limit);
        put<int32_t>(r, 76, -limit);
        return;
    }
    const float a1 = get<float>(r, 32), a2 = get<float>(r, 36);
    const int32_t g1 = get<int32_t>(r, 4), g2 = get<int32_t>(r, 8), o1 = get<int32_t>(r, 20), o2 = get<int32_t>(r, 24);
    struct Corner {
        uint32_t at, x, y;
        bool cosine, upper;
    };
    static constexpr Corner kCorners[4] = {{64, 960, 962, true, true},
                                           {72, 968, 970, false, true},
                                           {68, 964, 966, true, false},
                                           {76, 972, 974, false, false}};
    for (const Corner& c : kCorners) {
        const int32_t X = static_cast<int32_t>(static_cast<int64_t>(s16(c.x) - o1) * g1 / 256);
        const int32_t Y = static_cast<int32_t>(static_cast<int64_t>(s16(c.y) - o2) * g2 / 256);
        const double value = (c.cosine ? cosf(a1) : sinf(a1)) * X + (c.cosine ? cosf(a2) : sinf(a2)) * Y;
        const double bounded = c.upper ? (value > limit ? value : limit) : (value < -limit ? value : -limit);
        const double clamped = bounded > 2147483647.0    ? 2147483647.0
                               : bounded < -2147483648.0 ? -2147483648.0
                                                         : bounded;
        put<int32_t>(r, c.at, static_cast<int32_t>(clamped));
    }
}

// The fixed layout's versions 2 to 7: where each finds its sections and
// how its colour and AF answers differ from the older version's.
#include "camera/foundation/calibration/nvm_layouts.h"

#include <string.h>

namespace {

constexpr size_t kOpenExtent = 1;

const uint8_t* keep(const uint8_t* s, bool ok) { return s && ok ? s : nullptr; }
bool nibble(const uint8_t* s, uint8_t n) { return s && s[0] >> 4 == n; }

}  // namespace

CNVMParserV2::CNVMParserV2(const char* name, CObject* parent, uint8_t* nvm, size_t bytes)
    : CNVMParserV1(name, parent, nvm, bytes) {
    if (!mNewFormat) return;
    const uint8_t* b = Section(headerU16(6), kBuildInfoBytes);
    pBuildInfoV2 = keep(b, b && (b[0] == 2 || b[0] == 3));
    const uint32_t build = GetBuildInfoCameraBuild();
    const bool fixedDual = build > 0x3F || isModule25v14(4);
    const uint8_t* dual = Section(fixedDual ? kDualHeaderAt : headerU16(26), kDualHeaderV2Bytes);
    pDualHeaderV2 = keep(dual, dual && (dual[0] == 1 || dual[0] == 2));
    const uint8_t* c = Section(headerU16(8), kColorAFBytes);
    pColorAFCalV2 = keep(c, c && c[0] == 2);
    const uint8_t* a = Section(headerU16(24), kOpenExtent);
    pAPSCommonCalV2 = keep(a, a && (a[0] == 3 || a[0] == 4));
    const uint8_t* v = Section(headerU16(22), kOpenExtent);
    pVaskelCalV2 = keep(v, v && (v[0] == 3 || (isModule25v14(4) && GetBuildInfoIntegratorPlantCode() == 2)));
    const uint8_t* r = Section(kVaskelReCalV2At, kOpenExtent);
    pVaskelReCalV2 = keep(r, r && r[0] >> 5 == 1);
    if (!pDualHeaderV2) return;
    const uint8_t* d = dualSection(pDualHeaderV2, 6);
    pDualColorReCalV2 = keep(d, d && d[0] == 2);
    pDualCamera = dualSection(pDualHeaderV2, 2);
    if (!pBuildInfoV2 || build == 'B') return;
    pDistCalV2 = dualSection(pDualHeaderV2, 14);
    if (pExtCal) {
        if (pExtCal[0] == 2) ParseExtBaseCalData();
        else pExtCal = nullptr;
    }
    if (pDistCalV2 && (pDistCalV2[0] == 2 || (pDistCalV2[0] == 1 && build >> 4 == 4))) ParseDistCalData();
    else pDistCalV2 = nullptr;
}

const uint8_t* CNVMParserV2::dualSection(const uint8_t* dual, size_t at) const {
    const uint32_t offset = dualU16(dual, at);
    return dual && offset ? Section(offset, kOpenExtent) : nullptr;
}

uint32_t CNVMParserV2::GetBuildInfoIntegratorPlantCode() const {
    return pBuildInfoV2 ? pBuildInfoV2[4] >> 3u : CNVMParserV1::GetBuildInfoIntegratorPlantCode();
}
uint32_t CNVMParserV2::GetBuildInfoActuator() const {
    return pBuildInfoV2 ? pBuildInfoV2[21] >> 5u : CNVMParserV1::GetBuildInfoActuator();
}
uint32_t CNVMParserV2::GetBuildInfoLens() const {
    return pBuildInfoV2 ? pBuildInfoV2[22] >> 5u : CNVMParserV1::GetBuildInfoLens();
}

uint32_t CNVMParserV2::v2Big(size_t at, size_t n) const {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | pBuildInfoV2[at + i];
    return v;
}
uint32_t CNVMParserV2::GetBuildInfoPPPYWW() const {
    return pBuildInfoV2 ? v2Big(7, 4) : CNVMParserV1::GetBuildInfoPPPYWW();
}
uint32_t CNVMParserV2::GetBuildInfoDSSSS() const {
    return pBuildInfoV2 ? v2Big(11, 3) : CNVMParserV1::GetBuildInfoDSSSS();
}
uint32_t CNVMParserV2::GetBuildInfoEEEERX() const {
    return pBuildInfoV2 ? v2Big(14, 4) : CNVMParserV1::GetBuildInfoEEEERX();
}

int32_t CNVMParserV2::GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                                     uint16_t* highCctRg) const {
    if (!pColorAFCalV2) return CNVMParserV1::GetABSColorCal(lowCctBg, highCctBg, lowCctRg, highCctRg);
    colorShifted(pColorAFCalV2, lowCctBg, highCctBg, lowCctRg, highCctRg);
    return 0;
}

int32_t CNVMParserV2::GetAFLimits(uint16_t* infinity, uint16_t* macro) const {
    return pColorAFCalV2 ? afLimitsFrom(pColorAFCalV2, infinity, macro) : CNVMParserV1::GetAFLimits(infinity, macro);
}

int32_t CNVMParserV2::GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) const {
    return pColorAFCalV2 ? afPeakLimitsFrom(pColorAFCalV2, infinity, macro)
                         : CNVMParserV1::GetAFPeakLimits(infinity, macro);
}

int32_t CNVMParserV2::GetDualColorReCalData(sDualColorReCalData* record) const {
    const uint8_t* s = pDualColorReCalV2;
    if (!s || !record) return CNVMParserV1::GetDualColorReCalData(record);
    record->mode = 2;
    record->rgRatio = static_cast<uint16_t>(u16In(s, 8) << 3);
    record->bgRatio = static_cast<uint16_t>(u16In(s, 10) << 3);
    record->aeRatio = halfIn(s, 12);
    record->rgRatio2 = static_cast<uint16_t>(u16In(s, 2) << 3);
    record->bgRatio2 = static_cast<uint16_t>(u16In(s, 4) << 3);
    record->aeRatio2 = halfIn(s, 6);
    return 0;
}

CNVMParserV3::CNVMParserV3(const char* name, CObject* parent, uint8_t* nvm, size_t bytes)
    : CNVMParserV2(name, parent, nvm, bytes) {
    if (!mNewFormat) return;
    const uint8_t* a = Section(headerU16(24), kOpenExtent);
    const bool buildB = pBuildInfoV2 && pBuildInfoV2[5] == 'B';
    pAPSCommonCalV3 = keep(a, a && (a[0] == 5 || (a[0] == 4 && buildB)));
    if (!pDualHeaderV2) return;
    const uint8_t* r = dualSection(pDualHeaderV2, 10);
    pVaskelReCalV3 = keep(r, nibble(r, 3));
    if (dualU16(pDualHeaderV2, 12) == 0) {
        pExtCal = nullptr;
    } else {
        pExtCal = dualSection(pDualHeaderV2, 12);
        if (pExtCal && pExtCal[0] == 2) CNVMParserV2::ParseExtBaseCalData();
        else if (pBuildInfoV2) pExtCal = nullptr;
    }
    pDistCalV5 = dualSection(pDualHeaderV2, 14);
    if (pDistCalV5 && pDistCalV5[0] == 5) ParseDistCalData();
    else pDistCalV5 = nullptr;
}

CNVMParserV4::CNVMParserV4(const char* name, CObject* parent, uint8_t* nvm, size_t bytes)
    : CNVMParserV3(name, parent, nvm, bytes) {
    if (!mNewFormat) return;
    const uint8_t* c = Section(headerU16(8), kColorAFBytes);
    pColorAFCalV4 = keep(c, c && c[0] == 3);
    const uint8_t* v = Section(headerU16(22), kOpenExtent);
    pVaskelCalV4 = keep(v, v && (v[0] & 0x7F) == 4);
    const uint8_t* a = Section(headerU16(24), kOpenExtent);
    pAPSCommonCalV4 = keep(a, a && a[0] == 6);
    if (!pDualHeaderV2) return;
    const uint8_t* d = dualSection(pDualHeaderV2, 6);
    pDualColorReCalV4 = keep(d, d && d[0] == 3);
    const uint8_t* r = dualSection(pDualHeaderV2, 10);
    pVaskelReCalV4 = keep(r, nibble(r, 4));
}

void CNVMParserV4::colorScaled(const uint8_t* s, float* f, uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                               uint16_t* highCctRg) const {
    static constexpr float kMeasured[4] = {1.0168f, 0.99943f, 1.0156f, 0.99881f};
    const bool measured = isModule25v14('0') && GetBuildInfoIntegratorPlantCode() == 1;
    for (int i = 0; i < 4; ++i) f[i] = measured ? kMeasured[i] : 1.0f;
    auto scaled = [&](size_t at, float factor) {
        return static_cast<uint16_t>(static_cast<float>(u16In(s, at) << 3 & 0xFFFF) * factor + 0.5f);
    };
    *lowCctBg = scaled(4, f[1]);
    *highCctBg = scaled(8, f[3]);
    *lowCctRg = scaled(2, f[0]);
    *highCctRg = scaled(6, f[2]);
}

int32_t CNVMParserV4::GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                                     uint16_t* highCctRg) const {
    if (!pColorAFCalV4) return CNVMParserV3::GetABSColorCal(lowCctBg, highCctBg, lowCctRg, highCctRg);
    colorScaled(pColorAFCalV4, correctionFactor, lowCctBg, highCctBg, lowCctRg, highCctRg);
    return 0;
}

int32_t CNVMParserV4::GetAFLimits(uint16_t* infinity, uint16_t* macro) const {
    return pColorAFCalV4 ? afLimitsFrom(pColorAFCalV4, infinity, macro) : CNVMParserV3::GetAFLimits(infinity, macro);
}

int32_t CNVMParserV4::GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) const {
    return pColorAFCalV4 ? afPeakLimitsFrom(pColorAFCalV4, infinity, macro)
                         : CNVMParserV3::GetAFPeakLimits(infinity, macro);
}

int32_t CNVMParserV4::GetDualColorReCalData(sDualColorReCalData* record) const {
    const uint8_t* s = pDualColorReCalV4;
    if (!s || !record) return CNVMParserV3::GetDualColorReCalData(record);
    *record = {};
    record->mode = 1;
    record->rgRatio = static_cast<uint16_t>(u16In(s, 2) << 3);
    record->bgRatio = static_cast<uint16_t>(u16In(s, 4) << 3);
    record->aeRatio = halfIn(s, 6);
    return 0;
}

const uint8_t* CNVMParserV4::overrideColor(const uint8_t* dual) const {
    if (!pColorAFCalV4 || !dual) return nullptr;
    const uint8_t* s = dualSection(dual, 8);
    return s && (s[0] & 2) && Section(static_cast<size_t>(s - pNVM), kColorAFBytes) ? s : nullptr;
}

int32_t CNVMParserV5::GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                                     uint16_t* highCctRg) const {
    const uint32_t project = GetBuildInfoCameraProject();
    const uint8_t* s = project == 25 || project == 26 ? overrideColor(pDualHeaderV2) : nullptr;
    overrideColorCalV5 = s ? 1 : 0;
    if (!s) return CNVMParserV4::GetABSColorCal(lowCctBg, highCctBg, lowCctRg, highCctRg);
    colorShifted(s, lowCctBg, highCctBg, lowCctRg, highCctRg);
    return 0;
}

CNVMParserV6::CNVMParserV6(const char* name, CObject* parent, uint8_t* nvm, size_t bytes)
    : CNVMParserV5(name, parent, nvm, bytes) {
    if (!mNewFormat) return;
    const uint8_t* a = Section(headerU16(24), kOpenExtent);
    pAPSCommonCalV6 = keep(a, a && a[0] == 7);
    const uint8_t* dual = Section(headerU16(26), kDualHeaderV2Bytes);
    pDualHeaderV6 = keep(dual, dual && dual[0] == 3);
    if (!pDualHeaderV6) return;
    const uint8_t* e = dualSection(pDualHeaderV6, 12);
    pExtCal = keep(e, e && e[0] == 2);
    if (pExtCal) CNVMParserV2::ParseExtBaseCalData();
    pDistCalV5 = dualSection(pDualHeaderV6, 14);
    if (pDistCalV5 && pDistCalV5[0] == 5) ParseDistCalData();
    else pDistCalV5 = nullptr;
    const uint8_t* r = dualSection(pDualHeaderV6, 10);
    pVaskelReCalV4 = keep(r, nibble(r, 4));
    const uint8_t* d = dualSection(pDualHeaderV6, 6);
    pDualColorReCalV4 = keep(d, d && d[0] == 3);
    pDualCamera = dualSection(pDualHeaderV6, 2);
}

int32_t CNVMParserV6::GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                                     uint16_t* highCctRg) const {
    const uint8_t* s = overrideColor(pDualHeaderV6);
    overrideColorCalV6 = s ? 1 : 0;
    if (!s) return CNVMParserV5::GetABSColorCal(lowCctBg, highCctBg, lowCctRg, highCctRg);
    colorShifted(s, lowCctBg, highCctBg, lowCctRg, highCctRg);
    return 0;
}

CNVMParserV7::CNVMParserV7(const char* name, CObject* parent, uint8_t* nvm, size_t bytes)
    : CNVMParserV6(name, parent, nvm, bytes) {
    if (!mNewFormat) return;
    const uint8_t* c = Section(headerU16(8), kColorAFBytes);
    pColorAFCalV7 = keep(c, c && c[0] == 6);
    const uint8_t* v = Section(headerU16(22), kOpenExtent);
    pVaskelCalV7 = keep(v, v && (v[0] & 0x7F) == 7);
    const uint8_t* dual = Section(headerU16(26), kDualHeaderV2Bytes);
    pDualHeaderV7 = keep(dual, dual && dual[0] == 4);
    if (pDualHeaderV7) {
        pDistCalV5 = dualSection(pDualHeaderV7, 14);
        if (pDistCalV5 && (pDistCalV5[0] == 5 || pDistCalV5[0] == 6)) CNVMParserV3::ParseDistCalData();
        else pDistCalV5 = nullptr;
    }
    const uint8_t* a = Section(headerU16(24), kOpenExtent);
    pAPSCommonCalV7 = keep(a, a && a[0] == 17);
}

int32_t CNVMParserV7::GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                                     uint16_t* highCctRg) const {
    overrideColorCalV7 = 0;
    if (!pColorAFCalV7) return CNVMParserV6::GetABSColorCal(lowCctBg, highCctBg, lowCctRg, highCctRg);
    colorScaled(pColorAFCalV7, correctionFactorV7, lowCctBg, highCctBg, lowCctRg, highCctRg);
    return 0;
}

int32_t CNVMParserV7::GetAFLimits(uint16_t* infinity, uint16_t* macro) const {
    if (!pColorAFCalV7) return CNVMParserV6::GetAFLimits(infinity, macro);
    const uint32_t shift = GetBuildInfoCameraProject() == 25 ? 0x400 : 0;
    *infinity = static_cast<uint16_t>(u16In(pColorAFCalV7, 10) + shift);
    *macro = static_cast<uint16_t>(u16In(pColorAFCalV7, 12) + shift);
    return 0;
}

int32_t CNVMParserV7::GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) const {
    if (!pColorAFCalV7) return CNVMParserV6::GetAFPeakLimits(infinity, macro);
    if (GetBuildInfoCameraProject() != 25) {
        *infinity = *macro = 0;
        return 1;
    }
    *infinity = static_cast<uint16_t>(u16In(pColorAFCalV7, 16) + 0x400);
    *macro = static_cast<uint16_t>(u16In(pColorAFCalV7, 18) + 0x400);
    return 0;
}

int32_t CNVMParserV7::GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcValid) const {
    const uint8_t* s = pFPDC ? Section(static_cast<size_t>(pFPDC - pNVM), kFPDCBytes) : nullptr;
    if (!s) return CNVMParserV6::GetFPDCCoeffs(revision, coeffs, crcValid);
    if (revision) *revision = s[0];
    if (crcValid) *crcValid = ComputeCRC8(s + 2, kFPDCBytes - 2, 0xEA) == s[1] ? 1 : 0;
    for (size_t i = 0; coeffs && i < kFPDCWords; ++i) memcpy(&coeffs->words[i], s + 2 + 4 * i, 4);
    return revision && coeffs && crcValid ? 0 : 1;
}

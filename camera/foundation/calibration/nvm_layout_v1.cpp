// The version-1 fixed layout: locating its sections inside the image and
// answering the drivers' build-information, colour, AF and shading
// questions from them.
#include "camera/foundation/calibration/nvm_layout_v1.h"

#include <string.h>

#include "camera/foundation/calibration/module_build_fields.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "framework/object/dbg_base.h"

namespace {

constexpr const char* kSource = "CNVMParserV1";
constexpr uint8_t kBuildB = 'B', kBuild1 = '1', kBuildAt = '@';
// Sections of no fixed extent need only their first byte inside.
constexpr size_t kOpenExtent = 1;

}  // namespace

CNVMParserV1::CNVMParserV1(const char* name, CObject* parent, uint8_t* nvm, size_t bytes)
    : CObject(name, parent), pNVM(nvm), mBytes(nvm ? bytes : 0) {
    pNVMHeader = Section(0, kHeaderBytes);
    pDualHeader = Section(kDualHeaderAt, kDualHeaderBytes);
    if (!pNVMHeader || pNVMHeader[0] < 0xFE || pNVMHeader[1] != 0) {
        SetAllAbsent();
        CLogger::Print("%s:  NVM is old format\n", kSource);
        return;
    }
    mNewFormat = true;
    pBuildInfo = Section(headerU16(6), kBuildInfoBytes);
    pColorAFCal = Section(headerU16(8), kColorAFBytes);
    pOverrideColorAFCal = Section(headerU16(10), kColorAFBytes);
    pColorShading = Section(headerU16(12), kShadingBytes);
    pDefectMap = Section(headerU16(16), kOpenExtent);
    pFPCGainTable = Section(headerU16(18), kOpenExtent);
    pFPCXTalkMap = Section(headerU16(20), kOpenExtent);
    pVaskelCal = Section(headerU16(22), kOpenExtent);
    pAPSWideCal = pAPSTeleCal = Section(headerU16(24), kOpenExtent);
    pFPDC = Section(headerU16(28), kOpenExtent);
    if (pFPDC && pFPDC[0] != 1) pFPDC = nullptr;
    LocateDualSections();
    if (RevisionOne(pExtCal, "Extrinsic", 8)) ParseExtBaseCalData();
    if (RevisionOne(pDistCal, "Distortion", 10)) ParseDistCalData();
}

// True when `section` is of revision 1; another revision under a
// revision-1 build information is logged and the section dropped.
bool CNVMParserV1::RevisionOne(const uint8_t*& section, const char* what, size_t dualAt) {
    if (!section) return false;
    if (section[0] == 1) return true;
    if (pBuildInfo && pBuildInfo[0] == 1) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s data revision not match V1! %d(%x)", what, section[0], dualHeaderU16(dualAt));
        section = nullptr;
    }
    return false;
}

void CNVMParserV1::LocateDualSections() {
    pDualCamera = pDualHeader ? Section(dualHeaderU16(2), kOpenExtent) : nullptr;
    pVaskelReCal = pDualHeader ? Section(dualHeaderU16(6), kOpenExtent) : nullptr;
    pDualColorReCal = nullptr;
    const uint32_t build = GetBuildInfoCameraBuild();
    pDistCal = nullptr;
    if (build != kBuildB && build != kBuild1 && pDualHeader) {
        if (dualHeaderU16(10) == 0) CLogger::Print("Distortion Calibration Data not available.\n");
        else pDistCal = Section(dualHeaderU16(10), kOpenExtent);
    }
    pExtCal = nullptr;
    if (build == kBuildAt) {
        // The marker is rewritten once: an image already rewritten (2) by
        // an earlier parser keeps its section.
        uint8_t* marker = mBytes > kFixedExtCalAt ? pNVM + kFixedExtCalAt : nullptr;
        if (marker && (*marker == 1 || *marker == 2)) {
            pExtCal = marker;
            *marker = 2;
        }
    } else if (build != kBuildB && pDualHeader && dualHeaderU16(8) != 0) {
        pExtCal = Section(dualHeaderU16(8), kOpenExtent);
    }
}

void CNVMParserV1::SetAllAbsent() {
    pDistCal = pBuildInfo = pColorAFCal = pOverrideColorAFCal = pColorShading = pDefectMap = nullptr;
    pFPCGainTable = pFPCXTalkMap = pVaskelCal = pAPSWideCal = pAPSTeleCal = pDualCamera = nullptr;
    pVaskelReCal = pDualColorReCal = pExtCal = pFPDC = nullptr;
}

const uint8_t* CNVMParserV1::Section(size_t offset, size_t extent) const {
    if (!pNVM || offset > mBytes || extent > mBytes - offset) return nullptr;
    return pNVM + offset;
}

uint32_t CNVMParserV1::u16In(const uint8_t* section, size_t at) const {
    if (!section) return 0;
    const size_t offset = static_cast<size_t>(section - pNVM) + at;
    if (offset + 2 > mBytes) return 0;
    return pNVM[offset] | pNVM[offset + 1] << 8;
}

float CNVMParserV1::halfIn(const uint8_t* section, size_t at) const {
    const uint32_t h = u16In(section, at);
    return CNVMParserDualCamera::Float16ToFloat32({{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)}});
}

int32_t CNVMParserV1::GetDualColorReCalData(sDualColorReCalData* record) const {
    if (record) *record = {};
    return 0;
}

int32_t CNVMParserV1::GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcValid) const {
    if (revision) *revision = 0;
    if (crcValid) *crcValid = 0;
    if (coeffs) memset(coeffs, 0, sizeof *coeffs);
    return revision && coeffs && crcValid ? 0 : 1;
}

uint32_t CNVMParserV1::headerU16(size_t at) const { return u16In(pNVMHeader, at); }
uint32_t CNVMParserV1::dualHeaderU16(size_t at) const { return u16In(pDualHeader, at); }

uint32_t CNVMParserV1::buildBig(size_t at, size_t n) const {
    uint32_t v = 0;
    for (size_t i = 0; pBuildInfo && i < n; ++i) v = v << 8 | pBuildInfo[at + i];
    return v;
}

uint32_t CNVMParserV1::GetRevision() const { return pNVMHeader ? pNVMHeader[2] : 0; }

bool CNVMParserV1::wideShift() const {
    const uint32_t p = GetBuildInfoCameraProject();
    return p == 23 || p == 24 || p == 25 || p == 35 || p == 36;
}

void CNVMParserV1::colorShifted(const uint8_t* s, uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                                uint16_t* highCctRg) const {
    *lowCctBg = static_cast<uint16_t>(u16In(s, 4) << 3);
    *highCctBg = static_cast<uint16_t>(u16In(s, 8) << 3);
    *lowCctRg = static_cast<uint16_t>(u16In(s, 2) << 3);
    *highCctRg = static_cast<uint16_t>(u16In(s, 6) << 3);
}

int32_t CNVMParserV1::GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                                     uint16_t* highCctRg) const {
    const bool over = pOverrideColorAFCal && (pOverrideColorAFCal[0] & 1);
    colorShifted(over ? pOverrideColorAFCal : pColorAFCal, lowCctBg, highCctBg, lowCctRg, highCctRg);
    return 0;
}

int32_t CNVMParserV1::afLimitsFrom(const uint8_t* s, uint16_t* infinity, uint16_t* macro) const {
    const uint32_t shift = wideShift() ? kAFLimitsShift : 0;
    *infinity = static_cast<uint16_t>(u16In(s, 10) + shift);
    *macro = static_cast<uint16_t>(u16In(s, 12) + shift);
    return 0;
}

int32_t CNVMParserV1::afPeakLimitsFrom(const uint8_t* s, uint16_t* infinity, uint16_t* macro) const {
    const uint32_t project = GetBuildInfoCameraProject();
    if (!wideShift() && project != 26) {
        *infinity = *macro = 0;
        return 1;
    }
    const uint32_t shift = project == 26 ? 0 : kAFLimitsShift;
    *infinity = static_cast<uint16_t>(u16In(s, 16) + shift);
    *macro = static_cast<uint16_t>(u16In(s, 18) + shift);
    return 0;
}

int32_t CNVMParserV1::GetAFLimits(uint16_t* infinity, uint16_t* macro) const {
    const bool over = pOverrideColorAFCal && (pOverrideColorAFCal[0] & 2);
    afLimitsFrom(over ? pOverrideColorAFCal : pColorAFCal, infinity, macro);
    if (over) CLogger::Print("override af limits %4x %4x\n", *infinity, *macro);
    return 0;
}

int32_t CNVMParserV1::GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) const {
    return afPeakLimitsFrom(pColorAFCal, infinity, macro);
}

int32_t CNVMParserV1::GetLSC(uint8_t* table) const {
    if (!pColorShading || !table) return 0;
    memcpy(table, pColorShading + 4, kShadingTableBytes);
    if ((pColorShading[0] & 3) == 0) return 0;
    return ComputeCRC8(pColorShading + 2, kShadingBytes - 2, 0xEA) == pColorShading[1] ? 1 : 0;
}

int32_t CNVMParserV1::GetDistortionCalData(sDistortionCalData* record) const {
    if (!record) return 1;
    memcpy(static_cast<void*>(record), &distCalData, sizeof distCalData);
    return 0;
}

int32_t CNVMParserV1::GetExtBaseCalData(sExtBaseCalData* record) const {
    if (!record || !pExtCal) return 1;
    memcpy(record, &extBaseCalData, sizeof extBaseCalData);
    return 0;
}

uint8_t CNVMParserV1::ComputeCRC8(const uint8_t* data, size_t length, uint8_t polynomialKey) {
    return CNVMParserDualCamera::ComputeCRC8(data, length, polynomialKey);
}

float CNVMParserV1::Float16ToFloat32(tagRCAM_FLOAT_16 value) { return CNVMParserDualCamera::Float16ToFloat32(value); }

float CNVMParserV1::Float24ToFloat32(tagRCAM_FLOAT_24 value) { return CNVMParserDualCamera::Float24ToFloat32(value); }

int32_t CNVMParserV1::UpdateModuleBuildInfo(sCImageSensorModuleInfo* info) const {
    FillModuleBuildFields(*this, info);
    return 0;
}

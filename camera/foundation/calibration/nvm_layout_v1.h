// The fixed-layout NVM image of a module, version 1: a header of 16-bit
// section offsets and a dual header at 0x3F0. The later layouts derive
// from it and fall back to its getters. Every section is located against
// the image's length: one whose offset or fixed extent runs past the end
// is absent, and a getter reading an absent section answers 0.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/calibration/calibration_blocks.h"
#include "camera/foundation/device/nv_storage.h"
#include "framework/log/logger.h"

// A dual-camera module's colour re-calibration: mode 0 none, 1 one set,
// 2 two sets; ratios in 1/16384.
struct sDualColorReCalData {
    uint32_t mode;
    uint16_t rgRatio, bgRatio, rgRatio2, bgRatio2;
    float aeRatio, aeRatio2;
};

// The ISP's focus-pixel defect-correction coefficients.
union uCIspFPDCCoeff {
    uint32_t words[25];
    uint8_t bytes[100];
};

struct tagRCAM_FLOAT_16;
struct tagRCAM_FLOAT_24;

class CNVMParserV1 : public CObject {
public:
    static constexpr size_t kDualHeaderAt = 0x3F0;
    static constexpr size_t kFixedExtCalAt = 0x45C;
    static constexpr size_t kHeaderBytes = 30, kDualHeaderBytes = 12, kBuildInfoBytes = 28, kColorAFBytes = 20;
    static constexpr size_t kShadingBytes = 664, kShadingTableBytes = 660;
    static constexpr uint32_t kAFLimitsShift = 0x400;

    // `nvm` is the driver's image of `bytes` bytes, kept alive as long as
    // the parser; a build-'@' module's fixed extrinsic marker is rewritten.
    CNVMParserV1(const char* name, CObject* parent, uint8_t* nvm, size_t bytes);

    virtual uint32_t GetRevision() const;
    virtual uint32_t GetBuildInfoCameraProject() const { return buildByte(2); }
    virtual uint32_t GetBuildInfoProjectVersion() const { return buildByte(3); }
    virtual uint32_t GetBuildInfoIntegratorPlantCode() const { return buildByte(4) >> 3; }
    virtual uint32_t GetBuildInfoCameraBuild() const { return buildByte(5); }
    virtual uint32_t GetBuildInfoConfigNumber() const { return buildByte(6); }
    virtual uint32_t GetBuildInfoIRCF() const { return buildByte(18); }
    virtual uint32_t GetBuildInfoSubstrate() const { return buildByte(18); }
    virtual uint32_t GetBuildInfoSensor() const { return GetRevision(); }
    virtual uint32_t GetBuildInfoActuator() const { return buildByte(21) >> 5; }
    virtual uint32_t GetBuildInfoLens() const { return buildByte(22) >> 5; }
    virtual uint32_t GetBuildInfoDriver() const { return buildByte(23); }
    virtual uint32_t GetBuildInfoVaskelSensor() const { return buildByte(24); }
    virtual uint32_t GetBuildInfoAPS() const { return buildByte(25); }
    virtual uint32_t GetBuildInfoFlex() const { return buildByte(26); }
    virtual uint32_t GetBuildInfoStiffener() const { return buildByte(27); }
    virtual uint32_t GetBuildInfoPPPYWW() const { return buildBig(7, 4); }
    virtual uint32_t GetBuildInfoDSSSS() const { return buildBig(11, 3); }
    virtual uint32_t GetBuildInfoEEEERX() const { return buildBig(14, 4); }

    virtual int32_t GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                                   uint16_t* highCctRg) const;
    virtual int32_t GetAFLimits(uint16_t* infinity, uint16_t* macro) const;
    virtual int32_t GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) const;
    // This layout has none: all zero, 0.
    virtual int32_t GetDualColorReCalData(sDualColorReCalData* record) const;
    // 1 when the copied table passed its CRC; 0 otherwise, or without a
    // shading section (the table then left as it was).
    virtual int32_t GetLSC(uint8_t* table) const;
    virtual const uint8_t* GetFocusPixelGainMap() const { return pFPCGainTable; }
    virtual const uint8_t* GetFocusPixelXtalk() const { return pFPCXTalkMap; }
    virtual uint64_t GetFocusPixelXtalkAddress() const { return headerU16(20); }
    virtual int32_t GetDistortionCalData(sDistortionCalData* record) const;
    virtual int32_t GetExtBaseCalData(sExtBaseCalData* record) const;
    // This layout gives none: zeros; 0 when all three outputs are given.
    virtual int32_t GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcValid) const;
    // The stabiliser section's record, filled in place (fields it does not
    // give keep their values): 0, or 1 without a stabiliser section.
    virtual int32_t GetOISCalData(sOisCalData* record) const;
    // The focus actuator's record from the APS section, the distortion
    // section and the build information (fields it does not give keep
    // their values); always 0.
    virtual int32_t GetAPSCalData(sApsCalData* record) const;
    // The build fields of the driver's module record: plant code,
    // actuator, lens, IR-cut filter, driver and camera build; 0.
    virtual int32_t UpdateModuleBuildInfo(sCImageSensorModuleInfo* info) const;
    void Info() const override;
    // Diagnostics: (0, 0) the extrinsic record, (0, 1) the distortion
    // record and its charts; with the byte-map key also their bytes.
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;
    void ShowExtBaseData() const;
    // The extrinsic record's version and values, whatever area filled it.
    void PrintExtBaseRecord() const;
    // The record's values (`chartDistance` 0) or one chart's (400 .. 2000).
    void ShowDistortionData(const sDistortionCalData& record, int chartDistance) const;

    static uint8_t ComputeCRC8(const uint8_t* data, size_t length, uint8_t polynomialKey);
    // The module's number forms, as the block format reads them: the half
    // float without subnormals, the 24-bit float, and signed 8.8.
    static float Float16ToFloat32(tagRCAM_FLOAT_16 value);
    static float Float24ToFloat32(tagRCAM_FLOAT_24 value);
    static float Fixed8_8ToFloat32(int16_t value) { return static_cast<float>(value * 0.00390625); }
    size_t ImageBytes() const { return mBytes; }

protected:
    friend class COisExtraction;
    friend class CApsExtraction;
    struct sApsSources;
    // The APS record from `sources` by the rules of their form.
    void FillAps(sApsCalData* record, const sApsSources& sources) const;
    // The stabiliser record from section `s` with re-calibration `r` and
    // colour/AF section `c` by the rules of layout `version` (1 to 4, 7).
    int32_t FillOis(sOisCalData* record, const uint8_t* s, const uint8_t* r, const uint8_t* c, int version) const;
    // The conversions of the distortion and extrinsic sections; this
    // layout keeps its records zero.
    virtual void ParseDistCalData();
    virtual void ParseExtBaseCalData();
    // Section chart `index` of the form this version knows into `chart`.
    virtual void ParseDistChartData(sDistortionChartC3* chart, int index);
    // The steps every distortion form ends with: the 1000 mm chart's
    // temperature and the dual-camera section's posture byte.
    void FinishDistCal();
    // The eight scalars every distortion form starts with.
    void DistScalars(const uint8_t* s);
    // `section` when `extent` bytes of it lie inside the image; else null
    // and the distortion converters' failure line.
    const uint8_t* DistSection(const uint8_t* section, size_t extent) const;
    // The section at header-given `offset` when `extent` bytes of it lie
    // inside the image, else null.
    const uint8_t* Section(size_t offset, size_t extent) const;
    uint32_t headerU16(size_t at) const;
    uint32_t dualHeaderU16(size_t at) const;
    // `section` + `at`'s u16 when inside the image, else 0.
    uint32_t u16In(const uint8_t* section, size_t at) const;
    // `section` + `at`'s half float, 0 when past the image.
    float halfIn(const uint8_t* section, size_t at) const;
    // `section` + `at`'s byte, float24 and float, 0 when past the image.
    uint32_t byteIn(const uint8_t* section, size_t at) const;
    float f24In(const uint8_t* section, size_t at) const;
    float f32In(const uint8_t* section, size_t at) const;
    double f64In(const uint8_t* section, size_t at) const;
    uint32_t buildByte(size_t at) const { return pBuildInfo ? pBuildInfo[at] : 0; }
    uint32_t buildBig(size_t at, size_t n) const;
    bool wideShift() const;
    // A colour section's four values (B/G low, high, R/G low, high), each
    // shifted left by 3.
    void colorShifted(const uint8_t* s, uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                      uint16_t* highCctRg) const;
    // A colour and AF section's limits: +0x400 for the wide projects
    // (peak limits also for project 26 unshifted, else none: 1).
    int32_t afLimitsFrom(const uint8_t* s, uint16_t* infinity, uint16_t* macro) const;
    int32_t afPeakLimitsFrom(const uint8_t* s, uint16_t* infinity, uint16_t* macro) const;
    void SetAllAbsent();

    uint8_t* pNVM;
    size_t mBytes;
    bool mNewFormat = false;
    const uint8_t* pDistCal = nullptr;
    const uint8_t* pNVMHeader = nullptr;
    const uint8_t* pBuildInfo = nullptr;
    const uint8_t* pColorAFCal = nullptr;
    const uint8_t* pOverrideColorAFCal = nullptr;
    const uint8_t* pColorShading = nullptr;
    const uint8_t* pDefectMap = nullptr;
    const uint8_t* pFPCGainTable = nullptr;
    const uint8_t* pFPCXTalkMap = nullptr;
    const uint8_t* pVaskelCal = nullptr;
    const uint8_t* pAPSWideCal = nullptr;
    const uint8_t* pAPSTeleCal = nullptr;
    const uint8_t* pDualCamera = nullptr;
    const uint8_t* pVaskelReCal = nullptr;
    const uint8_t* pDualHeader = nullptr;
    const uint8_t* pDualColorReCal = nullptr;
    const uint8_t* pExtCal = nullptr;
    const uint8_t* pFPDC = nullptr;
    sDistortionCalData distCalData{};
    sExtBaseCalData extBaseCalData{};

private:
    void LocateDualSections();
    bool RevisionOne(const uint8_t*& section, const char* what, size_t dualAt);
};

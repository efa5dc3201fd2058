// The fixed layout's later versions, each over the previous one: a
// version locates the sections it knows in their newer form (each only
// with its expected revision byte and inside the image) and answers from
// them, else falls back to the older version's answer.
#pragma once
#include "camera/foundation/calibration/nvm_layout_v1.h"

class CNVMParserV2 : public CNVMParserV1 {
public:
    static constexpr size_t kDualHeaderV2Bytes = 16;
    static constexpr size_t kVaskelReCalV2At = 0x450;
    CNVMParserV2(const char* name, CObject* parent, uint8_t* nvm, size_t bytes);
    void Info() const override;

    uint32_t GetBuildInfoCameraProject() const override { return v2Byte(2); }
    uint32_t GetBuildInfoProjectVersion() const override { return v2Byte(3); }
    uint32_t GetBuildInfoIntegratorPlantCode() const override;
    uint32_t GetBuildInfoCameraBuild() const override { return v2Byte(5); }
    uint32_t GetBuildInfoConfigNumber() const override { return v2Byte(6); }
    uint32_t GetBuildInfoIRCF() const override { return v2Byte(18); }
    uint32_t GetBuildInfoSubstrate() const override { return v2Byte(18); }
    uint32_t GetBuildInfoDriver() const override { return v2Byte(23); }
    uint32_t GetBuildInfoVaskelSensor() const override { return v2Byte(24); }
    uint32_t GetBuildInfoAPS() const override { return v2Byte(25); }
    uint32_t GetBuildInfoFlex() const override { return v2Byte(26); }
    uint32_t GetBuildInfoStiffener() const override { return v2Byte(27); }
    uint32_t GetBuildInfoActuator() const override;
    uint32_t GetBuildInfoLens() const override;
    uint32_t GetBuildInfoPPPYWW() const override;
    uint32_t GetBuildInfoDSSSS() const override;
    uint32_t GetBuildInfoEEEERX() const override;

    int32_t GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                           uint16_t* highCctRg) const override;
    int32_t GetAFLimits(uint16_t* infinity, uint16_t* macro) const override;
    int32_t GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) const override;
    int32_t GetDualColorReCalData(sDualColorReCalData* record) const override;
    int32_t GetOISCalData(sOisCalData* record) const override;
    int32_t GetAPSCalData(sApsCalData* record) const override;
    const uint8_t* DualHeaderV2() const { return pDualHeaderV2; }

protected:
    void ParseDistCalData() override;
    void ParseExtBaseCalData() override;
    void ParseDistChartData(sDistortionChartC3* chart, int index) override;
    // The scalars and coefficient arrays of the second and third forms.
    void DistScalarsV2(const uint8_t* s);
    // Section `s`'s four charts into the 400, 700, 1000 and 2000 mm slots.
    void DistChartsV2(const uint8_t* s);
    void ChartV2(const uint8_t* s, sDistortionChartC3* chart, int index) const;
    // The byte of the revision-2 or 3 section, else of version 1's.
    // A version's block of `Info`: its name and its build lines.
    void InfoTitle(const char* name, const uint8_t* build) const;
    // The sections a version reads in its own form, for its `Info`.
    struct sInfoView {
        int version;
        const uint8_t *dual, *color, *vaskel, *aps, *dualColorReCal, *vaskelReCal, *dist;
    };
    // A version's offset and pointer lines.
    void InfoSections(const sInfoView& v) const;
    // The later versions' dual colour re-calibration block.
    void InfoDualColorReCal(const uint8_t* s) const;
    uint32_t v2Byte(size_t at) const { return pBuildInfoV2 ? pBuildInfoV2[at] : buildByte(at); }
    uint32_t v2Big(size_t at, size_t n) const;
    // The dual header `dual`'s u16 at `at`, 0 without it.
    uint32_t dualU16(const uint8_t* dual, size_t at) const { return u16In(dual, at); }
    const uint8_t* dualSection(const uint8_t* dual, size_t at) const;
    bool isModule25v14(uint32_t build) const {
        return GetBuildInfoCameraProject() == 25 && GetBuildInfoProjectVersion() == 14 &&
               GetBuildInfoCameraBuild() == build;
    }

    const uint8_t* pDistCalV2 = nullptr;
    const uint8_t* pDualHeaderV2 = nullptr;
    const uint8_t* pBuildInfoV2 = nullptr;
    const uint8_t* pColorAFCalV2 = nullptr;
    const uint8_t* pVaskelCalV2 = nullptr;
    const uint8_t* pAPSCommonCalV2 = nullptr;
    const uint8_t* pVaskelReCalV2 = nullptr;
    const uint8_t* pDualColorReCalV2 = nullptr;
};

class CNVMParserV3 : public CNVMParserV2 {
public:
    CNVMParserV3(const char* name, CObject* parent, uint8_t* nvm, size_t bytes);
    void Info() const override;
    int32_t GetOISCalData(sOisCalData* record) const override;
    int32_t GetAPSCalData(sApsCalData* record) const override;
    // The APS record's sag and colour focus words from the colour and AF
    // section (the image's sag value without one).
    virtual void GetAPSCalFromColorAFCal(sApsCalData* record) const;

protected:
    void ParseDistCalData() override;
    void ParseDistChartData(sDistortionChartC3* chart, int index) override;
    const uint8_t* pAPSCommonCalV3 = nullptr;
    const uint8_t* pVaskelReCalV3 = nullptr;
    const uint8_t* pDistCalV5 = nullptr;
};

class CNVMParserV4 : public CNVMParserV3 {
public:
    CNVMParserV4(const char* name, CObject* parent, uint8_t* nvm, size_t bytes);
    void Info() const override;
    int32_t GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                           uint16_t* highCctRg) const override;
    int32_t GetAFLimits(uint16_t* infinity, uint16_t* macro) const override;
    int32_t GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) const override;
    int32_t GetDualColorReCalData(sDualColorReCalData* record) const override;
    int32_t GetOISCalData(sOisCalData* record) const override;
    int32_t GetAPSCalData(sApsCalData* record) const override;
    void GetAPSCalFromColorAFCal(sApsCalData* record) const override;
    const float* CorrectionFactors() const { return correctionFactor; }

protected:
    // The four outputs of `s` shifted by 3 and scaled by `factors`
    // (A R/G, A B/G, D50 R/G, D50 B/G), rounded.
    void colorScaled(const uint8_t* s, float* factors, uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                     uint16_t* highCctRg) const;
    // The later versions' override section at `dual`[8], bit 1 of its
    // byte 0 set; null otherwise.
    const uint8_t* overrideColor(const uint8_t* dual) const;

    mutable float correctionFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const uint8_t* pColorAFCalV4 = nullptr;
    const uint8_t* pVaskelCalV4 = nullptr;
    const uint8_t* pAPSCommonCalV4 = nullptr;
    const uint8_t* pDualColorReCalV4 = nullptr;
    const uint8_t* pVaskelReCalV4 = nullptr;
};

class CNVMParserV5 : public CNVMParserV4 {
public:
    using CNVMParserV4::CNVMParserV4;
    void Info() const override;
    int32_t GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                           uint16_t* highCctRg) const override;
    uint8_t OverrideColorCal() const { return overrideColorCalV5; }

protected:
    mutable uint8_t overrideColorCalV5 = 0;
};

class CNVMParserV6 : public CNVMParserV5 {
public:
    CNVMParserV6(const char* name, CObject* parent, uint8_t* nvm, size_t bytes);
    void Info() const override;
    int32_t GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                           uint16_t* highCctRg) const override;
    uint8_t OverrideColorCalV6() const { return overrideColorCalV6; }
    int32_t GetAPSCalData(sApsCalData* record) const override;

protected:
    mutable uint8_t overrideColorCalV6 = 0;
    const uint8_t* pAPSCommonCalV6 = nullptr;
    const uint8_t* pDualHeaderV6 = nullptr;
};

class CNVMParserV7 : public CNVMParserV6 {
public:
    CNVMParserV7(const char* name, CObject* parent, uint8_t* nvm, size_t bytes);
    void Info() const override;
    int32_t GetABSColorCal(uint16_t* lowCctBg, uint16_t* highCctBg, uint16_t* lowCctRg,
                           uint16_t* highCctRg) const override;
    int32_t GetAFLimits(uint16_t* infinity, uint16_t* macro) const override;
    int32_t GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) const override;
    static constexpr size_t kFPDCBytes = 58, kFPDCWords = 14;
    // The FPDC section's revision, CRC check and first 14 words, also
    // when the CRC does not match (the caller decides).
    int32_t GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcValid) const override;
    int32_t GetOISCalData(sOisCalData* record) const override;
    int32_t GetAPSCalData(sApsCalData* record) const override;
    void GetAPSCalFromColorAFCal(sApsCalData* record) const override;
    const uint8_t* DistCalV5() const { return pDistCalV5; }
    const uint8_t* DualHeaderV7() const { return pDualHeaderV7; }

protected:
    mutable uint8_t overrideColorCalV7 = 0;
    mutable float correctionFactorV7[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const uint8_t* pAPSCommonCalV7 = nullptr;
    const uint8_t* pDualHeaderV7 = nullptr;
    const uint8_t* pColorAFCalV7 = nullptr;
    const uint8_t* pVaskelCalV7 = nullptr;
};

// The version-1 parser of the M81 modules: a build-information area at
// the image's start (byte 0 the revision: 0x14 tele, 0xF3 wide), the tele
// module's extrinsic value at 1056 and a distortion area at 1440, all in
// the module's own big-endian fixed-point formats. It keeps the version-1
// parser's records and fills them in the 0xC302 distortion layout.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/calibration/nvm_layout_v1.h"

class CNVMParserM81V1 : public CNVMParserV1 {
public:
    static constexpr uint8_t kTele = 0x14, kWide = 0xF3;
    static constexpr size_t kBuildBytes = 30, kExtAt = 1056, kWideAt = 1024, kDistAt = 1440, kDistBytes = 498;
    static constexpr uint32_t kDistVersion = 0xC302, kExtVersion = 0x6550;
    // Adds the records' byte maps to the dumps ("M81MAPS!").
    static constexpr unsigned long long kByteMapKey = 0x4D38314D41505321ull;
    // The fixed-point formats of the areas.
    enum eFixed { eA, eB, eC, eD, eP, eQ, eE, eF, eG, eH, eS, eT };
    static double Fixed(eFixed format, const uint8_t* bytes);
    static size_t FixedBytes(eFixed format);

    CNVMParserM81V1(const char* name, CObject* parent, uint8_t* nvm, size_t bytes);
    // The sensor drivers' rule: byte 0 0x14 or 0xF3 and byte 4 (the camera
    // build) 0x50.
    static bool IsM81Image(const uint8_t* nvm, size_t bytes) {
        return nvm && bytes > 4 && (nvm[0] == kTele || nvm[0] == kWide) && nvm[4] == 0x50;
    }

    bool Wide() const { return mWide; }
    uint32_t GetRevision() const override { return m81Byte(0); }
    uint32_t GetBuildInfoCameraProject() const override { return m81Byte(1); }
    uint32_t GetBuildInfoProjectVersion() const override { return m81Byte(2); }
    uint32_t GetBuildInfoIntegratorPlantCode() const override { return m81Byte(3) >> 3; }
    uint32_t GetBuildInfoCameraBuild() const override { return m81Byte(4); }
    uint32_t GetBuildInfoConfigNumber() const override { return m81Byte(5); }
    uint32_t GetBuildInfoIRCF() const override { return m81Byte(6); }
    uint32_t GetBuildInfoSubstrate() const override { return m81Byte(6); }
    uint32_t GetBuildInfoSensor() const override { return m81Byte(8); }
    uint32_t GetBuildInfoActuator() const override { return m81Byte(9) >> 5; }
    uint32_t GetBuildInfoLens() const override { return m81Byte(10) >> 5; }
    uint32_t GetBuildInfoDriver() const override { return m81Byte(11); }
    uint32_t GetBuildInfoVaskelSensor() const override { return m81Byte(12); }
    uint32_t GetBuildInfoAPS() const override { return m81Byte(13); }
    uint32_t GetBuildInfoFlex() const override { return m81Byte(14); }
    uint32_t GetBuildInfoStiffener() const override { return m81Byte(15); }
    uint32_t GetBuildInfoPPPYWW() const override { return m81Big(19, 4); }
    uint32_t GetBuildInfoDSSSS() const override { return m81Big(23, 3); }
    uint32_t GetBuildInfoEEEERX() const override { return m81Big(26, 4); }

    // The module gives none of these: 0, nothing filled.
    int32_t GetABSColorCal(uint16_t*, uint16_t*, uint16_t*, uint16_t*) const override { return 0; }
    int32_t GetAFLimits(uint16_t*, uint16_t*) const override { return 0; }
    int32_t GetAFPeakLimits(uint16_t*, uint16_t*) const override { return 0; }
    int32_t GetLSC(uint8_t*) const override { return 0; }
    int32_t GetOISCalData(sOisCalData*) const override { return 0; }
    int32_t GetAPSCalData(sApsCalData*) const override { return 0; }
    // The tele module's record; 1 for a wide module, whose value has no
    // area (its record keeps only the version word).
    int32_t GetExtBaseCalData(sExtBaseCalData* record) const override;
    // 1 without a distortion area.
    int32_t GetDistortionCalData(sDistortionCalData* record) const override;

    void Info() const override;
    // The distortion record's fields and chart i (0-4: 400 to 2000 mm)
    // with their labels.
    void ShowDistortionData() const;
    void ShowDistortionChart(int i) const;
    // (0, 1) the distortion record and charts, (0, 0) the extrinsic record;
    // with kByteMapKey in c also their bytes; 0.
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override;
    // A double of the distortion record at its 0xC302 byte position.
    double DistField(size_t at) const;

protected:
    void ParseDistCalData() override;
    void ParseExtBaseCalData() override;
    void ParseDistChart(int index);

private:
    uint32_t m81Byte(size_t at) const { return pM81Build ? pM81Build[at] : 0; }
    uint32_t m81Big(size_t at, size_t n) const;
    void PutDist(size_t at, double value);
    const uint8_t* pM81Build = nullptr;
    const uint8_t* pM81Ext = nullptr;
    const uint8_t* pM81Wide = nullptr;
    const uint8_t* pM81Dist = nullptr;
    bool mWide = false;
    double mBaseEfl = 6.6;
};

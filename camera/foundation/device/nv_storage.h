// What the image-sensor base reads of the camera module's storage
// sections: the interfaces the module-memory parsers implement, and the
// module information record the base fills from them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct stDate {
    uint16_t year;
    uint8_t month, day;
};

struct stModuleConfig {
    uint8_t bytes[7];
    uint16_t value;
};

class CNVStorageSection {
public:
    virtual ~CNVStorageSection() = default;
    // Nonzero when the section's data check out against their protection.
    virtual int Validate() = 0;
};

class CNVStorageSerialNumber : public CNVStorageSection {
public:
    virtual int32_t GetModuleID() = 0;             // -1 when unavailable
    virtual const char* GetSerialNumString() = 0;  // null when unavailable
    virtual int GetDate(stDate* date) = 0;         // nonzero when decoded
    virtual int GetModuleConfig(stModuleConfig* config) = 0;
    virtual int32_t GetNVMRevision() = 0;  // -1 without data
};

class CNVStorageColorCal : public CNVStorageSection {
public:
    virtual int32_t GetMode() = 0;  // -1 without data
    virtual uint32_t GetScaleFactor() = 0;
    virtual int32_t GetRgA() = 0;
    virtual int32_t GetBgA() = 0;
    virtual int32_t GetRgD50() = 0;
    virtual int32_t GetBgD50() = 0;
};

// The lens-shading section's four planes of 117 nodes (null without data)
// and whether the module carries the table.
class CNVStorageLscTable : public CNVStorageSection {
public:
    virtual bool Present() const = 0;
    virtual const uint8_t* GetGreenRed() const = 0;
    virtual const uint8_t* GetRed() const = 0;
    virtual const uint8_t* GetBlue() const = 0;
    virtual const uint8_t* GetGreenBlue() const = 0;
};

struct sApsCalData;
struct sOisCalData;
struct sCImageSensorModuleInfo;
struct sDualColorReCalData;
struct sDistortionCalData;
struct sExtBaseCalData;
union uCIspFPDCCoeff;

// Every query an image-sensor driver makes of a module's memory. Each
// default answers "not there": 0 for a build word, 1 for a record getter
// (0 means filled), null for a map.
class CNVMParserBase {
public:
    virtual ~CNVMParserBase() = default;
    virtual uint32_t GetBuildInfoCameraProject() const { return 0; }
    virtual uint32_t GetBuildInfoProjectVersion() const { return 0; }
    virtual uint32_t GetBuildInfoIntegratorPlantCode() const { return 0; }
    virtual uint32_t GetBuildInfoCameraBuild() const { return 0; }
    virtual uint32_t GetBuildInfoConfigNumber() const { return 0; }
    virtual uint32_t GetBuildInfoIRCF() const { return 0; }
    virtual uint32_t GetBuildInfoCFADesign() const { return 0; }
    virtual uint32_t GetBuildInfoSubstrate() const { return 0; }
    virtual uint32_t GetBuildInfoSensor() const { return 0; }
    virtual uint32_t GetBuildInfoActuator() const { return 0; }
    virtual uint32_t GetBuildInfoLens() const { return 0; }
    virtual uint32_t GetBuildInfoDriver() const { return 0; }
    virtual uint32_t GetBuildInfoFlex() { return 0; }
    virtual uint32_t GetBuildInfoFlexRev() const { return 0; }
    virtual uint32_t GetBuildInfoStiffener() const { return 0; }
    virtual uint32_t GetBuildInfoPPPYWW() const { return 0; }
    virtual uint32_t GetBuildInfoDSSSS() const { return 0; }
    virtual uint32_t GetBuildInfoEEEERX() const { return 0; }
    virtual uint32_t GetBuildInfoVaskelSensor() { return 0; }
    virtual uint32_t GetBuildInfoAPS() { return 0; }
    virtual uint32_t UpdateModuleBuildInfo(sCImageSensorModuleInfo*) const { return 1; }
    virtual uint32_t GetABSColorCal(uint16_t*, uint16_t*, uint16_t*, uint16_t*) const { return 1; }
    virtual uint32_t GetAFLimits(uint16_t* /*infinity*/, uint16_t* /*macro*/) const { return 1; }
    virtual uint32_t GetAFPeakLimits(uint16_t*, uint16_t*, uint16_t*) const { return 1; }
    // The shading table into `table` (`tableBytes` long): true when copied.
    virtual bool GetLSC(uint8_t* /*table*/, size_t /*tableBytes*/) const { return false; }
    virtual uint32_t GetLSCRevision(uint8_t*) const { return 1; }
    virtual const uint8_t* GetFocusPixelGainMap() const { return nullptr; }
    virtual const uint8_t* GetFocusPixelXtalk() const { return nullptr; }
    virtual uint64_t GetFocusPixelXtalkAddress() const { return 0; }
    virtual bool GetColorCalOverride(uint16_t*, uint16_t*, uint16_t*, uint16_t*) const { return false; }
    virtual uint32_t GetDualColorReCalData(sDualColorReCalData*) const { return 1; }
    virtual uint32_t GetOISCalData(sOisCalData*) { return 1; }
    virtual uint32_t GetAPSCalData(sApsCalData*, uint32_t /*source*/) { return 1; }
    virtual uint32_t GetDistortionCalData(sDistortionCalData*) const { return 1; }
    virtual uint32_t GetDistortionOverlayCalData(sDistortionCalData*) const { return 1; }
    virtual bool IsValidDistortionOverlayCalData() const { return false; }
    virtual uint32_t GetExtBaseCalData(sExtBaseCalData*) const { return 1; }
    // Without focus-pixel data: a zero record, revision and CRC flag, each
    // where its pointer is given; 0 only when all three are.
    virtual uint32_t GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* crcValid) const {
        if (revision) *revision = 0;
        if (crcValid) *crcValid = 0;
        if (coeffs) memset(static_cast<void*>(coeffs), 0, kFPDCCoeffBytes);
        return revision && coeffs && crcValid ? 0 : 1;
    }
    virtual uint32_t GetD50HermitDefectCount() const { return 0; }
    virtual uint32_t GetDarkHermitDefectCount() const { return 0; }

    static constexpr size_t kFPDCCoeffBytes = 100;
};

// The fields of the module information record the base reads or writes,
// in their order; the parsers' own fields stay in the reserved tail.
struct sCImageSensorModuleInfo {
    uint16_t year, month, day;
    uint16_t config1;
    uint16_t actuatorPresent, actuatorId;
    uint32_t lensPresent;
    uint16_t lensId;                       // configuration byte 2
    uint16_t irFilterPresent, irFilterId;  // configuration byte 4
    uint16_t focusPresent, focusId;
    uint16_t ledPresent, ledId;
    uint16_t colorCal[2][4];  // R/G A, B/G A, R/G D50, B/G D50
    uint8_t colorCalMode;
    uint8_t pad0;
    uint16_t config6;
    char serial[18];
    uint16_t afterSerial;
    uint32_t moduleId;
    uint32_t nvmRevision;
    uint8_t config0;
    // What the layout parsers fill besides the shared fields (config1 is
    // their integrator plant code): the driver and camera-build codes and
    // the AF limits (the third word 0).
    uint8_t pad1;
    uint16_t driverCode, cameraBuild;
    uint16_t afInfinity, afMacro, afAux;
    uint8_t sensorSerial[8];  // the module image's raw serial bytes, where a driver copies them
    uint8_t sensorSerialSet;
    uint8_t processCode;  // the colour process the module's filter type names
    uint8_t lscVersion;   // the lens-shading block's version
    uint8_t pad2;
    uint8_t dualColorReCal[20];  // the colour re-calibration record, where a module carries one
    uint8_t reserved[164 - 124 - 28];
    // The focus actuator's own data, for a driver that takes it from the
    // module (the ROHM64293's probe): valid flags beside their values.
    struct sActuatorData {
        uint8_t cameraProject;
        uint8_t refPosValid;
        uint16_t refPos;  // code / 4
        uint8_t resFreqValid;
        uint8_t pad[3];
        float resFreqHz;
        float sensitivityUmPerMa;
        float sfrDistanceInf, sfrDistanceMacro;
        uint16_t peakInfDown, peakMacroUp;
    } actuator;
};
static_assert(sizeof(sCImageSensorModuleInfo::sActuatorData) == 28);
static_assert(sizeof(sCImageSensorModuleInfo) == 164, "the module information record is 164 bytes");

// What the image-sensor base reads of the camera module's storage
// sections: the interfaces the module-memory parsers implement, and the
// module information record the base fills from them.
#pragma once
#include <stdint.h>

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

// The module-memory parser's build words, from which a sensor's serial
// number text is formed (0 in the base parser), and the actuators'
// calibration records (0 when filled; the base parser has none: 1).
class CNVMParserBase {
public:
    virtual ~CNVMParserBase() = default;
    virtual uint32_t GetBuildInfoVaskelSensor() { return 0; }
    virtual uint32_t GetBuildInfoAPS() { return 0; }
    virtual uint32_t GetBuildInfoFlex() { return 0; }
    virtual uint32_t GetOISCalData(sOisCalData*) { return 1; }
    virtual uint32_t GetAPSCalData(sApsCalData*, uint32_t /*source*/) { return 1; }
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
    uint8_t pad2[3];
    uint8_t reserved[164 - 104 - 28];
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

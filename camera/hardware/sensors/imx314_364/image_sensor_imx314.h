// CImageSensorIMX314: Kaltro's real-sensor row (and the fake-sensor
// board's, on the dummy bus) at 0x10: two revisions (ES1 below 2, ES2 from
// 2) with five modes each, a 17-entry link-rate table for RAW10, a charge
// pump of two settings, and a 2176-byte NVM of 34 pages that holds the
// module information, seven kinds of static defects and the lens-shading
// grid.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx314_364/imx3x4_sensor.h"
#include "camera/hardware/sensors/sensor_defects.h"

class CImageSensorIMX314 : public CImageSensorIMX3x4 {
public:
    static constexpr uint32_t kId = 0x314, kModes = 5, kLinkRates = 17, kPumps = 2, kDefectRoom = 220;
    static constexpr uint32_t kPages = kNvmSize / 64, kLscColumns = 13, kLscRows = 9, kLscBytes = 468;
    static constexpr uint32_t kSeparator = 0x00FFFFFF;
    using Defect = sSensorDefect;

    CImageSensorIMX314(const char* name, CObject* parent, CSMBusController* bus, const void* module, bool fake);
    ~CImageSensorIMX314() override;

    // A module record naming another sensor gives null; the identity must
    // read 03 14 at 0x0000 and, after the access code, anything but 03 54
    // at 0xD400 (another die).
    static CImageSensorIMX314* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t moduleConfig);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    // Without bus traffic, on the dummy bus: sensor id 0x314 and a module
    // record whose second word is set and whose sensor id is 0 or 0x314.
    static CImageSensorIMX314* IsFakeAttached(CSMBusController* bus, const char* name, CObject* parent,
                                              const void* module, uint8_t moduleConfig, uint32_t sensorId);

    uint64_t IDGet() const override { return kId; }
    uint32_t InitSettingsSet() override { return InitSettingsSet(0); }
    uint32_t InitSettingsSet(uint32_t list);
    // A mode past the table is refused with 1, the active mode kept.
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigUpdate(int16_t index);
    uint32_t MipiFreqGet() const override { return MipiFreqOf(mMipiCurrent); }
    uint32_t MipiFreqOf(uint32_t index) const;
    uint32_t ChargePumpFreqGet() const override { return ChargePumpFreqOf(mChargePump); }
    static uint32_t ChargePumpFreqOf(uint32_t index);
    uint32_t ChargePumpFreqConfigSet(uint16_t index) override;
    uint32_t IsNonQudraConfiguration(int32_t) const override { return 1; }
    uint8_t Revision() const { return mRevision; }
    uint8_t ChipVersionByte() const { return mChipVersion; }
    // The optical centre the module information read, in block order.
    const uint16_t* OpticalCentre() const { return mOpticalCentre; }

    // The module NVM (pages of 64 bytes behind 0x3200/0x3202/0x3204).
    uint32_t NVMDataLoadFromSensor(uint32_t offset, uint32_t size) override;
    bool NvmLoaded() const { return mNvmLoaded; }
    const uint8_t* Nvm() const { return mNvm; }
    // Layout 3 or 0xF0 and above; another is printed and leaves the map.
    void NVMSetMap(uint8_t layout);
    uint16_t NvmMapEntry(uint32_t i) const { return i < 18 ? mNvmMap[i] : 0; }
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    uint32_t getSensorSerialNumString(char* text, size_t size) override;
    using CImageSensor::getSensorSerialNumString;
    uint32_t LoadDefectTable();
    uint32_t DefectCount() const { return mDefects.count; }
    const Defect* Defects() const { return mDefects.at; }
    static constexpr uint32_t kMaxDefects = kDefectRoom;
    const Defect& DefectAt(uint32_t i) const { return mDefects.Get(i); }
    static void GetDerivedDefect(uint8_t type, uint8_t k, uint8_t direction, int16_t x, int16_t y, int16_t& column,
                                 int16_t& row);
    using CImageSensor::StaticDefectTableGet;
    uint32_t StaticDefectTableGet(uint32_t mode, sSensorStaticDefectTable* info, uint32_t* count,
                                  uint16_t (*dpc)[5]) override;
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    using CImageSensor::PerModuleLSCGet;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;

protected:
    const sCImageSensorConfig* Row(int32_t index) const override;
    uint32_t RowCount() const override { return kModes; }
    const Crop* CropTable(uint32_t* count) const override;
    Pll PllOf(uint32_t index) const override;
    void TestPatternWindow() override;
    void ModuleInfoForRecord(sCImageSensorModuleInfo* info) const override;

private:
    bool Es1() const { return mRevision < 2; }
    // The revision's mode table for the base's queries.
    void SelectTable();
    uint8_t NvmAt(uint32_t i) const { return i < kNvmSize ? mNvm[i] : 0; }
    uint8_t NvmByMap(uint32_t entry) const { return NvmAt(NvmMapEntry(entry)); }
    bool Shifted() const { return (NvmAt(0x866) & 7) == 1; }
    void DecodeDefectType(uint8_t type);

    uint8_t mNvm[kNvmSize];
    bool mNvmLoaded;
    bool mExternalNvm;
    uint16_t mNvmMap[18];
    uint8_t mChipVersion;
    tSensorDefects<kDefectRoom> mDefects;
    uint8_t* mTableBuffer;
    uint32_t* mDefectTable;
    char mSerialText[18];
    uint16_t mOpticalCentre[4];
};

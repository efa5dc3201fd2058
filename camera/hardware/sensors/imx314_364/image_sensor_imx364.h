// CImageSensorIMX364: the K86x and U6642 boards' RGB camera at 0x10, one
// mode (1920 x 1080 RAW12 at 59.94 fps at most), powered only while in
// use: the probe powers it up for the identity read and down again.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/power_supply.h"
#include "camera/hardware/sensors/imx314_364/imx3x4_sensor.h"

class CImageSensorIMX364 : public CImageSensorIMX3x4 {
public:
    static constexpr uint32_t kId = 0x364, kLineLength = 4216, kFrameLength = 1384, kMinRate = 325, kMaxRate = 15344;

    CImageSensorIMX364(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       unsigned long channel);

    // A module record naming another sensor gives null; project ids 11 and
    // 70 give the driver without bus traffic, any other non-zero one null;
    // 0 reads the identity (low nibble 3, then 0x14) with the rails up.
    static CImageSensorIMX364* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t moduleConfig, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    // The shutdown line holds the part in reset high on platform 0xF5, low
    // elsewhere.
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    uint64_t IDGet() const override { return kId; }
    void PowerOn() override { PowerOnSequence(mRails); }
    void PowerOff() override { PowerOffSequence(mRails); }
    void PowerRailUpdate(const sPowerRailInfo* rail) override;

    uint32_t InitSettingsSet() override { return InitSettingsSet(0); }
    // The start-up list, and the 12-bit list when `flag` is 0.
    uint32_t InitSettingsSet(uint32_t flag);
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo*) override { return 0; }  // no NVM access
    // Mode 0 only: another index is refused with 1, the mode kept.
    uint32_t ConfigSet(int16_t index) override;
    uint32_t ConfigUpdate(int16_t index);
    uint32_t MipiFreqGet() const override { return mInputClock * 125; }
    // The part has no charge pump to choose: a selection is taken and kept
    // out (the current one stays 0).
    uint32_t ChargePumpFreqConfigSet(uint16_t) override { return 0; }
    // 13 x 9 nodes of 468 bytes, never valid: the part has no module map.
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    using CImageSensor::PerModuleLSCGet;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* table, float* xs, float* ys) const override;
    // No defect list: the base's empty table answers for either mode.

protected:
    const sCImageSensorConfig* Row(int32_t index) const override;
    uint32_t RowCount() const override { return 1; }
    const Crop* CropTable(uint32_t* count) const override;
    Pll PllOf(uint32_t) const override { return {12, 1500}; }
    void TestPatternWindow() override;

private:
    sPowerRailInfo mRails;
};

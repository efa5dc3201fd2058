// CImageSensorIMX514: the front camera's IMX514 at 0x10 behind the serial
// link, on the IMX514 family's driver. Its ten configurations come from
// its own lists; its module image maps its fields from the "NVM0" header
// (module information, optical centre, a 15 x 11 lens-shading grid under
// a CRC-8), and its test pattern covers the first configuration's width.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"

class CImageSensorIMX514 : public CImageSensorIMX514Family {
public:
    static constexpr uint32_t kConfigs = 10;
    static constexpr uint32_t kSensorId = 0x514;
    static constexpr uint32_t kLscColumns = 15, kLscRows = 11, kLscBytes = 660;
    static const sIMX514FamilyPart kPart;

    CImageSensorIMX514(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       unsigned long channel);

    static CImageSensorIMX514* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t config, unsigned long channel);
    // The board's probe: IsAttached with the host's module record of the slot.
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);

    void NVMSetMap();
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    void LoadDefectTable();
    using CImageSensor::PerModuleLSCGet;
    // Valid when both status bits are set and the CRC-8 matches.
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;
    bool NvmMapped() const { return mMap.valid; }
    const uint16_t* OpticalCentre() const { return mOpticalCentre; }

protected:
    void PatternWindowSet() override;

private:
    struct {
        uint16_t b, c, d, e;  // the module, optical-centre and lens-shading blocks
        bool valid;
    } mMap{};
    uint16_t mOpticalCentre[4]{};
};

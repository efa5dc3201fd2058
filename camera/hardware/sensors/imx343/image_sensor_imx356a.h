// CImageSensorIMX356A: the telephoto IMX356A on the IMX356's driver, at
// 0x20. Its probe powers the rails and reads the identity twice (the
// second read decides); it keeps the IMX356's modes with a register-
// setting table per fab, a supply-rejection list by platform and fab, the
// family's coded defect stream and a second shading grid (17 x 13).
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx343/image_sensor_imx356.h"

class CImageSensorIMX356A : public CImageSensorIMX356 {
public:
    static CImageSensorIMX356A* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                           uint8_t moduleConfig, unsigned long channel);
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);
    static void PowerOnSequence(const sPowerRailInfo& rail);
    static void PowerOffSequence(const sPowerRailInfo& rail);

    CImageSensorIMX356A(const char* name, CObject* parent, CSMBusController* bus, const void* module);

    const char* PartName() const override { return "IMX356A"; }
    void PowerOn() override { PowerOnSequence(mRails); }
    void PowerOff() override { PowerOffSequence(mRails); }
    // The fab's table (an unknown fab keeps the one selected before), the
    // common and mode lists, the supply-rejection list, the link.
    uint32_t InitSettingsSet(uint32_t index) override;
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    // 15 x 11 (660) below grid type 2, else 17 x 13 (884).
    void PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const override;
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;
    uint32_t BlackLevelClampEnable(bool) override { return 0; }
    // The swap polarity, the lane code, the training list, then at most
    // five reads of the receiver's lane status (0x77 and 0x07 end it).
    uint32_t FullLinkTraining() override;
    void FlashOutRequest(bool on) override { FlashOutRequestLater(on); }
    uint8_t LscGridType() const { return mLscGridType; }
    const imx353cfg::sList* Table() const { return mTable; }
    // The fab's table of the clock; an unknown fab logged and the previous
    // one kept.
    void InitConfigRegisterTable();

protected:
    void UpdateTuningRegisters356A();
    uint8_t LaneSetting(uint32_t laneCode) const override {
        return laneCode < 4 ? static_cast<uint8_t>(laneCode + 0x81) : 0x80;
    }

    const imx353cfg::sList* mTable;
    uint32_t mTableVersion;
    uint8_t mLscGridType;
};

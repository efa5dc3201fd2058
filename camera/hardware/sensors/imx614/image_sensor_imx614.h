// CImageSensorIMX614: the front camera's IMX614 at 0x70 behind the serial
// link, on the IMX514 family's driver. Its four configurations come from
// its own lists and centre on its 3744 columns; its frame length stops at
// the register's 18 bits; its module OTP is read through the
// block-registry container (module information, serial number, a
// 21 x 17 lens-shading grid with its corners filled), and its test
// pattern is centred on the array.
#pragma once
#include <stdint.h>

#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"

class CNVMParserDualCamera;

class CImageSensorIMX614 : public CImageSensorIMX514Family {
public:
    static constexpr uint32_t kConfigs = 4;
    static constexpr uint32_t kSensorId = 0x614;
    static constexpr uint32_t kMaxFrameLines = 0x3FFFE;
    static constexpr uint32_t kLscColumns = 21, kLscRows = 17, kLscBytes = 1428;
    static const sIMX514FamilyPart kPart;

    CImageSensorIMX614(const char* name, CObject* parent, CSMBusController* bus, const void* module,
                       unsigned long channel);
    ~CImageSensorIMX614() override;
    // The driver the probe made last (the tuning rules ask it), null when none.
    static CImageSensorIMX614* instance;

    static CImageSensorIMX614* IsAttached(CSMBusController* bus, const char* name, CObject* parent, const void* module,
                                          uint8_t config, unsigned long channel);
    // The board's probe: IsAttached with the host's module record of the slot.
    static CImageSensor* Probe(CSMBusController* bus, const char* name, CObject* parent, int channel);

    // The frame-length register holds 18 bits, even: a longer frame is the
    // longest one rather than a count wrapped into a short frame.
    static uint32_t ClampFrameLength(uint32_t frameLength) {
        return frameLength > kMaxFrameLines ? kMaxFrameLines : frameLength;
    }
    // The same questions of any configuration (the tuning rules').
    void BinningModeSupportGet(uint32_t config, uint32_t* binning) const {
        if (binning) *binning = config < kConfigs ? BinningSupport(static_cast<int32_t>(config)) : 0;
    }
    using CImageSensorIMX514Family::BinningModeSupportGet;
    uint32_t IsSifrOnGet(uint64_t config) const { return config < kConfigs && IsSifrOn(static_cast<int32_t>(config)); }
    using CImageSensorIMX514Family::IsSifrOnGet;

    void NVMSetMap();
    // The block-registry container over the OTP image (a child object), or null.
    void NVMParserInit() override;
    CNVMParserDualCamera* NvmParser() const { return mNvmParser; }
    uint32_t ParseFdrSysCfgDataBlocks();
    uint32_t DistCalDataGet(void* out) override;
    uint32_t getSensorSerialNumString();
    const char* Serial() const { return mSerial; }
    uint32_t ModuleInfoGet(sCImageSensorModuleInfo* info) override;
    void LoadDefectTable();
    using CImageSensor::PerModuleLSCGet;
    // The grid's positions by LSC revision (none above 5); the container's
    // grid with its corners filled.
    bool PerModulePosGet(float* xs, float* ys) const;
    static void FillLscCorners(uint8_t* grid);
    void LscRevisionSet(uint8_t revision) { mLscInfo = revision; }
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override;

protected:
    void PatternWindowSet() override;

private:
    CNVMParserDualCamera* mNvmParser = nullptr;
    char mSerial[18] = {};
};

// CImageSensorIMX405Family: what the IMX405 and the IMX505 (one register
// map, one link) do alike: the test patterns, the flash strobe and the
// black-level reads. Each chip's driver derives from it and keeps its own
// lists, modes, module data and names.
#pragma once
#include <stdint.h>

#include "camera/device/image_sensor.h"

class CImageSensorIMX405Family : public CImageSensor {
public:
    bool IsStreaming() const override { return mStreaming; }

    // Image patterns (0-5, 9 and up) at 0x0600, their colours at
    // 0x0602-0x0608; the link patterns PN31, PRBS7 and D10.2 (6-8) only
    // while streaming, each undone by its own writes at the disable.
    void TestPatternSet(uint32_t pattern, bool enable) override;
    uint32_t ActiveTestPattern() const { return mActiveTestPattern; }
    // The strobe: a pulse of at least two lines after a delay in lines
    // (a delay past the frame is logged and kept); a request lights it for
    // 1.2 frames a strobe period.
    void FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) override;
    void FlashOutRequest(bool on) override;
    void FlashOutTrigger() override;
    uint32_t BlackLevelClampEnable(bool on) override;
    // Five levels each (four colours, then the level), big-endian signed
    // words; the EVM read's limited to +/-64 with a warning, the first
    // read's too where the chip's driver asks it.
    using CImageSensor::ReadBlackLevel;
    using CImageSensor::ReadEVMBlackLevel;
    void ReadBlackLevel(int32_t* ev0, int32_t* evm, bool readLevel, bool readColors, bool readEvm);
    void ReadEVMBlackLevel(int32_t* out, bool readLevel, bool readColors);

protected:
    CImageSensorIMX405Family(const char* name, CObject* parent, CSMBusController* bus, uint16_t address,
                             const void* module, bool clampFirstBlackRead)
        : CImageSensor(name, parent, nullptr, bus, address, module, false), mClampFirstBlackRead(clampFirstBlackRead) {}

    bool mStreaming = false;
    uint8_t mRevision = 0;
    uint32_t mActiveTestPattern = 0;

private:
    bool mClampFirstBlackRead;
};

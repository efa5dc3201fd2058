// A sensor interface that takes every setting and does nothing, with the
// pixel path's DMA a test gives (none by default).
#pragma once
#include "camera/foundation/device/block_drivers.h"

namespace camtest {

struct QuietSif : CSensorInterface {
    explicit QuietSif(CDMADrv* fep = nullptr) : CSensorInterface("QuietSif", nullptr, nullptr, nullptr), fep(fep) {}
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void Enable(bool, bool) override {}
    void Config(uint32_t, uint32_t, uint32_t) override {}
    void Crop(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void PixelScaleOffsetConfig(uint16_t, uint16_t) override {}
    void StatPixelScaleOffsetConfig(uint16_t, uint16_t) override {}
    void TimeCodeGet(uint32_t* low, uint32_t* high) override { *low = *high = 0; }
    void FEPEnable(bool) override {}
    CDMADrv* FEPOutputDMAGet() override { return fep; }
    CDMADrv* fep;
};

}  // namespace camtest

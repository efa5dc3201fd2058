// The side-band engines of the front end: CSideBandInDrvRidez routes the
// streams of side-band input i (0..4) to destinations, starts it and reports
// whether it is busy; CSideBandOutDrvRidez programs side-band output i:
// stream size, bandwidth, latency tolerance and the output DMA, and reads
// the time code latched for it. Each enables its interrupt source (input i
// 8 + 2i, output i 9 + 2i) through the configuration driver. An index
// outside 0..4 leaves the driver without registers: it then writes nothing.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/block_drivers.h"

// A side-band destination of "none" (either form a caller gives).
inline constexpr uint32_t kSideBandNoDestination = 0xFFFF;

class CSideBandInDrvRidez : public CSideBandInDrv {
public:
    static constexpr uint32_t kEngines = 5, kStreamSelects = 10;
    CSideBandInDrvRidez(const char* name, CObject* parent, uint64_t index);

    uint32_t Reset() override;
    void StreamIDSelect(bool enable, uint8_t slot, uint8_t streamId, uint32_t destination) override;
    void Destination(uint32_t destination) override;
    void Go() override;
    void Enable(bool on) override;
    uint32_t IsBusy() override;
    unsigned long long SpecialFn(unsigned long long, unsigned long long flag, unsigned long long,
                                 unsigned long long) override;

    bool Valid() const { return mWindow != 0; }

private:
    uint64_t mWindow, mGo;
};

class CSideBandOutDrvRidez : public CSideBandOutDrv {
public:
    static constexpr uint32_t kEngines = 5;
    CSideBandOutDrvRidez(const char* name, CObject* parent, uint32_t index);

    uint32_t Reset() override;
    void StreamSize(uint32_t bytes) override;
    void UpdateBandwidth(uint32_t a, uint32_t b) override;
    void SetLatencyToleranceFactor(uint32_t factor) override;
    void OutputDMAConfig(uint64_t base, uint32_t length) override;
    void OutputDMAEnable(bool on) override;
    void Enable(bool on) override;
    // The time code latched for output i (0 for another index).
    static uint64_t TimeCodeGet(uint32_t index);

    bool Valid() const { return mWindow != 0; }

private:
    uint64_t mWindow, mDma;
};

// The DSP core as a driver component ('ulka'): its power state and clock
// (counted enables), the firmware load through the cluster, the heap size
// it hands the cluster, and word access to the DSP's 16 MB window once a
// firmware runs there.
#pragma once
#include "alwayson/audio/drivers/component.h"
#include "alwayson/audio/drivers/register_block.h"
#include "alwayson/audio/drivers/ulka_cluster.h"

namespace af {

class UlkaZ5540 : public PlainComponent {
public:
    static constexpr uint64_t kCapacity = 0x1000000;
    static constexpr uint32_t kIrqEnable = 0xF8, kIrqAll = 7;  // DMA, MCA and PDM interrupts
    static constexpr uint32_t kLoadFailed = 0xE00002D1, kPowerOnFailed = 0xE00002C0;

    UlkaZ5540(ZIVMutex* lock, UlkaClusterZ5540& cluster, RegisterBlock& window, RegisterBlock& misc,
              Component& powerState, Component& clock);

    uint32_t readRegister(uint64_t offset, void* data, uint64_t bytes);
    uint32_t writeRegister(uint64_t offset, const void* data, uint64_t bytes);
    uint32_t loadFirmware(const uint8_t* image, uint64_t size);
    uint32_t setMaxHeapSize(uint64_t segments);
    bool isReady() const { return mIsReady; }

    uint32_t _performEnable(bool on, bool* changed) override;

private:
    uint32_t checkAccess(uint64_t offset, const void* data, uint64_t bytes);
    uint32_t setEnable(bool on);
    static uint32_t enableFn(void* self, bool on) { return static_cast<UlkaZ5540*>(self)->setEnable(on); }

    UlkaClusterZ5540& mCluster;
    RegisterBlock& mWindow;
    RegisterBlock& mMisc;
    Component& mPowerState;
    Component& mClock;
    uint64_t mMaxHeapSize = 0;
    bool mIsReady = false;
    RefCounter mEnables;
};

}  // namespace af

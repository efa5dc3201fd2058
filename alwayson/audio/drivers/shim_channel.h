// The receive shim channel 'p0rx' (type 'srch') over the kernel's DMA shim
// channel: the PDM controller's FIFO output moves into a ring of the
// component's own while the channel runs, so the PDM input may read a
// whole 20 ms pull at once; bytes available are those in the ring and
// those still in the channel's FIFO.
#pragma once
#include <stdint.h>

#include "alwayson/audio/drivers/component.h"
#include "ziv/shim.h"

namespace af {

constexpr uint32_t kKernelFailure = 0xE00002D4;

struct ShimConfig {
    uint8_t wordSize;  // 1, 2 or 4 bytes
    uint8_t bits;      // 8, 16 or 32
};

class ShimChannelNVXZ5540 : public ConfiguredComponent<ShimConfig> {
public:
    static constexpr uint32_t kRingBytes = 8192;

    ShimChannelNVXZ5540(uint32_t id, ZIVMutex* lock, ZIV_dev_shim_channel* channel, ZIV_dev_shim* shim, bool transmit)
        : ConfiguredComponent(id, fourcc("srch"), lock), mIsTx(transmit), mChannel(channel), mShim(shim) {}

    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t _performEnable(bool enable, bool* changed) override;
    uint32_t _performReset() override;

    // Under the component's lock (the caller takes it).
    uint32_t bytesAvailable(uint32_t& bytes);
    uint32_t readData(void* buffer, uint32_t& bytes);
    uint8_t wordCode() const { return mWordCode; }
    uint8_t bitsCode() const { return mBitsCode; }

private:
    uint32_t _performShimInit();
    uint32_t fillLevel();

    bool mIsTx;
    bool mIsConfigured = false;
    bool mRunning = false;
    uint8_t mWordCode = 0, mBitsCode = 0;
    ZIV_dev_shim_channel* mChannel;
    ZIV_dev_shim* mShim;
    ziv_shim_buffer mBuffer{};
    uint8_t mRing[kRingBytes] = {};
};

}  // namespace af

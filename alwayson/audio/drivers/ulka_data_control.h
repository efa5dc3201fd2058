// A data path between the DSP and the rest: a FIFO, the DMA connect that
// moves its data and the control port that tells the DSP's firmware the
// path runs (and, duplex, a receive set of the three), switched as one:
// the firmware is told to start last and to stop first, and a stopped
// path must be configured again.
#pragma once
#include "alwayson/audio/drivers/ulka_core.h"
#include "alwayson/audio/drivers/ulka_dma.h"

namespace af {

// One word of the DSP's port area (ports 64..127: 0xF01000 + 8 x port).
class UlkaControlPortZ5540 : public PlainComponent {
public:
    UlkaControlPortZ5540(uint32_t id, uint32_t port, uint32_t mask, uint32_t on, uint32_t off, UlkaZ5540& ulka,
                         ZIVMutex* lock);
    uint32_t powerEnable(bool on);
    uint32_t _performEnable(bool on, bool* changed) override;
    uint32_t address() const { return mPort >= 64 && mPort <= 127 ? 0xF01000 + 8 * mPort : 0; }

private:
    uint32_t mPort, mMask, mOn, mOff;
    UlkaZ5540& mUlka;
};

struct UlkaDataControlConfig {
    uint32_t fifoConfig, fifoConfigRx, dmaConnectConfig, dmaConnectConfigRx;
};

class UlkaDataControlZ5540 {
public:
    UlkaDataControlZ5540(UlkaFIFOZ5540& fifo, UlkaFIFOZ5540* fifoRx, UlkaDmaConnectZ5540& dma,
                         UlkaDmaConnectZ5540* dmaRx, UlkaControlPortZ5540& port, UlkaControlPortZ5540* portRx,
                         ZIVMutex* lock);
    uint32_t powerEnable(bool on);
    uint32_t configure(const UlkaDataControlConfig& config);
    uint32_t enable(bool on);
    ZIVMutex* lock() const { return mLock; }

private:
    uint32_t flush();
    bool duplex() const { return mFifoRx && mDmaRx; }

    UlkaFIFOZ5540& mFifo;
    UlkaFIFOZ5540* mFifoRx;
    UlkaDmaConnectZ5540& mDma;
    UlkaDmaConnectZ5540* mDmaRx;
    UlkaControlPortZ5540& mPort;
    UlkaControlPortZ5540* mPortRx;
    ZIVMutex* mLock;
};

}  // namespace af

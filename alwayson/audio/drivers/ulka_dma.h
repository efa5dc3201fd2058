// The DSP wrapper's data movers: a FIFO in front of a DMA channel
// (`UlkaFIFOZ5540`, 'ukrf'/'uktf') and the channel itself
// (`UlkaDmaConnectZ5540`, 'ldmc': its control word in the misc block, its
// interrupt bits, its flush). Both take the DSP block's power state and
// clock with their power.
#pragma once
#include "alwayson/audio/drivers/component.h"
#include "alwayson/audio/drivers/interrupts.h"
#include "alwayson/audio/drivers/register_block.h"

namespace af {

enum IODirection : uint32_t { kIODirectionIn = 1, kIODirectionOut = 2, kIODirectionInOut = 3 };

struct UlkaFIFOConfig {
    uint8_t width;  // 1, 2 or 4 bytes
    uint8_t value;  // 0..31
    uint8_t threshold;
    uint8_t flag;
};
static_assert(sizeof(UlkaFIFOConfig) == 4);

// The FIFO word layouts the DSP wrapper's FIFOs share with the audio
// cluster's: the width code (-1 unless 1, 2 or 4 bytes), the configuration
// word written to `configRegister` for a transmit or receive FIFO, and the
// fill level in a status word.
int ulkaFifoWidthCode(uint8_t width);
uint32_t ulkaFifoConfigure(RegisterBlock& regs, uint32_t configRegister, const UlkaFIFOConfig& c, bool transmit);
inline uint32_t ulkaFifoLevel(uint32_t status, bool transmit) {
    return transmit ? status & 0x7F : (status >> 16) & 0x7F;
}

// Powers a block's clock and power state (either may be absent).
uint32_t ulkaPowerEnable(Component* clock, Component* power, bool on);

class UlkaFIFOZ5540 : public ConfiguredComponent<UlkaFIFOConfig> {
public:
    static constexpr uint32_t kConfigRegister = 0x00, kStatusRegister = 0x08;
    UlkaFIFOZ5540(uint32_t id, uint32_t direction, RegisterBlock& regs, Component* power, Component* clock,
                  ZIVMutex* lock);

    uint32_t powerEnable(bool on);
    uint32_t getLevel(uint32_t& level);

    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;

private:
    uint32_t mDirection;
    RegisterBlock& mRegs;
    Component* mPower;
    Component* mClock;
};

struct UlkaDmaConnectInfo {
    uint32_t direction;
    uint32_t port;
    uint32_t ports;
    uint32_t validate() const;
};

// A client of a connect's interrupts: called with the vector bits it asked for.
struct UlkaDmaClient {
    uint32_t mask;
    uint64_t context;
    void (*function)(uint32_t vector, uint64_t context);
    bool enabled;
};

class UlkaDmaConnectZ5540 : public ConfiguredComponent<uint32_t> {
public:
    // Four events of one kind within 50 ms mask that kind until the next enable.
    static constexpr uint32_t kStormEvents = 4;
    static constexpr uint64_t kStormWindowUs = 50000;
    static constexpr uint32_t kIrqStatus = 0x38C, kIrqEnable = 0x40C, kDmaCsr = 0x694, kClearValid = 0x198;
    static constexpr uint32_t kVectorAll = 3;  // underflow | overflow
    UlkaDmaConnectZ5540(uint32_t id, const UlkaDmaConnectInfo& info, RegisterBlock& misc, RegisterBlock& gregs,
                        RegisterBlock& window, Component* power, Component* clock, ZIVMutex* lock,
                        ZIVMutex* interruptLock, uint32_t irq = 0);  // irq 0: no interrupt line

    uint32_t powerEnable(bool on);
    uint32_t flush();
    uint32_t maskInterrupt(uint32_t vector, bool mask);
    uint32_t clearInterrupt(uint32_t vector);
    uint32_t readInterruptVector(uint32_t& vector);
    // 0xE00002C5 while another client is attached.
    uint32_t attachClient(const UlkaDmaClient& client);
    // 0xE00002C2 without a client.
    uint32_t setClientEnabled(bool enabled);
    void setTimeSource(uint64_t (*now)()) { mNow = now; }
    uint32_t events(uint32_t bit) const { return mEvents[bit & 1]; }

    Component* handleInterrupt(uint64_t line) override;
    uint32_t _performInit() override;
    uint32_t _performEnable(bool on, bool* changed) override;

private:
    uint32_t vectorBits(uint32_t vector) const;
    bool receiving() const { return mInfo.direction == kIODirectionIn; }

    const UlkaDmaConnectInfo& mInfo;
    RegisterBlock& mMisc;
    RegisterBlock& mGregs;
    RegisterBlock& mWindow;
    Component* mPower;
    Component* mClock;
    ZIVMutex* mInterruptLock;
    InterruptEventHandler mInterrupts;
    bool mHasInterrupts;
    UlkaDmaClient mClient{};
    bool mClientAttached = false;
    uint32_t mEvents[2] = {}, mSnapshot[2] = {};
    uint64_t mSnapshotUs = 0;
    uint64_t (*mNow)() = nullptr;
};

}  // namespace af

// The serial ports' FIFOs ('rfif'/'tfif', one block each, with word access
// besides the configuration and level of the DSP's FIFOs) and the DSP
// wrapper's FIFO (frame-generator pulse) multiplexers ('lfmx').
#pragma once
#include "alwayson/audio/drivers/ulka_dma.h"

namespace af {

class MCAFIFOZ5540 : public ConfiguredComponent<UlkaFIFOConfig> {
public:
    static constexpr uint32_t kConfigRegister = 0x00, kStatusRegister = 0x08, kWriteData = 0x0C, kReadData = 0x10;
    static constexpr uint32_t kReceiveDepth = 16;
    MCAFIFOZ5540(uint32_t id, uint32_t direction, RegisterBlock& regs, ZIVMutex* lock);

    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t getLevel(uint32_t& level);
    uint32_t getDepth(uint32_t& depth);
    // Receive only / transmit only; the other direction answers 0xE00002C7.
    uint32_t readWord(uint32_t& word);
    uint32_t writeWord(uint32_t word);

private:
    bool transmit() const { return mDirection == kIODirectionOut; }
    uint32_t mDirection;
    RegisterBlock& mRegs;
};

struct UlkaFifoMuxConfig {
    uint8_t select;  // 6 bits
    uint8_t count;   // pulses per output, 1 or more
    uint8_t reserved;
};
static_assert(sizeof(UlkaFifoMuxConfig) == 3);

class UlkaFifoMuxZ5540 : public ConfiguredComponent<UlkaFifoMuxConfig> {
public:
    static constexpr uint32_t kControl = 0x108, kSelect = 0x148, kEnableBit = 1u << 16;
    UlkaFifoMuxZ5540(uint32_t id, uint32_t index, RegisterBlock& misc, ZIVMutex* lock);
    uint32_t _performEnable(bool on, bool* changed) override;
    uint32_t users() const { return mEnables.count(); }

private:
    uint32_t program(bool on);
    uint32_t mIndex;
    RegisterBlock& mMisc;
    RefCounter mEnables;
};

}  // namespace af

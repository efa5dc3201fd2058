// The low-power decimation path: one three-stage decimator per microphone
// ('dec0'..'dec4', type 'deci'), the input multiplexer that picks its
// microphone ('dmx0'..'dmx4', 'dmux') and the PDM controller ('pdmc') whose
// receive FIFO feeds the receive shim.
#pragma once
#include <stdint.h>

#include "alwayson/audio/drivers/component.h"
#include "alwayson/audio/drivers/register_block.h"

namespace af {

// The filter and ratio block the decimators read (shared by all of them).
struct DecimatorFilterConfig {
    uint8_t reserved0[4];
    uint8_t ratios[3];
    uint8_t reserved7;
    uint8_t filterLengths[3];
    uint8_t reserved11;
    uint32_t coefficientCount;  // 32-bit words that follow
    // uint32_t coefficients[coefficientCount];
};
static_assert(sizeof(DecimatorFilterConfig) == 16);

struct DecimatorChannelConfig {
    uint8_t negPolarity;
    uint8_t phase;
};

struct DecimatorConfig {
    const DecimatorFilterConfig* filterConfig;
    const DecimatorChannelConfig* channelConfig;
};

class DecimatorZ5540 : public ConfiguredComponent<DecimatorConfig> {
public:
    static constexpr uint32_t kFiltersLength = 0x000, kStatusClear = 0x004, kPolarityPhase = 0x008;
    static constexpr uint32_t kForceClockGating = 0x010, kRate = 0x014, kCoefficients = 0x800;
    static constexpr uint32_t kCoefficientWords = (0x1400 - 0x800) / 4;
    static constexpr uint32_t kMaxRatio = 63, kMaxFilterLength = 127;
    // The filter block the PDM input hands over is 496 bytes: its header
    // and at most 120 coefficient words.
    static constexpr uint32_t kFilterBlockBytes = 496;
    static constexpr uint32_t kMaxCoefficients = (kFilterBlockBytes - sizeof(DecimatorFilterConfig)) / 4;

    DecimatorZ5540(uint32_t id, ZIVMutex* lock, RegisterBlock& regs)
        : ConfiguredComponent(id, fourcc("deci"), lock), mRegs(regs) {}

    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t _performEnable(bool enable, bool* changed) override;
    // The product of the three stage ratios; 0xE00002C2 before a set
    // configuration.
    uint32_t getDecimatorRatio(uint64_t& ratio);

private:
    RegisterBlock& mRegs;
};

class DecimatorMuxZ5540 : public ConfiguredComponent<uint8_t> {
public:
    static constexpr uint32_t kInputControl = 0x304;
    static constexpr uint8_t kMicrophones = 5;
    DecimatorMuxZ5540(uint32_t id, ZIVMutex* lock, RegisterBlock& regs)
        : ConfiguredComponent(id, fourcc("dmux"), lock), mRegs(regs) {}
    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;

private:
    RegisterBlock& mRegs;
};

struct PdmControllerConfig {
    uint32_t channelMask;
    uint8_t numBitsShift;
    uint8_t burstSize;
    uint8_t reserved[2];
};
static_assert(sizeof(PdmControllerConfig) == 8);

class PDMCZ5540 : public ConfiguredComponent<PdmControllerConfig> {
public:
    static constexpr uint32_t kFifoShift = 0x008, kFifoControl = 0x00C, kConfig = 0x010, kCapabilities = 0x014;
    static constexpr uint32_t kStatus = 0x018, kIrqMask = 0x020, kSoftReset = 0x024, kSyncMca = 0x028;
    static constexpr uint32_t kRxConfig = 0x080, kRxFifoConfig = 0x084;
    static constexpr uint32_t kStart = 1u << 0, kStop = 1u << 1, kRxRunning = 1u << 28, kFlushRx = 1u << 1;

    PDMCZ5540(ZIVMutex* lock, RegisterBlock& regs)
        : ConfiguredComponent(fourcc("pdmc"), fourcc("pdmc"), lock), mRegs(regs) {}

    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t _performEnable(bool enable, bool* changed) override;
    uint32_t _performReset() override;
    uint32_t enableClock(bool enable);

private:
    RegisterBlock& mRegs;
};

}  // namespace af

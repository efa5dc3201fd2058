// One PDM microphone stream: the clock tree that feeds the microphones
// (oscillator, reference clock and its power state, pre-divider, N divider,
// the pads' final clocks), the pads themselves and, for a data stream, the
// low-power decimation path (its power state, the decimator clock, the PDM
// clock gate, the sense clock, the PDM controller, the input multiplexers
// and decimators). The caller keeps the order: configClk, enableClk, then
// configData and enableData, and the reverse to stop; components are found
// by their codes.
#pragma once
#include <stdint.h>

#include "alwayson/audio/drivers/component.h"
#include "alwayson/audio/drivers/decimator.h"

namespace af {

constexpr uint32_t kMaxPads = 10;
constexpr uint32_t kMaxFinalClocks = 16;

struct PdmPad {
    uint16_t pin;
    uint32_t activeMode;
    uint32_t inactiveMode;
};

struct PdmStreamConfig {
    uint8_t index;  // names the stream's clocks: 'ref' + index and so on
    uint32_t padCount;
    PdmPad pads[kMaxPads];
    uint8_t finalCount;
    uint32_t finals[kMaxFinalClocks];  // 'cfin' identities, in enabling order
};

struct PdmClockConfig {
    uint32_t source;      // 'osc ' identity
    uint8_t stages;       // 1 from 'xi0 ', else 2
    uint32_t stageHz[2];  // 2 stages: reference clock, N divider; 1: N divider
};

struct PdmDataConfig {
    uint32_t decimatorMask;  // bit i: decimator i
    uint8_t bitsPerSample;
    uint32_t burst;
    const DecimatorFilterConfig* filter;
    DecimatorChannelConfig channels[5];
    uint8_t microphones[5];  // the microphone feeding decimator i
};

// The pads' mode words to the kernel's GPIO flags; the pads of the stream
// are set through `setMode` (the GPIO component).
uint32_t gpioFlagsForMode(uint32_t mode);

class GPIONVXZ5540 : public PlainComponent {
public:
    explicit GPIONVXZ5540(ZIVMutex* lock) : PlainComponent(fourcc("gpio"), fourcc("gpio"), lock) {}
    // 0xE00002E9 for a controller failure.
    virtual uint32_t _doSetMode(uint16_t pin, uint32_t mode);
};

class PDMStream {
public:
    PDMStream(const PdmStreamConfig& config, bool dataStream) : mStreamCfg(config), mIsDataStream(dataStream) {}
    virtual ~PDMStream() = default;

    uint32_t configClk(const PdmClockConfig& config);
    uint32_t enableClk(bool enable);
    uint32_t configData(const PdmDataConfig& config);
    uint32_t enableData(bool enable);
    uint32_t getDecimatorRatio(uint64_t& ratio);
    bool isDataStream() const { return mIsDataStream; }
    bool clockEnabled() const { return mClockEnabled; }
    bool dataEnabled() const { return mIsDataEnabled; }

protected:
    virtual uint32_t _configClk(const PdmClockConfig& config);
    virtual uint32_t _enableClk(bool enable);
    virtual uint32_t _enableDataClk(bool enable);
    virtual uint32_t _configData(const PdmDataConfig& config);
    virtual uint32_t _enableData(bool enable);

private:
    uint32_t code(const char (&prefix)[4]) const;
    uint32_t doEnableGpios(bool enable);
    uint32_t reconfigure(Component* c, const void* config, uint64_t size);

    const PdmStreamConfig& mStreamCfg;
    bool mIsDataStream;
    bool mIsClkCfgSet = false;
    bool mClockEnabled = false;
    bool mIsDataCfgSet = false;
    bool mIsDataEnabled = false;
    uint32_t mDecimatorMask = 0;
};

}  // namespace af

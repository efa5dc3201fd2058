// The connects between the DSP's FIFOs and the audio block's streams: an
// MCA serial channel ('lmca') or a PDM channel ('lpdm') picks the frame
// generator that paces its FIFO, switches its side on and resets the FIFO
// path when it stops, and guards against interrupt storms; the composite
// ('lcom') drives a fixed set of them as one. Use: power on, set the
// configuration, configure (needs power), enable (needs a configure once),
// enable off, power off; power and enable are counted.
#pragma once
#include "alwayson/audio/drivers/interrupts.h"
#include "alwayson/audio/drivers/mca_fifo.h"

namespace af {

// Group sizes A..D of the frame-generator source numbering, the channel
// and its direction.
struct UlkaConnectInfo {
    uint32_t groups[4];
    uint32_t index;
    uint32_t direction;
};
static_assert(sizeof(UlkaConnectInfo) == 24);

struct UlkaMcaConnectConfig {
    uint32_t frameGenNum, sourceType, reserved;
};
static_assert(sizeof(UlkaMcaConnectConfig) == 12);

struct UlkaPdmConnectConfig {
    static constexpr uint32_t kOwnIndex = 0xFFFFFFFF, kPulseMux = 3;
    uint32_t frameGenNum;
    uint32_t sourceType;    // 0..3, 3 the pulse multiplexer
    uint32_t sourceNumber;  // kOwnIndex: the connect's channel
    uint8_t edge, reserved;
    uint16_t pulseDivider;  // 1..64
    uint32_t pulseMuxId;    // an 'lfmx'
    uint32_t muxSetting;
};
static_assert(sizeof(UlkaPdmConnectConfig) == 24);

// One group of the composite's configuration: a configuration per connect.
struct UlkaCompositeConnectConfig {
    const void* const* configs;
    uint64_t count;
};
static_assert(sizeof(UlkaCompositeConnectConfig) == 16);

class UlkaConnect : public Component {
public:
    UlkaConnect(uint32_t id, uint32_t type, ZIVMutex* lock, void* config, uint64_t size);
    uint32_t powerEnable(bool on);
    uint32_t primeFIFO();
    bool isPowered() const { return mPowered; }
    bool isConfigured() const { return mConfigured; }
    bool connectEnabled() const { return mConnectEnabled; }

    uint32_t _performEnable(bool on, bool* changed) override;
    uint32_t _performConfigure() override;

protected:
    virtual uint32_t setPower(bool on) = 0;
    virtual uint32_t connectEnable(bool on) = 0;
    virtual uint32_t connectConfigure() = 0;
    virtual uint32_t primeFifo() = 0;

private:
    RefCounter mPowerCount, mEnableCount;
    bool mPowered = false, mConfigured = false, mConnectEnabled = false;
};

// The wrapper and GREGS registers both connect kinds use.
struct UlkaConnectRegisters {
    static constexpr uint32_t kMcaCsr = 0x714, kMcaCtl = 0x718, kPdmCsr = 0x71C, kPdmCtl = 0x720;
    static constexpr uint32_t kFrameGenMux = 0x188, kPdmEdge = 0x004;
    static constexpr uint32_t kMcaIrqEnable = 0x510, kMcaIrqStatus = 0x490;
    static constexpr uint32_t kPdmRxIrqEnable = 0x614, kPdmTxIrqEnable = 0x654;
    static constexpr uint32_t kPdmRxIrqStatus = 0x594, kPdmTxIrqStatus = 0x5D4;
    static constexpr uint32_t kSsClearValid = 0x180, kFsClearValid = 0x184, kFramePulse = 0xF4;
    static constexpr uint32_t kFifoPorts = 0xF01000;
    static constexpr uint64_t kClearPulseUs = 15;
};

// A connect that takes its FIFO's underflow (vector bit 0) and overflow
// (bit 1) interrupts.
class UlkaIrqConnect : public UlkaConnect {
public:
    static constexpr uint32_t kUnderflow = 1, kOverflow = 2, kStormEvents = 4;
    static constexpr uint64_t kStormWindowUs = 50000;
    UlkaIrqConnect(uint32_t id, uint32_t type, const UlkaConnectInfo& info, RegisterBlock& misc, RegisterBlock& second,
                   uint32_t irq, ZIVMutex* lock, void* config, uint64_t size);

    Component* handleInterrupt(uint64_t line) override;
    uint32_t _performInit() override;
    uint32_t maskInterrupt(uint32_t vector, bool mask);
    uint32_t clearInterrupt(uint32_t vector);
    uint32_t readInterrupt(uint32_t& vector);
    uint32_t underflows() const { return mCounts[0]; }
    uint32_t overflows() const { return mCounts[1]; }
    void setTimeSource(uint64_t (*now)()) { mNow = now; }

protected:
    uint32_t setPower(bool) override { return kOk; }  // no power state or clock of their own here
    // The vector's bits in the enable and status registers.
    virtual uint32_t irqBits(uint32_t vector) const = 0;
    virtual uint32_t irqEnableRegister() const = 0;
    virtual uint32_t irqStatusRegister() const = 0;
    // Starting a connect turns its interrupts on and snapshots the counts.
    uint32_t startInterrupts(bool on);
    void snapshot();
    // Raises a clear or reset bit for the pause, then clears it.
    uint32_t pulse(RegisterBlock& regs, uint32_t offset, uint32_t bit);
    bool receiving() const { return mInfo.direction == kIODirectionIn; }

    const UlkaConnectInfo& mInfo;
    RegisterBlock& mMisc;
    RegisterBlock& mSecond;  // MCA: the DSP space; PDM: GREGS
    InterruptEventHandler mInterrupts;
    bool mHasInterrupts;

private:
    uint32_t mCounts[2] = {}, mSnapshot[2] = {};
    uint64_t mSnapshotUs = 0;
    uint64_t (*mNow)() = nullptr;
};

class UlkaMCAConnectZ5540 : public UlkaIrqConnect {
public:
    // `irq` 0: no interrupt line.
    UlkaMCAConnectZ5540(uint32_t id, const UlkaConnectInfo& info, RegisterBlock& misc, RegisterBlock& space,
                        RegisterBlock& gregs, uint32_t irq, ZIVMutex* lock);
    uint64_t getConfigSize() const override { return sizeof(UlkaMcaConnectConfig); }

protected:
    uint32_t connectEnable(bool on) override;
    uint32_t connectConfigure() override;
    uint32_t primeFifo() override;
    uint32_t irqBits(uint32_t vector) const override;
    uint32_t irqEnableRegister() const override { return UlkaConnectRegisters::kMcaIrqEnable + 4 * mInfo.index; }
    uint32_t irqStatusRegister() const override { return UlkaConnectRegisters::kMcaIrqStatus + 4 * mInfo.index; }

private:
    RegisterBlock& mGregs;
    UlkaMcaConnectConfig mConfig{};
};

class UlkaPDMConnectZ5540 : public UlkaIrqConnect {
public:
    UlkaPDMConnectZ5540(uint32_t id, const UlkaConnectInfo& info, RegisterBlock& misc, RegisterBlock& gregs,
                        uint32_t irq, ZIVMutex* lock);
    uint64_t getConfigSize() const override { return sizeof(UlkaPdmConnectConfig); }
    bool _performIsValidConfig(const void* config, uint64_t size) override;

protected:
    uint32_t connectEnable(bool on) override;
    uint32_t connectConfigure() override;
    uint32_t primeFifo() override { return kOk; }
    uint32_t irqBits(uint32_t vector) const override;
    uint32_t irqEnableRegister() const override;
    uint32_t irqStatusRegister() const override;

private:
    uint32_t configurePulseMux();
    uint32_t stopPulseMux();
    uint32_t clearBit() const { return receiving() ? mInfo.index : mInfo.index + 16; }
    UlkaPdmConnectConfig mConfig{};
};

struct UlkaConnectGroup {
    UlkaConnect* const* connects;
    uint32_t count;
};

class UlkaCompositeConnectZ5540 : public UlkaConnect {
public:
    static constexpr uint32_t kMaxGroups = 4;
    UlkaCompositeConnectZ5540(uint32_t id, const UlkaConnectGroup* groups, uint32_t count, Component* power,
                              Component* clock, ZIVMutex* lock);
    uint64_t getConfigSize() const override { return sizeof(UlkaCompositeConnectConfig) * mGroupCount; }
    uint32_t _performSetConfig(const void* config, uint64_t size) override;
    bool _performIsValidConfig(const void* config, uint64_t size) override;
    bool _performIsConfigMatch(const void* config, uint64_t size) override;
    uint32_t _performClearConfig() override;
    uint32_t _performDeConfigure() override;

protected:
    uint32_t setPower(bool on) override;
    uint32_t connectEnable(bool on) override;
    uint32_t connectConfigure() override;
    uint32_t primeFifo() override;

private:
    template <typename Step>
    uint32_t forEach(Step step);

    const UlkaConnectGroup* mGroups;
    uint32_t mGroupCount;
    Component* mPower;
    Component* mClock;
    UlkaCompositeConnectConfig mConfig[kMaxGroups]{};
};

}  // namespace af

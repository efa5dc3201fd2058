// CSystemConfiguratorRidez "MSCSysConfigurator": the only configurator the
// camera firmware makes. It completes the generic configurator with this
// chip's blocks: the serial-link receiver, six ISP timers, up to three SPMI
// controllers with the bridge chips behind them (their GPIO drivers and
// bridged SMBus channels 4-15), the Zura request writes, the ISP engine and
// the saved register banks, the memory-cache stream entries, the
// stream-clear blocks, the Zuriri interrupt and the GPIO reset task.
//
// Host input it takes: the SOC_SPMI descriptor (boot argument 15, five
// 32-bit words, offsets into the device window, or 20, five 64-bit
// addresses) is read only inside the shared region, and its bases must be
// non-zero, 4 KiB aligned and in the device window; stream-clear blocks
// likewise; stream ids 1-255 only.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/system_configurator.h"
#include "ziv/semaphore.h"

class CGPIODriver;
class CIspHWRegConfigRidez;
class CSpmiControllerRidez;
struct _ziv_thread;

struct sMCacheStream {
    uint32_t working;
    uint8_t dsId[4];
    uint8_t flag;
    uint8_t reserved[3];
};
static_assert(sizeof(sMCacheStream) == 12);

class CSystemConfiguratorRidez : public CSystemConfigurator {
public:
    static constexpr uint32_t kSpmiBuses = 3;
    static constexpr uint32_t kSmbChannels = 16;
    static constexpr uint32_t kMCacheStreams = 5;
    static constexpr uint32_t kDsIdBlocks = 4;
    static constexpr uint32_t kSocSpmiArg = 15, kSocSpmi2Arg = 20;
    static constexpr uint32_t kSocSpmiWords = 5;
    static constexpr uint64_t kLpdpBase = 0x22C210000ull;
    static constexpr uint64_t kTimerBase = 0x22C1040E0ull, kTimerStride = 0x18;
    static constexpr uint32_t kTimerLine0 = 8;
    static constexpr uint32_t kRegisterSections = 67;
    static constexpr uint32_t kGprProgress = 6;
    static constexpr uint32_t kProgressIspGpio = 0x5A060280, kProgressBusGpio = 0x5A060200, kProgressDone = 0x5A060500;

    CSystemConfiguratorRidez(const char* name, CObject* parent, bool unitTest);
    ~CSystemConfiguratorRidez() override;

    uint32_t SpmiControllerInit(bool reinit) override;
    CSMBusController* SMBInstanceGet(uint32_t channel) override;
    CSpmiControllerRidez* SpmiInstanceGet(uint32_t bus) override { return bus < kSpmiBuses ? mSpmi[bus] : nullptr; }
    void SaveHWRegConfigs() override;
    void LoadHWRegConfigs() override;
    void ZuraBandWidthRequest(uint32_t read, uint32_t write) override;
    void ZuraFrequencyRequest(eISPClock clock) override;
    void ZuraFrequencyRequest(uint32_t mhz) override;
    void CreateISPEngine(uint32_t a, uint32_t b) override;
    void DeleteISPEngine() override;
    void MCacheStreamReset(uint32_t stream) override;
    uint32_t Fixed45() const override { return 1020; }
    void DsIdClrRegClear(uint32_t id, uint32_t value) override;
    uint32_t DsIdClrRegCheck(uint32_t id) override;
    uint32_t ClrBeTileBufferStrideGet(uint32_t width, uint32_t format, bool chroma) const override;
    void DumpIspRegisters(uint32_t mode) override;
    uint32_t IsHWBlockSupported(uint32_t block) const override { return block == 0 ? mHwBlock0Supported : 1; }
    CObject* GetDebugUtility() const override;
    uint32_t ZuririInterruptCtrl(bool enable, volatile unsigned long* semaphore) override;
    uint32_t ZuririIntEventClear() override;
    uint64_t ZuririIntTimeStamp() override;
    uint32_t MaxChannelFrameHeight() const override { return 3176; }
    uint32_t Fixed62() const override { return 3072; }
    void GetUCGDCSensorCropConstraint(uint32_t& a, uint32_t& b) const override {
        a = 2;
        b = 32;
    }
    void GpioReset() override;
    void GpioResetWait() override;
    uint32_t RegistrationBudgetGet() const override { return 40; }
    uint32_t RegistrationLimitGet() const override { return 60; }
    virtual uint32_t GpioMapAppendSpmiDev(uint32_t bus, CSpmiControllerRidez* controller);  // 77
    virtual uint32_t SmbBridgeControllerInit(uint32_t channel, CGPIODriver* driver);        // 78
    virtual void SmbDeviceAppend();                                                         // 79

    // A stream-clear block the host names: refused (1) unless it lies in the
    // device window, aligned; null clears the entry.
    uint32_t DsIdClearBlockSet(uint32_t index, uint64_t address);
    const sMCacheStream& MCacheStream(uint32_t stream) const { return mMCacheStreams[stream % kMCacheStreams]; }
    // The record the back channel's memory-cache answers update; null past
    // the five streams.
    sMCacheStream* MCacheStreamRecord(uint32_t stream) {
        return stream < kMCacheStreams ? &mMCacheStreams[stream] : nullptr;
    }

private:
    struct sSocSpmi {
        uint64_t csr;
        uint64_t bus[kSpmiBuses];
    };
    bool ReadSocSpmi(sSocSpmi* out);
    static void GpioResetTaskEntry();
    void GpioResetTask();
    void ResetGpioDriver(uint32_t position);
    static void Progress(uint32_t code);

    CIspHWRegConfigRidez* mStsSave[2] = {};
    sMCacheStream mMCacheStreams[kMCacheStreams] = {};
    CSpmiControllerRidez* mSpmi[kSpmiBuses] = {};
    CSMBusController* mSmbTable[kSmbChannels] = {};
    CObject* mDebugUtility = nullptr;
    uint8_t mHwBlock0Supported = 0;
    _ziv_thread* mGpioResetTask = nullptr;
    _ziv_semaphore mGpioResetDone;
};

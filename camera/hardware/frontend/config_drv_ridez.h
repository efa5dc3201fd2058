// CConfigDrvRidez "RidezConfigDrv": this generation's front-end
// configuration driver over the ISP register window 0x22B800000, made by
// CConfigDrvZaroInit on the first CConfigDrv::Instance. It receives ISP
// interrupt lines 32..90 and fans each pending source out to the callbacks
// registered for it (interrupt_table.h lists the sources of each line),
// starts data sources with their register bank and keeps their routing,
// and owns the sensor clocks, the time code (the processor's counter, the
// time base of the whole chip), the AXI error words, the bandwidth and
// latency overrides, the queue-chain and latency-tolerance words, the DMA
// chains and the SRAM bypass.
//
// Interrupt sources above 80, data sources above 36, DMA-chain slots above
// 7 and queue-chain indices of 10 or more are programming errors (fatal).
#pragma once
#include <stdint.h>

#include <atomic>

#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/frontend/interrupt_table.h"

class CConfigDrvRidez : public CConfigDrv {
public:
    static constexpr uint64_t kRegisterBase = 0x22B800000ull;
    static constexpr uint64_t kControlBase = 0x22C100000ull;  // the ISP's clock and power-control page
    static constexpr uint32_t kTimerHz = 24000000;
    static constexpr uint32_t kSensorClocks = 4;
    static constexpr uint32_t kDataSources = 37;
    static constexpr uint32_t kDmaChains = 8;
    static constexpr uint32_t kMaskCounters = 100;

    CConfigDrvRidez(const char* name, CObject* parent, void* registerBase);
    ~CConfigDrvRidez() override;

    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 1; }
    void ServiceRoutine(int line) override;
    void InterruptUnregister(uint32_t key) override;
    void IRQSet(uint32_t source) override;
    void IRQClearAll(uint32_t source) override;
    void IRQEnable(uint32_t source, uint32_t bits) override;
    void IRQDisable(uint32_t source, uint32_t bits) override;
    // bank2 255 takes bank's value; answers bit 0 of the go register read
    // right after the go (1 while the hardware still reports the source busy).
    uint32_t SourceGo(uint32_t source, uint32_t bank, uint32_t bank2) override;
    void DataDestinationSet(uint32_t source, uint32_t destination, bool enable) override;
    void DataDestinationConfig(uint32_t source, uint32_t destination, uint32_t bank) override;
    void InSel(uint32_t select, uint32_t destination) override;
    void TimerConfig(bool enable, uint8_t divider) override;
    void TimeCodeGet(uint32_t* low, uint32_t* high) override;
    uint32_t AXIRFEError() override { return ErrorWord(0x01C); }
    uint32_t AXIRFEError2() override { return ErrorWord(0x020); }
    uint32_t AXIRBEError() override { return ErrorWord(0xA0C); }
    uint32_t AXIRBEError2() override { return ErrorWord(0xA10); }
    uint32_t AXIWFEError() override { return ErrorWord(0x024); }
    uint32_t AXIWFEError2() override { return ErrorWord(0x028); }
    uint32_t AXIWBEError() override { return ErrorWord(0xA14); }
    uint32_t AXIWBEError2() override { return ErrorWord(0xA18); }
    void Mask(uint32_t source) override;
    void Unmask(uint32_t source) override;
    void SensorMIPICSIClockGating(uint64_t sensor, bool gate) override;
    void SensorClockEnable(uint64_t sensor, bool enable, uint32_t frequency) override;
    uint32_t CheckProcessingDestinations(uint32_t tries) override;
    uint32_t IspTimestampFrequency() override;
    void IspClockOff() override;
    uint32_t ClockToMicroSecondConvert(uint32_t clocks) override { return ClockToMicroSecondConvertHz(clocks); }
    uint32_t IspTimerFrequency() override { return kTimerHz; }
    uint32_t IspSMBFrequency() override { return kTimerHz; }
    void SensorInterfaceQChainSet(uint64_t sif, uint32_t bank, uint64_t mask) override;
    void SidebandQChainSet(uint64_t band, uint32_t bank, uint64_t mask) override;
    void SispBWROverride(bool enableA, uint8_t valueA, bool enableB, uint8_t valueB) override;
    void SispLTROverride(bool enableA, uint8_t valueA, bool enableB, uint8_t valueB) override;
    void SIFLatencyToleranceFactorSet(uint64_t sif, uint32_t bank, uint32_t factor) override;
    uint32_t SetupDmaChain(uint32_t source, uint32_t target, uint32_t depth) override;
    void ClearDmaChain(uint32_t slot) override;
    void SRAMBypassConfig(uint8_t enable, uint8_t index, uint32_t flag, uint16_t source, uint8_t mode) override;

    uint8_t TimerDivider() const { return mDivider; }
    uint32_t RoutingWord(uint32_t source) const;
    uint32_t ExtendedWord(uint32_t source) const;
    int32_t MaskCount(uint32_t source) const { return source < kMaskCounters ? mMaskCount[source] : 0; }
    const sAispInterruptSourceDesc& Descriptor(uint32_t source) const;

private:
    uint32_t ControlRead(uint64_t offset) const;
    void ControlWrite(uint64_t offset, uint32_t value) const;
    void ControlModify(uint64_t offset, uint32_t clear, uint32_t set) const;
    uint32_t ErrorWord(uint64_t offset);
    void BuildDescriptors();
    void RegisterLines();
    void CallHandlers(uint32_t source, uint32_t bits);
    bool LineUnmasked(uint32_t line) const;
    // The source's callbacks still running on the other CPU, waited out
    // before a record goes back to the free list.
    void WaitOutDispatch(uint32_t source) const;
    void BandwidthOverride(uint64_t offset, bool enableA, uint8_t valueA, bool enableB, uint8_t valueB) const;
    static uint64_t QueueBase(uint64_t block, uint64_t unit, uint32_t bank);

    uint8_t mDivider;
    uint32_t mFrequency;
    const sAispInterruptSourceDesc* mDesc[kAispSources];
    sAispInterruptSourceDesc mPlaceholder;
    int32_t mMaskCount[kMaskCounters];
    uint32_t mRouting[kDataSources];
    uint32_t mExtended[kDataSources];
    uint8_t mDmaChainUsed[kDmaChains];
    uint32_t mLineHandles[kAispLineRows];
    std::atomic<uint32_t> mDispatching[kAispSources];
};

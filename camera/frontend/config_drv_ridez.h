// CConfigDrvRidez "RidezConfigDrv": this generation's configuration driver
// over the ISP register window 0x22B800000, made by CConfigDrvZaroInit on
// the first CConfigDrv::Instance. What is built: the reset sequence, the
// timer and its frequency (CConfigDrv::tick_per_sec), the time code (the
// processor's counter, the time base of the whole chip), the sensor-clock
// words of the ISP control page and the queue-chain words of the sensor
// interfaces and side bands. The interrupt-line table and the routing,
// DMA-chain and override operations keep the base's answers.
#pragma once
#include <stdint.h>

#include "camera/device/config_drv.h"

class CConfigDrvRidez : public CConfigDrv {
public:
    static constexpr uint64_t kRegisterBase = 0x22B800000ull;
    static constexpr uint64_t kControlBase = 0x22C100000ull;  // the ISP's clock and power-control page
    static constexpr uint32_t kTimerHz = 24000000;
    static constexpr uint32_t kSensorClocks = 4;

    static constexpr uint32_t kDataSources = 37;
    static constexpr uint32_t kDestinationNone = 0, kDestinationPairA = 4, kDestinationPairB = 8;

    CConfigDrvRidez(const char* name, CObject* parent, void* registerBase);
    ~CConfigDrvRidez() override;

    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 1; }
    void ServiceRoutine(int line) override;
    void IRQSet(uint32_t) override {}
    void IRQEnable(uint32_t source, uint32_t bits) override;
    void IRQDisable(uint32_t source, uint32_t bits) override;
    void TimeCodeGet(uint32_t* low, uint32_t* high) override;
    void Mask(uint32_t source) override;
    void Unmask(uint32_t source) override;
    uint32_t SourceGo(uint32_t source, uint32_t bank, uint32_t bank2) override;
    void DataDestinationConfig(uint32_t source, uint32_t destination, uint32_t bank) override;
    uint32_t RoutingWord(uint32_t source) const { return source < kDataSources ? mRouting[source] : 0; }
    uint32_t ExtendedWord(uint32_t source) const { return source < kDataSources ? mExtended[source] : 0; }
    uint32_t IspTimestampFrequency() override;
    uint32_t ClockToMicroSecondConvert(uint32_t clocks) override { return ClockToMicroSecondConvertHz(clocks); }
    uint32_t IspTimerFrequency() override { return kTimerHz; }
    uint32_t IspSMBFrequency() override { return kTimerHz; }
    void TimerConfig(bool enable, uint8_t divider) override;
    void SensorClockEnable(uint64_t sensor, bool enable, uint32_t frequency) override;
    void SensorInterfaceQChainSet(uint64_t sif, uint32_t bank, uint64_t mask) override;
    void SidebandQChainSet(uint64_t band, uint32_t bank, uint64_t mask) override;

    uint8_t TimerDivider() const { return mDivider; }

private:
    uint32_t ControlRead(uint64_t offset) const;
    void ControlWrite(uint64_t offset, uint32_t value) const;

    struct sDoneSource;
    static const sDoneSource* doneSource(uint32_t source);
    static int lineRoutine(void* self, int line);

    uint8_t mDivider;
    uint32_t mFrequency;
    uint32_t mRouting[kDataSources] = {};
    uint32_t mExtended[kDataSources] = {};
    int32_t mMaskCount[3] = {};
    uint32_t mLineHandle[2] = {};
};

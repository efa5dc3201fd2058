// CConfigDrvKusk: the neural engine's configuration driver, the object
// behind the CConfigDrv singleton ("KuskConfigDrv"). It reads the chip's
// time base for the shared time helpers (IspTimeCodeGet,
// IspTimestampFrequency, ClockToMicroSecondConvert) and offers the
// interrupt-source interface of configuration drivers, which this firmware
// keeps empty: all 256 sources point to one descriptor without an
// interrupt and without bits, so enabling, disabling or setting a source
// writes nothing.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/config_drv.h"

class CConfigDrvKusk : public CConfigDrv {
public:
    static constexpr uint32_t kSources = 256;
    static constexpr uint32_t kNoInterrupt = 0xFFFF;
    struct sIrqDescriptor {
        uint32_t interrupt;     // for the interrupt-service manager; kNoInterrupt for none
        uint32_t setOffset;     // offset of the set register
        uint32_t enableOffset;  // offset of the enable register
        uint32_t mask;
    };

    CConfigDrvKusk(const char* name, CObject* parent, void* registerBase);

    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 1; }
    void ServiceRoutine(int) override {}
    uint32_t InterruptRegister(uint32_t source, ConfigDrvCallback callback, void* context) override;
    void InterruptUnregister(uint32_t key) override;
    void IRQSet(uint32_t source) override;
    void IRQEnable(uint32_t source, uint32_t bits) override;
    void IRQDisable(uint32_t source, uint32_t bits) override;
    void TimeCodeGet(uint32_t* low, uint32_t* high) override;
    void Mask(uint32_t source) override;
    void Unmask(uint32_t source) override;
    uint32_t IspTimestampFrequency() override { return IspTimerFrequency(); }
    uint32_t ClockToMicroSecondConvert(uint32_t clocks) override;
    uint32_t IspTimerFrequency() override;

    uint32_t UseCount(uint32_t source) const { return source < kSources ? mUseCount[source] : 0; }

private:
    static const sIrqDescriptor kDefaultDescriptor;
    const sIrqDescriptor* mTable[kSources];
    uint32_t mUseCount[kSources];
};

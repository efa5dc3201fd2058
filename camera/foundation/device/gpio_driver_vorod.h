// CGPIODriverVorod: the lines of the power-management bridge chip, SPMI
// slave 9: clock outputs 0-3, true GPIOs 4-16 (with interrupts), the buck
// (17), the LDOs (18-26) and power switches (27-31), their on/off
// sequencing slots, and the chip's ADC. Registers have 16-bit addresses.
//
// Bring-up follows the chip's reset, idle and active states: the idle wait
// (interrupt 0xC4) is skipped when the chip is already on, the active wait
// (0xC0) when register 0x1401 already reads 0. Both waits share one pooled
// semaphore, which goes back to the pool on every exit. Writes of GpioSet,
// SetVoltage and the clock operations are fire-and-forget. Buck and slot
// registers are written inside the chip's test mode, which every path that
// entered it leaves again.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/strobe_driver.h"

class CSpmiController;

class CGPIODriverVorod : public CGPIODriver {
public:
    static constexpr uint16_t kSlave = 9;
    static constexpr uint16_t kLineCount = 32;
    static constexpr uint32_t kStateTimeout = 2;
    static constexpr uint8_t kIrqActive = 0xC0, kIrqIdle = 0xC4;
    static constexpr uint16_t kRegRevision = 0x0000, kRegTrim = 0x0001, kRegPowerTest = 0x0103, kRegNotActive = 0x1401;
    // The confirmations a host tool gives with SpecialFn(1) to write the clock
    // outputs' configuration (a 20-bit one in b, or a 12-bit one in c).
    static constexpr unsigned long long kClockWriteConfirm = 0xC10C5, kClockWriteConfirmShort = 0xC1C;

    CGPIODriverVorod(const char* name, CObject* parent, CSpmiController* controller);

    unsigned long long SpecialFn(unsigned long long code, unsigned long long a, unsigned long long b,
                                 unsigned long long c) override;
    using CGPIODriver::Reset;
    uint32_t Initialize() override { return Initialize(true); }
    uint32_t Initialize(bool on) override;
    uint32_t DeInitialize() override { return 0; }
    uint32_t Reset(bool on) override { return Initialize(on); }
    uint32_t Configure(uint32_t line, uint32_t attrib, uint8_t value) override;
    uint32_t PowerOnOffSlotConfigure(uint32_t line, uint32_t slot) override;
    uint32_t PowerOnOffSlotTimingConfigure(uint32_t usDelay, uint32_t slot) override;
    uint32_t ClockConfigure(uint32_t line, bool enable, uint32_t strength) override;
    uint32_t GpioSet(uint32_t line, bool on) override;
    uint32_t GpioRead(uint32_t line) override;
    uint32_t SetVoltage(uint32_t line, int mV) override;
    float GetOutputs(uint32_t channel, bool print) override;
    uint32_t GetAdcChannel(uint32_t line, int& voltageChannel, int& currentChannel) override;
    uint32_t GpioInterruptRegister(uint32_t line, volatile unsigned long* semaphore) override;
    uint32_t GpioInterruptUnregister(uint32_t line, volatile unsigned long* semaphore) override;
    uint32_t GpioInterruptClear(uint32_t line) override;
    uint32_t BuckConfigure(uint32_t line, uint32_t attrib, uint8_t value) override;
    virtual uint32_t ManualConversionADC1(uint8_t channel);
    // True when the chip answers a non-zero byte at 0x0103 (it is powered).
    virtual bool IsPoweredOn();

    // 0 and the byte, or the controller's error (value untouched).
    uint32_t SpmiByteRead(uint16_t reg, uint8_t& value, uint32_t retries);
    uint8_t ClockDrvStrengthRegVal(uint32_t milliamps);
    uint8_t TrimCodeGet() const { return mTrim; }
    int32_t RevisionGet() const { return mRevision; }
    bool IsB0() const { return mRevision == 0x10 || mRevision == 0xC9; }
    CSpmiController* Controller() const { return mSpmi; }

protected:
    uint32_t ReadRegs(uint16_t reg, uint8_t* data, size_t n);
    uint32_t WriteReg(uint16_t reg, uint8_t value);
    uint32_t WriteRegs(uint16_t reg, const uint8_t* data, size_t n);
    uint32_t TestModeEnter();
    void TestModeLeave();

private:
    uint32_t WaitState(uint8_t irq, volatile unsigned long* sem, int64_t us, const char* what);
    static uint16_t RegisterA(uint32_t line);
    static uint16_t RegisterB(uint32_t line);
    static uint16_t SlotRegister(uint32_t line);
    void ClockConfigWrite(uint32_t config);
    void ClockConfigPrint();

    CSpmiController* mSpmi;
    int32_t mRevision;
    uint8_t mTrim;
    uint8_t mImageA[kLineCount];
    uint8_t mImageB[kLineCount];
    uint16_t mAdcTrim;
};

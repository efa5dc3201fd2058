// CStrobeDriver: the base of the camera's light-source drivers (flash,
// torch, projectors, flood illuminators). The base answers the emitter
// operations with harmless defaults and keeps what every driver shares:
// the strobe currents and their override, the current-limit words, the
// turn-on permission and its watchdog, and the external-flash parameters.
// CGPIODriver: the interface of a GPIO source (the ISP's lines and the
// expanders on the control buses); its defaults answer 0 for success and
// 1 for "not supported by this source".
#pragma once
#include <stdint.h>

#include "camera/device/device_driver.h"

struct sExternalFlashParams {
    uint64_t word0;
    uint32_t word1;
};

class CStrobeDriver : public CDeviceDriverPeripheral {
public:
    static constexpr uint32_t kUnity = 0x10000;  // 1.0 in 16.16
    enum ePermission : int32_t { eLockedDown = -1, eDenied = 0, eAllowed = 1 };

    CStrobeDriver(const char* name, CObject* parent, void* registerBase, CSMBusController* bus, uint16_t id);

    uint32_t LEDMainFlashCurrentLimitSet(uint32_t led, uint32_t limit);
    uint32_t LEDTotalStrobeOverrideSet(uint32_t word0, uint32_t word1);
    uint32_t MainFlashCurrentLimitGet(uint32_t led) const { return led ? mMainLimit[1] : mMainLimit[0]; }
    virtual void LockDown();
    virtual void AllowOn();
    virtual void DenyOn();
    virtual void ResetWDTimer();
    virtual void SetWDTInterval(uint32_t ms);
    virtual uint32_t WDTExpired();
    virtual void SetExtFlashParams(const sExternalFlashParams* params);
    virtual void GetExtFlashParams(sExternalFlashParams* params);
    // The LED kind the configurator found the driver for (eFlashLEDType).
    virtual void SetLEDType(uint32_t, uint16_t) {}
    int32_t Permission() const { return mPermission; }

    void StrobeCurrentSet(uint16_t led1, uint16_t led2);
    void StrobeCurrentGet(uint16_t* led1, uint16_t* led2) const;

    static uint32_t strobe_hi_period_frames;

private:
    uint16_t mCurrent[2];
    uint32_t mMainLimit[2];
    uint32_t mOverride[2];
    int32_t mPermission;
    uint64_t mWDTReset;
    uint64_t mWDTInterval;  // ISP time-code ticks; 0 disables the watchdog
    sExternalFlashParams mExtFlash;
};

class CGPIODriver : public CDeviceDriverPeripheral {
public:
    CGPIODriver(const char* name, CObject* parent, uint64_t id, uint16_t lines);
    uint32_t Reset() override { return Reset(false); }
    uint32_t Standby(bool) override { return 0; }
    virtual uint32_t RegisterReadHook() { return 0; }
    virtual uint32_t Initialize() { return Initialize(false); }
    virtual uint32_t Initialize(bool) { return 0; }
    virtual uint32_t DeInitialize() { return 0; }
    virtual uint32_t Reset(bool) { return 0; }
    virtual uint32_t Configure(uint32_t, uint32_t, uint8_t) { return 0; }
    virtual uint32_t ConfigureLine(uint32_t line, uint32_t attrib, uint8_t value) {
        return Configure(line, attrib, value);
    }
    virtual uint32_t PowerOnOffSlotConfigure(uint32_t, uint32_t) { return 1; }
    virtual uint32_t PowerOnOffSlotTimingConfigure(uint32_t, uint32_t) { return 1; }
    virtual uint32_t ClockConfigure(uint32_t, bool, uint32_t) { return 1; }
    virtual uint32_t LineCountGet() const { return mLines; }
    virtual uint32_t IsValidLine(uint32_t line) const { return line < mLines ? 1 : 0; }
    virtual uint32_t GpioSet(uint32_t line, bool value) = 0;
    virtual uint32_t GpioSetHiZ(uint32_t) { return 0; }
    virtual uint32_t GpioRead(uint32_t line) = 0;
    virtual uint32_t SetVoltage(uint32_t, int) { return 0; }
    virtual float GetOutputs(uint32_t, bool) { return 0; }
    virtual uint32_t GetAdcChannel(uint32_t, int&, int&) { return 0; }
    virtual uint32_t GpioInterruptRegister(uint32_t, volatile unsigned long*) { return 1; }
    virtual uint32_t GpioInterruptUnregister(uint32_t, volatile unsigned long*) { return 1; }
    virtual uint32_t GpioInterruptClear(uint32_t) { return 1; }
    virtual uint32_t BuckConfigure(uint32_t, uint32_t, uint8_t) { return 1; }

private:
    uint64_t mWord;
    uint8_t mValue;
    uint16_t mLines;
};

// CISPTimer: one of the ISP's six hardware timers. It counts ticks of the
// timer clock up to a target and interrupts once, a given number of times,
// or for ever, optionally started by an external trigger edge. Start and
// Stop run in task context, the callback in interrupt context; Stop
// disables the timer before it clears the callback, and the last expiry
// stops the timer before its callback, so a task the callback wakes may
// start it again at once. CISPTimerRidez gives
// this generation's register fields:
//   0x00 CONFIG (divisor 0-7, auto-reload 8, external trigger 16, trigger
//   source 20-24, edge 25), 0x04 CONTROL (enable 0, clear 4), 0x08 TIMER
//   VAL, 0x0C TARGET, 0x10 INT EN, 0x14 INT STATUS (write one to clear).
#pragma once
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"

using ISPTimerCallback = void (*)(uint64_t count, void* user);

class CISPTimer : public CDeviceDriver {
public:
    static constexpr uint32_t kAllSources = 273;

    CISPTimer(const char* name, CObject* parent, void* window, uint32_t line, uint32_t frequencyHz);
    ~CISPTimer() override;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void Info() const override;

    virtual void Clear() = 0;
    virtual void Enable(bool on) = 0;
    virtual void ModeConfig(uint32_t trigger, uint32_t reload) = 0;
    virtual void TriggerSelect(uint32_t source, uint32_t edge) = 0;
    virtual void ClockDivisorSet(uint8_t divisor) = 0;
    virtual uint32_t TickGet() const = 0;
    virtual void SetTarget(uint32_t ticks) = 0;
    virtual void InterruptEnable(uint32_t source) = 0;
    virtual void InterruptDisable(uint32_t source) = 0;
    virtual void ClearInt() = 0;
    virtual void ClearAllInt() = 0;

    // 0, or 0xFFFFFFFF for a count of 0 or a running timer.
    uint32_t Start(uint32_t periodNs, int count, ISPTimerCallback callback, void* user, uint32_t trigger = 0,
                   uint32_t source = 0, uint32_t edge = 2);
    void Stop();
    static uint32_t TicksFor(uint64_t periodNs, uint64_t frequencyHz);

    bool Running() const { return mRunning; }
    uint32_t MinPeriodNs() const { return mMinPeriod; }
    uint32_t MaxPeriodNs() const { return mMaxPeriod; }
    uint32_t InterruptCount() const { return mInterruptCount; }
    uint32_t Line() const { return mLine; }

protected:
    void LineMask(bool masked) const;
    void StopHere();
    static int InterruptRoutine(void* timer);

    uint32_t mLine;
    uint32_t mHandle = 0;
    ISPTimerCallback mCallback = nullptr;
    void* mUser = nullptr;
    uint32_t mFrequency;
    uint32_t mMinPeriod, mMaxPeriod, mPeriod = 0;
    volatile int mRepeat = 0;
    volatile bool mRunning = false;
    volatile uint32_t mInterruptCount = 0;
    uint64_t mCallbackCount = 0;
};

class CISPTimerRidez : public CISPTimer {
public:
    static constexpr uint64_t kConfig = 0x00, kControl = 0x04, kValue = 0x08, kTarget = 0x0C, kIntEnable = 0x10,
                              kIntStatus = 0x14;
    CISPTimerRidez(const char* name, CObject* parent, void* window, uint32_t line, uint32_t frequencyHz);

    void Clear() override;
    void Enable(bool on) override;
    void ModeConfig(uint32_t trigger, uint32_t reload) override;
    void TriggerSelect(uint32_t source, uint32_t edge) override;
    void ClockDivisorSet(uint8_t divisor) override;
    uint32_t TickGet() const override;
    void SetTarget(uint32_t ticks) override;
    void InterruptEnable(uint32_t source) override;
    void InterruptDisable(uint32_t source) override;
    void ClearInt() override;
    void ClearAllInt() override;
    void Info() const override;
};

// The chip's health check and the keep-alive line.
//
// `TamrelAHBHealthCheck` reads the chip's boost voltage (bits 18-11 of the
// AHB word at 0x40003494): every 30 s while the readings are legal
// (SparseCheck), every second after an illegal one (DenseCheck), and
// reports a failure after 22 illegal readings in a row or a failed read.
//
// `TamrelKeepAlive` pulses its output line every 100 ms while its input
// line is quiet; edges on the input postpone the pulses. Its edge handler
// and timer run in interrupt context and only change its state and start
// a pulse.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/run_loop.h"
#include "alwayson/hub/wireless/tamrel_ahb.h"
#include "ziv/timer.h"

class TamrelAHBHealthCheck {
public:
    enum State : uint32_t { kIdle = 0, kSparseCheck = 1, kDenseCheck = 2 };
    static constexpr uint32_t kHealthRegister = 0x40003494;
    static constexpr uint64_t kSparseUs = 30000000, kDenseUs = 1000000;
    static constexpr uint32_t kDenseLimit = 22;
    using Failure = void (*)(void* context);

    explicit TamrelAHBHealthCheck(TamrelAHBRegisterAccess* access) : access_(access) {}

    void init(RunLoop* runLoop, Failure failure, void* context, TamrelLogSink log);
    void disable();
    void reset();
    void halt();
    void doHealthCheck();

    uint32_t state() const { return state_; }
    bool enabled() const { return enabled_ != 0; }
    uint32_t denseCount() const { return denseCounter_; }
    static const char* stateName(uint32_t state);

private:
    void enter(uint32_t state, const char* function);
    void enterStateIdle() { enter(kIdle, "TamrelAHBHealthCheck::enterStateIdle"); }
    void enterStateSparseCheck() { enter(kSparseCheck, "TamrelAHBHealthCheck::enterStateSparseCheck"); }
    void enterStateDenseCheck() { enter(kDenseCheck, "TamrelAHBHealthCheck::enterStateDenseCheck"); }
    void fail();
    static uint32_t onCallout(void* context);

    TamrelAHBRegisterAccess* access_;
    uint8_t enabled_ = 0;
    Callout callout_{};
    uint64_t lastCheck_ = 0;
    Failure failure_ = nullptr;
    void* context_ = nullptr;
    TamrelLogSink log_;
    uint32_t state_ = kIdle;
    uint32_t denseCounter_ = 0;
};

class TamrelKeepAlive {
public:
    static constexpr uint64_t kPeriodUs = 100000;
    static constexpr uint64_t kPulseUs = 50;

    TamrelKeepAlive(uint16_t inputPin, uint16_t outputPin) : input_(inputPin), output_(outputPin) {}
    uint32_t start();
    uint32_t state() const { return state_; }
    uint32_t pulses() const { return pulses_; }

private:
    void pulse();
    static void onEdge(void* argument);
    static void onTick(void* argument);
    static void onPulseEnd(void* argument);

    uint16_t input_, output_;
    volatile uint32_t state_ = 0;
    volatile bool pulsing_ = false;
    uint32_t pulses_ = 0;
    _ziv_timer_call tick_{};
    _ziv_timer_call pulseEnd_{};
};

// GpioPulse: drives a GPIO pin to a level for a set number of
// microseconds (the gate the proximity sensor counts its oscillator
// against). The drive and release times are counter-timer values so that
// the user can turn the pulse's real length into microseconds with the
// tick rate `clock` answers. The pin goes back in the timer interrupt.
#pragma once
#include <stdint.h>

#include "ziv/timer.h"

class GpioPulse {
public:
    explicit GpioPulse(uint16_t pin = 0) : pin_(pin) {}
    virtual ~GpioPulse() = default;

    // Operation 0: the tick rate of the drive and release times.
    virtual uint64_t clock() const;
    // Operation 1: holds the processor awake, drives the pin and arms the
    // release after `lengthUs`; 0, or the pin's failing status.
    virtual uint32_t start(uint8_t level);
    // Operation 2: drives the pin and stamps the time.
    virtual uint32_t drive(uint8_t level);

    void setPin(uint16_t pin) { pin_ = pin; }
    void setLength(uint32_t us) { lengthUs_ = us; }
    bool armed() const { return armed_ != 0; }
    // The pulse's length in ticks (0 while it runs or before the first).
    uint64_t lengthTicks() const { return armed_ || released_ < driven_ ? 0 : released_ - driven_; }

private:
    static void expire(void* argument);

    uint16_t pin_;
    uint32_t lengthUs_ = 0;
    uint8_t level_ = 1;
    volatile uint8_t armed_ = 0;
    volatile uint64_t driven_ = 0, released_ = 0;
    _ziv_timer_call timer_ = {};
};

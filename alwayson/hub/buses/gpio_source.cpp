/*
 * Hooks a pin interrupt to a run loop source. init() leaves `mode` unset, so setPolarity or
 * setMode must come before arm(). The armed flag is shared with the interrupt handler and keeps
 * repeated arm or disarm calls from reaching the pin.
 */
#include "alwayson/hub/buses/gpio_source.h"

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/service/hub_log.h"

namespace {

constexpr uint32_t kModeBase = 0x800;
constexpr uint32_t kModeKeep = ~0xE00u;

void on_interrupt(void* argument) {
    auto* s = static_cast<GpioRunLoopEventSource*>(argument);
    s->lastInterruptUs = Qel_get_current_timestamp();
    // Comes before the filter, so a one-shot source needs arm() again even when its filter answers
    // 0.
    if (s->oneShot) GpioRunLoopEventSource::disarm(s);
    if (s->filter && s->filter(s->filterArgument, s) == 0) return;
    s->base.signal();
}

}  // namespace

void GpioRunLoopEventSource::init(GpioRunLoopEventSource* s, uint16_t pin) {
    s->filter = nullptr;
    s->filterArgument = nullptr;
    s->clientArgument = 0;
    s->pin = pin;
    s->polarity = s->oneShot = s->armed = 0;
}

void GpioRunLoopEventSource::setPolarity(GpioRunLoopEventSource* s, uint8_t flag) {
    s->polarity = flag;
    s->mode = flag ? 0x804 : 0x805;
}

void GpioRunLoopEventSource::setMode(GpioRunLoopEventSource* s, uint8_t flag, uint32_t mode) {
    s->polarity = flag;
    // Bits 9 to 11 of the caller's mode are replaced: 0x204 becomes 0x804.
    s->mode = (mode & kModeKeep) | kModeBase;
}

void GpioRunLoopEventSource::arm(GpioRunLoopEventSource* s) {
    RunLoopEventSource::enable(&s->base);
    if (s->armed) return;
    // Set before the pin is configured, because a one-shot interrupt firing at once would find
    // disarm() returning early and stay unmasked.
    s->armed = 1;
    ziv_gpio_intr_args args = {nullptr, on_interrupt, s, 0};
    ziv_status_t status = Qel_gpio_configure(s->pin, s->mode, &args);
    if (status != 0) Qel_assert_fail(__FILE__, __LINE__, status);
}

// The interrupt handler disarms a one-shot source, so this masks from
// interrupt context too.
void GpioRunLoopEventSource::disarm(GpioRunLoopEventSource* s) {
    if (!s->armed) return;
    Qel_gpio_interrupt_mode(s->pin, 0);
    s->armed = 0;
}

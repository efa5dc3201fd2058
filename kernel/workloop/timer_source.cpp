// Timer event sources: an event source with its own one-shot timer call.
//
// Contract: arming may be called from any context, timer callbacks and
// interrupt handlers included (it only arms the timer); arming a source
// whose timer is still pending moves its deadline. When the timer falls due
// its callback, in the timer interrupt, signals the source, and the action
// runs on the workloop the source is attached to. A disabled source's
// expiry is dropped, as any signal of a disabled source is.
#include "ziv/workloop.h"

namespace {

void timer_fired(void* argument) { ZIV_eventsource_signal(static_cast<_ziv_eventsource*>(argument)); }

}  // namespace

extern "C" {

void ZIV_eventsource_timer_init(_ziv_eventsource_timer* source, ziv_eventsource_action_t action, void* context) {
    ZIV_eventsource_init(&source->source, action, context);
    source->timer = _ziv_timer_call{};
    source->timer.callback = timer_fired;
    source->timer.argument = &source->source;
}

void ZIV_eventsource_timer_arm(_ziv_eventsource_timer* source, uint64_t microseconds) {
    ZIV_timer_call_after(&source->timer, microseconds);
}

}  // extern "C"

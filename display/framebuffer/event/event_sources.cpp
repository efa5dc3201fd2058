/*
 * Turns interrupts and timeouts into callbacks on a workloop by wrapping kernel event source
 * records. The base class points at the record in use, its own or a timer's, and while that
 * pointer is null enabling and disabling change nothing. For an interrupt the routine asks the
 * filter, masks the line and signals the record; the workloop action then calls the handler and
 * unmasks the line. A timer arms its record and gets its action the same way, with no line
 * involved. Init has to run before a source can be signalled or armed.
 */
#include "display/framebuffer/event/event_sources.h"

#include "dev/intc.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/interrupts.h"
#include "ziv/workloop_wait.h"

namespace GLB {

namespace {

// The position is the index given to init, so index 0 selects 0x10002 and index 12 selects
// 0x10017. Reordering the entries would move existing callers to other lines.
constexpr uint32_t kLineNumbers[InterruptEventSource::kLines] = {
    0x10002, 0x10015, 0x10005, 0x10003, 0x10004, 0x1000A, 0x10000, 0x10006, 0x10016, 0x1000E, 0x10009, 0x10018, 0x10017,
};
constexpr uint8_t kTimerPriority = 15;

uint32_t do_nothing(void*) { return 0; }

}  // namespace

// ---- base ----

bool EventSource::init(void* owner) {
    RefCounted::init();
    kernel_ = nullptr;
    owner_ = owner;
    return true;
}

bool EventSource::initWithAction(void* owner, ziv_eventsource_action_t action) {
    RefCounted::init();
    owner_ = owner;
    kernel_ = &record_;
    ZIV_eventsource_init(kernel_, action ? action : do_nothing, this);
    return true;
}

// The kernel wakes an attached workloop when a signal is already pending.
uint32_t EventSource::enable() {
    if (kernel_) ZIV_eventsource_set_enabled(kernel_, 1);
    return 1;
}

uint32_t EventSource::disable() {
    if (kernel_) ZIV_eventsource_set_enabled(kernel_, 0);
    return 1;
}

bool EventSource::isEnabled() const { return kernel_ && __atomic_load_n(&kernel_->enabled, __ATOMIC_ACQUIRE); }

void EventSource::free() {
    if (kernel_) ZIV_eventsource_remove(kernel_);
    owner_ = nullptr;
    kernel_ = nullptr;
    RefCounted::free();
}

// ---- interrupt lines ----

uint32_t InterruptEventSource::interruptNumber(uint32_t index) { return index < kLines ? kLineNumbers[index] : 0; }

// The index is checked before the reference-count base is initialised, so a source refused here
// must not be treated as a live counted object.
bool InterruptEventSource::init(void* owner, Handler handler, Filter filter, _ziv_device* provider, uint32_t index) {
    if (index >= kLines) {
        GLB_LOG("GLB %s: no interrupt line %u\n", "InterruptEventSource::init", index);
        return false;
    }
    initWithAction(owner, workloopAction);
    provider_ = provider;
    index_ = index;
    handler_ = handler;
    filter_ = filter;
    if (provider_) {
        // The routine is attached before the line goes on, so the first interrupt already finds
        // it.
        ZIV_interrupt_attach(kLineNumbers[index_], interruptRoutine, this);
        setLine(1);
    }
    return true;
}

void InterruptEventSource::setLine(uint32_t on) {
    ZIV_DEVICE_METHOD(provider_, ZIV_INTC_ENABLE, ziv_intc_enable_t)(provider_, kLineNumbers[index_], on);
}

void InterruptEventSource::interruptOccurred() { interruptRoutine(this); }

void InterruptEventSource::interruptRoutine(void* context) {
    auto* self = static_cast<InterruptEventSource*>(context);
    if (self->filter_ && !self->filter_(self->owner_, self)) return;
    if (!self->isEnabled()) return;
    // The line is masked before the signal. In the other order the workloop could run the handler
    // and unmask first, and this mask would then leave the line off.
    if (self->provider_) self->setLine(0);
    ZIV_eventsource_signal(self->kernel_);
}

uint32_t InterruptEventSource::workloopAction(void* context) {
    auto* self = static_cast<InterruptEventSource*>(context);
    if (self->handler_) self->handler_(self->owner_, self, 0);
    // A source disabled by its handler or during it keeps its line masked; enable() switches it on
    // later.
    if (self->provider_ && self->isEnabled()) self->setLine(1);
    return 0;
}

uint32_t InterruptEventSource::enable() {
    EventSource::enable();
    if (provider_) setLine(1);
    return 1;
}

uint32_t InterruptEventSource::disable() {
    EventSource::disable();
    if (provider_) setLine(0);
    return 1;
}

// A source still on its workloop is taken off it here: its record is part of
// the object, which is about to go.
void InterruptEventSource::free() {
    if (provider_) ZIV_interrupt_detach(kLineNumbers[index_]);
    if (kernel_) ZIV_eventsource_remove(kernel_);
    provider_ = nullptr;
    handler_ = nullptr;
    filter_ = nullptr;
    index_ = 0;
    EventSource::free();
}

// ---- timers ----

bool TimerEventSource::init(void* owner, Action action) {
    RefCounted::init();
    owner_ = owner;
    action_ = action;
    // The record inside timer_ becomes kernel_ instead of record_, so the base class's enable,
    // disable and free act on the timer.
    ZIV_eventsource_timer_init(&timer_, fire, this);
    kernel_ = &timer_.source;
    kernel_->priority = kTimerPriority;
    ZIV_eventsource_set_enabled(kernel_, 1);
    return true;
}

uint32_t TimerEventSource::fire(void* context) {
    auto* self = static_cast<TimerEventSource*>(context);
    if (self->action_) self->action_(self->owner_, self);
    return 0;
}

// Milliseconds widen before the multiplication: a long timeout stays long.
uint32_t TimerEventSource::setTimeoutMS(uint32_t milliseconds) { return setTimeoutUS(uint64_t(milliseconds) * 1000); }

uint32_t TimerEventSource::setTimeoutUS(uint64_t microseconds) {
    if (!kernel_) return kBadArgument;
    ZIV_eventsource_timer_arm(&timer_, microseconds);
    return kSuccess;
}

uint32_t TimerEventSource::wakeAtTime(uint64_t deadline) {
    // The clock is read once, so the difference below is taken from the value just compared and
    // cannot wrap.
    uint64_t now = QumbAbsoluteTicks();
    if (deadline <= now) return kBadArgument;
    return setTimeoutUS(QumbTicksToMicroseconds(deadline - now));
}

uint32_t TimerEventSource::cancelTimeout() {
    if (kernel_) ZIV_eventsource_timer_cancel(&timer_);
    return kSuccess;
}

void TimerEventSource::free() {
    cancelTimeout();
    EventSource::free();
}

}  // namespace GLB

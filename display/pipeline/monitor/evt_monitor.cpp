#include "display/pipeline/monitor/evt_monitor.h"

#include <stdlib.h>

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {
constexpr uint32_t kDefaultTimeoutUs = 1000;
}  // namespace

// ---- monitors ----

UPEvtMon::UPEvtMon(uint32_t index, void* context, StateChanged stateChanged)
    : handle_(new UPEvtHandle(this)), context_(context), stateChanged_(stateChanged), index_(index) {
    handle_->init();
}

UPEvtMon::~UPEvtMon() {
    if (!handle_) return;
    handle_->monitor_ = nullptr;
    handle_->release();
}

uint64_t UPEvtMon::state_changed_action(void*, void* monitor, void* state, void*, void*) {
    auto* self = static_cast<UPEvtMon*>(monitor);
    if (self->stateChanged_) self->stateChanged_(self->context_, self, uint32_t(uintptr_t(state)), self->argument_);
    return 0;
}
void UPEvtMon::set_state(uint32_t state) {
    if (state == state_) return;
    state_ = state;
    if (immediate_ && !immediate_(context_, this, state, argument_)) return;
    void* word = reinterpret_cast<void*>(uintptr_t(state));
    if (manager_) manager_->gate()->runAction(state_changed_action, this, word);
    else state_changed_action(nullptr, this, word, nullptr, nullptr);
}

void UPEvtMon::arm() {
    if (!manager_ || !timer_) return;
    timer_->cancelTimeout();
    timer_->setTimeoutUS(timeoutUs_);
    set_state(kArmed);
}

void UPEvtMon::arm(uint32_t timeoutMs) {
    timeoutUs_ = timeoutMs ? timeoutMs * 1000u : kDefaultTimeoutUs;
    arm();
}

void UPEvtMon::disarm() {
    if (timer_) timer_->cancelTimeout();
    set_state(kIdle);
}

void UPEvtMon::timer_fired(void* owner, TimerEventSource* source) {
    auto* self = static_cast<UPEvtMon*>(owner);
    source->cancelTimeout();
    self->set_state(kExpired);
}

// ---- the manager ----

UPEvtMgr::UPEvtMgr(UPGate* gate, UPWorkloop* workloop) : gate_(gate), workloop_(workloop) {
    if (gate_) gate_->retain();
    if (workloop_) workloop_->retain();
}

uint64_t UPEvtMgr::add_action(void*, void* manager, void* monitor, void*, void*) {
    return static_cast<UPEvtMgr*>(manager)->add_gated(static_cast<UPEvtMon*>(monitor));
}
uint64_t UPEvtMgr::remove_action(void*, void* manager, void* monitor, void*, void*) {
    return static_cast<UPEvtMgr*>(manager)->remove_gated(static_cast<UPEvtMon*>(monitor));
}

uint32_t UPEvtMgr::add(UPEvtMon* monitor) { return gate_->runAction(add_action, this, monitor); }
uint32_t UPEvtMgr::remove(UPEvtMon* monitor) { return gate_->runAction(remove_action, this, monitor); }

uint32_t UPEvtMgr::add_gated(UPEvtMon* monitor) {
    uint32_t index = monitor->index_;
    if (index >= kSlots) {
        GLB_LOG("UPEvtMgr::add - Event monitor index %d too large.\n", int(index));
        return kRefused;
    }
    if (slots_[index]) {
        GLB_LOG("UPEvtMgr::add - Event monitor registered with duplicate index(%d)\n", int(index));
        return kRefused;
    }
    slots_[index] = monitor;
    // A monitor added again after a removal takes its timer back to the
    // workloop.
    if (workloop_) {
        if (!monitor->timer_) {
            monitor->timer_ = new TimerEventSource();
            monitor->timer_->init(monitor, UPEvtMon::timer_fired);
        }
        workloop_->addEventSource(monitor->timer_);
    }
    monitor->manager_ = this;
    return 0;
}

uint32_t UPEvtMgr::remove_gated(UPEvtMon* monitor) {
    uint32_t index = monitor->index_;
    if (index >= kSlots || slots_[index] != monitor) return kRefused;
    slots_[index] = nullptr;
    if (monitor->timer_ && workloop_) workloop_->removeEventSource(monitor->timer_);
    monitor->manager_ = nullptr;
    return 0;
}

void UPEvtMgr::destroy(UPEvtMon* monitor) {
    monitor->disarm();
    remove(monitor);
    if (monitor->timer_) monitor->timer_->release();
    delete monitor;
}

UPEvtMgr::~UPEvtMgr() {
    for (UPEvtMon* monitor : slots_) {
        if (!monitor) continue;
        destroy(monitor);
    }
    if (workloop_) workloop_->release();
    if (gate_) gate_->release();
}

}  // namespace GLB

// Pipe event monitors: a UPEvtMon is a one-shot software timer with a small
// state machine (idle, armed, expired); a UPEvtMgr holds up to seven of them
// by index, gives each a timer on its workloop and runs their state-change
// callbacks synchronously under the owner's gate. A monitor that was never
// added to a manager does nothing when armed.
#pragma once
#include "display/framebuffer/object/heap_object.h"
#include <stdint.h>

#include "display/pipeline/workloop/up_workloop.h"

namespace GLB {

class UPEvtMgr;
class UPEvtMon;

// The monitor's reference-counted handle ('EVTT'): a holder of it sees the
// monitor go (null once freed).
class UPEvtHandle : public RefCounted {
public:
    explicit UPEvtHandle(UPEvtMon* monitor) : monitor_(monitor) {}
    uint32_t getType() const override { return fourcc("EVTT"); }
    UPEvtMon* monitor() const { return monitor_; }

private:
    friend class UPEvtMon;
    UPEvtMon* monitor_;
};

class UPEvtMon : public HeapObject {
public:
    enum State : uint32_t { kIdle = 0, kArmed = 1, kExpired = 2 };
    using StateChanged = void (*)(void* context, UPEvtMon* monitor, uint32_t state, uint64_t argument);
    // Runs in place before the state-changed callback; false skips it.
    using Immediate = bool (*)(void* context, UPEvtMon* monitor, uint32_t state, uint64_t argument);

    UPEvtMon(uint32_t index, void* context, StateChanged stateChanged);
    ~UPEvtMon();

    void set_state(uint32_t state);
    // Restarts the timer for the stored timeout; an armed monitor stays armed.
    void arm();
    // The timeout in milliseconds first (0 counts as 1).
    void arm(uint32_t timeoutMs);
    void disarm();
    void set_timeout_us(uint32_t timeoutUs) { timeoutUs_ = timeoutUs; }

    void setImmediate(Immediate immediate) { immediate_ = immediate; }
    void setArgument(uint64_t argument) { argument_ = argument; }
    uint32_t state() const { return state_; }
    uint32_t timeoutUs() const { return timeoutUs_; }
    uint32_t index() const { return index_; }
    UPEvtMgr* manager() const { return manager_; }
    UPEvtHandle* handle() const { return handle_; }

private:
    friend class UPEvtMgr;
    static void timer_fired(void* owner, TimerEventSource* source);
    static uint64_t state_changed_action(void* owner, void* monitor, void* state, void*, void*);
    UPEvtHandle* handle_;
    TimerEventSource* timer_ = nullptr;
    void* context_;
    uint64_t argument_ = 0;
    UPEvtMgr* manager_ = nullptr;
    uint32_t timeoutUs_ = 0;
    StateChanged stateChanged_;
    Immediate immediate_ = nullptr;
    uint32_t state_ = kIdle;
    uint32_t index_;
};

class UPEvtMgr : public HeapObject {
public:
    static constexpr uint32_t kSlots = 7;
    static constexpr uint32_t kRefused = 0x80000015u;

    // Retains both; state-changed callbacks run under `gate`, timers on
    // `workloop`.
    UPEvtMgr(UPGate* gate, UPWorkloop* workloop);
    // Stops, removes and frees every monitor it holds.
    ~UPEvtMgr();

    uint32_t add(UPEvtMon* monitor);
    uint32_t remove(UPEvtMon* monitor);
    // Stops, removes and frees one it holds.
    void destroy(UPEvtMon* monitor);
    UPGate* gate() const { return gate_; }

private:
    static uint64_t add_action(void* owner, void* manager, void* monitor, void*, void*);
    static uint64_t remove_action(void* owner, void* manager, void* monitor, void*, void*);
    uint32_t add_gated(UPEvtMon* monitor);
    uint32_t remove_gated(UPEvtMon* monitor);
    UPEvtMon* slots_[kSlots] = {};
    UPGate* gate_;
    UPWorkloop* workloop_;
};

}  // namespace GLB

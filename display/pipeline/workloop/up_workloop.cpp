/*
 * Puts an object layer over kernel workloops and lets any thread run code inside their gate.
 * Adding a source records its owner, and a gate finds its kernel workloop through that owner, so
 * runAction and the sleeps depend on the gate having been added first. Sleeping threads are found
 * again by the event's address.
 */
#include "display/pipeline/workloop/up_workloop.h"

#include <stdlib.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/thread_cond.h"
#include "ziv/workloop_wait.h"

namespace GLB {

// ---- workloops ----

// The kernel record is its own allocation, kept after free: the ended
// thread still finishes its last pass over it.
bool UPWorkloop::init(const char* name, void* stack, uint32_t stackSize, uint32_t priority) {
    RefCounted::init();
    auto* record = static_cast<_ziv_workloop*>(calloc(1, sizeof(_ziv_workloop)));
    if (!record) return false;
    if (ZIV_workloop_init(record, name, stack, stackSize, priority) != ZIV_ST_OK) {
        ::free(record);
        return false;
    }
    kernel_ = record;
    owned_ = true;
    return true;
}

bool UPWorkloop::init(_ziv_workloop* kernel) {
    RefCounted::init();
    kernel_ = kernel;
    owned_ = false;
    return true;
}

void UPWorkloop::addEventSource(EventSource* source) {
    source->setOwnerWorkloop(this);
    if (_ziv_eventsource* record = source->kernelEventSource()) {
        ziv_status_t status = ZIV_workloop_add(kernel_, record);
        if (status) GLB_LOG("GLB %s: add failed: 0x%x\n", "UPWorkloop::addEventSource", status);
    }
}

void UPWorkloop::removeEventSource(EventSource* source) {
    source->setOwnerWorkloop(nullptr);
    if (_ziv_eventsource* record = source->kernelEventSource()) ZIV_workloop_remove(kernel_, record);
}

void UPWorkloop::free() {
    // A wrapped workloop belongs to someone else and goes on running.
    if (owned_ && kernel_) ZIV_workloop_destroy(kernel_);
    kernel_ = nullptr;
    owned_ = false;
    RefCounted::free();
}

// ---- gates ----

namespace {
// Only fills the action that initWithAction takes; a gate is entered through runAction, not by a
// signal.
uint32_t never_fires(void*) { return 1; }
}  // namespace

bool UPGate::init(void* owner) { return initWithAction(owner, never_fires); }

_ziv_workloop* UPGate::kernelWorkloop() const { return ownerWorkloop() ? ownerWorkloop()->kernelWorkloop() : nullptr; }

bool UPGate::inGate() const {
    _ziv_workloop* kernel = kernelWorkloop();
    return kernel && ZIV_workloop_in_gate(kernel);
}

uint32_t UPGate::runAction(Function function, void* a, void* b, void* c, void* d) {
    // The workloop is held in a local, so the gate that was closed is the one opened even if the
    // function removes this source.
    _ziv_workloop* kernel = kernelWorkloop();
    if (!kernel) {
        GLB_LOG("GLB %s: gate has no workloop\n", "UPGate::runAction");
        return kAbsent;
    }
    _ziv_workloop_gate_close(kernel);
    uint64_t result = function(owner(), a, b, c, d);
    _ziv_workloop_gate_open(kernel);
    return uint32_t(result);
}

// The result is 0 whatever ended the wait, so callers check their condition again.
uint32_t UPGate::sleep(void* event) {
    ZIV_workloop_sleep(kernelWorkloop(), event);
    return 0;
}

bool UPGate::sleepUntil(void* event, uint64_t deadline) {
    uint64_t now = QumbAbsoluteTicks();
    uint64_t remaining = deadline > now ? QumbTicksToMicroseconds(deadline - now) : 0;
    // The kernel reads a zero limit as no limit at all.
    if (remaining == 0) return true;
    // Any status but success counts as a timeout.
    return ZIV_workloop_sleep_timeout(kernelWorkloop(), event, remaining) != ZIV_ST_OK;
}

// Wakes every thread waiting on the event's address; the mode changes nothing.
void UPGate::wakeup(void* event, uint32_t) { _ziv_thread_wake_all(event); }

}  // namespace GLB

// Pipe workloops and their gates. A UPWorkloop is a kernel workloop (its own,
// or one it wraps); a UPGate is the way into that workloop's gate for any
// thread: runAction runs a function inside the gate on the calling thread
// (again at once for a thread already inside), and gated code sleeps and
// wakes through it. Every "_gated" operation of the display layer runs
// inside its owner's gate.
#pragma once
#include <stdint.h>

#include "display/framebuffer/event/event_sources.h"

namespace GLB {

class UPWorkloop : public RefCounted {
public:
    uint32_t getType() const override { return fourcc("WOLO"); }
    // A kernel workloop of its own (a null stack: the kernel allocates one);
    // false when the kernel cannot make it.
    virtual bool init(const char* name, void* stack, uint32_t stackSize, uint32_t priority);
    // Wraps a running kernel workloop, which it never tears down.
    virtual bool init(_ziv_workloop* kernel);
    virtual void addEventSource(EventSource* source);
    virtual void removeEventSource(EventSource* source);
    void free() override;
    _ziv_workloop* kernelWorkloop() const { return kernel_; }
    bool owned() const { return owned_; }

private:
    _ziv_workloop* kernel_ = nullptr;
    bool owned_ = false;
};

class UPGate : public EventSource {
public:
    using Function = uint64_t (*)(void* owner, void* a, void* b, void* c, void* d);
    uint32_t getType() const override { return fourcc("GATI"); }
    bool init(void* owner) override;
    // The function's result, truncated to 32 bits; 0x8000000B for a gate
    // that was never added to a workloop.
    virtual uint32_t runAction(Function function, void* a = nullptr, void* b = nullptr, void* c = nullptr,
                               void* d = nullptr);
    // Inside the gate only: give it up while waiting for the event.
    virtual uint32_t sleep(void* event);
    // True when the deadline (timebase ticks) passed first; a deadline that
    // has already passed waits no time at all.
    virtual bool sleepUntil(void* event, uint64_t deadline);
    virtual void wakeup(void* event, uint32_t mode);
    bool inGate() const;

private:
    _ziv_workloop* kernelWorkloop() const;
};

}  // namespace GLB

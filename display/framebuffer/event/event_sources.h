// The display layer's event sources over the kernel's. A source is signalled
// from any context; its action then runs on the workloop it was added to,
// inside that workloop's gate, with the owner it was made for.
// - InterruptEventSource: a display interrupt line. In interrupt context the
//   filter decides; a source that takes the interrupt masks its line until
//   its handler has run on the workloop. Filters touch only atomics and
//   registers. Without a provider no line is touched.
// - TimerEventSource: a one-shot timer whose action runs on the workloop.
// Owners remove a source from its workloop before they release it.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"
#include "ziv/device.h"
#include "ziv/workloop.h"

namespace GLB {

class UPWorkloop;

class EventSource : public RefCounted {
public:
    bool init() override { return init(nullptr); }
    virtual bool init(void* owner);
    virtual void reserved() {}
    virtual uint32_t enable();
    virtual uint32_t disable();
    virtual bool isEnabled() const;
    virtual _ziv_eventsource* kernelEventSource() const { return kernel_; }
    void free() override;

    void* owner() const { return owner_; }
    UPWorkloop* ownerWorkloop() const { return workloop_; }
    void setOwnerWorkloop(UPWorkloop* workloop) { workloop_ = workloop; }

protected:
    // The embedded kernel source, running `action` with this source as context.
    bool initWithAction(void* owner, ziv_eventsource_action_t action);
    void* owner_ = nullptr;
    _ziv_eventsource* kernel_ = nullptr;
    _ziv_eventsource record_ = {};
    UPWorkloop* workloop_ = nullptr;
};

class InterruptEventSource : public EventSource {
public:
    using Filter = bool (*)(void* owner, InterruptEventSource* source);
    using Handler = void (*)(void* owner, InterruptEventSource* source, uint32_t);
    static constexpr unsigned kLines = 13;
    // The interrupt controller's identifier of a display line index.
    static uint32_t interruptNumber(uint32_t index);

    uint32_t getType() const override { return fourcc("IRQS"); }
    virtual void interruptOccurred();
    virtual void reservedA() {}
    virtual void reservedB() {}
    // A null provider attaches no line. False for an index past the table.
    virtual bool init(void* owner, Handler handler, Filter filter, _ziv_device* provider, uint32_t index);
    uint32_t enable() override;
    uint32_t disable() override;
    void free() override;

private:
    static void interruptRoutine(void* context);
    static uint32_t workloopAction(void* context);
    void setLine(uint32_t on);
    _ziv_device* provider_ = nullptr;
    Filter filter_ = nullptr;
    Handler handler_ = nullptr;
    uint32_t index_ = 0;
};

class TimerEventSource : public EventSource {
public:
    using Action = void (*)(void* owner, TimerEventSource* source);
    uint32_t getType() const override { return fourcc("TIES"); }
    virtual bool init(void* owner, Action action);
    virtual uint32_t setTimeoutMS(uint32_t milliseconds);
    virtual uint32_t setTimeoutUS(uint64_t microseconds);
    // A deadline in timebase ticks; one not later than now arms nothing.
    virtual uint32_t wakeAtTime(uint64_t deadline);
    virtual uint32_t cancelTimeout();
    virtual _ziv_eventsource_timer* timerRecord() { return kernel_ ? &timer_ : nullptr; }
    void free() override;

private:
    static uint32_t fire(void* context);
    _ziv_eventsource_timer timer_ = {};
    Action action_ = nullptr;
};

}  // namespace GLB

// The drivers' interrupt plumbing. An InterruptHandler stands for one
// interrupt line: it counts the enables of the drivers that share it (the
// line is on while any of them wants it) and, once attached to a work loop,
// runs every registered driver's handleInterrupt there each time the line
// fires. A driver registers through its embedded InterruptEventHandler.
// InterruptEventsource is the thin object over a kernel event source.
#pragma once
#include <stdint.h>

#include "alwayson/audio/drivers/component.h"
#include "alwayson/audio/drivers/register_block.h"
#include "ziv/workloop.h"

namespace af {

class InterruptEventsource {
public:
    // Attaches to `workloop` once; 0xE00002BC when the kernel refuses.
    uint32_t init(_ziv_workloop* workloop, ziv_eventsource_action_t action, void* context);
    uint32_t signal();
    void enable(bool on) { ZIV_eventsource_set_enabled(&mEventsource, on ? 1 : 0); }
    _ziv_eventsource* kernelSource() { return &mEventsource; }

private:
    _ziv_eventsource mEventsource{};
    bool mAttached = false;
};

class InterruptEventHandler;

class InterruptHandler {
public:
    InterruptHandler(uint32_t irq, InterruptEventsource* source, ZIVMutex* lock);
    ~InterruptHandler();
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;

    static InterruptHandler* find(uint32_t irq);
    static uint32_t count();

    // Delivery on `workloop`: the line's first-level handler signals the
    // event source, whose action runs the registered drivers.
    uint32_t attach(_ziv_workloop* workloop);
    // The two halves of attach: the event source on the work loop, the line.
    uint32_t attachSource(_ziv_workloop* workloop);
    uint32_t attachLine();
    // What the line's first-level handler does (also for tests).
    void fire();
    uint32_t setEnable(bool enable);
    uint32_t enableCount() const { return mEnableCount.count(); }
    uint32_t irq() const { return mIrq; }
    ZIVMutex* lock() const { return mLock; }

private:
    friend class InterruptEventHandler;
    static uint32_t deliver(void* context);
    static void firstLevel(void* context);
    static uint32_t switchLine(void* self, bool on);

    InterruptEventHandler* mCallbacks = nullptr;
    InterruptHandler* mNext = nullptr;
    uint32_t mIrq;
    RefCounter mEnableCount;
    InterruptEventsource* mEventSource;
    ZIVMutex* mLock;
};

class InterruptEventHandler {
public:
    explicit InterruptEventHandler(uint32_t irq) : mIrq(irq) {}
    ~InterruptEventHandler();
    InterruptEventHandler(const InterruptEventHandler&) = delete;
    InterruptEventHandler& operator=(const InterruptEventHandler&) = delete;

    // 0xE00002C0 when no handler serves the line.
    uint32_t registerCallback(Component* component);
    // Counted on the line's handler; 0xE00002C2 when not registered.
    uint32_t setEnable(bool enable);
    bool enabled() const { return mEnabled; }

private:
    friend class InterruptHandler;
    InterruptHandler* mInterruptHandler = nullptr;
    Component* mContext = nullptr;
    InterruptEventHandler* mNext = nullptr;
    uint32_t mIrq;
    bool mEnabled = false;
};

}  // namespace af

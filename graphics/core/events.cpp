// Posting and taking event words. A post ORs its bits in and then wakes every
// thread waiting on the word's address; a thread names the address as its
// wait object before it takes the word, so a post between the take and the
// block clears the wait object and the block does not happen.
#include "graphics/core/events.h"

#include "ziv/thread.h"

volatile uint32_t vrezBackgroundEvents, vrezInterruptEvents, vrezPowerEvents, vrezRecoveryEvents, vrezSamplerEvents;

namespace {
constexpr uint32_t kTimerPowerBits = 0x40 | 0x80 | 0x100 | 0x200;
constexpr uint32_t kTimerProgressBit = 0x40000000;
}  // namespace

void vrezPostEvent(volatile uint32_t* word, uint32_t bits) {
    __atomic_fetch_or(word, bits, __ATOMIC_SEQ_CST);
    _ziv_thread_wake_waiters(const_cast<uint32_t*>(word));
}

void vrezTimerToEvent(void* argument) {
    uint32_t bits = uint32_t(reinterpret_cast<uintptr_t>(argument));
    if (bits == kTimerProgressBit) return vrezPostEvent(&vrezBackgroundEvents, bits);
    if ((bits & kTimerPowerBits) == bits && bits != 0 && (bits & (bits - 1)) == 0)
        vrezPostEvent(&vrezPowerEvents, bits);
}

uint32_t vrezTakeEvents(volatile uint32_t* word) {
    void* object = const_cast<uint32_t*>(word);
    for (;;) {
        ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_WAIT_OBJECT, reinterpret_cast<uintptr_t>(object));
        uint32_t events = __atomic_exchange_n(word, 0u, __ATOMIC_SEQ_CST);
        if (events) {
            ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_WAIT_OBJECT, 0);
            return events;
        }
        // The kernel blocks only while the wait object is still named: a
        // post since the exchange cleared it under the scheduler's lock.
        if (*word == 0) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_WAIT_OBJECT);
    }
}

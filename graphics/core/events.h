// Event words: all work reaches the five firmware threads as bits ORed into
// one 32-bit word per thread. Producers (interrupt and timer callbacks, the
// mailbox handler, other threads) post; only the owning thread takes the
// word, by exchanging it with zero, and dispatches the bits through its
// fixed table.
#pragma once
#include <stdint.h>

#include "ziv/semaphore.h"

struct _ziv_thread;

extern volatile uint32_t vrezBackgroundEvents, vrezInterruptEvents, vrezPowerEvents, vrezRecoveryEvents,
    vrezSamplerEvents;

using vrez_handler_t = void (*)(uint32_t argument, uint32_t* pending);

struct vrez_dispatch_entry {
    uint32_t mask;
    vrez_handler_t handler;
    uint32_t argument;
};

struct vrez_pause_record {
    uint32_t paused;
    uint32_t discard;
    uint32_t deferred;
    _ziv_semaphore ack;
};

// One table-driven thread: its word, table, pause record and pause bits.
struct vrez_event_thread {
    const char* name;
    volatile uint32_t* word;
    const vrez_dispatch_entry* table;
    uint32_t entries;
    uint32_t pause_bit, resume_bit;
    uint32_t served_while_paused;  // bits dispatched even while paused
    vrez_pause_record pause;
};

enum vrez_thread_index : uint32_t { kVrezBackground, kVrezInterrupt, kVrezPower, kVrezSampler, kVrezThreadCount };
extern vrez_event_thread vrez_threads[kVrezThreadCount];

// Thread handles (the log and trace map the caller to a channel by them).
extern _ziv_thread *vrezBackgroundThread, *vrezInterruptThreadHandle, *vrezPowerThreadHandle, *vrezRecoveryThread,
    *vrezSamplerThreadHandle;

void vrezPostEvent(volatile uint32_t* word, uint32_t bits);
void vrezTimerToEvent(void* argument);
// Takes the word, blocking on it while it is 0: the events taken.
uint32_t vrezTakeEvents(volatile uint32_t* word);
// The event loop of a table-driven thread (never returns).
[[noreturn]] void vrezEventLoop(vrez_event_thread& t);
// One pass of step 4-5 for events already taken (the loop's body).
void vrezDispatch(vrez_event_thread& t, uint32_t events);

// Bits.
constexpr uint32_t kBgResume = 25, kBgPause = 24, kBgCacheDoorbell = 31, kBgProgressTick = 30;
constexpr uint32_t kIntResume = 27, kIntPause = 26, kIntCompletionPass = 3;
constexpr uint32_t kPowerResume = 15, kPowerPause = 10, kPowerKeepBit = 17, kPowerRestartBit = 16,
                   kPowerFirstCommand = 0, kPowerIdleStart = 4;
constexpr uint32_t kSamplerResume = 3, kSamplerPause = 2, kSamplerStop = 1, kSamplerSample = 0;
constexpr uint32_t kRecoveryFault = 0, kRecoveryHang = 1;
constexpr uint32_t bit(uint32_t n) { return 1u << n; }

// The five threads' dispatch tables and loops, and the pause and resume
// protocol by which recovery freezes them. The table order decides which
// of several pending events runs first.
#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/mmu/context.h"
#include "graphics/power/power.h"
#include "graphics/recovery/recovery.h"
#include "graphics/sampler/sampler.h"
#include "graphics/sched/sched.h"
#include "graphics/host/trace_ring.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

namespace {

void background_pause(uint32_t argument, uint32_t* pending);
void interrupt_pause(uint32_t argument, uint32_t* pending);
void power_pause(uint32_t argument, uint32_t* pending);
void sampler_pause(uint32_t argument, uint32_t* pending);
void sampler_stop(uint32_t argument, uint32_t* pending);
void set_interrupt_power_state(uint32_t argument, uint32_t* pending);

// Bits 25 and 24 lead, so a pause or resume taken together with power requests or kicks acts
// before them. Events 0x3 run kick 1 and then kick 0, by row and not by bit number. Bit 30 is the
// one row whose argument is not its bit number.
constexpr vrez_dispatch_entry kBackgroundTable[] = {
    {bit(25), background_pause, 25},
    {bit(24), background_pause, 24},
    {bit(29), vrezPowerRequest, 29},
    {bit(28), vrezPowerRequest, 28},
    {bit(27), vrezPowerRequest, 27},
    {bit(26), vrezPowerRequest, 26},
    {bit(30), VrezAcceleratorCheckGPUProgress, 0},
    {bit(1), vrezKick, 1},
    {bit(0), vrezKick, 0},
    {bit(2), vrezKick, 2},
};

// The GPU interrupt, bit 31, stands ahead of the pause pair, so one taken together with a pause is
// still served before the thread freezes.
constexpr vrez_dispatch_entry kInterruptTable[] = {
    {bit(31), vrezServiceGPUInterrupt, 0},    {bit(27), interrupt_pause, 27},
    {bit(26), interrupt_pause, 26},           {bit(28), set_interrupt_power_state, 28},
    {bit(29), set_interrupt_power_state, 29}, {bit(30), set_interrupt_power_state, 30},
    {bit(0), vrezChannelPassEvent, 0},        {bit(3), vrezChannelPassEvent, 3},
};

#define VREZ_POWER_ENTRY(n) \
    { bit(n), (n) == kPowerResume || (n) == kPowerPause ? power_pause : vrezPowerCommand, n }
constexpr vrez_dispatch_entry kPowerTable[] = {
    VREZ_POWER_ENTRY(17), VREZ_POWER_ENTRY(15), VREZ_POWER_ENTRY(10), VREZ_POWER_ENTRY(0),  VREZ_POWER_ENTRY(1),
    VREZ_POWER_ENTRY(16), VREZ_POWER_ENTRY(3),  VREZ_POWER_ENTRY(2),  VREZ_POWER_ENTRY(7),  VREZ_POWER_ENTRY(4),
    VREZ_POWER_ENTRY(9),  VREZ_POWER_ENTRY(5),  VREZ_POWER_ENTRY(8),  VREZ_POWER_ENTRY(11), VREZ_POWER_ENTRY(6),
    VREZ_POWER_ENTRY(12), VREZ_POWER_ENTRY(13), VREZ_POWER_ENTRY(14),
};
#undef VREZ_POWER_ENTRY

// Stop stands before work, and sampler_stop empties the pending set, so work taken in the same
// pass as a stop is not run.
constexpr vrez_dispatch_entry kSamplerTable[] = {
    {bit(3), sampler_pause, 3},
    {bit(2), sampler_pause, 2},
    {bit(1), sampler_stop, 1},
    {bit(0), vrezSamplerWork, 0},
};

template <size_t N>
constexpr uint32_t count(const vrez_dispatch_entry (&)[N]) {
    return N;
}

// Trace codes of the handlers' entry and exit (trace-enable bit 0x2).
constexpr uint32_t kTraceSpine = 0x2;
constexpr uint32_t kTraceBackgroundEntry = 256, kTraceInterruptEntry = 258;
constexpr uint32_t kTraceSampler = 0x40, kTraceSamplerPause = 1554;

}  // namespace

// Row order must match the kVrez thread indices, since handlers find their thread by index and
// vrezDispatch tells threads apart by address. The mask near the end of a row names the events let
// through while paused. It has to hold the resume bit, or a paused thread would save its own
// resume and stay frozen.
vrez_event_thread vrez_threads[kVrezThreadCount] = {
    {"zelk_background",
     &vrezBackgroundEvents,
     kBackgroundTable,
     count(kBackgroundTable),
     kBgPause,
     kBgResume,
     bit(kBgResume),
     {}},
    {"zelk_interrupt",
     &vrezInterruptEvents,
     kInterruptTable,
     count(kInterruptTable),
     kIntPause,
     kIntResume,
     bit(kIntResume),
     {}},
    {"zelk_power",
     &vrezPowerEvents,
     kPowerTable,
     count(kPowerTable),
     kPowerPause,
     kPowerResume,
     bit(kPowerResume) | bit(kPowerKeepBit),
     {}},
    {"zelk_sampler",
     &vrezSamplerEvents,
     kSamplerTable,
     count(kSamplerTable),
     kSamplerPause,
     kSamplerResume,
     bit(kSamplerResume),
     {}},
};

_ziv_thread *vrezBackgroundThread, *vrezInterruptThreadHandle, *vrezPowerThreadHandle, *vrezRecoveryThread,
    *vrezSamplerThreadHandle;

// Walks the table once, top to bottom, running each row whose bit is pending. Handlers get a
// pointer to the pending set, which is how a pause or a stop cancels the rows after it.
void vrezDispatch(vrez_event_thread& t, uint32_t events) {
    vrez_pause_record& p = t.pause;
    // A paused thread saves or drops a set that holds none of its served bits. A set with the
    // resume bit goes through whole: on the background thread the resume runs first, then a kick
    // taken with it runs as well unless work is being dropped.
    if (!(events & t.served_while_paused) && p.paused) {
        if (!p.discard) p.deferred |= events;
        return;
    }
    bool interrupt = &t == &vrez_threads[kVrezInterrupt];
    bool background = &t == &vrez_threads[kVrezBackground];
    // Held over the whole walk, so the interrupt handlers, interrupt_pause among them, run with
    // the GPU lock taken.
    if (interrupt) ZIV_lock_lock(&vrezGpuLock);
    uint32_t pending = events;
    for (uint32_t i = 0; i < t.entries && pending; ++i) {
        const vrez_dispatch_entry& e = t.table[i];
        if (!(e.mask & pending)) continue;
        // Sampled once before the handler, so an entry line gets its exit line even if tracing is
        // switched during the call.
        bool traced = (background || interrupt) && vrezTraceEnabled(kTraceSpine);
        uint32_t code = background ? kTraceBackgroundEntry : kTraceInterruptEntry;
        // The background's traces name the event bit (the progress check's
        // handler takes argument 0 for bit 30).
        uint32_t named = background ? uint32_t(__builtin_ctz(e.mask)) : e.argument;
        if (traced) vrezTraceEvent(code, 0, named, 0, 0, 0);
        e.handler(e.argument, &pending);
        if (traced) vrezTraceEvent(code + 1, 0, named, 0, 0, 0);
        pending &= ~e.mask;
        if (*t.word & bit(t.pause_bit)) {
            // A pause posted meanwhile: the rest waits for the resume (the
            // pause about to run decides whether work is dropped; a
            // dropping resume clears what is saved here). The power
            // thread's bit 17 is served while paused: a pending one goes
            // back to the word, to be taken with the pause.
            uint32_t keep = &t == &vrez_threads[kVrezPower] ? pending & bit(kPowerKeepBit) : 0;
            // With kicks 1 and 0 taken and a pause posted while kick 1 runs, kick 0 is saved here,
            // the next pass runs the pause, and a keeping resume posts kick 0 again.
            p.deferred |= pending & ~keep;
            if (keep) vrezPostEvent(t.word, keep);
            pending = 0;
        }
    }
    if (interrupt) ZIV_lock_unlock(&vrezGpuLock);
}

void vrezEventLoop(vrez_event_thread& t) {
    bool background = &t == &vrez_threads[kVrezBackground];
    for (;;) {
        uint32_t events = vrezTakeEvents(t.word);
        if (background) {
            // Runs on each wake, whatever the events; the doorbell bit is then removed, so a wake
            // for it alone dispatches nothing.
            vrezHALSecureCacheFlush();
            events &= ~bit(kBgCacheDoorbell);
        }
        if (events) vrezDispatch(t, events);
        if (background) vrezBackgroundIdleDecision();
    }
}

namespace {

bool drop_work() {
    vrez_layout::RecoveryControl* r = vrez_host.recovery;
    return r && static_cast<volatile uint32_t&>(r->drop_work) != 0;
}

// The pause half common to every thread; `timers` cancels the thread's
// timers when work is dropped.
void pause(vrez_event_thread& t, uint32_t* pending, void (*timers)()) {
    // The pause's own bit is left out of the saved events, since the resume would otherwise post
    // it and freeze the thread again.
    vrez_pause_record& p = t.pause;
    // Decided here and kept in the record, so the resume follows the same choice even if the
    // control word changes in between.
    p.discard = drop_work();
    if (p.discard) {
        if (timers) timers();
    } else {
        // ORed: events a walk stopped by this pause already saved stay.
        p.deferred |= (*pending & ~bit(t.pause_bit)) | __atomic_exchange_n(t.word, 0u, __ATOMIC_SEQ_CST);
    }
    *pending = 0;
    __atomic_store_n(t.word, 0u, __ATOMIC_SEQ_CST);
    p.paused = 1;
    // Signalled after paused is set, so the waiter wakes to a thread that already defers its
    // events.
    ZIV_semaphore_signal(&p.ack);
}

// Saved events return through the event word and so are walked in table order on a later pass.
// They are bits, so two kicks of one index saved during the pause come back as one. The callers
// signal the acknowledgement, after their own restart steps.
void resume(vrez_event_thread& t, uint32_t* pending) {
    vrez_pause_record& p = t.pause;
    if (p.discard) {
        *pending = 0;
        __atomic_store_n(t.word, 0u, __ATOMIC_SEQ_CST);
    } else if (p.deferred) {
        vrezPostEvent(t.word, p.deferred);
    }
    p.deferred = 0;
    p.paused = 0;
}

void cancel_progress_timer() { ZIV_timer_cancel(&vrezProgressTimer); }

void background_pause(uint32_t argument, uint32_t* pending) {
    vrez_event_thread& t = vrez_threads[kVrezBackground];
    if (argument == t.pause_bit) {
        volatile uint8_t* options = vrezRuntimeField<uint8_t>(vrez_layout::kOptionBits);
        if (options && !(*options & vrez_layout::kOptionKeepSampler)) {
            *vrezRuntimeField<uint32_t>(vrez_layout::kSamplerPaused) = 1;
            *vrezRuntimeField<uint8_t>(vrez_layout::kSamplerEnable) = 0;
        }
        return pause(t, pending, cancel_progress_timer);
    }
    bool discarded = t.pause.discard;
    resume(t, pending);
    if (discarded) {
        vrezSchedulerStateInit(true);
        // Read before the next line overwrites the state; a power-down that was pending turns into
        // a restart request to the power thread.
        bool down_pending = vrez.gpu_power_state & kGpuPowerDownPending;
        vrez.gpu_power_state = kGpuPowerOff;
        if (down_pending) {
            vrez.gpu_power_state = kGpuPowerRestart;
            vrezPostEvent(&vrezPowerEvents, bit(kPowerRestartBit));
        }
        vrez.restarted = 1;
    }
    if (vrez_layout::RecoveryControl* r = vrez_host.recovery) {
        // Swapped to zero in one step: vrezPowerSubmitAllowed refuses submissions while this word
        // is nonzero. The completion pass needs the GPU plainly on and no fault latched, so it
        // does not follow dropped work, which has left the state off or restarting.
        uint32_t state = __atomic_exchange_n(&r->state, 0u, __ATOMIC_SEQ_CST);
        if (state && vrez.gpu_power_state == kGpuPowerOn && !vrez.fault_latched)
            vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
    }
    ZIV_semaphore_signal(&t.pause.ack);
}

void interrupt_pause(uint32_t argument, uint32_t* pending) {
    vrez_event_thread& t = vrez_threads[kVrezInterrupt];
    if (argument == t.pause_bit) return pause(t, pending, nullptr);
    if (!t.pause.discard) vrezInterruptPostRecovery();
    else vrez.interrupt_power_state = kIntPowerOff;
    resume(t, pending);
    ZIV_semaphore_signal(&t.pause.ack);
}

void power_pause(uint32_t argument, uint32_t* pending) {
    vrez_event_thread& t = vrez_threads[kVrezPower];
    if (argument == t.pause_bit) return pause(t, pending, vrezPowerTimersCancel);
    // The background thread's resume may already have posted a restart. A dropping resume() wipes
    // the pending set and the word, so the bit is noted first and posted again afterwards.
    bool restart = (*pending | *t.word) & bit(kPowerRestartBit);
    bool discarded = t.pause.discard;
    resume(t, pending);
    if (discarded && restart) vrezPostEvent(t.word, bit(kPowerRestartBit));
    ZIV_semaphore_signal(&t.pause.ack);
}

void sampler_pause(uint32_t argument, uint32_t* pending) {
    vrez_event_thread& t = vrez_threads[kVrezSampler];
    if (argument == t.pause_bit) {
        if (vrezTraceEnabled(kTraceSampler)) vrezTraceEvent(kTraceSamplerPause, 0, 0, 0, 0, 0);
        if (volatile uint32_t* active = vrezSecondField<uint32_t>(vrez_layout::kSamplerActive)) *active = 0;
        vrezSamplerRecoveryStop();
        vrez.sampling_active = 0;
        // The samples are written back from the cache before the freeze. The second lookup, made
        // with the full byte count, must succeed too, or the clean is skipped.
        if (void* buffer = vrezRuntimePointer(vrez_layout::kSampleBuffer, 0)) {
            volatile uint32_t* bytes = vrezRuntimeField<uint32_t>(vrez_layout::kSampleBufferBytes);
            if (vrezRuntimePointer(vrez_layout::kSampleBuffer, *bytes)) ZIV_cache_clean(buffer, *bytes);
        }
        return pause(t, pending, nullptr);
    }
    resume(t, pending);
    ZIV_semaphore_signal(&t.pause.ack);
}

void sampler_stop(uint32_t, uint32_t* pending) {
    *pending = 0;
    __atomic_store_n(vrez_threads[kVrezSampler].word, 0u, __ATOMIC_SEQ_CST);
    ZIV_semaphore_signal(&vrezSamplerStoppedSemaphore);
}

// Events 28 and 29 replace the state; 30 adds the pending flag and keeps the rest.
void set_interrupt_power_state(uint32_t argument, uint32_t*) {
    if (argument == 28) vrez.interrupt_power_state = kIntPowerOn;
    else if (argument == 29) vrez.interrupt_power_state = kIntPowerOff;
    else vrez.interrupt_power_state |= kIntPowerDownPending;
}

}  // namespace

// The recovery thread has no table: bit 0 fault recovery, bit 1 a hang or
// the host's request; it is never paused.
[[noreturn]] void vrezRecoveryLoop() {
    for (;;) {
        // When both bits are taken together the fault recovery runs first and the hang recovery
        // follows.
        uint32_t events = vrezTakeEvents(&vrezRecoveryEvents);
        if (events & bit(kRecoveryFault)) vrezRecover(1);
        if (events & bit(kRecoveryHang)) vrezRecover(2);
    }
}

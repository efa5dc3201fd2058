// Trace kit: execution-time accounting per context and the trace buffer.
//
// Contract: transitions and mask-change hooks run with interrupts masked
// (from the scheduler switch, the interrupt vectors, the idle wait and the
// masking calls) and never block or allocate. The configuration calls are
// for threads; they mask interrupts with the kit's own spinlock so that no
// hook runs halfway through a change. With several CPUs the hooks take that
// spinlock too (each CPU has its own current context, the shared records
// and the buffer have one writer at a time). Time records may be read from
// any thread while their owner updates them: the busy flag and a double
// read keep the reader's snapshot consistent.
//
// The trace buffer is a stream of 32-bit words. Every record is written
// whole: when its words (and a timestamp that is due) do not fit in what is
// left, the buffer is flushed first, so that each flushed block starts with
// a timestamp and decodes on its own.
#include <string.h>

#include "dev/intc.h"
#include "sched/sched.h"
#include "time/timebase.h"
#include "trace/tracekit.h"
#include "ziv/lock.h"

uint8_t _ziv_tracekit_timing_on;

namespace {

// Interrupt-controller slots used when interrupt handling ends: slot 4
// answers the controller's last interrupt, which slot 17 is handed. A
// controller whose table lacks either (the bad-method filler, or a shorter
// table) is skipped.
constexpr unsigned kIntcLastInterrupt = 4;
constexpr unsigned kIntcAccountInterrupt = 17;
typedef uint32_t (*intc_last_interrupt_t)(_ziv_device* device);
typedef uint32_t (*intc_account_interrupt_t)(_ziv_device* device, uint32_t identifier);

constexpr uint32_t kIdentifierMask = 0xFF;
constexpr uint32_t kMaxRecordWords = 3;  // 64-bit value in a 21-bit field and two extensions
constexpr uint32_t kMaxStringBytes = 255;
constexpr uint32_t kStringBytesPerWord = 3;
constexpr uint32_t kMaxStringWords = 1 + (kMaxStringBytes + kStringBytesPerWord - 1) / kStringBytesPerWord;
constexpr uint32_t kExtensionMask = (1u << ZIV_TRACE_EXTENSION_BITS) - 1;

struct context_ref {
    _ziv_time_capsule* capsule;  // NULL: the start-up context
    uint32_t id;
};

// What a CPU runs, for the accounting.
struct cpu_context {
    _ziv_time_capsule* current;
    uint32_t current_id;    // also the previous-context identifier of the next record
    uint32_t current_kind;  // transition kind that entered it; 0 before the first one
};

struct tracekit_state {
    cpu_context cpu[ZIV_CONFIG_NUM_CPUS];
    uint8_t suspended;
    uint8_t buffer_on;
    uint8_t paused;
    uint8_t last_masked;  // interrupt-mask state of the last mask-change record
    uint8_t timestamp_due;
    uint8_t writing;  // a record is being stored (the flush callback runs inside)
    uint8_t busy;     // a time record is being updated
    uint64_t last_record;
    uint32_t* buffer;
    uint32_t capacity;
    uint32_t fill;
    ziv_trace_flush_t flush;
};

tracekit_state s_trace;
_ziv_time_capsule s_idle, s_suspended, s_interrupt, s_scheduler;
_ziv_spinlock s_config_lock = ZIV_SPINLOCK_INITIALIZER;

// A nested take (0x20002) must not release.
ziv_status_t config_lock() { return ZIV_spinlock_lock(&s_config_lock); }
void config_unlock(ziv_status_t token) {
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&s_config_lock);
}

// Before the platform start installs the timebase nothing has a time.
uint64_t now_ticks() {
    if (ZIV_DEV_TIMEBASE == nullptr || ZIV_DEV_TIMEBASE->methods == nullptr) return 0;
    return ziv_timebase_ticks();
}

// ---- time records ----

// One writer at a time (under the kit's spinlock), so ordering the flag
// against the record's stores is enough: raised before them, lowered after.
// Full fences here cost more than the rest of a context switch.
void set_busy(uint8_t on) {
    if (on) {
        __atomic_store_n(&s_trace.busy, 1, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_RELEASE);
        return;
    }
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&s_trace.busy, 0, __ATOMIC_RELAXED);
}

bool is_open(const _ziv_time_half* half) { return __atomic_load_n(&half->start, __ATOMIC_RELAXED) != 0; }

// Inline, as open_interval and enter: every thread switch runs two
// transitions.
[[gnu::always_inline]] inline void close_interval(_ziv_time_half* half, uint64_t now) {
    uint64_t start = half->start;
    if (start == 0) return;
    set_busy(1);
    __atomic_store_n(&half->total, half->total + (now - start), __ATOMIC_RELAXED);
    __atomic_store_n(&half->start, 0, __ATOMIC_RELAXED);
    set_busy(0);
}

// Start 0 means closed, so an interval opened at tick 0 starts at tick 1.
[[gnu::always_inline]] inline void open_interval(_ziv_time_half* half, uint64_t now, bool count_run) {
    set_busy(1);
    __atomic_store_n(&half->start, now ? now : 1, __ATOMIC_RELAXED);
    if (count_run) __atomic_store_n(&half->count, half->count + 1, __ATOMIC_RELAXED);
    set_busy(0);
}

struct half_snapshot {
    uint64_t start, total, count;
};

half_snapshot read_half(const _ziv_time_half* half) {
    for (;;) {
        half_snapshot a{__atomic_load_n(&half->start, __ATOMIC_SEQ_CST),
                        __atomic_load_n(&half->total, __ATOMIC_SEQ_CST),
                        __atomic_load_n(&half->count, __ATOMIC_SEQ_CST)};
        bool busy = __atomic_load_n(&s_trace.busy, __ATOMIC_SEQ_CST) != 0;
        uint64_t start = __atomic_load_n(&half->start, __ATOMIC_SEQ_CST);
        uint64_t total = __atomic_load_n(&half->total, __ATOMIC_SEQ_CST);
        if (!busy && start == a.start && total == a.total) return a;
    }
}

context_ref thread_context(_ziv_thread* thread) {
    if (thread == nullptr || thread == ZIV_THREAD_INIT_THREAD) return {nullptr, ZIV_TRACE_CONTEXT_SUSPENDED};
    return {static_cast<_ziv_time_capsule*>(thread->trace), thread->id & kIdentifierMask};
}

bool entering_context(uint32_t kind, context_ref* out) {
    switch (kind) {
        case ZIV_TRACE_TO_THREAD: *out = thread_context(ziv_current()); return true;
        case ZIV_TRACE_TO_SCHEDULER: *out = {&s_scheduler, ZIV_TRACE_CONTEXT_SCHEDULER}; return true;
        case ZIV_TRACE_TO_INTERRUPT: *out = {&s_interrupt, ZIV_TRACE_CONTEXT_INTERRUPT}; return true;
        case ZIV_TRACE_TO_IDLE: *out = {&s_idle, ZIV_TRACE_CONTEXT_IDLE}; return true;
        default: return false;
    }
}

// A transition looks at its CPU's record several times: with one CPU that
// takes no call.
cpu_context& this_cpu() {
#if ZIV_CONFIG_NUM_CPUS == 1
    return s_trace.cpu[0];
#else
    return s_trace.cpu[ziv_this_cpu()];
#endif
}

// Before the first transition the start-up context runs.
uint32_t current_identifier() {
    const cpu_context& here = this_cpu();
    return here.current_kind ? here.current_id : ZIV_TRACE_CONTEXT_SUSPENDED;
}

void make_current(const context_ref& context, uint32_t kind) {
    cpu_context& here = this_cpu();
    here.current = context.capsule;
    here.current_id = context.id;
    here.current_kind = kind;
}

// ---- trace buffer ----

bool recording() { return s_trace.buffer_on && !s_trace.paused && s_trace.buffer != nullptr; }

struct record_words {
    uint32_t word[kMaxRecordWords];
    uint32_t count;
};

// The head word carries the low `field_bits` of `value` from bit `shift`;
// extension words carry 31 more bits each until the rest is zero.
record_words encode(uint32_t head, unsigned shift, unsigned field_bits, uint64_t value) {
    record_words r{};
    r.word[0] = head | static_cast<uint32_t>((value & ((1ull << field_bits) - 1)) << shift);
    r.count = 1;
    for (value >>= field_bits; value != 0; value >>= ZIV_TRACE_EXTENSION_BITS)
        r.word[r.count++] = static_cast<uint32_t>(value & kExtensionMask) << 1;
    return r;
}

record_words timestamp_words() {
    return encode(ZIV_TRACE_TIMESTAMP_TAG, 6, ZIV_TRACE_TIMESTAMP_BITS, s_trace.last_record);
}

void flush_buffer() {
    if (s_trace.flush != nullptr && s_trace.fill != 0) s_trace.flush(s_trace.buffer, s_trace.fill);
    s_trace.fill = 0;
    s_trace.timestamp_due = 1;
}

void store(const uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) s_trace.buffer[s_trace.fill++] = words[i];
}

// Stores one record whole, preceded by the timestamp when one is due. A
// record made inside the flush callback is dropped (false); the next one's
// delta then covers its time.
bool emit(const uint32_t* words, uint32_t count) {
    if (s_trace.writing) return false;
    s_trace.writing = 1;
    uint32_t stamp_words = s_trace.timestamp_due ? timestamp_words().count : 0;
    if (s_trace.fill + stamp_words + count > s_trace.capacity) flush_buffer();
    if (s_trace.timestamp_due) {
        record_words stamp = timestamp_words();
        store(stamp.word, stamp.count);
        s_trace.timestamp_due = 0;
    }
    store(words, count);
    if (s_trace.fill == s_trace.capacity) flush_buffer();
    s_trace.writing = 0;
    return true;
}

// A switch record closes the period of the context identified in it.
__attribute__((noinline)) void emit_switch(uint64_t now) {
    uint32_t head = ZIV_TRACE_SWITCH_TAG | (current_identifier() & kIdentifierMask) << 3;
    record_words r = encode(head, 11, ZIV_TRACE_SWITCH_DELTA_BITS, now - s_trace.last_record);
    if (emit(r.word, r.count)) s_trace.last_record = now;
}

// Inline: most switches record nothing.
[[gnu::always_inline]] inline void record_switch(uint64_t now) {
    if (recording()) emit_switch(now);
}

void record_mask_change(uint64_t now, uint32_t masked) {
    if (!recording() || (masked != 0) == (s_trace.last_masked != 0)) return;
    uint32_t head = ZIV_TRACE_MASK_TAG | (masked ? 1u << 3 : 0);
    record_words r = encode(head, 4, ZIV_TRACE_MASK_DELTA_BITS, now - s_trace.last_record);
    if (!emit(r.word, r.count)) return;
    s_trace.last_record = now;
    s_trace.last_masked = masked != 0;
}

// ---- transitions ----

ziv_method_t controller_method(_ziv_device* controller, unsigned slot) {
    ziv_method_t method = nullptr;
    if (ZIV_DEVICE_CONTROL(controller, ZIV_DEV_GET_METHOD, slot, &method) != ZIV_ST_OK) return nullptr;
    if (method == reinterpret_cast<ziv_method_t>(&_ziv_dev_bad_method)) return nullptr;
    return method;
}

void account_last_interrupt() {
    _ziv_device* controller = ZIV_dev_wrapper_icu;
    if (controller == nullptr || controller->methods == nullptr) return;
    auto last = reinterpret_cast<intc_last_interrupt_t>(controller_method(controller, kIntcLastInterrupt));
    auto account = reinterpret_cast<intc_account_interrupt_t>(controller_method(controller, kIntcAccountInterrupt));
    if (last == nullptr || account == nullptr) return;
    account(controller, last(controller));
}

[[gnu::always_inline]] inline void leave_current(uint64_t now) {
    if (_ziv_time_capsule* current = this_cpu().current) close_interval(&current->masked, now);
}

[[gnu::always_inline]] inline void enter(const context_ref& context, uint32_t kind, uint64_t now, uint32_t count_run,
                                         uint32_t masked) {
    record_switch(now);
    if (_ziv_time_capsule* current = this_cpu().current) close_interval(&current->running, now);
    if (context.capsule) {
        open_interval(&context.capsule->running, now, count_run != 0);
        if (masked && _ziv_tracekit_timing_on) open_interval(&context.capsule->masked, now, false);
    }
    make_current(context, kind);
}

// The first call suspends accounting into the suspended period; the next
// one ends that period and resumes with the current thread.
void toggle_suspension(uint32_t count_run) {
    uint64_t now = now_ticks();
    if (!s_trace.suspended) {
        leave_current(now);
        enter({&s_suspended, ZIV_TRACE_CONTEXT_SUSPENDED}, ZIV_TRACE_SUSPEND_RESUME, now, 1, 0);
        s_trace.suspended = 1;
        return;
    }
    close_interval(&s_suspended.masked, now);
    s_trace.suspended = 0;
    enter(thread_context(ziv_current()), ZIV_TRACE_TO_THREAD, now, count_run, 0);
}

_ziv_time_capsule* capsule_of(uint32_t context) {
    if (context == ZIV_TRACE_CONTEXT_CURRENT) return this_cpu().current;
    if (s_trace.suspended) return nullptr;
    switch (context) {
        case ZIV_TRACE_CONTEXT_IDLE: return &s_idle;
        case ZIV_TRACE_CONTEXT_SUSPENDED: return &s_suspended;
        case ZIV_TRACE_CONTEXT_INTERRUPT: return &s_interrupt;
        case ZIV_TRACE_CONTEXT_SCHEDULER: return &s_scheduler;
        default: break;
    }
    // The thread table may be read with interrupts masked.
    ziv_status_t token = config_lock();
    _ziv_thread* thread = _ziv_thread_from_id(context);
    auto* capsule = thread ? static_cast<_ziv_time_capsule*>(thread->trace) : nullptr;
    config_unlock(token);
    return capsule;
}

}  // namespace

extern "C" {

void _ziv_tracekit_transition_context(uint32_t kind, uint32_t count_run, uint32_t masked) {
    ziv_status_t token = config_lock();
    if (kind == ZIV_TRACE_SUSPEND_RESUME) {
        toggle_suspension(count_run);
    } else if (context_ref entering; !s_trace.suspended && entering_context(kind, &entering)) {
        uint64_t now = now_ticks();
        leave_current(now);
        if (this_cpu().current_kind == ZIV_TRACE_TO_INTERRUPT && kind != ZIV_TRACE_TO_INTERRUPT)
            account_last_interrupt();
        enter(entering, kind, now, count_run, masked);
    }
    config_unlock(token);
}

void _ziv_tracekit_interrupt_timing(uint32_t masked, uint32_t only_if_open) {
    if (!_ziv_tracekit_timing_on) return;
    ziv_status_t token = config_lock();
    uint64_t now = now_ticks();
    _ziv_time_capsule* current = this_cpu().current;
    bool open = current && is_open(&current->masked);
    if (masked) {
        if (current && !open) open_interval(&current->masked, now, true);
        record_mask_change(now, masked);
    } else if (!only_if_open || open) {
        if (current) close_interval(&current->masked, now);
        record_mask_change(now, masked);
    }
    config_unlock(token);
}

void _ziv_tracekit_thread_init(_ziv_thread* thread) {
    if (thread != ziv_current()) return;
    _ziv_tracekit_transition_context(ZIV_TRACE_TO_THREAD, 1, 0);
}

_ziv_time_half* _ziv_tracekit_get_capsule(uint32_t context, uint32_t half) {
    if (ziv_in_startup_context()) return nullptr;
    if (half != ZIV_TRACE_HALF_RUNNING && half != ZIV_TRACE_HALF_MASKED) return nullptr;
    _ziv_time_capsule* capsule = capsule_of(context);
    if (capsule == nullptr) return nullptr;
    return half == ZIV_TRACE_HALF_RUNNING ? &capsule->running : &capsule->masked;
}

uint64_t ZIV_tracekit_get_ticks(void) { return now_ticks(); }

uint64_t ZIV_tracekit_get_time(void) {
    uint64_t now = now_ticks();
    return now ? ziv_timebase_ticks_to_us(now) : 0;
}

ziv_status_t ZIV_tracekit_read_context(uint32_t context, uint32_t half, uint64_t* microseconds, uint64_t* count) {
    if (microseconds == nullptr || count == nullptr) return ZIV_ST_INVALID_PARAMETER;
    if (half != ZIV_TRACE_HALF_RUNNING && half != ZIV_TRACE_HALF_MASKED) return ZIV_ST_INVALID_PARAMETER;
    const _ziv_time_half* record = _ziv_tracekit_get_capsule(context, half);
    if (record == nullptr) return ZIV_ST_NOT_AVAILABLE;
    half_snapshot snap = read_half(record);
    uint64_t total = snap.total;
    if (snap.start != 0) {
        uint64_t now = now_ticks();
        if (now > snap.start) total += now - snap.start;
    }
    *microseconds = ziv_timebase_ticks_to_us(total);
    *count = snap.count;
    return ZIV_ST_OK;
}

uint32_t ZIV_tracekit_report_context(uint32_t index, uint32_t contexts) {
    if (index >= contexts) return 0xFFFFFFFFu;
    uint32_t from_end = contexts - 1 - index;
    switch (from_end) {
        case 0: return ZIV_TRACE_CONTEXT_INTERRUPT;
        case 1: return ZIV_TRACE_CONTEXT_SCHEDULER;
        case 2: return ZIV_TRACE_CONTEXT_SUSPENDED;
        default: return index;
    }
}

ziv_status_t ZIV_tracekit_trace_buffer_init(uint32_t* buffer, uint32_t capacity_words, ziv_trace_flush_t flush) {
    if (buffer == nullptr || capacity_words < ZIV_TRACE_BUFFER_MIN_WORDS) return ZIV_ST_INVALID_PARAMETER;
    ziv_status_t token = config_lock();
    s_trace.buffer = buffer;
    s_trace.capacity = capacity_words;
    s_trace.fill = 0;
    s_trace.flush = flush;
    s_trace.timestamp_due = 1;
    config_unlock(token);
    return ZIV_ST_OK;
}

// Enabling anchors the record times at now; the first record carries a
// timestamp of it.
ziv_status_t ZIV_tracekit_trace_buffer_enable(uint32_t on) {
    uint8_t masked = !ZIV_are_interrupts_enabled();
    ziv_status_t token = config_lock();
    if (on && s_trace.buffer == nullptr) {
        config_unlock(token);
        return ZIV_ST_NOT_ACTIVE;
    }
    if (on && !s_trace.buffer_on) {
        s_trace.last_record = now_ticks();
        s_trace.last_masked = masked;
        s_trace.timestamp_due = 1;
    }
    s_trace.buffer_on = on != 0;
    config_unlock(token);
    return ZIV_ST_OK;
}

void ZIV_tracekit_trace_buffer_pause(uint32_t paused) {
    __atomic_store_n(&s_trace.paused, paused != 0, __ATOMIC_RELEASE);
}

void ZIV_tracekit_trace_buffer_flush(void) {
    ziv_status_t token = config_lock();
    if (s_trace.buffer != nullptr && !s_trace.writing) {
        s_trace.writing = 1;
        flush_buffer();
        s_trace.writing = 0;
    }
    config_unlock(token);
}

// A user string: a head word with the byte length (at most 255, longer text
// is cut), then three bytes per word in bits 8-31, bit 0 clear.
ziv_status_t ZIV_tracekit_trace_buffer_add_user_string(const char* text) {
    if (text == nullptr) return ZIV_ST_INVALID_PARAMETER;
    uint32_t length = static_cast<uint32_t>(strnlen(text, kMaxStringBytes));
    uint32_t words[kMaxStringWords] = {};
    uint32_t count = 1 + (length + kStringBytesPerWord - 1) / kStringBytesPerWord;
    words[0] = ZIV_TRACE_STRING_TAG | length << 6;
    for (uint32_t i = 0; i < length; ++i)
        words[1 + i / kStringBytesPerWord] |= static_cast<uint32_t>(static_cast<uint8_t>(text[i]))
                                              << (8 + 8 * (i % kStringBytesPerWord));
    ziv_status_t token = config_lock();
    ziv_status_t status = ZIV_ST_OK;
    if (!recording()) status = ZIV_ST_NOT_ACTIVE;
    else if (count + kMaxRecordWords > s_trace.capacity) status = ZIV_ST_BUFFER_TOO_SMALL;
    else emit(words, count);
    config_unlock(token);
    return status;
}

void ZIV_tracekit_interrupt_timing_enable(uint32_t on) {
    uint8_t masked = !ZIV_are_interrupts_enabled();
    ziv_status_t token = config_lock();
    if (_ziv_time_capsule* current = this_cpu().current; !on && current) close_interval(&current->masked, now_ticks());
    if (on && !_ziv_tracekit_timing_on) s_trace.last_masked = masked;
    __atomic_store_n(&_ziv_tracekit_timing_on, on != 0, __ATOMIC_RELEASE);
    config_unlock(token);
}

}  // extern "C"

// Kernel log: `_ziv_log` / `_ziv_vlog` format a record into the image's
// syslog device. Any context. A call made from inside the log path (a
// device the put uses logging in turn) is dropped at once: the guard is the
// thread's value of the log key on threads, one global byte elsewhere. A
// level-0 record is never stored: it stops the core with the message.
#include <stdio.h>

#include "arch/cpu.h"
#include "sched/sched.h"
#include "ziv/interrupts.h"
#include "ziv/syslog.h"
#include "ziv/thread_mutex.h"
#include "ziv/log_format.h"

namespace {

constexpr uint64_t kGuardValue = 0xAABBCCDD;

enum class guard { none, key, global };
enum : uint8_t { kNoKey, kKeyBeingMade, kKeyMade };

uint16_t s_key;
uint8_t s_key_state;
volatile uint8_t s_interrupt_guard;

bool on_thread() { return ZIV_arch_in_thread_context() && !ziv_in_startup_context(); }

// The key is made at the platform start, or by the first log on a thread
// when that has not happened. Two first logs on two CPUs must not each make
// one: the one that finds it being made keeps to the global guard meanwhile.
bool key_ready() {
    uint8_t state = __atomic_load_n(&s_key_state, __ATOMIC_ACQUIRE);
    if (state == kKeyMade) return true;
    if (state == kKeyBeingMade ||
        !__atomic_compare_exchange_n(&s_key_state, &state, kKeyBeingMade, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return false;
    bool made = tsd_key_create(&s_key) == ZIV_THRD_SUCCESS;
    __atomic_store_n(&s_key_state, made ? kKeyMade : kNoKey, __ATOMIC_RELEASE);
    return made;
}

// Which guard this call set, or none when the log path is already in use.
// The leave clears that one: the key may be made between the two.
guard enter_guard() {
    if (on_thread() && key_ready()) {
        if (tsd_get(s_key) != 0) return guard::none;
        tsd_set(s_key, kGuardValue);
        return guard::key;
    }
    uint32_t state = ZIV_disable_interrupts();
    bool free = s_interrupt_guard == 0;
    if (free) s_interrupt_guard = 1;
    ZIV_restore_interrupts(state);
    return free ? guard::global : guard::none;
}

void leave_guard(guard taken) {
    if (taken == guard::key) tsd_set(s_key, 0);
    else if (taken == guard::global) s_interrupt_guard = 0;
}

struct fatal_record {
    const char* file;
    uint32_t line;
    const char* format;
    va_list* arguments;
};

void format_and_abort(void* context) {
    auto* record = static_cast<fatal_record*>(context);
    char text[160];
    ZIV_vformat(text, sizeof text, record->format, *record->arguments);
    ZIV_abort("%s:%u %s", record->file ? record->file : "", record->line, text);
}

// Formatted on the exception stack, as the abort writes its log: a thread
// with little stack left stops with this line, not with an overflow.
[[noreturn]] void fatal(const char* file, uint32_t line, const char* format, va_list arguments) {
    ZIV_disable_interrupts();
    va_list copy;
    va_copy(copy, arguments);
    fatal_record record{file, line, format, &copy};
    ziv_cpu_call_on_exception_stack(format_and_abort, &record);
    __builtin_unreachable();
}

}  // namespace

extern "C" {

void _ziv_vlog(uint32_t header, const char* file, uint32_t line, const char* format, va_list arguments) {
    guard taken = enter_guard();
    if (taken == guard::none) return;
    if ((header & ZIV_SYSLOG_LEVEL_MASK) == 0) fatal(file, line, format, arguments);
    if (_ziv_syslog_device && _ziv_syslog_device->started) {
        ZIV_DEVICE_METHOD(_ziv_syslog_device, 3, ziv_syslog_put_t)
        (_ziv_syslog_device, header, file, line, format, arguments);
    }
    leave_guard(taken);
}

void _ziv_log(uint32_t header, const char* file, uint32_t line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    _ziv_vlog(header, file, line, format, arguments);
    va_end(arguments);
}

void _ziv_log_kept(uint32_t header, const char* file, uint32_t line, const char* format, ...) {
    guard taken = enter_guard();
    if (taken == guard::none) return;
    va_list arguments;
    va_start(arguments, format);
    if ((header & ZIV_SYSLOG_LEVEL_MASK) == 0) fatal(file, line, format, arguments);
    char text[ZIV_SYSLOG_HELD_TEXT];
    ZIV_vformat(text, sizeof text, format, arguments);
    va_end(arguments);
    if (_ziv_syslog_device && _ziv_syslog_device->started)
        _ziv_syslog_put_kept(_ziv_syslog_device, header, file, line, text);
    leave_guard(taken);
}

// Creates the guard's key with the syslog set-up at the platform start.
void _ziv_log_key_init(void) { key_ready(); }

}  // extern "C"

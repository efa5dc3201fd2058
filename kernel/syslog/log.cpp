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

uint16_t s_key;
bool s_key_ready;
volatile uint8_t s_interrupt_guard;

bool on_thread() { return ZIV_arch_in_thread_context() && !ziv_in_startup_context(); }

// The key would be made at the platform start; the first log on a thread
// makes it when that has not happened.
bool key_ready() {
    if (!s_key_ready && tsd_key_create(&s_key) == ZIV_THRD_SUCCESS) s_key_ready = true;
    return s_key_ready;
}

// True when this call may log: the guard was clear and is now set.
bool enter_guard() {
    if (on_thread() && key_ready()) {
        if (tsd_get(s_key) != 0) return false;
        tsd_set(s_key, kGuardValue);
        return true;
    }
    uint32_t state = ZIV_disable_interrupts();
    bool free = s_interrupt_guard == 0;
    if (free) s_interrupt_guard = 1;
    ZIV_restore_interrupts(state);
    return free;
}

void leave_guard() {
    if (on_thread() && s_key_ready) {
        tsd_set(s_key, 0);
        return;
    }
    s_interrupt_guard = 0;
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
    if (!enter_guard()) return;
    if ((header & ZIV_SYSLOG_LEVEL_MASK) == 0) fatal(file, line, format, arguments);
    if (_ziv_syslog_device && _ziv_syslog_device->started) {
        ZIV_DEVICE_METHOD(_ziv_syslog_device, 3, ziv_syslog_put_t)
        (_ziv_syslog_device, header, file, line, format, arguments);
    }
    leave_guard();
}

void _ziv_log(uint32_t header, const char* file, uint32_t line, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    _ziv_vlog(header, file, line, format, arguments);
    va_end(arguments);
}

void _ziv_log_kept(uint32_t header, const char* file, uint32_t line, const char* format, ...) {
    if (!enter_guard()) return;
    va_list arguments;
    va_start(arguments, format);
    if ((header & ZIV_SYSLOG_LEVEL_MASK) == 0) fatal(file, line, format, arguments);
    char text[ZIV_SYSLOG_HELD_TEXT];
    ZIV_vformat(text, sizeof text, format, arguments);
    va_end(arguments);
    if (_ziv_syslog_device && _ziv_syslog_device->started)
        _ziv_syslog_put_kept(_ziv_syslog_device, header, file, line, text);
    leave_guard();
}

// Creates the guard's key with the syslog set-up at the platform start.
void _ziv_log_key_init(void) { key_ready(); }

}  // extern "C"

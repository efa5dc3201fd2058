// Fatal stops: the abort message, assertion texts and the halt loop.
#include "ziv/abort.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "arch/cpu.h"
#include "ziv/crashlog.h"
#include "ziv/interrupts.h"
#include "ziv/platform.h"
#include "ziv/log_format.h"

namespace {
uint64_t s_halt_reason;
char s_panic[512];

// Source names in stop messages carry neither directory nor extension.
const char* source_name(const char* file, char* buf, size_t size) {
    const char* base = strrchr(file, '/');
    base = base ? base + 1 : file;
    size_t n = strcspn(base, ".");
    if (n >= size) n = size - 1;
    memcpy(buf, base, n);
    buf[n] = '\0';
    return buf;
}

struct abort_record {
    const char* format;
    va_list* args;
};

void write_abort(void* context) {
    auto* record = static_cast<abort_record*>(context);
    va_list args, log_args;
    va_copy(args, *record->args);
    va_copy(log_args, *record->args);
    ZIV_vformat(s_panic, sizeof s_panic, record->format, args);
    _ziv_crashlog_write(ZIV_CRASHLOG_REASON_ABORT, nullptr, record->format, log_args);
    va_end(log_args);
    va_end(args);
}
}  // namespace

extern "C" {

uint64_t ZIV_halt_reason(void) { return s_halt_reason; }
const char* ZIV_panic_message(void) { return s_panic; }

void _ziv_halt(uint64_t reason) {
    ziv_cpu_daif_set(ZIV_DAIF_I | ZIV_DAIF_F);
    s_halt_reason = reason;
    if (ZIV_platform_halt) ZIV_platform_halt(reason);
    ziv_cpu_note_halt(reason, s_panic);
    for (;;) _ziv_arch_wait_for_interrupt();
}

void ZIV_abort(const char* format, ...) {
    ZIV_disable_interrupts();
    va_list args;
    va_start(args, format);
    abort_record record{format, &args};
    // The thread that stops may have little stack left (a 2 KiB stack deep
    // in its work): the message and the crash log are written on the
    // exception stack, so the log tells this stop, not an overflow of its own.
    ziv_cpu_call_on_exception_stack(write_abort, &record);
    va_end(args);
    _ziv_halt(ZIV_HALT_ABORT);
}

void _ziv_halt_exception(uint32_t kind, uint32_t esr, uint64_t far) {
    ZIV_disable_interrupts();
    snprintf(s_panic, sizeof s_panic, "unhandled exception: kind %u esr %#x far %#llx", kind, esr,
             static_cast<unsigned long long>(far));
    _ziv_halt(ZIV_HALT_EXCEPTION);
}

void _ziv_assert_failed(const char* file, int line, const char* expr) {
    if (!file) ZIV_abort("ASSERTION FAILED");
    char name[64];
    ZIV_abort("ASSERTION FAILED: %s:%d\n\t%s\n", source_name(file, name, sizeof name), line, expr);
}

void _ziv_assert_failed2(const char* file, int line, const char* expr, unsigned long long a, unsigned long long b) {
    char name[64];
    ZIV_abort("ASSERTION FAILED: %s:%d: \n\t%s, %llx, %llx\n", source_name(file, name, sizeof name), line, expr, a, b);
}

}  // extern "C"

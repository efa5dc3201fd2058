// The kernel test image in the two-CPU configuration: starts the platform,
// becomes the thread "main" on CPU 0, starts one thread pinned to each CPU,
// prints which CPU runs which thread on the board's debug console, and
// returns from main once both have reported, which halts CPU 0 (reason 2).
#include <stdint.h>
#include <stdio.h>

#include "arch/cpu.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/lock.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace {

constexpr uint64_t kDebugConsole = 0x23F000000ull;
constexpr uint32_t kWorkerPriority = 20;
constexpr uint32_t kMainPriority = 10;
constexpr size_t kWorkerStack = 4096;

// One line at a time on the console, whichever CPU prints it.
_ziv_spinlock g_console_lock = ZIV_SPINLOCK_INITIALIZER;
_ziv_semaphore g_reported;
volatile uint32_t g_reports;

void print_line(const char* line) {
    ziv_status_t token = ZIV_spinlock_lock(&g_console_lock);
    for (const char* p = line; *p; ++p) ZIV_reg_write32(kDebugConsole, static_cast<uint8_t>(*p));
    ZIV_reg_write32(kDebugConsole, '\n');
    if (token == ZIV_ST_OK) ZIV_spinlock_unlock(&g_console_lock);
}

// The CPU number (MPIDR_EL1 bits 0-7).
uint32_t this_cpu(void) { return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF); }

void report(const char* name) {
    char line[64];
    snprintf(line, sizeof line, "thread %s runs on CPU %u", name, this_cpu());
    print_line(line);
}

void worker(void* argument) {
    report(static_cast<const char*>(argument));
    __atomic_fetch_add(&g_reports, 1, __ATOMIC_ACQ_REL);
    ZIV_semaphore_signal(&g_reported);
}

_ziv_thread* start_pinned(const char* name, uint32_t cpu) {
    const uint32_t indices[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t values[] = {uintptr_t(1) << cpu};
    return ZIV_thread_create_with_attributes(name, worker, const_cast<char*>(name), nullptr, kWorkerStack,
                                             kWorkerPriority, 1, indices, values);
}

void entry_not_called(void*) {}

}  // namespace

int main() {
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    ZIV_semaphore_init(&g_reported);
    ZIV_thread_create("main", entry_not_called, nullptr, nullptr, 0, kMainPriority);
    ZIV_enable_all_interrupts();
    report("main");
    start_pinned("cpu0-worker", 0);
    start_pinned("cpu1-worker", 1);
    while (__atomic_load_n(&g_reports, __ATOMIC_ACQUIRE) < 2) ZIV_semaphore_wait(&g_reported);
    print_line("both CPUs ran their threads");
    return 0;
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }

// Application endpoints only: the image has no host conversation.
extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {32, 8, 0, {}, "misc"},
        {0, 0, 0, {}, nullptr},
    },
};

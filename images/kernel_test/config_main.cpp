// The kernel test image of one image's configuration: starts the platform,
// prints the version banner and the image's endpoint table (as the kernel
// sees it) on the board's debug console, makes the start-up context thread
// "init" and returns from main, which halts the core (reason 2).
#include <string.h>

#include "arch/cpu.h"
#include "console.h"
#include "ziv/config.h"
#include "ziv/device.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

extern "C" size_t _ziv_version_banner(char* buffer, size_t size);
extern "C" uint8_t _ziv_init_stacks[];

namespace {

void print_banner() {
    char banner[512];
    _ziv_version_banner(banner, sizeof banner);
    for (char* line = strtok(banner, "\n"); line; line = strtok(nullptr, "\n")) kt_print("%s", line);
}

void print_endpoints() {
    uint32_t count = 0;
    for (const _ziv_endpoint_config* e = ZIV_platform_mbi_config.endpoints; e->depth != 0; ++e, ++count)
        kt_print("init: endpoint %u \"%s\" depth %u", e->number, e->name, e->depth);
    kt_print("init: %u endpoints", count);
}

// The thread the start-up context became lives on CPU 0's init stack
// alone, of the image's configured size.
void print_boot_stack() {
    const _ziv_thread* t = _ziv_thread_get_current_thread_pointer();
    if (t->stack_base == _ziv_init_stacks && t->stack_size == ZIV_CONFIG_INIT_STACK_LEN) {
        kt_print("init: its stack is CPU 0's init stack, %u bytes", static_cast<unsigned>(t->stack_size));
        return;
    }
    kt_print("init: its stack is %u bytes at init stack offset %lld", static_cast<unsigned>(t->stack_size),
             static_cast<long long>(t->stack_base - _ziv_init_stacks));
}

uint32_t this_cpu() { return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF); }

_ziv_semaphore s_pinned_ran;

// In a build of several CPUs, one thread pinned to each secondary shows that
// it was released and schedules; "init" waits for its word.
void run_on_secondaries() {
    ZIV_semaphore_init(&s_pinned_ran);
    for (uint32_t cpu = 1; cpu < ZIV_CONFIG_NUM_CPUS; ++cpu) {
        const uint32_t indices[] = {13};  // CPU affinity
        const uintptr_t values[] = {uintptr_t(1) << cpu};
        ZIV_thread_create_with_attributes(
            "pinned",
            [](void*) {
                kt_print("pinned: runs on CPU %u", this_cpu());
                ZIV_semaphore_signal(&s_pinned_ran);
            },
            nullptr, nullptr, 4096, 30, 1, indices, values);
        ZIV_semaphore_wait(&s_pinned_ran);
    }
}

}  // namespace

int main() {
    ziv_status_t platform = ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    print_banner();
    kt_print("init: platform start answered 0x%x", platform);
    print_endpoints();
    ZIV_thread_create(
        "init", [](void*) {}, nullptr, nullptr, 0, 62);
    kt_print("init: the start-up context is now thread \"%s\"", _ziv_thread_get_current_thread_pointer()->name);
    print_boot_stack();
    ZIV_enable_all_interrupts();
    run_on_secondaries();
    return 0;
}

extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }

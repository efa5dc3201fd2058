/*
 * Takes the display firmware from entry to a running service tree. lyx_display_main() reads the
 * host's patch records for the extra heap, the boot arguments and the short name, sets up tracing
 * and logging from them, starts the scheduler and then builds the root service on g_main. The boot
 * thread ends up serving that workloop in an endless loop. Apart from this sequence, the power
 * code leaves a hint in g_awake_hint, which is read back through an atomic load.
 */
#include "display/runtime/startup/display_start.h"

#include <stdio.h>
#include <string.h>

#include "display/runtime/kernel_ext/ktr_setup.h"
#include "display/runtime/service/qumb_service.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/startup/patch_records.h"
#include "display/runtime/startup/tracing.h"
#include "ziv/device.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"
#include "ziv/ktr.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

extern "C" const char __ziv_kernel_version_string[];

QumbWorkloop* gQumbMainWorkloop;

namespace {

constexpr const char* kMain = "main";
constexpr uint32_t kBackgroundPriority = 7;
constexpr size_t kBackgroundStack = 2048;
constexpr uint32_t kTerminatorPriority = 15;
constexpr size_t kTerminatorStack = 2048;
constexpr uint32_t kMainPriority = 15;
constexpr uint32_t kSyslogTextBytes = 128;
constexpr uint32_t kSyslogEntries = 16;
constexpr uint32_t kMailboxLogEntries = 128;
constexpr uint32_t kPowerHints[3] = {1, 1, 0};
constexpr uint32_t kThreadIdsShown = 32;

// Kept in writable data so that the image's identifier can be replaced.
char g_firmware_version[64] = "glazon-1.0";

_ziv_workloop g_background;
_ziv_workloop g_main;
uint32_t g_awake_hint;

struct RegisterWindow {
    uint64_t physical;
    uint64_t bytes;
};
constexpr RegisterWindow kWindows[] = {
    {0x24a820000ull, 0xc4c}, {0x23d1f0000ull, 0xc4c}, {0x23c100000ull, 0xc50},  // the coprocessor's GPIO block
};

// A window that cannot be mapped is logged and skipped; start-up goes on with the others.
void map_register_windows() {
    for (const RegisterWindow& w : kWindows)
        if (!_ziv_vm_map_region(w.physical, w.bytes))
            _ziv_log(kQumbLogError, kMain, __LINE__, "register window 0x%llx not mapped",
                     static_cast<unsigned long long>(w.physical));
}

void configure_syslog() {
    _ziv_syslog_device->text_size = kSyslogTextBytes;
    _ziv_syslog_device->max_local_entries = kSyslogEntries;
    _ziv_syslog_device->workloop = &g_background;
}

// Needs both records: RHB1 defaults to 0, so an unpatched image adds no heap although RHS1 already
// holds 0x04000000. A failed mapping is only logged.
void add_extra_heap() {
    uint64_t base = ziv_patch_read(_lyx_patch_RHB1);
    uint32_t bytes = ziv_patch_read(_lyx_patch_RHS1);
    if (!base || !bytes) return;
    if (uint64_t mapped = ZIV_vm_map_memory(base, bytes)) ZIV_heap_add_pool(reinterpret_cast<void*>(mapped), bytes);
    else
        _ziv_log(kQumbLogError, kMain, __LINE__, "extra heap 0x%llx not mapped", static_cast<unsigned long long>(base));
}

void copy_boot_args() {
    lyx_boot_args_text args = ziv_patch_read(_lyx_patch_bArg);
    boot_args_set(args.text, sizeof args.text);
}

// "<name>-qumb-log" with the firmware's short name from 'name'.
void read_log_masks() {
    lyx_name_text name = ziv_patch_read(_lyx_patch_name);
    // One byte longer than the record, so a name filling all 16 characters still ends in a NUL.
    char short_name[sizeof name.text + 1] = {};
    memcpy(short_name, name.text, sizeof name.text);
    lyx_read_log_masks(short_name);
}

void start_root() {
    QumbWorkloop* workloop = QumbWorkloop::create(&g_main, "main", 0);
    QUMB_ASSERT(workloop, kMain);
    QUMB_LOG(kQumbLogNote, "QumbSystem", "[Qumb]QumbSystem init");
    // Published before the root is created, so that services started under it can already use the
    // pointer.
    gQumbMainWorkloop = workloop;
    QumbRootService* root = QumbRootService::create(workloop);
    // Creation initialised the root already; a second init would only draw
    // another identity and fresh relation lists.
    bool r = root->start(nullptr);
    QUMB_ASSERT(r, kMain);
}

// Start-up notes once the root is up: the kernel's threads and the tree.
void log_threads() {
    if (!qumb_log_enabled(kQumbLogNote)) return;
    char names[160] = {};
    size_t used = 0;
    for (uint32_t id = 0; id < kThreadIdsShown; ++id) {
        _ziv_thread* t = _ziv_thread_from_id(id);
        if (!t || !t->name) continue;
        int n = snprintf(names + used, sizeof names - used, "%s\"%s\"", used ? " " : "", t->name);
        // snprintf returns the length it wanted. When that no longer fits, the list stops with the
        // last name cut short but terminated.
        if (n < 0 || size_t(n) >= sizeof names - used) break;
        used += size_t(n);
    }
    QUMB_LOG(kQumbLogNote, "QumbSystem", "[Qumb]threads: %s", names);
    QumbService::printRegistry();
}

}  // namespace

// Weak, so another definition linked into the image replaces the empty one below.
void lyx_platform_startup_hook() __attribute__((weak));
void lyx_platform_startup_hook() {}

void platform_power_awake_hint(uint32_t code) {
    // Checked first because the code indexes a three-entry table; the release store pairs with the
    // acquire load in lyx_power_awake_hint().
    if (code < 3) __atomic_store_n(&g_awake_hint, kPowerHints[code], __ATOMIC_RELEASE);
}

uint32_t lyx_power_awake_hint() { return __atomic_load_n(&g_awake_hint, __ATOMIC_ACQUIRE); }

int lyx_display_main() {
    // Comes before configure_syslog(), which hands this workloop's address to the syslog device.
    ZIV_workloop_init(&g_background, "ziv_background", nullptr, kBackgroundStack, kBackgroundPriority);
    configure_syslog();
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    map_register_windows();
    add_extra_heap();
    ZIV_mbi_log_create(ZIV_MBI_ENDPOINT_ID(0, 0), kMailboxLogEntries);
    // The tracing and log-mask steps below look up their settings in this copy, so it has to be
    // made first.
    copy_boot_args();
    lyx_tracing_setup();
    ZIV_terminator_thread_init(nullptr, kTerminatorStack, kTerminatorPriority);
    read_log_masks();
    lyx_platform_startup_hook();
    // Recorded after lyx_tracing_setup(), so that the early buffer, if asked for, holds it as its
    // first event.
    _ziv_ktr_record(kLyxKtrStartEvent, 1, 0);
    _ziv_scheduler_init();
    ZIV_enable_all_interrupts();
    // No stack is given: the boot thread runs this workloop itself at the end.
    ZIV_workloop_init(&g_main, "main", nullptr, 0, kMainPriority);
    _ziv_log(kQumbLogDump, kMain, __LINE__, "Lyx Firmware (firmware version: %s Nuvex version:%s)", g_firmware_version,
             __ziv_kernel_version_string);
    // The power-state machine starts before the tree: the platform expert
    // of this build leaves it to start-up ("power_enable" false) and waits,
    // while it starts, for the host's running state, which only a started
    // machine acknowledges.
    ZIV_power_enable(false);
    start_root();
    log_threads();
    for (;;) _ziv_workloop_thread(&g_main);
    return 0;
}

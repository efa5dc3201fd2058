#include "testing/harness.h"

#include "arch/cpu.h"

#include <cstdio>

#include "startup/image.h"
#include "ziv/device.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/mc.h"
#include "ziv/platform_device.h"
#include "ziv/thread.h"
#include "ziv/workloop.h"

extern "C" {
extern uint8_t __ziv_image_start[];
extern uint8_t __ziv_image_end[];
void ziv_start_anywhere(uint64_t loader_argument);
}

namespace ziv_test {

namespace {
// The body of the image's main for the harness that booted last; one image
// runs per process at a time.
std::function<void()> g_main_body;
std::function<void()> g_before_platform_start;
uint32_t g_platform_start_status;

void entry_not_called(void*) {}

_ziv_workloop g_terminator_loop;
}  // namespace

KernelHarness::KernelHarness(const sim::SocConfig& config) : board_(std::make_unique<sim::KernelBoard>(config)) {
    sim::ImageSpan image{__ziv_image_start, static_cast<size_t>(__ziv_image_end - __ziv_image_start)};
    loader_ = std::make_unique<sim::Loader>(soc(), image, sim::KernelBoard::kImageLoadAddress);
}

KernelHarness::~KernelHarness() {
    board_.reset();
    g_main_body = nullptr;
    g_before_platform_start = nullptr;
}

void KernelHarness::before_platform_start(std::function<void()> hook) { g_before_platform_start = std::move(hook); }
uint32_t KernelHarness::platform_start_status() const { return g_platform_start_status; }

void KernelHarness::boot(std::function<void()> main_body) {
    g_main_body = std::move(main_body);
    g_platform_start_status = ~0u;
    loader_->load_and_start(0, &ziv_start_anywhere);
}

void KernelHarness::run_as_thread(std::function<void()> body, uint64_t us, uint32_t priority) {
    boot([body, priority] {
        become_thread("init", priority);
        body();
        park();
    });
    if (us) run_for(us);
    else run_until_idle();
}

bool KernelHarness::powered_down() const { return board_->soc().powered_down(0); }
void KernelHarness::restart_core() { soc().restart_core(0); }

void KernelHarness::cold_start(std::function<void()> main_body) {
    if (main_body) g_main_body = std::move(main_body);
    g_platform_start_status = ~0u;
    loader_->prepare();
    soc().cold_start(0);
}

bool KernelHarness::halted() const { return board_->soc().halted(0); }
uint64_t KernelHarness::halt_reason() const { return board_->soc().cpu(0).halt_reason; }
std::string KernelHarness::halt_message() const { return board_->soc().cpu(0).halt_message; }

_ziv_thread* spawn(const char* name, ziv_thread_entry_t entry, uint32_t priority, void* argument, size_t stack_bytes) {
    return ZIV_thread_create(name, entry, argument, nullptr, stack_bytes, priority);
}

extern "C" char __executable_start[], _end[];

std::string firmware_pointer_text(const void* p) {
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const auto image = reinterpret_cast<uintptr_t>(__ziv_image_start);
    const auto executable = reinterpret_cast<uintptr_t>(__executable_start);
    if (at >= image && at < reinterpret_cast<uintptr_t>(__ziv_image_end)) at = ZIV_CONFIG_LINK_BASE + (at - image);
    else if (at >= executable && at < reinterpret_cast<uintptr_t>(_end)) at -= executable;
    char text[32];
    snprintf(text, sizeof text, "%p", reinterpret_cast<const void*>(at));
    return text;
}

std::string hex(uint64_t status) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(status));
    return text;
}

// The test body then runs as that thread: host test code (assertions,
// strings, containers) whose frames no firmware stack is sized for, so its
// use is measured but not held against the image's init stack.
void become_thread(const char* name, uint32_t priority) {
    _ziv_thread* t = ZIV_thread_create(name, entry_not_called, nullptr, nullptr, 0, priority);
    if (t) ziv_cpu_stack_watch(t->context, 0, 0);
    ZIV_enable_all_interrupts();
}

void attach_terminator() {
    ZIV_terminator_setup();
    ZIV_workloop_init(&g_terminator_loop, "terminator", nullptr, 4096, 62);
    ZIV_workloop_add(&g_terminator_loop, ZIV_terminator_eventsource());
}

void park() {
    for (;;) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
}

void add_heap_pool_in_dram(uint64_t physical, uint64_t bytes) {
    uint64_t pool = 0;
    _ziv_mc_cookie cookie;
    ZIV_mc_register_remote(physical, bytes, &pool, &cookie, ZIV_MC_KIND_PERSISTENT);
    ZIV_heap_add_pool(reinterpret_cast<void*>(pool), bytes);
}

}  // namespace ziv_test

// Simulated cores stop in the middle of whatever they run, so host objects
// that firmware-side test code had on its stacks are never destroyed: not
// leaks of the code under test.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

// The image hooks of the harness's image.
extern "C" int _ziv_image_main(void) {
    if (ziv_test::g_before_platform_start) ziv_test::g_before_platform_start();
    ziv_test::g_platform_start_status = ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    if (ziv_test::g_main_body) ziv_test::g_main_body();
    return 0;
}

// The harness image's endpoint table: application endpoints only, so that
// the start creates no thread before a test body runs (tests that need the
// system endpoints give their own table to the platform record).
extern "C" const _ziv_mbi_config ZIV_platform_mbi_config = {
    0,
    {
        {32, 8, 0, {}, "misc"},
        {33, 8, 0, {}, "accel"},
        {0, 0, 0, {}, nullptr},
    },
};

void (*ziv_test::g_before_zerofill)(void);
extern "C" uint32_t ZIV_platform_clear_zerofill(void) {
    if (ziv_test::g_before_zerofill) ziv_test::g_before_zerofill();
    return 0;
}

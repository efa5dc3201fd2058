// Start-up. The SMBus masters, the sensor-controller channels and the DMA
// shim are brought up with the buses they serve; the SPI master and the
// three UARTs at bring-up.
#include "alwayson/hub/service/startup.h"

#include <stdlib.h>

#include <initializer_list>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/dram_access.h"
#include "alwayson/hub/service/host_wake.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/patches.h"
#include "alwayson/hub/service/run_loop.h"
#include "arch/cpu.h"
#include "kernel/crashlog/crashlog_sections.h"
#include "kernel/dev/force_wakeup.h"
#include "kernel/dev/intc.h"
#include "kernel/power/dev_pmgr.h"
#include "ziv/abort.h"
#include "ziv/crashlog.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/prng.h"
#include "ziv/scm.h"
#include "ziv/spi.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"
#include "ziv/uart.h"

extern "C" _ziv_prng_device Qel_random_device;
_ziv_prng_device Qel_random_device = {ZIV_dev_prng_dispatch, nullptr, nullptr, 0, {}, {&ZIV_sha256_digest_info, 1}, {}};

namespace {

constexpr uint32_t kInitPriority = 62;
constexpr uint32_t kPhase1Priority = 61;
constexpr size_t kPhase1Stack = 1024;
constexpr size_t kMainStack = 8192;
constexpr uint32_t kMainPriority = 15;
constexpr uint32_t kMailboxLogEntries = 32;
constexpr uint32_t kBoardPinConfig = 0x807;
constexpr uint16_t kBoardPins[] = {17, 18, 19};
constexpr uint64_t kDomainOn = 2, kDomainOff = 0;
constexpr uint32_t kSyslogHostEntries = 64;
constexpr uint32_t kControlDomain = 7;
constexpr uint32_t kMessageSectionTag = 0x43737472;  // "Cstr"
constexpr uint32_t kMessageSectionFlags = 0x101;
constexpr uintptr_t kMessageSectionContext = 8;

QelHubTables s_tables;
bool s_calibration;
bool s_done;

struct HandOver {
    _ziv_thread* init;
    RunLoopEventSource source;
    void (*continuation)(RunLoop*);
};

void board_init(const QelPatchValues& patches) {
    if (patches.boardVariant == 0)
        for (uint16_t pin : kBoardPins) Qel_gpio_configure(pin, kBoardPinConfig);
    Qel_register_message_section();
    Qel_board_attach_dictionaries();
}

uint32_t start_on_main(void* argument, RunLoopEventSource*) {
    auto* handOver = static_cast<HandOver*>(argument);
    RunLoop* main = RunLoop::main();
    main->removeEventSource(&handOver->source.source);
    void (*continuation)(RunLoop*) = handOver->continuation;
    free(handOver);
    continuation(main);
    return 0;
}

void phase1(void* argument) {
    auto* handOver = static_cast<HandOver*>(argument);
    uint8_t* stack = Qel_main_stack(handOver->init);
    ZIV_terminator_setup();
    RunLoop* main = RunLoop::create("main", stack, kMainStack, kMainPriority);
    RunLoop::setMain(main);
    main->addEventSource(ZIV_terminator_eventsource());
    RunLoopEventSource::setHandler(&handOver->source, start_on_main, handOver);
    main->addEventSource(&handOver->source.source);
    handOver->source.signal();
}

// Power domains of the bring-up, switched in their order; a domain the
// power manager does not know answers an error that changes nothing.
void switch_domains(std::initializer_list<uint32_t> domains, bool on) {
    auto set = ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_SET_POWER_STATE, ziv_pmgr_set_t);
    for (uint32_t domain : domains) set(ZIV_dev_pmgr, domain, on ? kDomainOn : kDomainOff);
}

void start_spi() { ZIV_DEVICE_CONTROL(&ZIV_dev_spi_0.base, ZIV_DEV_START, 0, nullptr); }

void start_uarts() {
    _ziv_uart* const uarts[] = {&ZIV_dev_uart_0, &ZIV_dev_uart_1, &ZIV_dev_uart_2};
    for (_ziv_uart* uart : uarts) ZIV_DEVICE_CONTROL(&uart->base, ZIV_DEV_START, 0, nullptr);
}

void start_devices() {
    Qel_bringup_platform();
    ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr);
    Qel_bringup_domains_and_serial({start_spi, start_uarts});
    Qel_register_scm_crash_sections();
    ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_1.base, ZIV_DEV_START, 0, nullptr);
    // The three forced wake-ups, each sharing the lock of the one before;
    // the CPU's keeps the "Power" report group. DRAM's serves the
    // DRAM-access requests. Its watchdog stays off: the kernel's crash-log
    // snapshot asserts this domain and keeps it forced on, which the
    // watchdog would take for a stuck request.
    ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_cpu.base, ZIV_DEV_START, 0, nullptr);
    ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_ap.base, ZIV_DEV_START,
                       reinterpret_cast<uintptr_t>(&ZIV_dev_force_wakeup_cpu), nullptr);
    ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_DEV_START,
                       reinterpret_cast<uintptr_t>(&ZIV_dev_force_wakeup_ap), nullptr);
    ZIV_DEVICE_CONTROL(&ZIV_dev_force_wakeup_dram.base, ZIV_FWAKE_OP_WATCHDOG_ENABLE, 0, nullptr);
}

void continue_on_main(RunLoop* main) { Qel_start_continue(main); }

}  // namespace

// The bring-up's first steps: the host ring of the syslog holds 64
// entries, the platform device and the power manager start, the mailbox
// keeps a history of 32 and the power manager's control block 7 gets bit 13.
void Qel_bringup_platform() {
    _ziv_syslog_set_host_entries(_ziv_syslog_device, kSyslogHostEntries);
    ZIV_DEVICE_CONTROL(ZIV_dev_platform, ZIV_DEV_START, 0, nullptr);
    ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
    ZIV_mbi_log_create(0, kMailboxLogEntries);
    ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_SET_BIT13, ziv_pmgr_set_t)(ZIV_dev_pmgr, kControlDomain, 1);
}

// The bring-up's power domains around the serial devices: the SPI master
// after the bus domains, the UARTs with domains 1-3 on only while they start.
void Qel_bringup_domains_and_serial(const QelSerialStarts& starts) {
    switch_domains({11, 12, 49, 74}, true);
    starts.spi();
    switch_domains({77, 1, 2, 3}, true);
    starts.uarts();
    switch_domains({1, 2, 3}, false);
    auto divider = ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_SET_CLOCK_DIVIDER, ziv_pmgr_set_t);
    for (uint32_t domain : {21u, 22u}) {
        switch_domains({domain}, false);
        divider(ZIV_dev_pmgr, domain, 0);
    }
    switch_domains({90}, true);
}

// A crash log carries the sensor-controller channels' registers: "spi0",
// "i2cm0" and "i2cm1" (a block never powered writes no section).
void Qel_register_scm_crash_sections() {
    for (_ziv_scm* block : {&ZIV_dev_scm_2, &ZIV_dev_scm_0, &ZIV_dev_scm_1}) _ziv_scm_register_crashlog(&block->base);
}

// The hub's own crash-message section, in the kernel's form (marker word,
// then the crash's message).
void Qel_register_message_section() {
    ZIV_crashlog_register_handler(kMessageSectionTag, kMessageSectionFlags, ziv_crashlog_message_write,
                                  reinterpret_cast<void*>(kMessageSectionContext));
}

// "main" runs on the initial stack "init" leaves (the run loop moves it
// into a guarded window); without it "main" allocates its own.
uint8_t* Qel_main_stack(_ziv_thread* init) {
    return init != nullptr && init->stack_size >= kMainStack ? init->stack_base : nullptr;
}

bool Qel_calibration_flag() { return s_calibration; }
bool Qel_startup_done() { return s_done; }

// The deepest state the platform may enter: deep sleep of this CPU on for
// state 0, off for state 2.
void Qel_set_power_mode(uint32_t mode) {
    if (mode != 0 && mode != 2) ZIV_abort("unsupported %#x", mode);
    const uint32_t cpu = static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF);
    ZIV_DEVICE_CONTROL(ZIV_dev_tyxo_config, ZIV_TYXO_CONFIG_OP_DEEP_SLEEP, mode == 0 ? 1 : 0,
                       reinterpret_cast<void*>(uintptr_t{1} << cpu));
}

extern "C" void ZIV_platform_set_minimum_power_state(uint32_t state) { Qel_set_power_mode(state); }

void Qel_init_prepare(RunLoop*) {
    QelPatchValues patches = Qel_patch_values();
    if (HostEndpoint* accel = Qel_endpoint_find(0, "accel")) accel->setSizes(0, 0, patches.accelThirdBuffer, 0);
    s_calibration = patches.calibration != 0;
}

void Qel_start_continue(RunLoop* main) {
    ZIV_mgmt_wait_for_services();
    Qel_pklog_init();
    Qel_dram_client_init(main);
    QelPatchValues patches = Qel_patch_values();
    board_init(patches);
    Qel_dram_attach(main);
    Qel_init_prepare(main);
    Qel_held_reports_attach(main);
    Qel_init(main);
    Qel_pklog_line(5, kQelReadyBanner);
    Qel_pklog_flush();
    if (patches.napEnable) ZIV_power_prevent_nap(false);
    // The start-up's lines, the banner last, are the host's before "main"
    // serves anything else.
    _ziv_syslog_write(ZIV_SYSLOG_OP_FLUSH, 0);
    main->registerPulse();
    s_done = true;
}

void Qel_platform_bringup(const QelHubTables& tables) {
    s_tables = tables;
    Qel_set_tables(s_tables);
    start_devices();
    _ziv_scheduler_init();
    ZIV_power_prevent_nap(true);
    // Naps stay off: this kernel presents every idle nap as a pass through
    // the sleep state, which would switch the log levels at every idle step.
    // The start-up's nap prevention is still counted and withdrawn by napE.
    ZIV_power_enable(false);
    auto* handOver = static_cast<HandOver*>(calloc(1, sizeof(HandOver)));
    if (handOver == nullptr) QEL_FATAL("start-up hand-over");
    handOver->continuation = continue_on_main;
    handOver->init = ZIV_thread_create(
        "init", [](void*) {}, nullptr, nullptr, 0, kInitPriority);
    ZIV_enable_all_interrupts();
    if (ZIV_thread_create("phase1", phase1, handOver, nullptr, kPhase1Stack, kPhase1Priority) == nullptr)
        QEL_FATAL("phase1");
    for (;;) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
}

// The core's services on their own: board and revision overrides, device
// mapping through the host base table, feature locks, ktr routing to the
// auxiliary output, the secondary interrupt controller and the domain
// sequences of chip revisions 0 and 1.
#include <cstring>

#include "kernel/dev/intc.h"
#include "powermgmt/config/core_chip.h"
#include "sim/board/kernel_board.h"
#include "zura_fixture.h"
#include "ziv/interrupts.h"
#include "ziv/power.h"
#include "ziv/thread.h"

namespace {

using namespace zura_test;
namespace cc = core_chip;

class Services : public Fixture {
protected:
    void run_body(void (*body)()) {
        h.run_as_thread(body, 20000, 30);
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }
    void put_base(uint32_t index, uint64_t base) { put(kBufferPa + 0xE000 + 8 * index, &base, sizeof base); }
};

// Devices whose base names the host's table: used only inside the listed
// register ranges; a zero entry or none leaves the device unmapped.
_ziv_device g_devices[6];
bool g_mapped[6];
uint64_t g_bases[6];

constexpr uint64_t host_ref(uint32_t index, uint64_t fallback) {
    return (1ull << 63) | (uint64_t(index) << 56) | fallback;
}

void map_body() {
    zura_patch.dart = 1;
    pm_buffer_register(kBufferPa);
    const uint64_t aux = cc::kAuxBase;
    g_devices[0] = {nullptr, {host_ref(10, 0), 0x100, 0}};            // entry: the aux block
    g_devices[1] = {nullptr, {host_ref(11, 0), 0x100, 0}};            // entry: DRAM, not a register range
    g_devices[2] = {nullptr, {host_ref(12, 0), 0x100, 0}};            // entry 0
    g_devices[3] = {nullptr, {host_ref(13, 0), 0x2000, 0}};           // entry inside, but the window leaves the range
    g_devices[4] = {nullptr, {aux + 0x100, 0x100, 0}};                // a plain base
    g_devices[5] = {nullptr, {host_ref(14, aux + 0x200), 0x100, 0}};  // DART off: the top byte cleared
    for (int i = 0; i < 5; ++i) zura_map_device(&g_devices[i]);
    zura_patch.dart = 0;
    zura_map_device(&g_devices[5]);
    zura_map_device(nullptr);
    for (int i = 0; i < 6; ++i) {
        g_mapped[i] = ZIV_dev_is_mapped(&g_devices[i]);
        g_bases[i] = g_devices[i].rdi.base;
        if (g_mapped[i]) ZIV_reg_write32(g_devices[i].rdi.base + cc::kAuxControl, 1);
    }
}

TEST_F(Services, HostBaseTableIsUsedOnlyInsideTheRegisterRanges) {
    put_base(10, cc::kAuxBase);
    put_base(11, kBufferPa);
    put_base(13, cc::kAuxBase + 0x800);
    run_body(map_body);
    EXPECT_TRUE(g_mapped[0]);
    EXPECT_FALSE(g_mapped[1]);
    EXPECT_EQ(g_bases[1], host_ref(11, 0));
    EXPECT_FALSE(g_mapped[2]);
    EXPECT_FALSE(g_mapped[3]);
    EXPECT_TRUE(g_mapped[4]);
    EXPECT_TRUE(g_mapped[5]);
    EXPECT_TRUE(board.aux().enabled(1));
    EXPECT_TRUE(board.aux().enabled(2));
    EXPECT_TRUE(board.aux().enabled(3));
}

// The lock is held until the owner's last release; another thread waits.
pm_feature_lock g_lock;
std::vector<int> g_order;

void contender(void*) {
    pm_lock_take(&g_lock);
    g_order.push_back(2);
    pm_lock_release(&g_lock);
}

void lock_body() {
    pm_lock_init(&g_lock);
    pm_lock_take(&g_lock);
    pm_lock_take(&g_lock);
    ziv_test::spawn("contender", contender, 40);
    pm_lock_release(&g_lock);
    g_order.push_back(1);
    pm_lock_release(&g_lock);
    ZIV_scheduler_pause(100);
    pm_lock_release(&g_lock);  // not the owner: nothing
    g_order.push_back(3);
}

TEST_F(Services, FeatureLockCountsItsOwnersNesting) {
    g_order.clear();
    run_body(lock_body);
    EXPECT_EQ(g_order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(g_lock.depth, 0u);
    EXPECT_EQ(g_lock.owner, nullptr);
}

// With DOCK the sampler's codes go out as packets on the dock channel; a
// refused packet marks the next one.
void dock_body() {
    pm_buffer_register(kBufferPa);
    zura_patch.dart = 1;
    zura_patch.dock = 2;
    zura_aux_start(2);
    zura_ktr(0x86b00010, 1, 2, 3, 4);
    zura_ktr(0x86a00001, 0, 0, 0, 0);  // below the sampler's codes: ktr
    for (uint32_t i = 0; i < cc::kAuxDepth; ++i) zura_ktr(0x86b00020, i, 0, 0, 0);
    ZIV_scheduler_pause(10000);  // the host takes one packet meanwhile
    zura_ktr(0x86b00030, 0, 0, 0, 0);
}

TEST_F(Services, DockRoutesTheSamplersKtrCodesToTheAuxiliaryOutput) {
    for (uint32_t c = 0; c < cc::kAuxChannels; ++c)
        put_base(cc::kAuxBaseIndex + c, cc::kAuxBase + c * cc::kAuxChannelStride);
    auto& clock = h.board().soc().clock();
    std::vector<uint8_t> p, last;
    clock.schedule_after(clock.us_to_ticks(5000), [this, &p] { board.aux().take(2, &p); });
    run_body(dock_body);
    ASSERT_EQ(p.size(), 32u);
    uint32_t code, marker, record[4];
    memcpy(&code, &p[8], 4);
    memcpy(&marker, &p[12], 4);
    memcpy(record, &p[16], 16);
    EXPECT_EQ(code, 0x86b00010u);
    EXPECT_EQ(marker, 0u);
    EXPECT_EQ(record[3], 4u);
    // The channel held 32 packets: the loop's last was refused, so the one
    // sent once there was room carries the marker.
    ASSERT_EQ(board.aux().queued(2), cc::kAuxDepth);
    while (board.aux().take(2, &last)) {}
    memcpy(&code, &last[8], 4);
    memcpy(&marker, &last[12], 4);
    EXPECT_EQ(code, 0x86b00030u);
    EXPECT_EQ(marker, 0x500500u);
}

// A secondary input is dispatched through wrapper line 0x10000 and stays
// masked after its handler until enabled again.
int g_calls;
void on_line(void*) { ++g_calls; }

void sintc_body() {
    ZIV_enable_all_interrupts();
    _ziv_device* d = pm_config.intc;
    zura_start_device(d);
    const uint32_t id = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 5);
    ZIV_DEVICE_METHOD(d, ZIV_INTC_ATTACH, ziv_intc_attach_t)(d, id, on_line, nullptr);
    ZIV_DEVICE_METHOD(d, ZIV_INTC_ENABLE, ziv_intc_enable_t)(d, id, 1);
    const uint32_t bad = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 64);
    if (ZIV_DEVICE_METHOD(d, ZIV_INTC_ENABLE, ziv_intc_enable_t)(d, bad, 1) == ZIV_ST_OK) g_calls = -100;
    const uint32_t wrapper = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, cc::kWrapperLine);
    ZIV_interrupt_attach(wrapper, zura_irq_dispatch, nullptr);
    ZIV_interrupt_enable(wrapper);
}

TEST_F(Services, SecondaryInputIsDispatchedOnceAndStaysMasked) {
    g_calls = 0;
    auto& clock = h.board().soc().clock();
    clock.schedule_after(clock.us_to_ticks(5000), [this] { board.sintc().set_line(5, true); });
    run_body(sintc_body);
    EXPECT_EQ(g_calls, 1);
    EXPECT_FALSE(board.sintc().enabled(5));
    EXPECT_TRUE(board.sintc().line_high(5));
}

// Domain sequences: only kind 1, level 1, no pending flag, revisions 0 and 1.
struct DomainCase {
    uint32_t revision, kind, direction, level, pending;
    std::vector<uint32_t> domains;  // in the order their state registers were written
};
DomainCase g_case;

void domain_body() {
    zura_start_device(pm_config.power_manager);
    zura_patch.socr = g_case.revision;
    zura_domain_change(g_case.kind, g_case.direction, g_case.level, g_case.pending);
}

TEST_F(Services, DomainChangeSequences) {
    const DomainCase cases[] = {
        {0, 1, 1, 1, 0, {77, 79, 81, 83}},
        {1, 1, 1, 1, 0, {77, 78, 79, 80, 81, 82, 83, 84}},
        {0, 1, 0, 1, 0, {77, 79, 81, 83}},
        {1, 1, 0, 1, 0, {77, 78, 79, 80, 81, 82, 83, 84}},
        {2, 1, 1, 1, 0, {}},
        {0, 0, 1, 1, 0, {}},
        {0, 1, 1, 2, 0, {}},
        {0, 1, 1, 1, 1, {}},
    };
    for (const DomainCase& c : cases) {
        ziv_test::KernelHarness run;
        run.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
        g_case = c;
        run.run_as_thread(domain_body, 5000, 30);
        ASSERT_FALSE(run.halted()) << run.halt_message();
        std::vector<uint32_t> written;
        for (auto [offset, value] : run.board().power_manager().writes()) {
            uint64_t rel = offset - cc::kPmgrPowerStates;
            if (offset < cc::kPmgrPowerStates || rel % 8) continue;
            uint32_t id = uint32_t(rel / 8);
            if (id != cc::kGatedDomain && (written.empty() || written.back() != id)) written.push_back(id);
        }
        EXPECT_EQ(written, c.domains) << "revision " << c.revision << " direction " << c.direction;
    }
}

}  // namespace

namespace {

// State 8 takes the secondary controller's wrapper line away and the way
// back gives it back with the unmask written again; the idle state 16 keeps
// it (the core enters 16 whenever it has nothing to do).
void power_body() {
    zura_power_domain_hook();
    const uint32_t wrapper = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, cc::kWrapperLine);
    ZIV_interrupt_attach(wrapper, zura_irq_dispatch, nullptr);
    ZIV_interrupt_enable(wrapper);
    pm_power_callback(nullptr, ZIV_POWER_ON, ZIV_POWER_SLEEP);
    ZIV_scheduler_pause(2000);  // the host looks meanwhile
    pm_power_callback(nullptr, ZIV_POWER_SLEEP, ZIV_POWER_ON);
    pm_power_callback(nullptr, ZIV_POWER_ON, ZIV_POWER_NAP);
    ZIV_scheduler_pause(4000);
    pm_power_callback(nullptr, ZIV_POWER_NAP, ZIV_POWER_ON);
}

}  // namespace

TEST_F(Services, PowerCallbackParksTheSecondaryLineAcrossSleep) {
    auto& clock = h.board().soc().clock();
    bool masked_idle = true, masked_asleep = false;
    uint32_t control_asleep = 1;
    clock.schedule_after(clock.us_to_ticks(1000),
                         [&] { masked_idle = h.board().intc().line_masked(cc::kWrapperLine); });
    clock.schedule_after(clock.us_to_ticks(4000), [&] {
        masked_asleep = h.board().intc().line_masked(cc::kWrapperLine);
        control_asleep = board.wake().reg(2);
    });
    run_body(power_body);
    EXPECT_FALSE(masked_idle);
    EXPECT_TRUE(masked_asleep);
    EXPECT_EQ(control_asleep, 0u);
    EXPECT_FALSE(h.board().intc().line_masked(cc::kWrapperLine));
    EXPECT_EQ(board.wake().reg(0), cc::kWakeLineBit);
    EXPECT_EQ(board.wake().reg(1), cc::kWakeLineBit);
    EXPECT_EQ(board.wake().reg(2), cc::kWakeControlOn);
}

namespace {

// The installed domain callback runs on the core's way down to a powered
// down state and back (revision 0: 77, 79, 81, 83 each way), never for the
// idle sleep.
std::vector<std::vector<uint32_t>> g_domain_writes;
sim::KernelBoard* g_domain_board;
std::vector<uint32_t> domains_written_since(size_t* seen) {
    const auto& writes = g_domain_board->power_manager().writes();
    std::vector<uint32_t> ids;
    for (size_t i = *seen; i < writes.size(); ++i) {
        auto [offset, value] = writes[i];
        uint64_t rel = offset - cc::kPmgrPowerStates;
        if (offset < cc::kPmgrPowerStates || rel % 8) continue;
        uint32_t id = uint32_t(rel / 8);
        if (id >= 256) continue;  // past the state registers: the interrupt enable
        if (id != cc::kGatedDomain && (ids.empty() || ids.back() != id)) ids.push_back(id);
    }
    *seen = writes.size();
    return ids;
}
void domain_callback_body() {
    zura_power_domain_hook();
    zura_patch.socr = 0;
    size_t seen = g_domain_board->power_manager().writes().size();
    const std::pair<uint32_t, uint32_t> steps[] = {{ZIV_POWER_ON, ZIV_POWER_SLEEP},
                                                   {ZIV_POWER_SLEEP, ZIV_POWER_ON},
                                                   {ZIV_POWER_ON, ZIV_POWER_NAP},
                                                   {ZIV_POWER_NAP, ZIV_POWER_ON}};
    for (auto [from, to] : steps) {
        pm_power_callback(nullptr, from, to);
        g_domain_writes.push_back(domains_written_since(&seen));
    }
}

}  // namespace

TEST_F(Services, TheInstalledDomainCallbackRunsWhenTheCorePowersDownAndBack) {
    g_domain_writes.clear();
    g_domain_board = &h.board();
    run_body(domain_callback_body);
    const std::vector<uint32_t> rev0 = {77, 79, 81, 83};
    EXPECT_EQ(g_domain_writes, (std::vector<std::vector<uint32_t>>{{}, {}, rev0, rev0}));
}

namespace {

// Timers still fire after the platform start: the controller keeps the
// timer's line the kernel's start gave it.
int g_timer_step;
void timer_body() {
    zura_platform_init();
    g_timer_step = 1;
    ZIV_scheduler_pause(100);
    g_timer_step = 2;
    for (;;) ZIV_scheduler_pause(1000);
}

}  // namespace

TEST_F(Services, TimersFireAfterThePlatformStart) {
    g_timer_step = 0;
    h.boot([] {
        apply_features();
        timer_body();
    });
    run(20000);
    EXPECT_EQ(g_timer_step, 2);
}

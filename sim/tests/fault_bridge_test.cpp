// The host-fault bridge without a kernel: a core's fault in a window reaches
// the registered entry outside signal context and the access then runs again
// with the interrupted state intact; other faults keep their default action.
#include <signal.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/core/fault_bridge.h"
#include "sim/core/sanitizers.h"
#include "sim/soc.h"

namespace {

constexpr uint64_t kRoot = 0x10000, kTable = 0x11000, kPage = 0x200000;
constexpr uint64_t kRw = 0x403;

sim::SocConfig small_soc() {
    sim::SocConfig c;
    c.dram_bytes = 4ull << 20;
    return c;
}

// A 1 GB high window over tables in DRAM whose first page is not mapped yet.
uint64_t reserve_window(sim::Soc& soc) {
    sim::Cpu& c = soc.cpu(0);
    c.regs().set(sim::reg::TCR_EL1, ((64ull - 30) << 16) | (2ull << 30) | (1ull << 7));
    c.regs().set(sim::reg::TTBR1_EL1, kRoot);
    reinterpret_cast<uint64_t*>(soc.dram().host(kRoot, 4096))[0] = kTable | 3;
    return soc.mmu().region_base(c, 1, 30);
}

struct Seen {
    int calls = 0;
    sim::HostFault fault{};
    bool on_core = false;
};
Seen g_seen;

// Maps the faulting page, after clobbering registers the faulting code
// holds live: the retried access must not see the entry's work.
bool map_and_retry(sim::Cpu& cpu, const sim::HostFault& fault) {
    g_seen.calls++;
    g_seen.fault = fault;
    g_seen.on_core = sim::Soc::current() == &cpu;
#if defined(__x86_64__)
    asm volatile("xor %%r12, %%r12\n\txor %%r15, %%r15\n\txorps %%xmm9, %%xmm9" ::: "r12", "r15", "xmm9");
#endif
    reinterpret_cast<uint64_t*>(cpu.soc().dram().host(kTable, 4096))[0] = kPage | kRw;
    cpu.soc().mmu().invalidate_va(cpu, fault.address);
    return true;
}

#if defined(__x86_64__)
TEST(FaultBridge, CoreFaultReachesTheEntryAndTheAccessRunsAgainWithItsStateIntact) {
    g_seen = Seen{};
    sim::fault_bridge_set_entry(&map_and_retry);
    sim::Soc soc(small_soc());
    uint64_t window = reserve_window(soc);
    struct Out {
        uint64_t r12, r15, xmm9;
        uint32_t loaded;
    } out{};
    soc.start_cpu(0, [&] {
        uint64_t target = window + 0x24;
        asm volatile(
            "movabs $0x1212121212121212, %%r12\n\t"
            "movabs $0x1515151515151515, %%r15\n\t"
            "movq %%r15, %%xmm9\n\t"
            "movl $0xABCD, %%eax\n\t"
            "movl %%eax, (%[p])\n\t"  // faults: the page is not mapped
            "movl (%[p]), %%ebx\n\t"
            "movq %%r12, %[r12]\n\t"
            "movq %%r15, %[r15]\n\t"
            "movq %%xmm9, %[x9]\n\t"
            "movl %%ebx, %[loaded]"
            : [r12] "=m"(out.r12), [r15] "=m"(out.r15), [x9] "=m"(out.xmm9), [loaded] "=m"(out.loaded)
            : [p] "r"(target)
            : "rax", "rbx", "r12", "r15", "xmm9", "memory");
        sim::Cpu& cpu = *sim::Soc::current();
        for (;;) cpu.soc().wait_for_interrupt(cpu);
    });
    soc.run_until_idle();
    sim::fault_bridge_set_entry(nullptr);
    ASSERT_EQ(g_seen.calls, 1);
    EXPECT_TRUE(g_seen.on_core);
    EXPECT_EQ(g_seen.fault.address, window + 0x24);
    EXPECT_TRUE(g_seen.fault.write);
    EXPECT_EQ(out.loaded, 0xABCDu);
    EXPECT_EQ(out.r12, 0x1212121212121212u);
    EXPECT_EQ(out.r15, 0x1515151515151515u);
    EXPECT_EQ(out.xmm9, 0x1515151515151515u);
    uint32_t in_dram;
    std::memcpy(&in_dram, soc.dram().host(kPage + 0x24, 4), 4);
    EXPECT_EQ(in_dram, 0xABCDu);
}
#endif

#if defined(__x86_64__)
uint64_t* table_of(sim::Soc& soc) { return reinterpret_cast<uint64_t*>(soc.dram().host(kTable, 4096)); }

void store(uint64_t va, uint32_t v) { *reinterpret_cast<volatile uint32_t*>(va) = v; }

uint32_t in_dram(sim::Soc& soc, uint64_t pa) {
    uint32_t v;
    std::memcpy(&v, soc.dram().host(pa, 4), 4);
    return v;
}

// The faults that reached the entry, each with the status the model gave;
// each is mended by mapping the page read/write at once.
struct Reached {
    std::vector<uint64_t> address;
    std::vector<uint32_t> status;
    uint64_t window = 0;
};
Reached g_reached;

bool record_and_map(sim::Cpu& cpu, const sim::HostFault& fault) {
    g_reached.address.push_back(fault.address);
    g_reached.status.push_back(cpu.soc().mmu().fault_status(fault.address));
    uint64_t index = (fault.address - g_reached.window) / 4096;
    table_of(cpu.soc())[index] = (kPage + index * 4096) | kRw;
    cpu.soc().mmu().invalidate_va(cpu, fault.address);
    return true;
}

// Runs `body` on core 0 of a machine with the window reserved, every fault
// reaching record_and_map.
template <typename Body>
void on_a_core(sim::Soc& soc, Body body) {
    g_reached = Reached{};
    g_reached.window = reserve_window(soc);
    sim::fault_bridge_set_entry(&record_and_map);
    soc.start_cpu(0, [&] {
        sim::Cpu& cpu = *sim::Soc::current();
        body(cpu, g_reached.window);
        for (;;) cpu.soc().wait_for_interrupt(cpu);
    });
    soc.run_until_idle();
    sim::fault_bridge_set_entry(nullptr);
}

TEST(FaultBridge, DeferredMappingsAreMadeAtTheFirstAccessWithoutAnException) {
    sim::Soc soc(small_soc());
    std::vector<sim::Mmu::Kind> kinds;
    on_a_core(soc, [&](sim::Cpu& cpu, uint64_t window) {
        // Four contiguous pages, then one whose memory lies elsewhere.
        for (uint64_t i = 0; i < 5; ++i) {
            table_of(soc)[i] = (kPage + (i == 4 ? 16 : i) * 4096) | kRw;
            soc.mmu().invalidate_va(cpu, window + i * 4096, true);
            kinds.push_back(soc.mmu().lookup(window + i * 4096)->kind);
        }
        for (uint64_t i = 0; i < 5; ++i) store(window + i * 4096 + 8, 0x100 + static_cast<uint32_t>(i));
    });
    EXPECT_TRUE(g_reached.address.empty());
    for (uint64_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kinds[i], sim::Mmu::Kind::Memory);  // in force before any access
        EXPECT_EQ(in_dram(soc, kPage + (i == 4 ? 16 : i) * 4096 + 8), 0x100 + i);
    }
}

TEST(FaultBridge, ADeferredMappingKeepsTheFaultsAndChangesItsTablesGive) {
    sim::Soc soc(small_soc());
    on_a_core(soc, [&](sim::Cpu& cpu, uint64_t window) {
        sim::Mmu& mmu = soc.mmu();
        // Page 0: mapped, then unmapped before any access.
        table_of(soc)[0] = kPage | kRw;
        mmu.invalidate_va(cpu, window, true);
        table_of(soc)[0] = 0;
        mmu.invalidate_va(cpu, window, true);
        store(window + 4, 1);
        // Page 1: read-only.
        table_of(soc)[1] = (kPage + 4096) | kRw | (1u << 7);
        mmu.invalidate_va(cpu, window + 4096, true);
        store(window + 4096 + 4, 2);
        // Page 2: touched, then moved to other memory: the next store goes there.
        table_of(soc)[2] = (kPage + 2 * 4096) | kRw;
        mmu.invalidate_va(cpu, window + 2 * 4096, true);
        store(window + 2 * 4096 + 4, 3);
        table_of(soc)[2] = (kPage + 20 * 4096) | kRw;
        mmu.invalidate_va(cpu, window + 2 * 4096, true);
        store(window + 2 * 4096 + 4, 4);
    });
    ASSERT_EQ(g_reached.address.size(), 2u);
    EXPECT_EQ(g_reached.address[0], g_reached.window + 4);
    EXPECT_EQ(g_reached.status[0], 0x07u);  // translation fault, level 3
    EXPECT_EQ(g_reached.address[1], g_reached.window + 4096 + 4);
    EXPECT_EQ(g_reached.status[1], 0x0Fu);  // permission fault, level 3
    EXPECT_EQ(in_dram(soc, kPage + 4), 1u);
    EXPECT_EQ(in_dram(soc, kPage + 4096 + 4), 2u);
    EXPECT_EQ(in_dram(soc, kPage + 2 * 4096 + 4), 3u);
    EXPECT_EQ(in_dram(soc, kPage + 20 * 4096 + 4), 4u);
}
#endif

// Touches a window page from the test's own thread, which is not a core.
void touch_window_from_a_host_thread() {
    sim::Soc soc(small_soc());
    uint64_t window = reserve_window(soc);
    soc.start_cpu(0, [] {  // a core thread installs the handlers
        sim::Cpu& cpu = *sim::Soc::current();
        for (;;) cpu.soc().wait_for_interrupt(cpu);
    });
    soc.run_until_idle();
    *reinterpret_cast<volatile uint32_t*>(window) = 1;
}

// A core touching inaccessible memory that no window holds.
void touch_outside_the_windows_from_a_core() {
    sim::Soc soc(small_soc());
    reserve_window(soc);
    void* page = nullptr;
    soc.start_cpu(0, [&page] {
        *static_cast<volatile uint32_t*>(page) = 1;
        sim::Cpu& cpu = *sim::Soc::current();
        for (;;) cpu.soc().wait_for_interrupt(cpu);
    });
    // Mapped after the core's stack, so not right above it: a fault just
    // above a stack pointer reads to the sanitizer as a stack overflow.
    page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    soc.run_until_idle();
}

#if defined(ZIV_SIM_ASAN) || defined(ZIV_SIM_TSAN)
#define ZIV_TEST_DIES_OF_THE_FAULT(statement) EXPECT_DEATH(statement, "SEGV")  // the sanitizer's report
#else
#define ZIV_TEST_DIES_OF_THE_FAULT(statement) EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGSEGV), "")
#endif

TEST(FaultBridgeDeathTest, FaultsTheBridgeDoesNotClaimKeepTheirDefaultAction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sim::fault_bridge_set_entry(&map_and_retry);  // would map anything it were given
    ZIV_TEST_DIES_OF_THE_FAULT(touch_window_from_a_host_thread());
    ZIV_TEST_DIES_OF_THE_FAULT(touch_outside_the_windows_from_a_core());
    sim::fault_bridge_set_entry(nullptr);
}

}  // namespace

// The kernel's mappings made real on the host: mapped DRAM is the same
// memory the host models see, and accesses the tables refuse fault into the
// kernel's exception path with the syndrome the core would give.
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vm_fixture.h"
#include "ziv/abort.h"
#include "ziv/device.h"
#include "ziv/exception.h"

namespace vm_test {
namespace {

constexpr uint64_t kDramPage = 0x300000;
// Exception class field of the syndrome, compared after shifting the syndrome right by 26: a data
// abort taken without a change of exception level.
constexpr uint32_t kEcDataAbort = 0x25;
// Write-not-read bit of a data abort's syndrome: set when a store faulted, clear for a load.
constexpr uint32_t kWnR = 1u << 6;

// What the fault handler saw, and what it does about it.
struct Faults {
    // Filled in step with `far`: the same index describes the same fault, and the size tells how
    // often the handler ran for a data fault.
    std::vector<uint32_t> esr;
    std::vector<uint64_t> far;
    uint32_t fix_attributes = 0;  // remap the faulting page with these (0: leave it)
    bool allocate = false;        // ask for virtual space from the handler
    // Returned to the kernel as the handler's verdict; 0 leaves the fault unhandled.
    ziv_status_t answer = 0;
};
// Global because the handler is registered as a plain function and can carry no state of its own.
// It outlives a test, so each test or loop pass has to start from a fresh value.
Faults g_faults;

// Records the fault before acting on it, so the log is complete even when the remap or the
// allocation below stops the system.
ziv_status_t on_data_abort(ziv_exception_frame* frame, uint32_t kind) {
    if (kind != ZIV_FAULT_DATA) return 0;
    g_faults.esr.push_back(frame->esr);
    g_faults.far.push_back(frame->far);
    // The page comes from the faulting address and the offset is kept: a fault at va + 0x40
    // reaches kDramPage + 0x40 afterwards. This has to happen before a retry is answered, or the
    // repeated access would fault again.
    if (g_faults.fix_attributes)
        ZIV_mmu_map(page(kDramPage), ZIV_mmu_page_for_address(frame->far), 1, g_faults.fix_attributes);
    if (g_faults.allocate) ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, kPage);
    return g_faults.answer;
}

void catch_faults() { ZIV_register_exception_handler(&on_data_abort, ZIV_FAULT_DATA); }

class HostMemory : public VmTest {
protected:
    void SetUp() override { g_faults = Faults{}; }
};

// One boot per case: `main_body` runs on the thread "init" with the fault
// handler registered.
bool boot_and_run(ziv_test::KernelHarness& harness, std::function<void()> main_body) {
    // The handler is registered before the body runs, so even the body's first access is covered.
    harness.boot([main_body] {
        ziv_test::become_thread("init", 30);
        catch_faults();
        main_body();
        ziv_test::park();
    });
    harness.run_until_idle();
    return !harness.halted();
}

TEST_F(HostMemory, MappedDramIsTheMemoryHostModelsSee) {
    // 14 bytes are the 13 characters and the terminating NUL, which ends the string read through
    // the mapping below.
    std::memcpy(h.soc().dram().host(kDramPage, 16), "from the host", 14);
    std::string seen;
    uint64_t va = 0;
    run([&] {
        // One page for each direction: the first is written by the host and read through the
        // mapping, the second the other way round.
        va = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_SHARED, 2 * kPage);
        ZIV_mmu_map(page(kDramPage), page(va), 2, ZIV_VM_ATTR_IMAGE_DATA);
        seen = reinterpret_cast<const char*>(va);
        std::strcpy(reinterpret_cast<char*>(va + kPage), "from the firmware");
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(seen, "from the host");
    EXPECT_STREQ(reinterpret_cast<const char*>(h.soc().dram().host(kDramPage + kPage, 18)), "from the firmware");
    // The model applied the descriptor page by page, as the kernel invalidated.
    bool applied = false;
    // Asks for a leaf of exactly one page at the second page, so a single leaf spanning both pages
    // would not count.
    for (const sim::Mmu::Leaf& leaf : h.soc().mmu().applied())
        applied |= leaf.va == va + kPage && leaf.bytes == kPage && leaf.pa == kDramPage + kPage &&
                   leaf.kind == sim::Mmu::Kind::Memory && leaf.prot == (PROT_READ | PROT_WRITE);
    EXPECT_TRUE(applied);
}

TEST(HostFaults, RefusedAccessFaultsWithItsSyndromeAndRetriesOnceTheHandlerFixedIt) {
    struct Case {
        const char* what;
        uint32_t mapped_as;  // 0: not mapped
        bool write;
        uint32_t fault_status;  // ESR_EL1.DFSC
    } cases[] = {
        {"read of an unmapped page", 0, false, 0x07},      // translation fault, level 3
        {"write to a read-only page", 0x101, true, 0x0F},  // permission fault, level 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ziv_test::KernelHarness harness;
        g_faults = Faults{};
        g_faults.fix_attributes = ZIV_VM_ATTR_IMAGE_DATA;
        g_faults.answer = ZIV_EXC_RETRY;
        // Read as a little-endian word these bytes are 0x44332211, the value the read case expects
        // after its retry.
        std::memcpy(harness.soc().dram().host(kDramPage + 0x40, 4), "\x11\x22\x33\x44", 4);
        uint64_t va = 0;
        uint32_t value = 0;
        bool running = boot_and_run(harness, [&] {
            va = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, kPage);
            // Maps the same DRAM page the handler will use, so in the write case the fix changes
            // only the attributes.
            if (c.mapped_as) ZIV_mmu_map(page(kDramPage), page(va), 1, c.mapped_as);
            auto* word = reinterpret_cast<volatile uint32_t*>(va + 0x40);
            if (c.write) *word = 0xC0FFEE;
            // In the write case the store has already faulted and been repaired, so this load adds
            // no second fault and shows that the retried store landed.
            value = *word;
        });
        ASSERT_TRUE(running) << harness.halt_message();
        ASSERT_EQ(g_faults.esr.size(), 1u);
        EXPECT_EQ(g_faults.esr[0] >> 26, kEcDataAbort);
        EXPECT_EQ(g_faults.esr[0] & kWnR, c.write ? kWnR : 0);
        EXPECT_EQ(g_faults.esr[0] & 0x3F, c.fault_status);
        EXPECT_EQ(g_faults.far[0], va + 0x40);
        EXPECT_EQ(value, c.write ? 0xC0FFEEu : 0x44332211u);
    }
}

TEST_F(HostMemory, NullPageAccessNobodyHandlesHaltsWithReasonThree) {
    run([] {
        catch_faults();  // sees the fault, leaves it unhandled
        // Volatile on both the pointer and its target keeps the compiler from reasoning about the
        // constant address or dropping the load.
        volatile uint64_t* volatile null_word = reinterpret_cast<volatile uint64_t*>(0x8);
        volatile uint64_t sink = *null_word;
        (void)sink;
    });
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), ZIV_HALT_EXCEPTION);
    ASSERT_EQ(g_faults.far.size(), 1u);
    EXPECT_EQ(g_faults.far[0], 0x8u);
    // The mask drops the two level bits, so 0x04 to 0x07 all pass: the level at which the walk
    // ends does not matter here.
    EXPECT_EQ(g_faults.esr[0] & 0x3C, 0x04u);  // a translation fault
}

TEST_F(HostMemory, VirtualSpaceIsForThreadsOnly) {
    // The thread's own allocation succeeds; its write then faults, and the handler's allocation is
    // the one that aborts. The halt reason is therefore an abort, not an unhandled exception.
    g_faults.allocate = true;
    run([] {
        catch_faults();
        *reinterpret_cast<volatile uint32_t*>(ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, kPage)) = 1;
    });
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), ZIV_HALT_ABORT);
    EXPECT_NE(h.halt_message().find("vm_common:"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("\n\tfalse\n"), std::string::npos) << h.halt_message();
}

TEST_F(HostMemory, HandlerCannotSkipAHostAccess) {
    // Skipping works for a register read through ZIV_reg_read32, as the last test shows, but a
    // plain pointer access such as this one halts with a message.
    g_faults.answer = ZIV_EXC_SKIP;
    run([] {
        catch_faults();
        uint64_t va = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_GENERAL, kPage);
        *reinterpret_cast<volatile uint32_t*>(va) = 1;
    });
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("a host access cannot be skipped"), std::string::npos) << h.halt_message();
}

TEST(HostFaults, RegisterAccessToAnUnmappedWindowIsADataAbortAtTheAccess) {
    struct Case {
        const char* what;
        ziv_status_t answer;
        uint32_t fix_attributes;
        uint32_t value;
    } cases[] = {
        {"skipped: the read answers all ones", ZIV_EXC_SKIP, 0, 0xFFFFFFFFu},
        {"fixed: the read reaches what is mapped now", ZIV_EXC_RETRY, ZIV_VM_ATTR_DEVICE, 0x5A5A0001u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ziv_test::KernelHarness harness;
        g_faults = Faults{};
        g_faults.answer = c.answer;
        g_faults.fix_attributes = c.fix_attributes;
        // Placed at offset 8 to match the read at va + 8. The skipped case stores it too, so an
        // all-ones answer shows that the read did not reach it.
        uint32_t word = 0x5A5A0001;
        std::memcpy(harness.soc().dram().host(kDramPage + 8, 4), &word, 4);
        uint64_t va = 0;
        uint32_t value = 0;
        bool running = boot_and_run(harness, [&] {
            va = ZIV_vm_allocate_virtual_space(ZIV_VM_REGION_DEVICE, kPage);
            value = ZIV_reg_read32(va + 8);
        });
        ASSERT_TRUE(running) << harness.halt_message();
        ASSERT_EQ(g_faults.esr.size(), 1u);
        EXPECT_EQ(g_faults.esr[0] >> 26, kEcDataAbort);
        // One comparison covers two facts: the write bit must be clear, and the status must be a
        // translation fault of whatever level.
        EXPECT_EQ(g_faults.esr[0] & (kWnR | 0x3C), 0x04u);  // a read; a translation fault
        EXPECT_EQ(g_faults.far[0], va + 8);
        EXPECT_EQ(value, c.value);
    }
}

}  // namespace
}  // namespace vm_test

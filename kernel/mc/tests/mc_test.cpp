// Memory cookies against the simulated SoC: the test plays the host by
// writing a buffer into DRAM and announcing its physical address. Remote
// cookies that are mapped only while assumed really fault until assumed;
// the cache maintenance of each hand-over is read from the core's recorder
// (64-byte lines).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "arch/cpu.h"
#include "mc/mc_internal.h"
#include "sim/board/kernel_board.h"
#include "startup/image.h"
#include "startup/regions.h"
#include "sim/core/cpu.h"
#include "testing/harness.h"
#include "ziv/abort.h"
#include "ziv/exception.h"
#include "ziv/heap.h"
#include "ziv/mc.h"
#include "ziv/power.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace {

using Op = sim::MaintenanceOp;

constexpr uint64_t kLine = 64;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kHostPa = 0x00300000;  // the host's buffer in DRAM
constexpr uint32_t kHostWord = 0xC0FFEE01;
// What ZIV_mmu_virt_to_phys answers for a page with no translation; mapped_page() passes it
// through, so the tests compare with it to show that a buffer is not mapped.
constexpr uint64_t kNoPage = ~0ull;

// Host-side record of what the firmware saw; reset by each fixture.
struct Record {
    std::vector<std::string> events;
    // take_ops() appends here, so a test that takes several samples has to clear the list between
    // them, as the local uncached test does.
    std::vector<Op> ops;
    ziv_status_t status = 0;
    uint64_t address = 0;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    // Faults seen by assume_on_fault(); far holds the address of the latest one and replaces the
    // one before.
    int faults = 0;
    uint64_t far = 0;
    uint64_t value = 0;
};
// Global because the exception handler is a plain function: the thread body, the handler and the
// checks made after the run all meet here.
Record g;

void note(const std::string& event) { g.events.push_back(event); }

// The pattern of the tests: set up host memory, run a body on the simulated kernel that puts its
// results in g or in function statics, then check them from the host once the system is idle or
// halted. Checks come after the run, so a body that stops the system can still be examined.
class McTest : public ::testing::Test {
protected:
    void SetUp() override {
        g = Record{};
        // mark() and take_ops() are static so that thread bodies without captures can call them;
        // they reach the core through this pointer, which has to follow each new harness.
        s_cpu = &h.soc().cpu(0);
    }

    // Boots `body` as a thread of priority 30 and runs it to the end.
    void run(std::function<void()> body) {
        // The body is copied into the boot closure. Its "end" event is noted after the body
        // returns, so a list without "end" shows that the system stopped inside the body.
        h.boot([body] {
            ziv_test::become_thread("init", 30);
            body();
            note("end");
            ziv_test::park();
        });
        h.run_until_idle();
    }

    // A fatal assertion needs a function returning void, and leaves this helper but not the test
    // that called it. host_reads() returns a value and so has to use EXPECT_TRUE.
    void host_writes(uint64_t pa, uint32_t word) { ASSERT_TRUE(h.soc().dram().write(pa, &word, sizeof word)); }
    uint32_t host_reads(uint64_t pa) {
        uint32_t word = 0;
        EXPECT_TRUE(h.soc().dram().read(pa, &word, sizeof word));
        return word;
    }

public:
    // Firmware side: cache maintenance from here on is what take_ops() answers.
    static void mark() { s_cpu->maintenance.clear(); }
    // Copies the recorded operations up to IcIallu in the enum's order and drops the kinds after
    // it. The recorder is not emptied: without a mark() in between, a second call would add the
    // same operations to g.ops again.
    static void take_ops() {
        for (const Op& op : s_cpu->maintenance)
            if (op.kind <= Op::IcIallu) g.ops.push_back(op);
    }

    static sim::Cpu* s_cpu;
    ziv_test::KernelHarness h;
};
sim::Cpu* McTest::s_cpu;

// The volatile access makes the read happen even where the caller drops the result; the tests that
// only want the fault depend on that.
uint32_t load(uint64_t address) { return *reinterpret_cast<volatile uint32_t*>(address); }
void store(uint64_t address, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(address) = value; }
// Gives a physical page number, not an address: a buffer at 0x00300000 answers 0x300 for its first
// page, or kNoPage when nothing is mapped there.
uint64_t mapped_page(uint64_t address) { return ZIV_mmu_virt_to_phys(ZIV_mmu_page_for_address(address)); }

// Each call overwrites g.address and g.cookie, so a test that registers several buffers this way
// keeps hold of the last one.
ziv_status_t register_host_buffer(uint64_t size, uint32_t flags) {
    return ZIV_mc_register_remote(kHostPa, size, &g.address, &g.cookie, flags);
}

// A data-abort handler that plays the driver: a fault inside the cookie's
// buffer assumes it and retries the access.
ziv_status_t assume_on_fault(ziv_exception_frame* frame, uint32_t) {
    // Counted before any check, so faults the handler declines are in the total too.
    g.faults++;
    g.far = frame->far;
    // A retry that faults again and again would never end: give up.
    if (g.faults > 4) return 0;
    // Covers one page, which fits the one-page buffer of the test using it; a fault further into a
    // larger buffer would be declined with 0.
    if (frame->far < g.address || frame->far >= g.address + kPage) return 0;
    // Retrying makes sense only once the buffer is mapped, so a failed assume declines the fault
    // instead of repeating the access.
    return ZIV_mc_assume(g.cookie) == ZIV_ST_OK ? ZIV_EXC_RETRY : 0;
}

// Order and addresses are lost, and a kind that did not occur has no entry. An expected {}
// therefore means no maintenance at all, not zero counts.
std::map<Op::Kind, size_t> by_kind(const std::vector<Op>& ops) {
    std::map<Op::Kind, size_t> counts;
    for (const Op& op : ops) counts[op.kind]++;
    return counts;
}

// --- arguments --------------------------------------------------------------

struct RemoteArgsCase {
    const char* name;
    uint64_t physical, size;
    // False passes a null pointer for that out value.
    bool address_out, cookie_out;
    ziv_status_t expected;
};
// Found by GoogleTest through argument-dependent lookup, so a failing case prints its name instead
// of the raw bytes of the struct.
void PrintTo(const RemoteArgsCase& c, std::ostream* os) { *os << c.name; }

class RemoteArgs : public McTest, public ::testing::WithParamInterface<RemoteArgsCase> {};

// Each case fails for one reason, and whichever out pointer was given must still be cleared. With
// NoAddressOut, for example, the cookie has to read invalid although the call was refused for the
// missing address.
TEST_P(RemoteArgs, AreCheckedAfterTheOutValuesAreCleared) {
    // The body has no captures, so the parameter is handed to it through a static that is refilled
    // for each case.
    static RemoteArgsCase s_case;
    s_case = GetParam();
    static uint64_t s_address;
    static _ziv_mc_cookie s_cookie;
    run([] {
        // Values that a cleared result cannot have; without them an out value the call never wrote
        // could pass for a cleared one.
        s_address = 0x1234;
        s_cookie = 0x5678;
        g.status = ZIV_mc_register_remote(s_case.physical, s_case.size, s_case.address_out ? &s_address : nullptr,
                                          s_case.cookie_out ? &s_cookie : nullptr, 0);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.status, GetParam().expected);
    if (GetParam().address_out) {
        EXPECT_EQ(s_address, 0u);
    }
    if (GetParam().cookie_out) {
        EXPECT_EQ(s_cookie, ZIV_MC_INVALID_COOKIE);
    }
}

// PastTheOutputAddresses starts one page below 2^48 and is two pages long, so it ends one page
// above it. EndingPastDram does the same at the end of DRAM. MoreThanTheSharedRegionHolds ends
// exactly at the end of DRAM, so its range is valid and the answer is ZIV_ST_NO_MEMORY, not
// ZIV_ST_BAD_ADDRESS.
INSTANTIATE_TEST_SUITE_P(
    Remote, RemoteArgs,
    ::testing::Values(
        RemoteArgsCase{"NoAddressOut", kHostPa, kPage, false, true, ZIV_ST_INVALID_PARAMETER},
        RemoteArgsCase{"NoCookieOut", kHostPa, kPage, true, false, ZIV_ST_INVALID_PARAMETER},
        RemoteArgsCase{"EmptyBuffer", kHostPa, 0, true, true, ZIV_ST_INVALID_PARAMETER},
        RemoteArgsCase{"PhysicalZero", 0, kPage, true, true, ZIV_ST_BAD_ADDRESS},
        RemoteArgsCase{"PhysicalInsideAPage", kHostPa + 0x800, kPage, true, true, ZIV_ST_BAD_ADDRESS},
        RemoteArgsCase{"PastTheOutputAddresses", (1ull << 48) - kPage, 2 * kPage, true, true, ZIV_ST_BAD_ADDRESS},
        RemoteArgsCase{"StartingPastDram", ZIV_CONFIG_DRAM_SIZE, kPage, true, true, ZIV_ST_BAD_ADDRESS},
        RemoteArgsCase{"EndingPastDram", ZIV_CONFIG_DRAM_SIZE - kPage, 2 * kPage, true, true, ZIV_ST_BAD_ADDRESS},
        RemoteArgsCase{"MoreThanTheSharedRegionHolds", kHostPa, ZIV_CONFIG_DRAM_SIZE - kHostPa, true, true,
                       ZIV_ST_NO_MEMORY}),
    [](const auto& info) { return std::string(info.param.name); });

// The firmware's own memory is never a host buffer: the image's text, its
// heap (a pool the loader placed in DRAM among it) and its table pages.
TEST_F(McTest, HostRangesReachingTheFirmwaresOwnMemoryAreRefused) {
    // Sixteen pages, 0x00800000 up to but not including 0x00810000, well above the host buffer at
    // 0x00300000, so that the buffer's own range can still be accepted once the pool is heap.
    constexpr uint64_t kPoolPa = 0x00800000, kPoolBytes = 16 * kPage;
    static std::map<std::string, ziv_status_t> s_st;
    static std::map<std::string, bool> s_own;
    run([] {
        // Hides the load() helper inside this body; here it is the physical address at which the
        // image starts.
        uint64_t load = sim::KernelBoard::kImageLoadAddress;
        // The two symbols are virtual addresses, but their difference is a length and so can be
        // added to the physical load address.
        uint64_t footprint = static_cast<uint64_t>(__ziv_image_end - __ziv_image_start);
        uint64_t heap_pa = 0;
        ZIV_vm_virt_to_phys(reinterpret_cast<uintptr_t>(_ziv_libc_malloc(64)), &heap_pa);
        s_own["text"] = _ziv_mc_reaches_own_ram(load + ZIV_IMAGE_HEADER_OFFSET, kPage);
        // The allocation may lie anywhere in its page, so the address is rounded down to ask about
        // the whole page that holds it.
        s_own["the image's heap"] = _ziv_mc_reaches_own_ram(heap_pa & ~(kPage - 1), kPage);
        s_own["the table pool"] = _ziv_mc_reaches_own_ram(_ziv_table_pool.base_pa, kPage);
        s_own["the table pool's last page"] =
            _ziv_mc_reaches_own_ram(_ziv_table_pool.base_pa + (_ziv_table_pool.pages - 1) * kPage, kPage);
        // Rounds the image's end up to a page boundary: an end of 0x85010 would give 0x86000, and
        // one already on a boundary stays. The page asked about thus shares no byte with the
        // image.
        s_own["the page after the image"] =
            _ziv_mc_reaches_own_ram((load + footprint + kPage - 1) & ~(kPage - 1), kPage);
        s_own["the page below the image"] = _ziv_mc_reaches_own_ram(load - kPage, kPage);
        uint64_t stack_pa = 0, irq_stack_pa = 0;
        ZIV_vm_virt_to_phys(reinterpret_cast<uintptr_t>(_ziv_thread_get_current_thread_pointer()->stack_base),
                            &stack_pa);
        ZIV_vm_virt_to_phys(reinterpret_cast<uintptr_t>(_ziv_irq_stack_area), &irq_stack_pa);
        s_own["a thread's stack"] = _ziv_mc_reaches_own_ram(stack_pa & ~(kPage - 1), kPage);
        s_own["the interrupt stack"] = _ziv_mc_reaches_own_ram(irq_stack_pa & ~(kPage - 1), kPage);

        // The control for the refusals below: the same range is accepted until the pool is added,
        // so it is the pool that makes the difference and not the address.
        s_st["the pool's range before it is heap"] = ZIV_mc_check_host_range(kPoolPa, kPoolBytes);
        ziv_test::add_heap_pool_in_dram(kPoolPa, kPoolBytes);
        s_st["inside the heap pool"] = ZIV_mc_check_host_range(kPoolPa + 4 * kPage, kPage);
        // Two pages starting one below the pool, so just the second page overlaps; the next case
        // mirrors this at the pool's end.
        s_st["over the pool's first page"] = ZIV_mc_check_host_range(kPoolPa - kPage, 2 * kPage);
        s_st["over the pool's last page"] = ZIV_mc_check_host_range(kPoolPa + kPoolBytes - kPage, 2 * kPage);
        // Both ends lie outside the pool, so a check that looked only at the range's first and
        // last page would miss the overlap.
        s_st["around the whole pool"] = ZIV_mc_check_host_range(kPoolPa - kPage, kPoolBytes + 2 * kPage);
        // Touching the pool is not overlapping it. This range ends exactly where the pool starts,
        // and the next starts exactly where the pool ends; both must be accepted.
        s_st["the page below the pool"] = ZIV_mc_check_host_range(kPoolPa - kPage, kPage);
        s_st["the page after the pool"] = ZIV_mc_check_host_range(kPoolPa + kPoolBytes, kPage);
        s_st["the shared region's buffer"] = ZIV_mc_check_host_range(kHostPa, 4 * kPage);
        uint64_t address;
        _ziv_mc_cookie cookie;
        // Registration has to refuse with the same answer as the range check, not just offer the
        // check separately.
        s_st["a cookie on the pool"] = ZIV_mc_register_remote(kPoolPa, kPage, &address, &cookie, 0);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(s_st, (std::map<std::string, ziv_status_t>{{"the pool's range before it is heap", ZIV_ST_OK},
                                                         {"inside the heap pool", ZIV_ST_BAD_ADDRESS},
                                                         {"over the pool's first page", ZIV_ST_BAD_ADDRESS},
                                                         {"over the pool's last page", ZIV_ST_BAD_ADDRESS},
                                                         {"around the whole pool", ZIV_ST_BAD_ADDRESS},
                                                         {"the page below the pool", ZIV_ST_OK},
                                                         {"the page after the pool", ZIV_ST_OK},
                                                         {"the shared region's buffer", ZIV_ST_OK},
                                                         {"a cookie on the pool", ZIV_ST_BAD_ADDRESS}}));
    EXPECT_EQ(s_own, (std::map<std::string, bool>{{"text", true},
                                                  {"the image's heap", true},
                                                  {"a thread's stack", true},
                                                  {"the interrupt stack", true},
                                                  {"the table pool", true},
                                                  {"the table pool's last page", true},
                                                  {"the page after the image", false},
                                                  {"the page below the image", false}}));
}

TEST_F(McTest, LocalRegistrationNeedsATranslatingAddressAndPageAlignmentWhereItRemaps) {
    static std::vector<ziv_status_t> s_st;
    run([] {
        _ziv_mc_cookie cookie;
        // Two pages, so that heap + 64 plus a page still lies inside the allocation and alignment
        // is the only thing wrong in that case.
        uint8_t* heap = static_cast<uint8_t*>(_ziv_libc_aligned_alloc(kPage, 2 * kPage));
        uint64_t unmapped;
        // An assumed-only remote buffer has an address but no mapping until it is assumed. That
        // makes it a handy source of an address that does not translate.
        ZIV_mc_register_remote(kHostPa, kPage, &unmapped, &cookie, ZIV_MC_KIND_ASSUMED);
        s_st.push_back(ZIV_mc_register_local(nullptr, kPage, &cookie, 0));
        s_st.push_back(ZIV_mc_register_local(heap, kPage, nullptr, 0));
        s_st.push_back(ZIV_mc_register_local(reinterpret_cast<void*>(unmapped), kPage, &cookie, 0));
        s_st.push_back(ZIV_mc_register_local(heap + 64, kPage, &cookie, ZIV_MC_KIND_ASSUMED));
        // The address is aligned here and the size is not: a kind that remaps needs whole pages,
        // as its mapping would otherwise reach past the buffer's 100 bytes.
        s_st.push_back(ZIV_mc_register_local(heap, 100, &cookie, ZIV_MC_KIND_UNCACHED));
        s_st.push_back(ZIV_mc_register_local(heap, 100, &cookie, ZIV_MC_KIND_CODE));
        // Without a kind in the flags a local cookie becomes kind 2, whereas a remote one becomes
        // kind 1.
        s_st.push_back(ZIV_mc_register_local(heap + 64, 100, &cookie, 0));  // kind 2 never remaps
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(s_st,
              (std::vector<ziv_status_t>{ZIV_ST_INVALID_PARAMETER, ZIV_ST_INVALID_PARAMETER, ZIV_ST_INVALID_PARAMETER,
                                         ZIV_ST_BAD_ADDRESS, ZIV_ST_BAD_ADDRESS, ZIV_ST_BAD_ADDRESS, ZIV_ST_OK}));
}

// The failed registration comes first on purpose: had it kept its entry, the loop below would fill
// one entry fewer than _ziv_mc_num_mappings and the second status would differ.
TEST_F(McTest, TableOfPerImageSizeRunsOutAndAFailedRegistrationGivesItsEntryBack) {
    static std::vector<ziv_status_t> s_st;
    run([] {
        uint64_t address;
        _ziv_mc_cookie cookie;
        // All of DRAM above the buffer: more than the shared region holds.
        ziv_status_t no_space = ZIV_mc_register_remote(kHostPa, ZIV_CONFIG_DRAM_SIZE - kHostPa, &address, &cookie, 0);
        // One buffer serves for all entries, since the same memory may be registered many times
        // and each registration takes an entry of its own.
        void* buffer = _ziv_libc_malloc(64);
        uint32_t registered = 0;
        while (ZIV_mc_register_local(buffer, 64, &cookie, 0) == ZIV_ST_OK) registered++;
        // ZIV_ST_FULL is this test's own sign of a wrong count, not something a call returned. The
        // two calls after it find the table full, one local and one remote.
        s_st = {no_space, registered == _ziv_mc_num_mappings ? ZIV_ST_OK : ZIV_ST_FULL,
                ZIV_mc_register_local(buffer, 64, &cookie, 0),
                ZIV_mc_register_remote(kHostPa, kPage, &address, &cookie, 0)};
        // One entry freed is one entry to take.
        ZIV_mc_unregister(reinterpret_cast<uintptr_t>(&_ziv_mc_mappings[7]));
        s_st.push_back(ZIV_mc_register_remote(kHostPa, kPage, &address, &cookie, 0));
        // A cookie is the address of its table entry, so this shows that the registration took the
        // entry just freed.
        s_st.push_back(cookie == reinterpret_cast<uintptr_t>(&_ziv_mc_mappings[7]) ? ZIV_ST_OK : ZIV_ST_NOT_FOUND);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(_ziv_mc_num_mappings, 64u);
    EXPECT_EQ(s_st, (std::vector<ziv_status_t>{ZIV_ST_NO_MEMORY, ZIV_ST_OK, ZIV_ST_NO_MEMORY, ZIV_ST_NO_MEMORY,
                                               ZIV_ST_OK, ZIV_ST_OK}));
}

TEST_F(McTest, UnregisterRefusesWhatIsNotACookieInUse) {
    static std::vector<ziv_status_t> s_st;
    run([] {
        register_host_buffer(kPage, 0);
        // With one registration made, the table's last entry is still free: a well-formed entry
        // address that is nobody's cookie.
        uintptr_t free_entry = reinterpret_cast<uintptr_t>(&_ziv_mc_mappings[_ziv_mc_num_mappings - 1]);
        // A braced list is evaluated left to right, so the last two calls are a valid unregister
        // followed by a repeat of it, which must be refused. g.cookie + 8 points into a used entry
        // but not at its start.
        s_st = {ZIV_mc_unregister(0),          ZIV_mc_unregister(ZIV_MC_INVALID_COOKIE),
                ZIV_mc_unregister(free_entry), ZIV_mc_unregister(g.cookie + 8),
                ZIV_mc_unregister(g.cookie),   ZIV_mc_unregister(g.cookie)};
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(s_st,
              (std::vector<ziv_status_t>{ZIV_ST_INVALID_PARAMETER, ZIV_ST_INVALID_PARAMETER, ZIV_ST_INVALID_PARAMETER,
                                         ZIV_ST_INVALID_PARAMETER, ZIV_ST_OK, ZIV_ST_INVALID_PARAMETER}));
}

// --- remote buffers ---------------------------------------------------------

TEST_F(McTest, FiveThousandBytesTakeTwoPagesAtAPageAlignedAddress) {
    // Copied inside the body, so the checks see the entry as registration left it.
    static _ziv_mc_mapping s_entry;
    static uint64_t s_second_page;
    // Byte 4100 of the buffer, in its second page. 5000 bytes are one page of 4096 and 904 bytes
    // more, so reading the word back needs the second page mapped to the physical page after the
    // first.
    host_writes(kHostPa + kPage + 4, kHostWord);
    run([] {
        g.status = register_host_buffer(5000, ZIV_MC_KIND_PERSISTENT);
        s_entry = *reinterpret_cast<_ziv_mc_mapping*>(g.cookie);
        s_second_page = mapped_page(g.address + kPage);
        g.value = load(g.address + kPage + 4);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.status, ZIV_ST_OK);
    EXPECT_EQ(g.address % kPage, 0u);
    EXPECT_EQ(s_entry.psize, 2u);
    EXPECT_EQ(s_entry.size, 5000u);
    EXPECT_EQ(s_entry.paddr, kHostPa);
    // Registration adds the remote flag itself; the caller passed only the kind.
    EXPECT_EQ(s_entry.flags, ZIV_MC_KIND_PERSISTENT | ZIV_MC_FLAG_REMOTE);
    // The attributes the hand-over cases also expect for a writable buffer of kind 1 or 2.
    EXPECT_EQ(s_entry.attr, 0x11Bu);
    EXPECT_EQ(s_second_page, kHostPa / kPage + 1);
    EXPECT_EQ(g.value, kHostWord);
}

// Kind 1: reserved but inaccessible until assumed, and again after release.
TEST_F(McTest, AssumedOnlyBufferFaultsUntilAHandlerAssumesItThenTheAccessRetries) {
    // The mapping before the first access, after the release, and after the second fault.
    static uint64_t s_pages[3];
    static uint64_t s_first_address;
    host_writes(kHostPa + 4, kHostWord);
    run([] {
        ZIV_register_exception_handler(assume_on_fault, ZIV_FAULT_DATA);
        register_host_buffer(kPage, 0);  // kind 0 means kind 1
        s_first_address = g.address;
        s_pages[0] = mapped_page(g.address);
        g.value = load(g.address + 4);  // faults, is assumed by the handler, retried
        // Causes no further fault, as the count in the next note shows: one assume covers the page
        // until it is released.
        store(g.address + 8, 0xF1F2F3F4);
        note(std::to_string(g.faults) + " fault, read " + std::to_string(g.value == kHostWord));
        // The 1 says the buffer was written, so the store has to reach DRAM, where the host reads
        // it after the run.
        ZIV_mc_release(g.cookie, 1);
        s_pages[1] = mapped_page(g.address);
        load(g.address);  // unmapped again: faults again
        s_pages[2] = mapped_page(g.address);
        note(std::to_string(g.faults) + " faults");
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.events, (std::vector<std::string>{"1 fault, read 1", "2 faults", "end"}));
    // g.far keeps the latest fault, which is the access to the buffer's first byte; the earlier
    // one was 4 bytes further in.
    EXPECT_EQ(g.far, s_first_address);
    EXPECT_EQ(s_pages[0], kNoPage);
    EXPECT_EQ(s_pages[1], kNoPage);
    EXPECT_EQ(s_pages[2], kHostPa / kPage);  // the same virtual range, mapped again
    EXPECT_EQ(host_reads(kHostPa + 8), 0xF1F2F3F4u);
}

TEST_F(McTest, AnAccessToABufferNotAssumedWithNoHandlerHalts) {
    run([] {
        register_host_buffer(kPage, ZIV_MC_KIND_ASSUMED);
        note("registered");
        // With no handler registered the fault is final, so the "read" note and the closing "end"
        // must both be missing.
        load(g.address);
        note("read");
    });
    EXPECT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_EXCEPTION));
    EXPECT_EQ(g.events, (std::vector<std::string>{"registered"}));
}

TEST_F(McTest, InvalidatingARangeOfABufferNotAssumedAssumesItFirst) {
    host_writes(kHostPa + 0x100, kHostWord);
    run([] {
        register_host_buffer(2 * kPage, ZIV_MC_KIND_ASSUMED);
        mark();
        // Offset 0x100 is a multiple of 64 and the size is two lines, so exactly the lines at
        // 0x100 and 0x140 are due. Any maintenance from the implied assume would show up as
        // additional operations.
        g.status = ZIV_mc_invalidate_range(g.cookie, 0x100, 2 * kLine);
        take_ops();
        g.value = load(g.address + 0x100);  // no handler: this would halt unmapped
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.status, ZIV_ST_OK);
    EXPECT_EQ(g.value, kHostWord);
    ASSERT_EQ(g.ops.size(), 2u);
    EXPECT_EQ(g.ops[0].kind, Op::DcIvac);
    EXPECT_EQ(g.ops[0].operand, g.address + 0x100);
    EXPECT_EQ(g.ops[1].operand, g.address + 0x100 + kLine);
}

// --- hand-over maintenance ----------------------------------------------------

enum class Call { Assume, Release, ReleaseWritten, ReleaseNotAssumed };

struct HandOverCase {
    const char* name;
    uint32_t flags;
    Call call;
    // Operations per kind as by_kind() counts them; a kind left out must not occur.
    std::map<Op::Kind, size_t> expected;
    bool mapped_after;
    // Zero where the buffer ends up unmapped.
    uint32_t attributes_after;  // without shareability
};
void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }

class HandOver : public McTest, public ::testing::WithParamInterface<HandOverCase> {};

// 8192 bytes in lines of 64, so 128 operations for the whole buffer.
constexpr size_t kLines = 2 * kPage / kLine;

TEST_P(HandOver, MaintainsTheCacheAndTheMappingAsTheKindNeeds) {
    static HandOverCase s_case;
    s_case = GetParam();
    static uint64_t s_page;
    static uint32_t s_attributes;
    run([] {
        register_host_buffer(2 * kPage, s_case.flags);
        // The releases other than ReleaseNotAssumed need a mapped buffer. This assume comes before
        // mark(), so its own maintenance, such as the invalidate of kind 2, is not counted for the
        // release.
        if (s_case.call != Call::Assume && s_case.call != Call::ReleaseNotAssumed) ZIV_mc_assume(g.cookie);
        mark();
        // The second argument of release says whether the buffer was written. ReleaseNotAssumed
        // passes 1 as well, so that case shows that even a claimed write causes no maintenance on
        // an unmapped buffer.
        g.status = s_case.call == Call::Assume ? ZIV_mc_assume(g.cookie)
                                               : ZIV_mc_release(g.cookie, s_case.call != Call::Release);
        take_ops();
        s_page = mapped_page(g.address);
        s_attributes = _ziv_mmu_get_attributes(ZIV_mmu_page_for_address(g.address), nullptr);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.status, ZIV_ST_OK);
    EXPECT_EQ(by_kind(g.ops), GetParam().expected);
    for (const Op& op : g.ops) {
        // Invalidating all instruction caches takes no address, so its operand cannot be held
        // against the buffer's range.
        if (op.kind == Op::IcIallu) continue;
        EXPECT_TRUE(op.operand >= g.address && op.operand < g.address + 2 * kPage) << op.operand;
    }
    EXPECT_EQ(s_page, GetParam().mapped_after ? kHostPa / kPage : kNoPage);
    EXPECT_EQ(s_attributes & ~ZIV_VM_SHARE_MASK, GetParam().attributes_after);
}

// Flags combine a kind in the low bits with modifiers: 0x102 is kind 2 made read-only by 0x100,
// and 0x301 is kind 1 with 0x100 and the transient 0x200. Only kind 2 stays mapped after a
// release. Code is handed over as in ziv_mc_sync_code(): a clean for each of the 128 lines, then
// one instruction invalidate for all of them, even when the release reports no write.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HandOver,
    ::testing::Values(
        HandOverCase{"AssumeMapsAKindOneBufferWithoutMaintenance", 1, Call::Assume, {}, true, 0x11B},
        HandOverCase{"AssumeMapsAReadOnlyTransientOne", 0x301, Call::Assume, {}, true, 0x4009},
        HandOverCase{"AssumeMapsAnUncachedBuffer", 4, Call::Assume, {}, true, 0x41B},
        HandOverCase{"AssumeMapsCodeExecutable", 8, Call::Assume, {}, true, 0x12D},
        HandOverCase{"AssumeInvalidatesAPersistentBuffer", 2, Call::Assume, {{Op::DcIvac, kLines}}, true, 0x11B},
        HandOverCase{"ReleaseOfAPersistentBufferNotWrittenOnlyInvalidates",
                     2,
                     Call::Release,
                     {{Op::DcIvac, kLines}},
                     true,
                     0x11B},
        HandOverCase{
            "ReleaseOfAWrittenPersistentBufferCleansIt", 2, Call::ReleaseWritten, {{Op::DcCivac, kLines}}, true, 0x11B},
        HandOverCase{
            "ReleaseOfAReadOnlyBufferNeverCleans", 0x102, Call::ReleaseWritten, {{Op::DcIvac, kLines}}, true, 0x109},
        HandOverCase{
            "ReleaseOfAWrittenKindOneCleansAndUnmaps", 1, Call::ReleaseWritten, {{Op::DcCivac, kLines}}, false, 0},
        // Maintenance by address on a range that is not mapped would fault.
        HandOverCase{"ReleaseOfABufferNeverAssumedTouchesNothing", 1, Call::ReleaseNotAssumed, {}, false, 0},
        HandOverCase{"ReleaseOfAnUncachedBufferOnlyUnmaps", 4, Call::ReleaseWritten, {}, false, 0},
        HandOverCase{"ReleaseOfCodeCleansLinesAndInvalidatesInstructions",
                     8,
                     Call::Release,
                     {{Op::DcCvac, kLines}, {Op::IcIallu, 1}},
                     false,
                     0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(McTest, UnsupportedKindsAreRefusedByAssume) {
    static std::vector<ziv_status_t> s_st;
    run([] {
        // Registration accepts these kinds, and the refusal comes from assume as a status. An
        // invalid cookie would have stopped the system instead, as the CookieStop cases show.
        for (uint32_t kind : {3u, 5u, 0x10u}) {
            register_host_buffer(kPage, kind);
            s_st.push_back(ZIV_mc_assume(g.cookie));
        }
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(s_st, std::vector<ziv_status_t>(3, ZIV_ST_NOT_SUPPORTED));
}

// A local uncached buffer is the firmware's own memory: it leaves the cache
// at registration, its pages follow assume and release, and unregistering
// gives them back the mapping they had before (the image's data mapping).
TEST_F(McTest, LocalUncachedBufferGetsItsOrdinaryMappingBackWhenUnregistered) {
    static std::vector<std::map<Op::Kind, size_t>> s_ops;
    static std::vector<uint32_t> s_attributes;
    run([] {
        void* buffer = _ziv_libc_aligned_alloc(kPage, kPage);
        uint64_t page = ZIV_mmu_page_for_ptr(buffer);
        // The cookie call is the argument, so it has finished before the lambda samples its
        // maintenance. A failing call puts its status where the attributes belong and so breaks
        // the comparison. The closing mark() starts the next step with an empty recorder.
        auto step = [&](ziv_status_t status) {
            take_ops();
            s_ops.push_back(by_kind(g.ops));
            g.ops.clear();
            s_attributes.push_back(status == ZIV_ST_OK ? _ziv_mmu_get_attributes(page, nullptr) & ~ZIV_VM_SHARE_MASK
                                                       : status);
            mark();
        };
        // The mapping before registration, against which the restored one is compared at the end.
        s_attributes.push_back(_ziv_mmu_get_attributes(page, nullptr) & ~ZIV_VM_SHARE_MASK);
        mark();
        step(ZIV_mc_register_local(buffer, kPage, &g.cookie, ZIV_MC_KIND_UNCACHED));
        step(ZIV_mc_assume(g.cookie));
        step(ZIV_mc_release(g.cookie, 1));
        step(ZIV_mc_unregister(g.cookie));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // One page is 64 lines, each cleaned and invalidated.
    const std::map<Op::Kind, size_t> whole{{Op::DcCivac, kPage / kLine}};
    // Register, assume, release, unregister. Maintenance is due at the two ends, where the page
    // changes between its ordinary mapping and the uncached use; in between nothing is cached, so
    // assume and release need none.
    EXPECT_EQ(s_ops, (std::vector<std::map<Op::Kind, size_t>>{whole, {}, {}, whole}));
    ASSERT_EQ(s_attributes.size(), 5u);
    // The list below compares this entry with itself, so a page that was never mapped would pass
    // there; this check rules that out.
    EXPECT_NE(s_attributes[0], 0u);
    // Registration alone leaves the ordinary mapping in place. Assume replaces it with the
    // uncached one, release removes it, and unregister brings the first one back.
    EXPECT_EQ(s_attributes, (std::vector<uint32_t>{s_attributes[0], s_attributes[0], 0x41B, 0, s_attributes[0]}));
}

// --- range calls --------------------------------------------------------------

struct RangeCase {
    const char* name;
    uint32_t flags;
    // assume says whether the cookie is assumed before the call under test; clean picks
    // ZIV_mc_clean_range, otherwise ZIV_mc_invalidate_range is called.
    bool assume, clean;
    uint64_t offset, size;
    ziv_status_t expected;
    std::vector<std::pair<Op::Kind, uint64_t>> ops;  // operands as offsets into the buffer
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeCall : public McTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeCall, MaintainsTheLinesEnclosingTheRangeOrNothingWhereTheKindNeedsNone) {
    static RangeCase s_case;
    s_case = GetParam();
    run([] {
        register_host_buffer(2 * kPage, s_case.flags);
        // Done before mark(), so only the range call's maintenance is recorded.
        if (s_case.assume) ZIV_mc_assume(g.cookie);
        mark();
        g.status = s_case.clean ? ZIV_mc_clean_range(g.cookie, s_case.offset, s_case.size)
                                : ZIV_mc_invalidate_range(g.cookie, s_case.offset, s_case.size);
        take_ops();
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.status, GetParam().expected);
    std::vector<std::pair<Op::Kind, uint64_t>> ops;
    // Turned into offsets because the buffer's virtual address is not known when the cases are
    // written. Unlike the hand-over test, this compares order and each single address.
    for (const Op& op : g.ops) ops.push_back({op.kind, op.operand - g.address});
    EXPECT_EQ(ops, GetParam().ops);
}

// The unaligned invalidate covers bytes 16 to 143, which touch the lines at 0, 64 and 128. The
// outer two also hold bytes outside the range, so they are cleaned as well, or a neighbour's
// unwritten data would be lost; the middle line is only invalidated. The unaligned clean covers
// bytes 16 to 79 and so the lines at 0 and 64. An empty range may start exactly at the buffer's
// end.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeCall,
    ::testing::Values(
        RangeCase{"InvalidateOfWholeLines",
                  2,
                  false,
                  false,
                  kLine,
                  2 * kLine,
                  ZIV_ST_OK,
                  {{Op::DcIvac, kLine}, {Op::DcIvac, 2 * kLine}}},
        RangeCase{"UnalignedInvalidateKeepsWhatSharesItsEdgeLines",
                  2,
                  false,
                  false,
                  16,
                  2 * kLine,
                  ZIV_ST_OK,
                  {{Op::DcCivac, 0}, {Op::DcIvac, kLine}, {Op::DcCivac, 2 * kLine}}},
        RangeCase{"UnalignedCleanCoversItsEdgeLines",
                  1,
                  true,
                  true,
                  16,
                  kLine,
                  ZIV_ST_OK,
                  {{Op::DcCivac, 0}, {Op::DcCivac, kLine}}},
        RangeCase{"CleanOfAKindOneBufferNotAssumedDoesNothing", 1, false, true, 0, kLine, ZIV_ST_NOTHING_TO_DO, {}},
        RangeCase{"CleanOfAReadOnlyBufferDoesNothing", 0x102, false, true, 0, kLine, ZIV_ST_NOTHING_TO_DO, {}},
        RangeCase{"UncachedBufferNeedsNoInvalidate", 4, true, false, 0, kLine, ZIV_ST_NOTHING_TO_DO, {}},
        RangeCase{"CodeNeedsNoClean", 8, true, true, 0, kLine, ZIV_ST_NOTHING_TO_DO, {}},
        RangeCase{"EmptyRangeAtTheEnd", 2, false, false, 2 * kPage, 0, ZIV_ST_OK, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoundsCase {
    const char* name;
    uint64_t offset, size;
    // Text of the condition that must fail, exactly as the halt message prints it.
    const char* assertion;  // nullptr: inside the buffer
};
void PrintTo(const BoundsCase& c, std::ostream* os) { *os << c.name; }

class RangeBounds : public McTest, public ::testing::WithParamInterface<BoundsCase> {};

// The buffer's end is its byte size, not its page count: a 5000-byte buffer
// ends 5000 bytes in, inside its second page.
TEST_P(RangeBounds, RangesMustEndWithinTheBuffersBytes) {
    static BoundsCase s_case;
    s_case = GetParam();
    run([] {
        register_host_buffer(5000, ZIV_MC_KIND_PERSISTENT);
        g.status = ZIV_mc_invalidate_range(g.cookie, s_case.offset, s_case.size);
    });
    // An accepted range is finished here; the checks below are for the cases that must stop the
    // system.
    if (!GetParam().assertion) {
        ASSERT_FALSE(h.halted()) << h.halt_message();
        EXPECT_EQ(g.status, ZIV_ST_OK);
        return;
    }
    EXPECT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_ABORT));
    EXPECT_NE(h.halt_message().find("ASSERTION FAILED: mc:"), std::string::npos) << h.halt_message();
    // The tab and newline around the text tie the match to a whole line, so a longer condition
    // that merely contains this one does not count.
    EXPECT_NE(h.halt_message().find(std::string("\t") + GetParam().assertion + "\n"), std::string::npos)
        << h.halt_message();
}

// LastBytes ends at 4992 + 8 = 5000, just inside. PastTheLastByte ends at 5008, still in the
// mapped second page but beyond the buffer. StartingPastTheEnd is refused even though it is empty.
// In SizeWrappingAround the size is 2^64 - 33, so the sum comes out at offset 31, below the start
// at 64; a comparison with the end alone would let it through.
INSTANTIATE_TEST_SUITE_P(Bounds, RangeBounds,
                         ::testing::Values(BoundsCase{"LastBytes", 4992, 8, nullptr},
                                           BoundsCase{"PastTheLastByte", 4992, 16,
                                                      "(base + size) <= ((uintptr_t)mapping->vaddr + mapping->size)"},
                                           BoundsCase{"StartingPastTheEnd", 5001, 0,
                                                      "base <= ((uintptr_t)mapping->vaddr + mapping->size)"},
                                           BoundsCase{"SizeWrappingAround", 64, ~0ull - 32,
                                                      "base >= (uintptr_t)mapping->vaddr && base + size >= base"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- stops ----------------------------------------------------------------------

struct StopCase {
    const char* name;
    int call;  // 0 assume the invalid cookie, 1 release a free entry, 2 clean range of a free entry
    const char* assertion;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class CookieStop : public McTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CookieStop, CallsGivenNoCookieStopTheSystem) {
    static int s_call;
    s_call = GetParam().call;
    run([] {
        // Nothing is registered in this test, so the entry is free and its vaddr is still zero,
        // which is what the assertions catch.
        _ziv_mc_cookie free_entry = reinterpret_cast<uintptr_t>(&_ziv_mc_mappings[3]);
        if (s_call == 0) ZIV_mc_assume(ZIV_MC_INVALID_COOKIE);
        if (s_call == 1) ZIV_mc_release(free_entry, 1);
        if (s_call == 2) ZIV_mc_clean_range(free_entry, 0, 64);
    });
    EXPECT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_ABORT));
    EXPECT_NE(h.halt_message().find(std::string("\t") + GetParam().assertion + "\n"), std::string::npos)
        << h.halt_message();
    // Not even "end" was noted, so the call did not return to the body.
    EXPECT_TRUE(g.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Stops, CookieStop,
                         ::testing::Values(StopCase{"AssumeOfTheInvalidCookie", 0, "ZIV_MC_INVALID_COOKIE != cookie"},
                                           StopCase{"ReleaseOfAFreeEntry", 1, "mapping->vaddr != 0x00"},
                                           StopCase{"CleanRangeOfAFreeEntry", 2, "mapping->vaddr != 0x00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- transients -----------------------------------------------------------------

uint32_t transient_attribute() { return uint32_t(ziv_cpu_sysreg_read(ZIV_SYSREG_MAIR_EL1) >> 40) & 0xFF; }
// Reads byte 5 of MAIR_EL1, bits 40 to 47, the attribute that the transient switch changes. Zero
// is device memory and is noted as off, any other value as on.
void note_transient(const char* step) { note(std::string(step) + (transient_attribute() ? " on" : " off")); }

// The count goes 1, 2, 1, 0: the nested pair in the middle does not touch the attribute. One more
// end finds the count at zero and aborts before decrementing it, so the last note is never
// reached.
TEST_F(McTest, TransientsAreCacheableFromTheFirstBeginToTheLastEnd) {
    run([] {
        _ziv_mc_transients_begin();
        note_transient("begin");
        _ziv_mc_transients_begin();
        _ziv_mc_transients_end();
        note_transient("nested end");
        _ziv_mc_transients_end();
        note_transient("last end");
        _ziv_mc_transients_end();
        note("unbalanced end returned");
    });
    EXPECT_EQ(g.events, (std::vector<std::string>{"begin on", "nested end on", "last end off"}));
    EXPECT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), uint64_t(ZIV_HALT_ABORT));
    EXPECT_NE(h.halt_message().find("Unbalanced transients"), std::string::npos) << h.halt_message();
}

// The first transient mapping installs the hook; from then on the host's
// power reports, applied by the power thread, take transients off while the
// host is in a low-power state and give them back when it runs again.
TEST_F(McTest, HostPowerReportsThroughThePowerThreadDriveTheTransientHook) {
    // This test needs the power thread at work, so it uses run_as_thread() instead of run() and
    // has to note "end" itself.
    h.run_as_thread(
        [] {
            ZIV_power_enable(false);
            // Gives the host a known running state first, so that the later report of 1 is a
            // change from 33.
            ZIV_power_report_host_state(ZIV_POWER_ON);
            // The report is applied by the power thread, which needs time to run; the pause in the
            // loop below is there for the same reason.
            ZIV_scheduler_pause(100);
            uint64_t address;
            _ziv_mc_cookie cookie;
            note("register " +
                 ziv_test::hex(ZIV_mc_register_remote(kHostPa, kPage, &address, &cookie, ZIV_MC_FLAG_TRANSIENT)));
            note(std::string("hook ") +
                 (_ziv_power_state.host_hook == _ziv_mc_transient_power_hook ? "installed" : "absent"));
            _ziv_mc_transients_begin();
            note_transient("user");
            // States 1 and 3 are below 9 and so are low-power periods. For each, the hook first
            // hears the change, such as 33 to 1, and does nothing; the repeated 1 to 1 then takes
            // the user's reference away. The report of 33 gives it back, so the count runs 1, 0,
            // 1, 0, 1.
            for (uint32_t host : {1u, 33u, 3u, 33u}) {
                ZIV_power_report_host_state(host);
                ZIV_scheduler_pause(100);
                note_transient(("host " + std::to_string(host)).c_str());
            }
            // The hook gave back exactly what it took, so this end brings the count from 1 to 0
            // without an abort.
            _ziv_mc_transients_end();
            note_transient("user ended");
            note("end");
        },
        3000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.events, (std::vector<std::string>{"register 0x0", "hook installed", "user on", "host 1 off",
                                                  "host 33 on", "host 3 off", "host 33 on", "user ended off", "end"}));
}

TEST_F(McTest, PowerHookTurnsTransientsOffForALowPowerPeriodAndOnAtRunning) {
    run([] {
        // Leaves the count at zero with the attribute off, as it is once the last user has gone.
        _ziv_mc_transients_begin();
        _ziv_mc_transients_end();
        _ziv_mc_transient_power_hook(nullptr, 8, 8);  // no users: nothing to turn off
        // The call before took no reference, so this return to running must not add one; otherwise
        // transients would be on with no user.
        _ziv_mc_transient_power_hook(nullptr, 8, 33);
        note_transient("no users");
        _ziv_mc_transients_begin();
        _ziv_mc_transient_power_hook(nullptr, 33, 8);  // entering a nap is not yet the period
        note_transient("entering nap");
        // The repeated state takes the one reference, which brings the count to zero and turns the
        // attribute off.
        _ziv_mc_transient_power_hook(nullptr, 8, 8);
        _ziv_mc_transient_power_hook(nullptr, 8, 8);  // once per period
        note_transient("napping");
        // 16 is not below 9, so neither branch of the hook applies and the reference stays owed
        // until the return to running.
        _ziv_mc_transient_power_hook(nullptr, 16, 16);  // not a low-power state
        _ziv_mc_transient_power_hook(nullptr, 8, 33);
        note_transient("running");
        // Repeating the running state is not a return to it, so no second reference is added. The
        // end below then brings the count from 1 to 0; a reference too many would leave the
        // attribute on.
        _ziv_mc_transient_power_hook(nullptr, 33, 33);
        _ziv_mc_transients_end();
        note_transient("user ended");
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g.events, (std::vector<std::string>{"no users off", "entering nap on", "napping off", "running on",
                                                  "user ended off", "end"}));
}

}  // namespace

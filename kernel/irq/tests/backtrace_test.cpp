// The frame-pointer walk: buffer limits, every way a chain ends (on chains
// built on the core's stack), and real walks from the caller and from the
// frame of a fault, with the register-frame helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "irq/exception.h"
#include "sched/sched.h"
#include "testing/harness.h"
#include "ziv/device.h"
#include "ziv/exception.h"
#include "ziv/heap.h"
#include "ziv/vm.h"

namespace {

constexpr uint64_t kSentinel = 0x77777777777777ABull;
constexpr uint64_t kUnmappedReturn = 0x2010;
constexpr uint64_t kUnowned = 0x2FEED0000ull;

struct Walk {
    std::vector<uint64_t> words;
    ziv_status_t status = 0;
};

Walk walk(const ziv_exception_frame* frame, uint32_t capacity) {
    std::vector<uint64_t> out(capacity + 1, 0xAAAA);
    uint32_t count = 0xDEAD;
    Walk w;
    w.status = _ziv_arch_backtrace(frame, out.data(), capacity, &count);
    EXPECT_EQ(out[capacity], 0xAAAAu) << "wrote past the capacity";
    w.words.assign(out.begin(), out.begin() + count);
    return w;
}

class Backtrace : public ::testing::Test {
protected:
    // Runs `body` on the simulated core as a thread; the walker asks the
    // port what memory it runs on, so walks happen there.
    void run(std::function<void()> body) {
        h.run_as_thread(body, 0, 30);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

// Return addresses that lie in code: the call before each is mapped.
uint64_t code_return(unsigned i) { return reinterpret_cast<uint64_t>(&_ziv_arch_backtrace) + 0x10 + 8 * i; }

// Expected words: small values name code_return(i) - 4, others are literal.
std::vector<uint64_t> expand(const std::vector<uint64_t>& tokens) {
    std::vector<uint64_t> words;
    for (uint64_t t : tokens) words.push_back(t < 8 ? code_return(static_cast<unsigned>(t)) - 4 : t);
    return words;
}

enum class End { Sentinel, Zero, Low, Unmapped, UnmappedReturn };

// A thread frame whose resume address is 0xABC0 and whose frame pointer
// starts a chain of `records` good records that ends as `end` says.
struct ChainCase {
    const char* name;
    unsigned records;
    End end;
    uint32_t capacity;
    ziv_status_t status;
    std::vector<uint64_t> expected;
};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainEnd : public Backtrace, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainEnd, EndsTheWalkAsTheChainSays) {
    static const ChainCase* s_case;
    static Walk s_walk;
    s_case = &GetParam();
    run([] {
        const ChainCase& c = *s_case;
        alignas(16) uint64_t chain[2 * 8] = {};
        unsigned n = c.records;
        for (unsigned i = 0; i < n; ++i) {
            chain[2 * i] = reinterpret_cast<uint64_t>(&chain[2 * (i + 1)]);
            chain[2 * i + 1] = code_return(i);
        }
        uint64_t* last = &chain[2 * (n - 1)];
        switch (c.end) {
            case End::Sentinel: last[0] = kSentinel; break;
            case End::Zero: last[0] = 0; break;
            case End::Low: last[0] = 3; break;
            case End::Unmapped: last[0] = 0x1000; break;
            case End::UnmappedReturn:
                chain[2 * n] = kSentinel;
                chain[2 * n + 1] = kUnmappedReturn;
                break;
        }
        ziv_exception_frame frame{};
        frame.elr = 0xABC0;
        frame.x[29] = reinterpret_cast<uint64_t>(chain);
        s_walk = walk(&frame, c.capacity);
    });
    EXPECT_EQ(s_walk.status, GetParam().status);
    EXPECT_EQ(s_walk.words, expand(GetParam().expected));
}

// The last slot is kept for a marker: a word that would take it truncates.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainEnd,
    ::testing::Values(ChainCase{"StartUpSentinelEndsWithoutMarker", 2, End::Sentinel, 16, ZIV_ST_OK, {0xABC0, 0, 1}},
                      ChainCase{"NullFramePointer", 2, End::Zero, 16, ZIV_ST_OK, {0xABC0, 0, 1, 0xFFFFFF02}},
                      ChainCase{"FramePointerBelowFour", 2, End::Low, 16, ZIV_ST_OK, {0xABC0, 0, 1, 0xFFFFFF03}},
                      ChainCase{"UnmappedRecord", 2, End::Unmapped, 16, ZIV_ST_OK, {0xABC0, 0, 1, 0xFFFFFF03}},
                      ChainCase{"UnmappedReturnStoredMinusThree",
                                2,
                                End::UnmappedReturn,
                                16,
                                ZIV_ST_OK,
                                {0xABC0, 0, 1, kUnmappedReturn - 3, 0xFFFFFF04}},
                      ChainCase{"RoomForEveryWordAndAMarkerSlot", 3, End::Sentinel, 5, ZIV_ST_OK, {0xABC0, 0, 1, 2}},
                      ChainCase{"WordThatWouldFillTheBufferTruncates",
                                3,
                                End::Sentinel,
                                4,
                                ZIV_ST_BUFFER_TOO_SMALL,
                                {0xABC0, 0, 1, 0xFFFFFF01}},
                      ChainCase{"EndMarkerTakesTheLastSlot", 2, End::Zero, 4, ZIV_ST_OK, {0xABC0, 0, 1, 0xFFFFFF02}},
                      ChainCase{"NoRoomForTheUnmappedReturn",
                                2,
                                End::UnmappedReturn,
                                4,
                                ZIV_ST_BUFFER_TOO_SMALL,
                                {0xABC0, 0, 1, 0xFFFFFF01}}),
    [](const auto& info) { return std::string(info.param.name); });

// Kernel memory is not the port's: the walk reads it because the kernel's
// translation maps it.
TEST_F(Backtrace, FollowsAChainInKernelMemoryThroughTheTranslation) {
    static Walk s_walk;
    run([] {
        auto* chain = static_cast<uint64_t*>(_ziv_libc_malloc(4 * sizeof(uint64_t)));  // the kernel heap
        chain[0] = reinterpret_cast<uint64_t>(&chain[2]);
        chain[1] = code_return(0);
        chain[2] = 0;
        chain[3] = code_return(1);
        ziv_exception_frame frame{};
        frame.elr = 0xABC0;
        frame.x[29] = reinterpret_cast<uint64_t>(chain);
        s_walk = walk(&frame, 8);
    });
    EXPECT_EQ(s_walk.status, ZIV_ST_OK);
    EXPECT_EQ(s_walk.words, expand({0xABC0, 0, 1, 0xFFFFFF02}));
}

// A record in a register window is mapped but not memory: reading it could
// change the device, so the walk ends there instead.
TEST_F(Backtrace, EndsAtARecordInARegisterWindowWithoutReadingIt) {
    static Walk s_walk;
    static uint64_t s_window;
    run([] {
        _ziv_vm_init();
        s_window = _ziv_vm_map_region(kUnowned, 0x1000);
        alignas(16) uint64_t chain[2] = {s_window, code_return(0)};
        ziv_exception_frame frame{};
        frame.elr = 0xABC0;
        frame.x[29] = reinterpret_cast<uint64_t>(chain);
        s_walk = walk(&frame, 8);
    });
    ASSERT_NE(s_window, 0u);
    EXPECT_EQ(s_walk.status, ZIV_ST_OK);
    EXPECT_EQ(s_walk.words, expand({0xABC0, 0, 0xFFFFFF03}));
}

TEST_F(Backtrace, CapacityZeroAnswersBufferTooSmallAndWritesNothing) {
    static Walk s_walk;
    run([] { s_walk = walk(nullptr, 0); });
    EXPECT_EQ(s_walk.status, ZIV_ST_BUFFER_TOO_SMALL);
    EXPECT_TRUE(s_walk.words.empty());
}

TEST_F(Backtrace, CapacityOneHoldsOnlyTheTruncationMarker) {
    static Walk s_from_caller, s_from_frame;
    run([] {
        s_from_caller = walk(nullptr, 1);
        s_from_frame = walk(_ziv_arch_get_register_frame_from_thread_context(nullptr), 1);
    });
    for (const Walk* w : {&s_from_caller, &s_from_frame}) {
        EXPECT_EQ(w->status, ZIV_ST_BUFFER_TOO_SMALL);
        EXPECT_EQ(w->words, (std::vector<uint64_t>{0xFFFFFF01}));
    }
}

// --- real walks -----------------------------------------------------------

constexpr uint64_t kFunctionBytes = 0x200;  // generous bound for the small functions below

bool lies_in(uint64_t address, const void* function) {
    uint64_t start = reinterpret_cast<uint64_t>(function);
    return address > start && address < start + kFunctionBytes;
}

Walk g_walk;

__attribute__((noinline)) void walk_from_here() {
    uint64_t out[128];
    uint32_t count = 0;
    g_walk.status = _ziv_arch_backtrace(nullptr, out, 128, &count);
    g_walk.words.assign(out, out + count);
}

TEST_F(Backtrace, WithoutAFrameStartsAtTheCallerAndFollowsTheWholeChain) {
    g_walk = Walk{};
    run([] { walk_from_here(); });
    ASSERT_GE(g_walk.words.size(), 2u);
    EXPECT_EQ(g_walk.status, ZIV_ST_OK);
    EXPECT_TRUE(lies_in(g_walk.words[0], reinterpret_cast<const void*>(&walk_from_here)));
    EXPECT_EQ(g_walk.words.back(), 0xFFFFFF02u);  // the core's first frame has no parent
}

struct FaultSeen {
    bool thread_frame;
    bool same_as_thread_context;
    bool same_as_exception_frame;
    uint64_t elr;
} g_fault;

ziv_status_t walk_fault(ziv_exception_frame* frame, uint32_t) {
    uint64_t out[128];
    uint32_t count = 0;
    g_walk.status = _ziv_arch_backtrace(frame, out, 128, &count);
    g_walk.words.assign(out, out + count);
    g_fault.thread_frame = _ziv_arch_is_register_frame_in_thread_context(frame) == 1;
    g_fault.same_as_thread_context = _ziv_arch_get_register_frame_from_thread_context(nullptr) == frame &&
                                     _ziv_arch_get_register_frame_from_thread_context(ziv_current()) == frame;
    g_fault.same_as_exception_frame = _ziv_arch_get_register_frame_from_exception_frame(frame) == frame;
    g_fault.elr = frame->elr;
    return ZIV_EXC_SKIP;
}

volatile uint32_t g_read;  // keeps the access from being a tail call
__attribute__((noinline)) void read_unowned_register() { g_read = ZIV_reg_read32(kUnowned) + 1; }

TEST_F(Backtrace, FromAFaultFrameNamesTheFaultingAccessThenItsCallers) {
    g_walk = Walk{};
    g_fault = FaultSeen{};
    run([] {
        ZIV_register_exception_handler(walk_fault, ZIV_FAULT_SERROR);
        read_unowned_register();
    });
    ASSERT_GE(g_walk.words.size(), 3u);
    EXPECT_EQ(g_walk.status, ZIV_ST_OK);
    // The resume address is the port call's return: in the register accessor,
    // or in its caller when the accessor tail-calls the port.
    EXPECT_EQ(g_walk.words[0], g_fault.elr);
    const void* caller = reinterpret_cast<const void*>(&read_unowned_register);
    EXPECT_TRUE(lies_in(g_walk.words[0], caller) || lies_in(g_walk.words[1], caller));
    EXPECT_EQ(g_walk.words.back(), 0xFFFFFF02u);
    EXPECT_TRUE(g_fault.thread_frame);
    EXPECT_TRUE(g_fault.same_as_thread_context);
    EXPECT_TRUE(g_fault.same_as_exception_frame);
}

TEST_F(Backtrace, StartUpContextHasNoThreadFrame) {
    static bool s_none;
    h.boot([] {
        s_none = _ziv_arch_get_register_frame_from_thread_context(nullptr) == nullptr &&
                 _ziv_arch_get_register_frame_from_thread_context(ZIV_THREAD_INIT_THREAD) == nullptr;
        ziv_test::park();
    });
    h.run_until_idle();
    EXPECT_TRUE(s_none);
}

}  // namespace

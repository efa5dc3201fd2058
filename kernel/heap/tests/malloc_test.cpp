// The kernel heap's interface on the running kernel: the C allocation calls,
// the stops for bad pointers and failed `new`, the static guards, and the
// heap lock. Test code is not rebound, so it calls the kernel's names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "heap/heap.h"
#include "testing/harness.h"
#include "ziv/abort.h"
#include "ziv/config.h"
#include "ziv/heap.h"
#include "ziv/lock.h"
#include "ziv/thread.h"

extern "C" {
void* _ziv_cxx_new(size_t size);
void* _ziv_cxx_new_array(size_t size);
void* _ziv_cxx_new_nothrow(size_t size, const void* tag);
void* _ziv_cxx_new_array_nothrow(size_t size, const void* tag);
void _ziv_cxx_delete(void* pointer);
void _ziv_cxx_delete_sized(void* pointer, size_t size);
void _ziv_cxa_pure_virtual(void);
int _ziv_cxa_guard_acquire(int64_t* guard);
void _ziv_cxa_guard_release(int64_t* guard);
}

namespace {

using ziv_test::spawn;

constexpr uint64_t kHaltAbort = ZIV_HALT_ABORT;

std::vector<std::string> g_log;
void note(const std::string& line) { g_log.push_back(line); }

bool heapLockIsMine() { return ZIV_lock_owner(&gHeapLock) == _ziv_thread_get_current_thread_pointer(); }

class KernelHeapInterface : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    void run(std::function<void()> body) {
        h.boot(std::move(body));
        h.run_until_idle();
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
};

TEST_F(KernelHeapInterface, AllocationCallsServeAndReturnTheirMemory) {
    run([] {
        ziv_test::become_thread("init", 30);
        // The heap is the configured section less its first header's
        // offset and the end block.
        EXPECT_EQ(ZIV_heap_size(), size_t{ZIV_CONFIG_HEAP_SIZE} - 32);
        size_t freeBefore = ZIV_heap_free();

        uint8_t* dirty = static_cast<uint8_t*>(_ziv_libc_malloc(400));
        ASSERT_NE(dirty, nullptr);
        memset(dirty, 0xFF, 400);
        _ziv_libc_free(dirty);
        uint8_t* zeroed = static_cast<uint8_t*>(_ziv_libc_calloc(20, 20));
        ASSERT_NE(zeroed, nullptr);
        for (int i = 0; i < 400; i++) ASSERT_EQ(zeroed[i], 0) << i;

        EXPECT_EQ(_ziv_libc_aligned_alloc(3, 10), nullptr);
        uint8_t* aligned = static_cast<uint8_t*>(_ziv_libc_aligned_alloc(64, 100));
        ASSERT_NE(aligned, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
        memset(aligned, 0x42, 100);
        // realloc of an aligned block moves it with its contents.
        uint8_t* moved = static_cast<uint8_t*>(_ziv_libc_realloc(aligned, 1000));
        ASSERT_NE(moved, nullptr);
        for (int i = 0; i < 100; i++) ASSERT_EQ(moved[i], 0x42) << i;

        void* fresh = _ziv_libc_realloc(nullptr, 24);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(_ziv_libc_malloc(ZIV_CONFIG_HEAP_SIZE), nullptr);

        _ziv_libc_free(nullptr);
        _ziv_libc_free(fresh);
        _ziv_libc_free(moved);
        _ziv_libc_free(zeroed);
        EXPECT_EQ(ZIV_heap_free(), freeBefore);
        ziv_test::park();
    });
}

TEST_F(KernelHeapInterface, CallocWhoseProductOverflowsFails) {
    run([] {
        ziv_test::become_thread("init", 30);
        size_t freeBefore = ZIV_heap_free();
        EXPECT_EQ(_ziv_libc_calloc(size_t{1} << 33, size_t{1} << 33), nullptr);
        EXPECT_EQ(_ziv_libc_calloc(SIZE_MAX, 2), nullptr);
        EXPECT_EQ(_ziv_libc_calloc(2, SIZE_MAX / 2 + 1), nullptr);
        EXPECT_EQ(ZIV_heap_free(), freeBefore);
        ziv_test::park();
    });
}

TEST_F(KernelHeapInterface, AddedPoolServesWhatTheSectionCannot) {
    run([] {
        ziv_test::become_thread("init", 30);
        alignas(16) static uint8_t extra[2 * ZIV_CONFIG_HEAP_SIZE];
        size_t sizeBefore = ZIV_heap_size();
        ZIV_heap_add_pool(extra, sizeof extra);
        EXPECT_EQ(ZIV_heap_size(), sizeBefore + sizeof extra - 32);
        uint8_t* big = static_cast<uint8_t*>(_ziv_libc_malloc(ZIV_CONFIG_HEAP_SIZE));
        ASSERT_NE(big, nullptr);
        EXPECT_GE(big, extra);
        EXPECT_LT(big, extra + sizeof extra);
        // The same range again overlaps and changes nothing.
        ZIV_heap_add_pool(extra, sizeof extra);
        EXPECT_EQ(ZIV_heap_size(), sizeBefore + sizeof extra - 32);
        _ziv_libc_free(big);
        ziv_test::park();
    });
}

TEST_F(KernelHeapInterface, NonThrowingNewReturnsNullAndDeleteFrees) {
    run([] {
        ziv_test::become_thread("init", 30);
        size_t freeBefore = ZIV_heap_free();
        EXPECT_EQ(_ziv_cxx_new_nothrow(2 * ZIV_CONFIG_HEAP_SIZE, nullptr), nullptr);
        EXPECT_EQ(_ziv_cxx_new_array_nothrow(2 * ZIV_CONFIG_HEAP_SIZE, nullptr), nullptr);
        void* object = _ziv_cxx_new(48);
        void* array = _ziv_cxx_new_array(480);
        ASSERT_NE(object, nullptr);
        ASSERT_NE(array, nullptr);
        _ziv_cxx_delete_sized(object, 48);
        _ziv_cxx_delete(array);
        EXPECT_EQ(ZIV_heap_free(), freeBefore);
        ziv_test::park();
    });
}

// ---- Stops ----

struct StopCase {
    const char* name;
    void (*body)();
    std::string message;  // the abort message, or the failed assertion's expression
    bool assertion;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class KernelHeapStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(KernelHeapStops, StopsTheSystemWithItsMessage) {
    static void (*s_body)();
    s_body = GetParam().body;
    ziv_test::KernelHarness h;
    h.boot([] {
        ziv_test::become_thread("init", 30);
        s_body();
        ziv_test::park();
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), kHaltAbort);
    const std::string message = h.halt_message();
    if (!GetParam().assertion) {
        EXPECT_EQ(message, GetParam().message);
        return;
    }
    const std::string tail = "\n\t" + GetParam().message + "\n";
    EXPECT_EQ(message.rfind("ASSERTION FAILED: heap:", 0), 0u) << message;
    ASSERT_GE(message.size(), tail.size()) << message;
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
}

constexpr size_t kBeyondHeap = 2 * size_t{ZIV_CONFIG_HEAP_SIZE};

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelHeapStops,
    ::testing::Values(StopCase{"NewBeyondTheHeap", [] { _ziv_cxx_new(kBeyondHeap); },
                               "CXXnew:" + std::to_string(kBeyondHeap), false},
                      StopCase{"ArrayNewBeyondTheHeap", [] { _ziv_cxx_new_array(kBeyondHeap + 1); },
                               "CXXnew[]:" + std::to_string(kBeyondHeap + 1), false},
                      StopCase{"PureVirtualCall", [] { _ziv_cxa_pure_virtual(); }, "CXXPureVirt", false},
                      StopCase{"DoubleFree",
                               [] {
                                   void* p = _ziv_libc_malloc(100);
                                   _ziv_libc_free(p);
                                   _ziv_libc_free(p);
                               },
                               "not header->isFree()", true},
                      StopCase{"ReallocOfFreedBlock",
                               [] {
                                   void* p = _ziv_libc_malloc(100);
                                   _ziv_libc_free(p);
                                   _ziv_libc_realloc(p, 200);
                               },
                               "not header->isFree()", true},
                      StopCase{"FreeInsideABlock",
                               [] {
                                   uint8_t* p = static_cast<uint8_t*>(_ziv_libc_malloc(100));
                                   _ziv_libc_free(p + 4);
                               },
                               "isAligned(block)", true},
                      StopCase{"FreeWithOverwrittenSuccessor",
                               [] {
                                   uint64_t* header = static_cast<uint64_t*>(_ziv_libc_malloc(100)) - 1;
                                   uint64_t* next = reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(header) +
                                                                                (*header & ~uint64_t{3}));
                                   *next |= 2;  // claims that the block before it is free
                                   _ziv_libc_free(header + 1);
                               },
                               "not header->getNext()->isPreviousFree()", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Static guards ----

TEST_F(KernelHeapInterface, GuardIsInitialisedOnceAndNestsOnTheGuardLock) {
    static int64_t s_outer, s_inner, s_other;
    s_outer = s_inner = s_other = 0;
    run([] {
        ziv_test::become_thread("init", 30);
        note("outer " + std::to_string(_ziv_cxa_guard_acquire(&s_outer)));
        note("inner " + std::to_string(_ziv_cxa_guard_acquire(&s_inner)));
        _ziv_cxa_guard_release(&s_inner);
        note("inner again " + std::to_string(_ziv_cxa_guard_acquire(&s_inner)));
        // The outer initialisation still holds the guard lock: a thread that
        // initialises another static waits for it.
        spawn(
            "other",
            +[](void*) {
                note("other asks");
                note("other " + std::to_string(_ziv_cxa_guard_acquire(&s_other)));
                _ziv_cxa_guard_release(&s_other);
                ziv_test::park();
            },
            40);
        note("outer done");
        _ziv_cxa_guard_release(&s_outer);
        note("outer again " + std::to_string(_ziv_cxa_guard_acquire(&s_outer)));
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"outer 1", "inner 1", "inner again 0", "other asks", "outer done",
                                               "other 1", "outer again 0"}));
    EXPECT_EQ(s_outer & 0xFF, 1);
}

TEST_F(KernelHeapInterface, GuardWaiterSeesTheFinishedInitialisation) {
    static int64_t s_guard;
    s_guard = 0;
    run([] {
        ziv_test::become_thread("init", 30);
        note("init " + std::to_string(_ziv_cxa_guard_acquire(&s_guard)));
        spawn(
            "waiter",
            +[](void*) {
                note("waiter asks");
                note("waiter " + std::to_string(_ziv_cxa_guard_acquire(&s_guard)));
                ziv_test::park();
            },
            40);
        note("init done");
        _ziv_cxa_guard_release(&s_guard);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"init 1", "waiter asks", "init done", "waiter 0"}));
}

TEST(KernelHeapGuards, RecursiveInitialisationOfOneGuardStops) {
    static int64_t s_guard;
    s_guard = 0;
    ziv_test::KernelHarness h;
    h.boot([] {
        ziv_test::become_thread("init", 30);
        _ziv_cxa_guard_acquire(&s_guard);
        _ziv_cxa_guard_acquire(&s_guard);
        ziv_test::park();
    });
    h.run_until_idle();
    ASSERT_TRUE(h.halted());
    EXPECT_EQ(h.halt_reason(), kHaltAbort);
    EXPECT_EQ(h.halt_message(), "CXXGrdAcq");
}

// ---- The heap lock ----

TEST_F(KernelHeapInterface, HeapCallsByTheLockOwnerLeaveItHeld) {
    run([] {
        ziv_test::become_thread("init", 30);
        ASSERT_EQ(ZIV_lock_lock(&gHeapLock), ZIV_ST_OK);
        void* p = _ziv_libc_malloc(64);
        EXPECT_NE(p, nullptr);
        EXPECT_TRUE(heapLockIsMine());
        p = _ziv_libc_realloc(p, 128);
        _ziv_libc_free(p);
        EXPECT_NE(ZIV_heap_free(), 0u);
        EXPECT_TRUE(heapLockIsMine());
        EXPECT_EQ(ZIV_lock_unlock(&gHeapLock), ZIV_ST_OK);
        // Calls that took the lock themselves give it back.
        _ziv_libc_free(_ziv_libc_malloc(64));
        EXPECT_EQ(ZIV_lock_owner(&gHeapLock), nullptr);
        ziv_test::park();
    });
}

TEST_F(KernelHeapInterface, HeapCallWaitsWhileAnotherThreadHoldsTheLock) {
    run([] {
        ziv_test::become_thread("init", 30);
        ZIV_lock_lock(&gHeapLock);
        spawn(
            "user",
            +[](void*) {
                note("user allocates");
                void* p = _ziv_libc_malloc(100);
                note(p != nullptr ? "user got memory" : "user got NULL");
                ziv_test::park();
            },
            40);
        note("init unlocks");
        ZIV_lock_unlock(&gHeapLock);
        ziv_test::park();
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"user allocates", "init unlocks", "user got memory"}));
}

}  // namespace

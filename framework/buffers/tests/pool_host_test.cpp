// The buffer pools on the host's own heap, under the address sanitizer
// where the build has it: a tear-down with buffers lent neither waits for
// them, nor frees memory the pool was given, nor leaks its own, and the
// lent buffer stays usable until its holder's last release.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/buffers/buffer_pool.h"
#include "framework/buffers/tests/pool_host_rig.h"

namespace {

constexpr unsigned long kSizes[] = {100}, kAligns[] = {0};

TEST(PoolOnTheHost, StaticPoolReconfiguredOntoGivenMemoryAndDestroyedWithABufferLent) {
    auto* pool = new CBufferPoolStatic("Static", nullptr, 2, 1, kSizes, kAligns, nullptr);
    CBuffer* lent = pool->Get(0);
    ASSERT_NE(lent, nullptr);
    // Memory the host's malloc never gave: freeing it is the sanitizer's
    // "not malloc()-ed".
    alignas(64) static uint8_t given[1024];
    const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(2, 1, kSizes, kAligns);
    ASSERT_LE(bytes, sizeof given);
    gPoolPrinted.clear();
    pool->Configure(given, bytes, 2, 1, kSizes, kAligns, nullptr);
    EXPECT_NE(gPoolPrinted.find("WRN: Static: reconfigured with 1 buffers held"), std::string::npos) << gPoolPrinted;
    EXPECT_EQ(pool->BufferInPoolGet(), 1);
    CBuffer* fresh = pool->Get(0);
    ASSERT_NE(fresh, nullptr);
    const auto* at = static_cast<uint8_t*>(fresh->BlockAddress(0));
    EXPECT_TRUE(at >= given && at + 100 <= given + sizeof given);
    fresh->Release(false, false);

    gPoolPrinted.clear();
    delete pool;  // `lent` is out: no wait, no free of `given`, its own memory kept for `lent`
    EXPECT_NE(gPoolPrinted.find("WRN: Static: destroyed with 1 buffers held"), std::string::npos) << gPoolPrinted;
    std::memset(lent->BlockAddress(0), 0x5A, 100);  // its own memory, still there
    EXPECT_EQ(lent->Pool(), nullptr);
    lent->Release(false, false);  // the last holder frees the buffer and the pool's own memory
}

TEST(PoolOnTheHost, DiscretePoolReconfiguredAndDestroyedWithABufferLent) {
    auto* pool = new CBufferPoolDiscrete("Discrete", nullptr, 3, 1, kSizes, kAligns, nullptr);
    static uint8_t mem[3][256];
    for (unsigned i = 0; i < 3; ++i) pool->Add(mem[i], i + 1);
    CBuffer* lent = pool->Get(0);
    ASSERT_NE(lent, nullptr);
    pool->Configure(1, kSizes, kAligns, nullptr);  // collects the two free ones, waits for none
    EXPECT_EQ(pool->BufferInPoolGet(), 0);
    pool->Add(mem[0], 7);
    EXPECT_TRUE(pool->WaitUntilFull(nullptr, 0));  // full: the one added since
    delete pool;
    std::memset(lent->BlockAddress(0), 0x5A, 100);
    lent->Release(false, false);
}

// Every buffer back before the tear-down: nothing is left behind (the leak
// checker runs at exit), and a reconfiguration with none held says nothing.
TEST(PoolOnTheHost, PoolsGiveEverythingBackWhenNothingIsLent) {
    auto* pool = new CBufferPoolStatic("Own", nullptr, 4, 1, kSizes, kAligns, nullptr);
    CBuffer* a = pool->Get(0);
    CBuffer* b = pool->Get(0);
    ASSERT_TRUE(a && b);
    a->Release(false, false);
    b->Release(false, false);
    gPoolPrinted.clear();
    pool->Configure(pool->Memory(), 0, 4, 1, kSizes, kAligns, nullptr);
    EXPECT_EQ(gPoolPrinted.find("WRN:"), std::string::npos) << gPoolPrinted;
    EXPECT_EQ(pool->BufferInPoolGet(), 4);
    delete pool;
}

// Full is the buffers configured: a full pool answers at once, without
// waiting out its time; a partly added discrete pool is full with what was
// added.
TEST(PoolOnTheHost, WaitUntilFullOnAFullPoolReturnsAtOnce) {
    CBufferPoolStatic full("Full", nullptr, 3, 1, kSizes, kAligns, nullptr);
    static volatile unsigned long sem;
    gPoolWaitedUs = 0;
    EXPECT_TRUE(full.WaitUntilFull(&sem, 100));
    EXPECT_EQ(gPoolWaitedUs, 0);
    CBuffer* out = full.Get(0);
    EXPECT_FALSE(full.WaitUntilFull(&sem, 5));  // one out: its time waited, not full
    EXPECT_GT(gPoolWaitedUs, 0);
    out->Release(false, false);
    EXPECT_TRUE(full.WaitUntilFull(&sem, 100));

    CBufferPoolDiscrete part("Part", nullptr, 4, 1, kSizes, kAligns, nullptr);
    static uint8_t mem[2][256];
    part.Add(mem[0], 1);
    part.Add(mem[1], 2);
    gPoolWaitedUs = 0;
    EXPECT_TRUE(part.WaitUntilFull(&sem, 100));
    EXPECT_EQ(gPoolWaitedUs, 0);
}

}  // namespace

#include <cstring>
#include <string>
#include <vector>

#include "framework/buffers/buffer_pool.h"
#include "framework/mmu/mmu.h"
#include "rig.h"
#include "ziv/heap.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace fwtest {
namespace {

// A pool that only counts its returns.
struct CountingPool : CBufferPool {
    CountingPool() : CBufferPool("Counting", nullptr, true, 1) {}
    void Return(CBuffer* b) override {
        ++returns;
        retainAtReturn = b->GetRetain();
    }
    int returns = 0;
    int retainAtReturn = 0;
};

struct Seen {
    std::vector<int> retains;  // the count each release callback saw
    int returnsBefore = -1;    // returns of the pool when the final callback ran
};

void recordRelease(void* context, CBuffer* b) {
    auto* seen = static_cast<Seen*>(context);
    seen->retains.push_back(b->GetRetain());
    if (b->GetRetain() == kBufferFree) seen->returnsBefore = static_cast<CountingPool*>(b->Pool())->returns;
}

TEST(Buffer, CountsActivateLinkAndTheReleaseCallback) {
    Rig r;
    r.run([&] {
        CountingPool pool;
        CBuffer b(&pool, true);
        EXPECT_EQ(b.GetRetain(), kBufferFree);
        b.Retain(false, false);
        EXPECT_EQ(b.GetRetain(), kBufferFree);  // a free buffer is not retained

        Seen seen;
        b.releaseCallback = &recordRelease;
        b.releaseContext = &seen;
        b.Release(false, false);  // free: no Return, the callback still runs
        EXPECT_EQ(pool.returns, 0);

        b.PayloadSet(9);
        b.Activate();
        EXPECT_EQ(b.GetRetain(), 1);
        EXPECT_EQ(b.BlockPayload(0), 0u);
        EXPECT_EQ(b.releaseCallback, nullptr);  // Activate clears it

        b.releaseCallback = &recordRelease;
        b.releaseContext = &seen;
        b.Retain(false, false);
        b.Release(false, false);  // 2 -> 1
        EXPECT_EQ(pool.returns, 0);
        b.Release(false, false);  // final
        EXPECT_EQ(pool.returns, 1);
        EXPECT_EQ(pool.retainAtReturn, kBufferFree);

        const bool callbackOn = kRuzBuild.bufferReleaseCallback;
        EXPECT_EQ(seen.retains, callbackOn ? (std::vector<int>{kBufferFree, 1, kBufferFree}) : std::vector<int>{});
        // The final callback ran while the pool did not have the buffer yet.
        if (callbackOn) {
            EXPECT_EQ(seen.returnsBefore, 0);
        }

        // Link: a free buffer becomes 1 and keeps its callback; a held one keeps its count.
        static uint8_t mem[256];
        const void* addr[] = {mem, mem + 128};
        const unsigned long sizes[] = {100, 50}, strides[] = {10, 5}, payloads[] = {7, 0};
        b.Link(0x77, 2, addr, sizes, strides, payloads);
        EXPECT_EQ(b.GetRetain(), 1);
        EXPECT_EQ(b.releaseCallback, &recordRelease);
        b.Retain(false, false);
        b.Link(0x78, 2, addr, sizes, strides, payloads);
        EXPECT_EQ(b.GetRetain(), 2);
        EXPECT_EQ(b.Tag(), 0x78u);
        EXPECT_EQ(b.BlockPayload(0), 7u);
        EXPECT_EQ(b.BlockStride(1), 5u);

        gPrinted.clear();
        CBuffer orphan(nullptr, false);
        orphan.Info();
        EXPECT_EQ(gPrinted.rfind("BUFFER: no parent\n", 0), 0u);
        EXPECT_EQ(gPrinted.find("writeback"), std::string::npos);  // only for a cached buffer
    });
}

// The static pool's layout, plane by plane, on a 64-byte cache line.
TEST(BufferPool, StaticLayoutGetAndWatermark) {
    Rig r;
    r.run([&] {
        CMMU::cacheLineSize = 64;
        const unsigned long sizes[] = {100}, aligns[] = {0};
        EXPECT_EQ(CBufferPool::ContainerGet(100, 0), 128u);
        EXPECT_EQ(CBufferPoolStatic::PoolSizeGet(2, 1, sizes, aligns), 382u);

        CBufferPoolStatic pool("Static", nullptr, 2, 1, sizes, aligns, nullptr);
        const uintptr_t base = (reinterpret_cast<uintptr_t>(pool.Memory()) + 63) / 64 * 64;
        CBuffer* a = pool.Get(0);
        CBuffer* b = pool.Get(0);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a->BlockAddress(0)), base);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->BlockAddress(0)), base + 128);
        EXPECT_EQ(a->GetRetain(), 1);
        EXPECT_EQ(pool.Get(0), nullptr);
        EXPECT_EQ(pool.LowestFree(), 0u);
        EXPECT_FALSE(pool.WaitUntilFull(nullptr, 0));

        gPrinted.clear();
        pool.Info(&CLogger::Print);
        EXPECT_NE(gPrinted.find("  in-use = 2, watermark = 2\n"), std::string::npos) << gPrinted;
        EXPECT_NE(gPrinted.find("------------- Active Buffers -------------\n"), std::string::npos);

        a->Release(false, false);
        b->Release(false, false);
        EXPECT_EQ(pool.BufferInPoolGet(), 2);
        EXPECT_EQ(pool.Exchanged(), 2u);
        EXPECT_TRUE(pool.WaitUntilFull(nullptr, 0));
        static volatile unsigned long sem;
        EXPECT_TRUE(pool.WaitUntilFull(&sem, 5));  // already full: at once
        CMMU::cacheLineSize = 0;
    });
}

// A discrete pool reconfigured while a buffer is out does not wait for it
// (it says so with its Info and a line): the buffer goes to the reserve
// when it comes back, and Get(0) has nothing until buffers are added again.
TEST(BufferPool, DiscreteReconfigureLeavesItsHeldBuffers) {
    Rig r;
    r.run([&] {
        const unsigned long sizes[] = {64, 0, 32}, aligns[] = {0, 0, 256};
        CBufferPoolDiscrete pool("Discrete", nullptr, 2, 3, sizes, aligns, nullptr);
        static uint8_t mem[2][1024];
        pool.Add(mem[0], 1);
        pool.Add(mem[1], 2);
        CBuffer* out = pool.Get(0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->BlockAddress(1), nullptr);  // a block of size 0 takes no memory
        EXPECT_EQ(reinterpret_cast<uintptr_t>(out->BlockAddress(2)) % 256, 0u);
        gPrinted.clear();
        pool.Configure(3, sizes, aligns, nullptr);
        EXPECT_NE(gPrinted.find("OBJECT: Discrete"), std::string::npos);
        EXPECT_NE(gPrinted.find("WRN: Discrete: reconfigured with 1 buffers held"), std::string::npos) << gPrinted;
        EXPECT_EQ(pool.Get(0), nullptr);
        out->Release(false, false);  // late: to the reserve, not to Get
        EXPECT_EQ(out->GetRetain(), kBufferFree);
        EXPECT_EQ(pool.Get(0), nullptr);
        pool.Add(mem[0], 3);
        pool.Add(mem[1], 4);  // the late buffer's object, from the reserve
        CBuffer* a = pool.Get(0);
        CBuffer* b = pool.Get(0);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->Tag() + b->Tag(), 7u);
        a->Release(false, false);
        b->Release(false, false);
        gPrinted.clear();
        pool.Configure(3, sizes, aligns, nullptr);  // none held: nothing to say
        EXPECT_EQ(gPrinted.find("WRN:"), std::string::npos);
    });
}

// A static pool reconfigured onto given memory with one buffer held binds
// the free one at once and the held one when it comes back; destroyed, it
// frees only its own allocation, never the memory it was given.
TEST(BufferPool, StaticReconfigureAndDestroyWithABufferHeld) {
    Rig r;
    r.run([&] {
        CMMU::cacheLineSize = 64;
        const unsigned long sizes[] = {100}, aligns[] = {0};
        auto* pool = new CBufferPoolStatic("Static", nullptr, 2, 1, sizes, aligns, nullptr);
        CBuffer* held = pool->Get(0);
        ASSERT_NE(held, nullptr);
        // Static memory: freeing it, as the pool once did, aborts in every build.
        const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(2, 1, sizes, aligns);
        alignas(64) static uint8_t given[512];
        ASSERT_LE(bytes, sizeof given);
        const uintptr_t base = (reinterpret_cast<uintptr_t>(given) + 63) / 64 * 64;
        pool->Configure(given, bytes, 2, 1, sizes, aligns, nullptr);
        EXPECT_EQ(pool->BufferInPoolGet(), 1);
        EXPECT_FALSE(pool->WaitUntilFull(nullptr, 0));
        held->Release(false, false);  // bound to the slot still missing its buffer
        EXPECT_TRUE(pool->WaitUntilFull(nullptr, 0));
        CBuffer* a = pool->Get(0);
        CBuffer* b = pool->Get(0);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a->BlockAddress(0)) + reinterpret_cast<uintptr_t>(b->BlockAddress(0)),
                  2 * base + 128);
        b->Release(false, false);
        gPrinted.clear();
        delete pool;  // `a` is still held: no wait, no free of `given`
        EXPECT_NE(gPrinted.find("WRN: Static: destroyed with 1 buffers held"), std::string::npos) << gPrinted;
        memset(a->BlockAddress(0), 0x5A, 100);
        EXPECT_EQ(a->Pool(), nullptr);
        a->Release(false, false);  // deletes the buffer; the pool is gone
        memset(given, 0, bytes);

        // Configured with fewer buffers than it has: only they are bound, and
        // a held one coming back waits in the reserve.
        auto* three = new CBufferPoolStatic("Three", nullptr, 3, 1, sizes, aligns, nullptr);
        CBuffer* h = three->Get(0);
        three->Configure(given, bytes, 1, 1, sizes, aligns, nullptr);
        EXPECT_EQ(three->BufferInPoolGet(), 1);
        h->Release(false, false);
        EXPECT_EQ(three->BufferInPoolGet(), 1);
        delete three;
        // Destroyed whole, a pool gives every buffer object and its memory
        // back (the first pool's round leaves a lasting allocation behind).
        delete new CBufferPoolStatic("Whole", nullptr, 8, 1, sizes, aligns, nullptr);
        const size_t heapBefore = ZIV_heap_free();
        delete new CBufferPoolStatic("Whole", nullptr, 8, 1, sizes, aligns, nullptr);
        EXPECT_EQ(ZIV_heap_free(), heapBefore);

        // Its own memory outlives the pool for as long as a buffer is held.
        pool = new CBufferPoolStatic("Own", nullptr, 2, 1, sizes, aligns, nullptr);
        CBuffer* c = pool->Get(0);
        CBuffer* d = pool->Get(0);
        delete pool;
        c->Release(false, false);
        memset(d->BlockAddress(0), 0x5A, 100);
        d->Release(false, false);
        CMMU::cacheLineSize = 0;
    });
}

// Full means every buffer the pool is configured with: at once when it is
// full already, and when a partly added discrete pool gets its buffer back.
TEST(BufferPool, WaitUntilFullCountsTheConfiguredBuffers) {
    Rig r;
    static CBuffer* out;
    r.run([&] {
        const unsigned long sizes[] = {64}, aligns[] = {0};
        CBufferPoolStatic full("Full", nullptr, 3, 1, sizes, aligns, nullptr);
        static volatile unsigned long sem;
        const uint64_t before = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        EXPECT_TRUE(full.WaitUntilFull(&sem, 100));
        EXPECT_LT(ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - before, 1000u);  // not its time-out

        CBufferPoolDiscrete part("Part", nullptr, 4, 1, sizes, aligns, nullptr);
        static uint8_t mem[2][256];
        part.Add(mem[0], 1);
        part.Add(mem[1], 2);
        EXPECT_TRUE(part.WaitUntilFull(nullptr, 0));  // 2 added, 2 free
        out = part.Get(0);
        EXPECT_FALSE(part.WaitUntilFull(&sem, 5));
        ZIV_thread_create(
            "releaser",
            [](void*) {
                ZIV_scheduler_pause(2000);
                out->Release(false, false);
            },
            nullptr, nullptr, 8192, 20);
        EXPECT_TRUE(part.WaitUntilFull(&sem, -1));
        EXPECT_EQ(part.BufferInPoolGet(), 2);
    });
}

// Proxies keep their source held; a proxy pool of one refuses a second
// link until the first proxy goes back. A stray release of a returned
// proxy does not reach its source.
TEST(BufferPool, ProxiesKeepTheirSourceAlive) {
    Rig r;
    r.run([&] {
        const unsigned long sizes[] = {256}, aligns[] = {0};
        CBufferPoolStatic source("Source", nullptr, 1, 1, sizes, aligns, nullptr);
        CBufferPoolProxy proxies("Proxies", nullptr, 1, 1, sizes, aligns, nullptr);
        CBuffer* s = source.Get(0);
        const unsigned long offsets[] = {16}, psizes[] = {64}, payloads[] = {64};
        CBuffer* p = proxies.BufferLink(5, s, 1, offsets, psizes, nullptr, payloads);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(proxies.BufferLink(6, s, 1, offsets, psizes, nullptr, payloads), nullptr);
        EXPECT_EQ(static_cast<uint8_t*>(p->BlockAddress(0)), static_cast<uint8_t*>(s->BlockAddress(0)) + 16);
        EXPECT_EQ(s->GetRetain(), 2);
        s->Release(false, false);  // the source's own holder lets go: the proxy keeps it
        EXPECT_EQ(s->GetRetain(), 1);
        EXPECT_EQ(source.BufferInPoolGet(), 0);
        p->Retain(false, false);
        EXPECT_EQ(s->GetRetain(), 2);
        p->Release(false, false);
        p->Release(false, false);
        EXPECT_EQ(s->GetRetain(), kBufferFree);
        EXPECT_EQ(source.BufferInPoolGet(), 1);
        EXPECT_EQ(proxies.ReserveCount(), 1);
        CBuffer* again = source.Get(0);
        p->Release(false, false);  // stray: the proxy is back in its pool
        EXPECT_EQ(again->GetRetain(), 1);
        again->Release(false, false);
    });
}

// A proxy pool destroyed while a proxy is held: the proxy keeps its source
// until its own last release.
TEST(BufferPool, AProxyOutlivesItsPool) {
    Rig r;
    r.run([&] {
        const unsigned long sizes[] = {256}, aligns[] = {0};
        CBufferPoolStatic source("Source", nullptr, 1, 1, sizes, aligns, nullptr);
        auto* proxies = new CBufferPoolProxy("Proxies", nullptr, 2, 1, sizes, aligns, nullptr);
        CBuffer* s = source.Get(0);
        const unsigned long offsets[] = {16}, psizes[] = {64};
        CBuffer* p = proxies->BufferLink(5, s, 1, offsets, psizes, nullptr, nullptr);
        s->Release(false, false);
        delete proxies;
        EXPECT_EQ(source.BufferInPoolGet(), 0);
        p->Release(false, false);
        EXPECT_EQ(source.BufferInPoolGet(), 1);
    });
}

TEST(AsyncBufferManager, AGroupClearsWhenItsLastBufferIsReleased) {
    Rig r;
    r.run([&] {
        const unsigned long sizes[] = {64}, aligns[] = {0};
        CBufferPoolStatic pool("Grouped", nullptr, 3, 1, sizes, aligns, nullptr);
        CBuffer* a = pool.Get(0);
        CBuffer* b = pool.Get(0);
        CBuffer* c = pool.Get(0);
        {
            // Without the instance a grouped buffer goes back as usual and keeps its group.
            c->asyncGroup = 4;
            c->Release(false, false);
            EXPECT_EQ(c->asyncGroup, 4);
            EXPECT_EQ(pool.BufferInPoolGet(), 1);
        }
        CAsyncBufferManager manager;
        CAsyncBufferManager::instance = &manager;
        manager.Await(3, a);
        manager.Await(3, b);
        EXPECT_EQ(manager.CheckBufferGroup(c), -1);  // in no group
        a->Release(false, false);
        const bool grouped = kRuzBuild.bufferReleaseCallback;
        EXPECT_EQ(manager.Entry(3, 0).state, grouped ? 2u : 1u);
        EXPECT_EQ(manager.CheckBufferGroup(a), grouped ? -1 : 0);  // already released
        EXPECT_TRUE(manager.Active(3));
        b->Release(false, false);
        if (grouped) {
            EXPECT_FALSE(manager.Active(3));
            EXPECT_EQ(manager.Entry(3, 1).buffer, nullptr);
            EXPECT_EQ(a->asyncGroup, -1);
        }
        CAsyncBufferManager::instance = nullptr;
    });
}

}  // namespace
}  // namespace fwtest

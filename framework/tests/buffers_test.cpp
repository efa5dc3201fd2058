#include <cstring>
#include <string>
#include <vector>

#include "framework/buffers/buffer_pool.h"
#include "framework/mmu/mmu.h"
#include "rig.h"
#include "ziv/thread.h"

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

// A discrete pool reconfigured while a buffer is out waits for it (and
// says so with its Info), then has nothing until buffers are added again.
TEST(BufferPool, DiscreteReconfigureWaitsForItsBuffers) {
    Rig r;
    static CBuffer* out;
    r.run([&] {
        const unsigned long sizes[] = {64, 0, 32}, aligns[] = {0, 0, 256};
        CBufferPoolDiscrete pool("Discrete", nullptr, 2, 3, sizes, aligns, nullptr);
        static uint8_t mem[2][1024];
        pool.Add(mem[0], 1);
        pool.Add(mem[1], 2);
        out = pool.Get(0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->BlockAddress(1), nullptr);  // a block of size 0 takes no memory
        EXPECT_EQ(reinterpret_cast<uintptr_t>(out->BlockAddress(2)) % 256, 0u);
        ZIV_thread_create("releaser", [](void*) {
            ZIV_scheduler_pause(2000);
            out->Release(false, false);
        }, nullptr, nullptr, 8192, 20);
        gPrinted.clear();
        pool.Configure(3, sizes, aligns, nullptr);
        EXPECT_NE(gPrinted.find("OBJECT: Discrete"), std::string::npos);
        EXPECT_EQ(out->GetRetain(), kBufferFree);
        EXPECT_EQ(pool.Get(0), nullptr);
        pool.Add(mem[0], 3);
        CBuffer* again = pool.Get(0);
        EXPECT_NE(again, nullptr);
        if (again) again->Release(false, false);
        pool.Configure(3, sizes, aligns, nullptr);  // no buffer left out: nothing is waited for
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

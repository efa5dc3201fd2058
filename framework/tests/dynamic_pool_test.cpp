#include <string>
#include <vector>

#include "rig.h"
#include "framework/pools/dynamic_pool.h"

namespace fwtest {
namespace {

struct Returned {
    unsigned long long tag;
    unsigned long n;
    void* first;
    bool empty;
};

// The manager without host channels: it records what the pools hand it
// and sends every buffer towards the host.
class RecordingManager : public CBufferPoolDynamicManager {
public:
    RecordingManager() : CBufferPoolDynamicManager("DYNMGR", nullptr, 40, nullptr, 0, nullptr, 0, 8, false) {}
    int GiveAccessToHost(unsigned long, unsigned long, CBuffer**, unsigned long, void*) override { return -1; }
    void ProcessH2T(void*, unsigned int, unsigned int) override {}
    bool Return(const CBufferPool*, unsigned long long tag, unsigned long n, const void** addresses,
                bool empty) override {
        returns.push_back({tag, n, n ? const_cast<void*>(addresses[0]) : nullptr, empty});
        return false;
    }
    std::vector<Returned> returns;
};

const unsigned long kSizes[] = {64, 32};
const unsigned long kAligns[] = {64, 64};

TEST(DynamicPool, HostMemoryInPayloadsToTheManagerObjectsBackToTheReserve) {
    Rig rig;
    std::vector<int> adds;
    std::vector<Returned> returns;
    bool attached = false, detached = false;
    void* gotAddress = nullptr;
    unsigned long long gotTag = 0;
    long reserveAfter = -1;
    uint32_t received = 0, returned = 0;
    rig.run([&] {
        RecordingManager m;
        alignas(64) static uint8_t host[4][128];
        {
            CBufferPoolDynamic pool("DYN", nullptr, &m, true, 3, 2, 2, kSizes, kAligns, nullptr, true, true, false,
                                    false);
            for (int i = 0; i < 3; ++i) {
                const void* a[2] = {host[i], host[i] + 64};
                adds.push_back(pool.Add(100 + i, a));  // the third finds no object left
            }
            CBuffer* b = pool.Get(0);
            gotAddress = b->BlockAddress(0);
            gotTag = b->Tag();
            b->PayloadSet(10);
            b->Release(false, false);
            CBuffer* c = pool.Get(0);
            c->Release(false, false);  // nothing written: empty
            reserveAfter = pool.ReserveCount();
            received = pool.Received();
            returned = pool.Returned();
            const void* a[2] = {host[3], host[3] + 64};
            pool.Add(200, a);  // left in the free queue when the pool goes
            attached = m.PoolOf(3) == &pool;
        }
        returns = m.returns;
        detached = m.PoolOf(3) == nullptr;
    });
    EXPECT_EQ(adds, (std::vector<int>{0, 0, -1}));
    EXPECT_EQ(gotTag, 100u);
    ASSERT_EQ(returns.size(), 3u);
    EXPECT_EQ(returns[0].tag, 100u);
    EXPECT_EQ(returns[0].n, 2u);
    EXPECT_EQ(returns[0].first, gotAddress);
    EXPECT_FALSE(returns[0].empty);
    EXPECT_EQ(returns[1].tag, 101u);
    EXPECT_TRUE(returns[1].empty);
    EXPECT_EQ(returns[2].tag, 200u);  // given back on destruction
    EXPECT_TRUE(returns[2].empty);
    EXPECT_EQ(reserveAfter, 2);
    EXPECT_EQ(received, 2u);
    EXPECT_EQ(returned, 2u);
    EXPECT_TRUE(detached);
    EXPECT_TRUE(attached);
}

// A pool not laid out yet refuses host memory: a buffer of no blocks would
// go back to the host with no address. Once laid out it takes it, and the
// buffer goes back with its block.
TEST(DynamicPool, APoolWithoutLayoutRefusesHostMemory) {
    Rig rig;
    std::vector<int> adds;
    long freeBefore = -1;
    std::vector<Returned> returns;
    alignas(64) static uint8_t host[64];
    rig.run([&] {
        RecordingManager m;
        const void* a[1] = {host};
        {
            CBufferPoolDynamic pool("RAW", nullptr, &m, true, 3, 2, true, true, false, false);
            adds.push_back(pool.Add(7, a));
            freeBefore = pool.BufferInPoolGet();
            const unsigned long size = 64, alignment = 64, stride = 64;
            pool.Configure(1, &size, &alignment, &stride);
            adds.push_back(pool.Add(8, a));
            if (CBuffer* b = pool.Get(0)) b->Release(false, false);
        }
        returns = m.returns;
    });
    EXPECT_EQ(adds, (std::vector<int>{-1, 0}));
    EXPECT_EQ(freeBefore, 0);
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].tag, 8u);
    EXPECT_EQ(returns[0].n, 1u);
    EXPECT_EQ(returns[0].first, static_cast<void*>(host));
    EXPECT_TRUE(fwtest::gPrinted.find("RAW: no layout yet, host buffer refused") != std::string::npos);
}

struct Seen {
    std::vector<std::string> calls;
    CBuffer* kept = nullptr;
};
void first(void* ctx, CBuffer* b) { static_cast<Seen*>(ctx)->calls.push_back("first"); }
void keeper(void* ctx, CBuffer* b) {
    auto* s = static_cast<Seen*>(ctx);
    s->calls.push_back("keeper");
    b->Retain(false, false);
    s->kept = b;
}
template <int N>
void filler(void*, CBuffer*) {}

template <int... I>
std::vector<int> registerFillers(CBufferPoolDynamic& pool, std::integer_sequence<int, I...>) {
    return {pool.RegisterCallbackCBufferReady(nullptr, &filler<I>)...};
}

TEST(DynamicPool, BufferReadyCallbacks) {
    Rig rig;
    Seen seen;
    std::vector<int> results, fillers;
    long freeWithoutCallbacks = -1, freeAfterDispatch = -1;
    size_t returnsWhileKept = 9, returnsAfter = 0;
    bool emptyLogged = false, duplicateLogged = false, fullLogged = false, plainLogged = false;
    rig.run([&] {
        RecordingManager m;
        alignas(64) static uint8_t host[2][128];
        CBufferPoolDynamic pool("DYN", nullptr, &m, true, 1, 4, 2, kSizes, kAligns, nullptr, true, true, false, true);
        const void* a0[2] = {host[0], host[0] + 64};
        pool.Add(1, a0);
        freeWithoutCallbacks = pool.BufferInPoolGet();
        emptyLogged = gPrinted.find("callbackList is empty!!!\n") != std::string::npos;
        results.push_back(pool.RegisterCallbackCBufferReady(&seen, &first));
        results.push_back(pool.RegisterCallbackCBufferReady(&seen, &keeper));
        results.push_back(pool.RegisterCallbackCBufferReady(&seen, &first));  // already there
        duplicateLogged = gPrinted.find("has been existed in the list") != std::string::npos;
        results.push_back(pool.UnregisterCallbackCBufferReady(&filler<99>));  // never registered
        results.push_back(pool.RegisterCallbackCBufferReady(&seen, nullptr));
        const void* a1[2] = {host[1], host[1] + 64};
        pool.Add(2, a1);  // dispatches the oldest free buffer, then releases it
        freeAfterDispatch = pool.BufferInPoolGet();
        returnsWhileKept = m.returns.size();
        seen.kept->Release(false, false);
        returnsAfter = m.returns.size();
        fillers = registerFillers(pool, std::make_integer_sequence<int, 15>{});
        fullLogged = gPrinted.find("no free callback in the callbackFreeList\n") != std::string::npos;
        CBufferPoolDynamic plain("PLAIN", nullptr, &m, true, 2, 1, true, true, false, false);
        results.push_back(plain.RegisterCallbackCBufferReady(&seen, &first));
        plainLogged = gPrinted.find("specialDispatch is false. RegisterCallbackCBufferReady is not allowed\n") !=
                      std::string::npos;
    });
    EXPECT_EQ(freeWithoutCallbacks, 1);
    EXPECT_TRUE(emptyLogged);
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, -1, -1, -1}));
    EXPECT_TRUE(duplicateLogged);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"first", "keeper"}));
    EXPECT_EQ(freeAfterDispatch, 1);
    EXPECT_EQ(returnsWhileKept, 0u);  // the keeper still holds it
    EXPECT_EQ(returnsAfter, 1u);
    // 2 registered + 14 fill the 16 entries; the fifteenth filler is refused.
    ASSERT_EQ(fillers.size(), 15u);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(fillers[i], 0) << i;
    EXPECT_EQ(fillers[14], -1);
    EXPECT_TRUE(fullLogged);
    EXPECT_TRUE(plainLogged);
}

TEST(DynamicPool, DummyLinksFromTheReserveWithoutTheFreeQueue) {
    Rig rig;
    bool firstOk = false, secondNull = false, againOk = false;
    size_t returns = 0;
    uint32_t received = 1;
    rig.run([&] {
        RecordingManager m;
        alignas(64) static uint8_t mem[256];
        CVideoBufferPoolDynamicDummy pool("DUMMY", nullptr, &m, true, 4, 1, true);
        const void* a[1] = {mem};
        const unsigned long sizes[1] = {256};
        CBuffer* b = pool.BufferLink(5, 1, a, sizes, nullptr, nullptr);
        firstOk = b && b->BlockAddress(0) == mem && b->Tag() == 5;
        secondNull = pool.BufferLink(6, 1, a, sizes, nullptr, nullptr) == nullptr;
        if (b) b->Release(false, false);
        returns = m.returns.size();
        CBuffer* c = pool.BufferLink(7, 1, a, sizes, nullptr, nullptr);
        againOk = c != nullptr;
        if (c) c->Release(false, false);
        received = pool.Received();
    });
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondNull);
    EXPECT_TRUE(againOk);
    EXPECT_EQ(returns, 1u);
    EXPECT_EQ(received, 0u);
}

}  // namespace
}  // namespace fwtest

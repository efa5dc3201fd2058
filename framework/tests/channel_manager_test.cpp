#include <cstdlib>
#include <cstring>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/pools/task_pool.h"
#include "channel_manager_rig.h"
#include "rig.h"

namespace fwtest {
namespace {

using namespace ruzhost;

struct Owner {
    volatile bool entered = false;
    volatile bool left = false;
};

// Takes its time, as a callback that serves its ring may.
void slowCallback(void* argument) {
    auto* owner = static_cast<Owner*>(argument);
    owner->entered = true;
    ZIV_scheduler_pause(500);
    owner->left = true;
}

// An owner that unregisters while the manager's task runs its callback may
// go away right after: the callback has ended by then.
TEST(ChannelManager, UnregisterReturnsOnlyOnceARunningCallbackHasEnded) {
    Rig r;
    bool entered = false, leftAtReturn = false;
    r.run([&] {
        IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(RuzHostWire(kLocalSharedBase, 0x10000));
        TestManager manager;
        ASSERT_TRUE(manager.Init(0, "IO", kKindHostRequests, reinterpret_cast<void*>(kRing), 8));
        ASSERT_EQ(manager.Spawn(CTaskPool::BuildPriority(32), -1), 0);
        Owner owner;
        sIOPChannel* ring = manager.RegisterByIndex(0, &slowCallback, &owner);
        ASSERT_NE(ring, nullptr);
        std::memset(reinterpret_cast<void*>(kMsg), 0, 16);
        setEntryField(0, kLayout.length, 16);
        setEntryField(0, kLayout.address, kMsg);  // posted
        CChannelManager::Signal(&manager);
        for (int i = 0; i < 1000 && !owner.entered; ++i) ZIV_scheduler_pause(10);
        entered = owner.entered;
        manager.Unregister(ring);
        leftAtReturn = owner.left;
    });
    EXPECT_TRUE(entered);
    EXPECT_TRUE(leftAtReturn);
}

}  // namespace
}  // namespace fwtest

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_table.h"
#include "framework/platform/managers.h"
#include "framework/pools/task_pool.h"
#include "framework/timer/timer_manager.h"
#include "framework/controller/controller.h"
#include "channel_manager_rig.h"
#include "rig.h"
#include "ziv/semaphore.h"
#include "ziv/thread_mutex.h"

namespace fwtest {
namespace {

using namespace ruzhost;

_ziv_semaphore sThird;

// The ring layer on the test's heap, the messages' memory mapped, and an
// "IO" manager on the rig's ring; false when something refused.
bool startIo(TestManager& manager) {
    IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                    nullptr, nullptr, nullptr, nullptr);
    return RuzHostWire(kLocalSharedBase, 0x10000) &&
           manager.Init(0, "IO", kKindHostRequests, reinterpret_cast<void*>(kRing), 8) &&
           manager.Spawn(CTaskPool::BuildPriority(32), -1) == 0;
}

// Defers the first request; answers every other one at once.
class DeferringController : public CController {
public:
    using CController::CController;
    int CmdProcessor(void* message, uint32_t, uint32_t& replyLength) override {
        ++calls;
        if (calls == 1) {
            deferred = message;
            return 1;
        }
        static_cast<uint8_t*>(message)[kIoStatusOffset] = 0x55;
        replyLength = kIoHeaderBytes;
        if (calls == 3) ZIV_semaphore_signal(&sThird);
        return 0;
    }
    int calls = 0;
    void* deferred = nullptr;
};

// Answers go to the oldest unanswered request: with the first deferred,
// the second and third requests' answers land in entries 0 and 1, and the
// deferred answer, posted later, in entry 2.
TEST(Controller, DeferredAnswerHoldsBackLaterOnesInOrder) {
    Rig r;
    std::vector<uint64_t> before, after;
    int posted = -2;
    uint64_t processed = 0;
    r.run([&] {
        ZIV_semaphore_init(&sThird);
        TestManager manager;
        ASSERT_TRUE(startIo(manager));
        for (uint32_t i = 0; i < 3; ++i) {
            std::memset(reinterpret_cast<void*>(kMsg + 0x100 * i), 0, 16);
            setEntryField(i, kLayout.length, 16);
            setEntryField(i, kLayout.argument, 64);
            setEntryField(i, kLayout.address, kMsg + 0x100 * i);  // posted
        }
        DeferringController controller("CTRL", nullptr, kRuzBuild.frameworkPriorities ? 56 : 20, false, &manager, 0,
                                       nullptr, 0);
        ASSERT_EQ(controller.Spawn(CTaskPool::BuildStack(1024), 0, nullptr, true), 0);
        ZIV_semaphore_wait(&sThird);
        // The third answer goes out after its processor returns.
        for (int i = 0; i < 100 && !(entryField(1, kLayout.address) & kOwnerBit); ++i) thrd_sleep(10);
        for (uint32_t i = 0; i < 3; ++i) before.push_back(entryField(i, kLayout.address));
        uint32_t noT2h = 0;
        EXPECT_EQ(controller.PostCmdSynchronous(controller.deferred, 8, noT2h), -1);
        posted = controller.Post(controller.deferred, kIoHeaderBytes);
        for (uint32_t i = 0; i < 3; ++i) after.push_back(entryField(i, kLayout.address));
        processed = controller.ProcessedRequests();
    });
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0], (kMsg + 0x100) | kOwnerBit);
    EXPECT_EQ(before[1], (kMsg + 0x200) | kOwnerBit);
    EXPECT_EQ(before[2], kMsg + 0x200);  // still posted, unanswered
    EXPECT_EQ(posted, 0);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2], kMsg | kOwnerBit);
    EXPECT_EQ(processed, 3u);
}

// A processor that claims more than the room the host gave is answered
// with the room: nothing past it reaches the host's memory.
class GreedyController : public CController {
public:
    using CController::CController;
    int CmdProcessor(void*, uint32_t, uint32_t& replyLength) override {
        replyLength = 0x100;
        ZIV_semaphore_signal(&sThird);
        return 0;
    }
};

TEST(Controller, ReplyNeverLongerThanTheRoom) {
    Rig r;
    uint64_t length = 0, word = 0;
    r.run([&] {
        ZIV_semaphore_init(&sThird);
        TestManager manager;
        ASSERT_TRUE(startIo(manager));
        setEntryField(0, kLayout.length, 16);
        setEntryField(0, kLayout.argument, 24);  // the room
        setEntryField(0, kLayout.address, kMsg);
        GreedyController controller("CTRL", nullptr, kRuzBuild.frameworkPriorities ? 56 : 20, false, &manager, 0,
                                    nullptr, 0);
        ASSERT_EQ(controller.Spawn(CTaskPool::BuildStack(1024), 0, nullptr, true), 0);
        ZIV_semaphore_wait(&sThird);
        for (int i = 0; i < 100 && !(entryField(0, kLayout.address) & kOwnerBit); ++i) thrd_sleep(10);
        word = entryField(0, kLayout.address);
        length = entryField(0, kLayout.length);
    });
    EXPECT_EQ(word, kMsg | kOwnerBit);
    EXPECT_EQ(length, 24u);
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

class InternalCounter : public CController {
public:
    using CController::CController;
    void CmdInternalProcessor(uint32_t command) override { last = command, ++count; }
    uint32_t last = 0;
    int count = 0;
};

// A controller of lower priority than its creator: an internal command sent
// right after Spawn is processed before CmdInternal returns (the task's go
// signal is not taken as the command's answer).
TEST(Controller, InternalCommandRightAfterSpawnFromAHigherPriority) {
    Rig r;
    int count = -1;
    uint32_t last = 0;
    r.run([&] {
        TestManager manager;
        InternalCounter controller("LOW", nullptr, kRuzBuild.frameworkPriorities ? 100 : 13, false, &manager, 0,
                                   nullptr, 0);
        ASSERT_EQ(controller.Spawn(CTaskPool::BuildStack(1024), 0, nullptr, true), 0);
        controller.CmdInternal(5);
        count = controller.count;
        last = controller.last;
    });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(last, 5u);
}

// The end command from another task ends the task; the controller can
// then be destroyed (before, its destructor waited for good on a task
// that had ended).
TEST(Controller, EndCommandFromAnotherTaskEndsTheTaskAndTheDestructorReturns) {
    Rig r;
    bool destroyed = false;
    int count = -1;
    r.run([&] {
        TestManager manager;
        {
            InternalCounter controller("END", nullptr, kRuzBuild.frameworkPriorities ? 100 : 13, false, &manager, 0,
                                       nullptr, 0);
            ASSERT_EQ(controller.Spawn(CTaskPool::BuildStack(1024), 0, nullptr, true), 0);
            controller.CmdInternal(kRuzCmdEnd);
            count = controller.count;
        }
        destroyed = true;
    });
    EXPECT_EQ(count, 0);  // the end command is not the subclass's
    EXPECT_TRUE(destroyed);
}

class CountingIPI : public CIPIManager {
public:
    CountingIPI() : CIPIManager("CountingIPI", nullptr) {}
    void Set(uint32_t bit) override { ++rings[bit % 4]; }
    void Clear(uint32_t) override {}
    uint32_t Pending(uint32_t) override { return 0; }
    int rings[4] = {};
};

// One general-purpose timer serves every manager with a cadence: two
// groups' held-back doorbells are both rung, once per tick at most.
TEST(ChannelManager, OneCadenceTimerRingsEveryManagersHeldBackDoorbells) {
    Rig r;
    int heldA = -1, heldB = -1, rungA = 0, rungB = 0;
    r.run(
        [&] {
            IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
            CountingIPI ipi;
            CChannelManager::cadenceTimer = new CTimerManager("GPTimer0", nullptr, 100, 1000000000, 106, false);
            static uint8_t entries[2][kChannelEntryBytes] = {{'A'}, {'B'}};
            std::vector<uint8_t> ringA(16 * kRingEntryBytes), ringB(16 * kRingEntryBytes);
            const sChannelDescriptor dA = {entries[0], kKindOneWay, ringA.data(), 16};
            const sChannelDescriptor dB = {entries[1], kKindOneWay, ringB.data(), 16};
            {
                CRealChannel a("A", nullptr, CTaskPool::BuildPriority(32), false, 0, &dA, 1);
                CRealChannel b("B", nullptr, CTaskPool::BuildPriority(32), false, 1, &dB, 1);
                a.DoorBellCadenceSet(1000);
                b.DoorBellCadenceSet(1000);
                for (int i = 0; i < 5; ++i) {
                    IOProcessorChannelUnidirectionalSend(a.Handle(0), 0x100, 4, 0);
                    IOProcessorChannelUnidirectionalSend(b.Handle(0), 0x100, 4, 0);
                }
                heldA = ipi.rings[0];
                heldB = ipi.rings[1];
                thrd_sleep(2500);
                rungA = ipi.rings[0];
                rungB = ipi.rings[1];
                a.DoorBellCadenceSet(0);
                b.DoorBellCadenceSet(0);
            }
            delete CChannelManager::cadenceTimer;
            CChannelManager::cadenceTimer = nullptr;
        },
        400000);
    EXPECT_EQ(heldA, 0);
    EXPECT_EQ(heldB, 0);
    EXPECT_EQ(rungA, 1);  // all five sends of each group in one doorbell
    EXPECT_EQ(rungB, 1);
}

// A cadence past what the timer's 32-bit nanosecond period holds is kept
// at the longest it holds: 5 s would otherwise wrap to a 705 ms period.
TEST(ChannelManager, ACadencePastTheTimersRangeIsKeptAtItsLongest) {
    Rig r;
    int early = -1, late = -1;
    r.run(
        [&] {
            IOProcessorInit([](size_t n, size_t s) -> void* { return calloc(n, s); }, [](void* p) { free(p); }, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
            CountingIPI ipi;
            CChannelManager::cadenceTimer = new CTimerManager("GPTimer0", nullptr, 100, 1000000000, 106, false);
            static uint8_t entry[kChannelEntryBytes] = {'A'};
            std::vector<uint8_t> ring(16 * kRingEntryBytes);
            const sChannelDescriptor d = {entry, kKindOneWay, ring.data(), 16};
            {
                CRealChannel a("A", nullptr, CTaskPool::BuildPriority(32), false, 0, &d, 1);
                a.DoorBellCadenceSet(5000000);
                IOProcessorChannelUnidirectionalSend(a.Handle(0), 0x100, 4, 0);
                thrd_sleep(1000000);
                early = ipi.rings[0];
                thrd_sleep(3400000);
                late = ipi.rings[0];
                a.DoorBellCadenceSet(0);
            }
            delete CChannelManager::cadenceTimer;
            CChannelManager::cadenceTimer = nullptr;
        },
        6000000);
    EXPECT_EQ(early, 0);
    EXPECT_EQ(late, 1);  // rung at 4.295 s
}

}  // namespace
}  // namespace fwtest

// The framework's locks on the two-CPU kernels, over many seeded
// interleavings: a section under ruzSLock, the channel rings' lock pair or
// a framework mutex is never entered by the other CPU (each section yields
// to the other core in its middle, so a lock that only masked interrupts
// would lose updates), the
// signal budget stays exact, and the shared log buffer gets every message
// whole. ZIV_STRESS_SEEDS sets the number of seeds (default 20).
#include <cstdlib>
#include <cstring>
#include <set>

#include "capture.h"
#include "fixture.h"
#include "framework/boot/handshake.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace fwtest {
namespace {

constexpr int kRounds = 40;
constexpr uint32_t kSlot = 32;
constexpr uint32_t kSlots = 2 * kRounds + 4;

struct Shared {
    uint64_t spinCounter;
    uint64_t ringCounter;
    uint64_t mutexCounter;
    int finished;
    uint32_t cpusSeen;
};
Shared gShared;
_ruz_mutex gMutex;
CSignalPool* gSignals;
alignas(8) uint8_t gLog[kSlots * kSlot];
_ziv_semaphore gDone;

void worker(void*) {
    gShared.cpusSeen |= 1u << thisCpu();
    for (int i = 0; i < kRounds; ++i) {
        ruzSLockTake();
        uint64_t v = gShared.spinCounter;
        ziv_cpu_poll_interrupts();  // a delivery point: the other core may run here
        gShared.spinCounter = v + 1;
        ruzSLockGive();

        uint32_t ringState = 0;  // the lock pair the channel rings run under
        ChannelInterruptLock(&ringState);
        v = gShared.ringCounter;
        ziv_cpu_poll_interrupts();
        gShared.ringCounter = v + 1;
        ChannelInterruptUnlock(&ringState);

        ruzMutexGet(&gMutex);
        ruzMutexGet(&gMutex);  // nested by its owner
        v = gShared.mutexCounter;
        ziv_cpu_poll_interrupts();
        gShared.mutexCounter = v + 1;
        ruzMutexGive(&gMutex);
        ruzMutexGive(&gMutex);

        if (gSignals->Acquire()) gSignals->Return();
        CLogger::Print("cpu%u message %02d", thisCpu(), i);
    }
    if (__atomic_add_fetch(&gShared.finished, 1, __ATOMIC_ACQ_REL) == 2) ZIV_semaphore_signal(&gDone);
}

_ziv_thread* spawnOn(const char* name, uint64_t cpus) {
    const uint32_t indices[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t values[] = {static_cast<uintptr_t>(cpus)};
    return ZIV_thread_create_with_attributes(name, &worker, nullptr, nullptr, 8192, 40, 1, indices, values);
}

int seeds() {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    return env ? std::atoi(env) : 20;
}

TEST(FrameworkLocks, ExcludeTheOtherCpuUnderSeededInterleavings) {
    for (int seed = 1; seed <= seeds(); ++seed) {
        Framework f(static_cast<uint64_t>(seed));
        uint64_t signalsFree = 0, signalsTotal = 0;
        std::set<std::string> messages;
        bool whole = true;
        f.run(
            [&] {
                gShared = {};
                ruzMutexInit(&gMutex);
                ZIV_semaphore_init(&gDone);
                gSignals = new CSignalPool("SignalPool", nullptr, 1);
                memset(gLog, 0, sizeof gLog);
                CLoggerSharedBuffer logger(&captureVsnprint, gLog, sizeof gLog, kSlot);
                spawnOn("on cpu0", 1);
                spawnOn("on cpu1", 2);
                ZIV_semaphore_wait(&gDone);
                signalsFree = gSignals->Free();
                signalsTotal = gSignals->Exchanged();
                delete gSignals;
                for (uint32_t at = kSlot; at < sizeof gLog; at += kSlot) {
                    const char* text = reinterpret_cast<const char*>(gLog + at);
                    if (!*text) continue;
                    if (strncmp(text, "cpu", 3) || strlen(text) != strlen("cpu0 message 00")) whole = false;
                    messages.insert(text);
                }
            },
            2000000);
        ASSERT_EQ(gShared.finished, 2) << "seed " << seed;
        EXPECT_EQ(gShared.cpusSeen, 3u) << "seed " << seed;
        EXPECT_EQ(gShared.spinCounter, 2u * kRounds) << "seed " << seed;
        EXPECT_EQ(gShared.ringCounter, 2u * kRounds) << "seed " << seed;
        EXPECT_EQ(gShared.mutexCounter, 2u * kRounds) << "seed " << seed;
        EXPECT_EQ(signalsFree, 1u) << "seed " << seed;
        EXPECT_LE(signalsTotal, 2u * kRounds) << "seed " << seed;
        EXPECT_TRUE(whole) << "seed " << seed;
        EXPECT_EQ(messages.size(), 2u * kRounds) << "seed " << seed;
    }
}

}  // namespace
}  // namespace fwtest

#include "framework/config/build.h"
#include "framework/pools/pools_start.h"
#include "framework/pools/task_pool.h"

namespace fwtest {
namespace {

constexpr int kSpawns = 8;

struct SpawnShared {
    int argumentsSeen;
    int spawned;
    int finishedSpawners;
};
SpawnShared gSpawn;
_ziv_semaphore gSpawnersDone;

void shortTask() {
    void* arg = CTaskPool::instance->InqTaskArg(nullptr);
    if (arg == &gSpawn) __atomic_add_fetch(&gSpawn.argumentsSeen, 1, __ATOMIC_ACQ_REL);
}

void spawner(void*) {
    for (int i = 0; i < kSpawns; ++i) {
        const unsigned long priority = CTaskPool::BuildPriority(50);
        if (CTaskPool::instance->Spawn("SHORT", priority, CTaskPool::BuildStack(512), &shortTask, &gSpawn, true))
            __atomic_add_fetch(&gSpawn.spawned, 1, __ATOMIC_ACQ_REL);
        ZIV_scheduler_pause(200);
    }
    if (__atomic_add_fetch(&gSpawn.finishedSpawners, 1, __ATOMIC_ACQ_REL) == 2) ZIV_semaphore_signal(&gSpawnersDone);
}

_ziv_thread* spawnerOn(const char* name, uint64_t cpus, ziv_thread_entry_t entry = &spawner) {
    const uint32_t indices[] = {ZIV_THREAD_ATTR_AFFINITY};
    const uintptr_t values[] = {static_cast<uintptr_t>(cpus)};
    return ZIV_thread_create_with_attributes(name, entry, nullptr, nullptr, 8192, 40, 1, indices, values);
}

// The kernel's CPU 0 keeps an ended thread current until it runs another
// one (docs/kernel.md), and the terminator waits for that: a thread of CPU 0
// that wakes now and then keeps reclaims going, as any firmware's would.
volatile bool gTicking;
void ticker(void*) {
    while (gTicking) ZIV_scheduler_pause(500);
}

// Both CPUs spawn tasks at once: every task sees its argument from its
// first instruction, and every slot comes back once its task has ended.
TEST(TaskPoolLocks, SpawnsFromBothCpusUnderSeededInterleavings) {
    for (int seed = 1; seed <= seeds(); ++seed) {
        Framework f(static_cast<uint64_t>(seed));
        int inUse = -1;
        uint64_t exchanged = 0;
        f.run(
            [&] {
                gSpawn = {};
                ZIV_semaphore_init(&gSpawnersDone);
                sRuzPools pools =
                    ruzPoolsCreate({8, 8, 16, 64, 8, 2 * kSpawns + 1, 8}, nullptr);  // a slot for every task
                gTicking = true;
                spawnerOn("ticker", 1, &ticker);
                spawnerOn("spawner0", 1);
                spawnerOn("spawner1", 2);
                ZIV_semaphore_wait(&gSpawnersDone);
                ZIV_scheduler_pause(20000);
                inUse = pools.tasks->InUse();
                exchanged = pools.tasks->Exchanged();
                gTicking = false;
            },
            500000);
        EXPECT_EQ(gSpawn.spawned, 2 * kSpawns) << "seed " << seed;
        EXPECT_EQ(gSpawn.argumentsSeen, 2 * kSpawns) << "seed " << seed;
        EXPECT_EQ(exchanged, 2u * kSpawns) << "seed " << seed;
        EXPECT_EQ(inUse, 1) << "seed " << seed;  // the terminator's slot only
    }
}

}  // namespace
}  // namespace fwtest

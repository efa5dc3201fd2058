#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/active/io_object.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/config/build.h"
#include "framework/pools/rtos_pool.h"
#include "rig.h"
#include "ziv/heap.h"
#include "ziv/thread.h"

namespace fwtest {
namespace {

unsigned long prio() { return CTaskPool::BuildPriority(40); }
unsigned long stack() { return CTaskPool::BuildStack(2048); }

template <typename Pred>
bool waitUntil(Pred pred) {
    for (int i = 0; i < 2000 && !pred(); ++i) ZIV_scheduler_pause(50);
    return pred();
}

// A filter that records what its task was handed.
struct Recorder : CFilter {
    Recorder(const char* name, unsigned long inputs, unsigned long outputs = 0, unsigned long priority = prio())
        : CFilter(name, nullptr, static_cast<int>(priority), inputs, outputs, 0) {}
    void Started() override { log += "started;"; }
    void Stopped() override { log += "stopped;"; }
    void DataProcessor(unsigned long input, unsigned long length, void* data) override {
        log += "data" + std::to_string(input) + ":" + std::string(static_cast<char*>(data), length) + ";";
    }
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extra,
                         void* p) override {
        log += "buffers" + std::to_string(input) + "x" + std::to_string(count) + "+" + std::to_string(extra) + ";";
        CIOObject::BufferProcessor(input, count, buffers, extra, p);
    }
    int CmdProcessor(unsigned long command, unsigned long length, unsigned long room, void* payload) override {
        log += "cmd" + std::to_string(static_cast<long>(command)) + "/" + std::to_string(length) + "/" +
               std::to_string(room) + ";";
        if (command == 7) memcpy(payload, "pong", 4);  // a reply
        if (command == 8) CmdDeferringRequest();
        if (command == 9) ZIV_scheduler_pause(5000);  // longer than its sender waits
        return 0;
    }
    int SignalProcessor(volatile unsigned long*) override {
        log += "signal;";
        CmdAcknowledge();
        return 0;
    }
    std::string log;
};

ruzMsg data(const char* text) {
    ruzMsg m{};
    m.SetData(0, strlen(text), text);
    return m;
}

// Stopped objects drop what comes in, with its buffers; Start and Stop are
// idempotent; started, each kind reaches its handler; destroying the
// object drains its inputs before the task ends.
TEST(IOObject, LifecycleDispatchAndDrops) {
    Rig r;
    r.run([&] {
        const unsigned long sizes[] = {64}, aligns[] = {0};
        CBufferPoolStatic pool("Pool", nullptr, 3, 1, sizes, aligns, nullptr);
        CPipe in("In", nullptr, 4);
        auto* o = new Recorder("Rec", 1);
        ASSERT_EQ(o->Spawn(stack(), 0, nullptr, true), 0);
        EXPECT_EQ(o->Setup(), 0);
        static_cast<CFilter*>(o)->BindInput(0, &in);
        EXPECT_EQ(in.Consumer(), o);

        CBuffer* b = pool.Get(0);
        ruzMsg m{};
        m.SetBuffers(0, 1, &b);
        in.Post(&m, 0);
        b->Release(false, false);
        EXPECT_TRUE(waitUntil([&] { return pool.BufferInPoolGet() == 3 && o->Counters().droppedBuffers == 1; }));
        EXPECT_EQ(o->Counters().droppedMessages, 1u);

        EXPECT_EQ(o->Start(), 0);
        EXPECT_EQ(o->Start(), 0);
        ruzMsg d = data("hi");
        in.Post(&d, 0);
        ruzMsg c{};
        c.SetCmd(0, 5, 3, "abc");
        in.Post(&c, 0);
        CBuffer* two[2] = {pool.Get(0), pool.Get(0)};
        const char extra[] = "xyz";
        m.SetBuffers(0, 2, two, 3, extra);
        in.Post(&m, 0);
        for (CBuffer* x : two) x->Release(false, false);
        EXPECT_TRUE(waitUntil([&] { return o->Counters().messages == 3 && pool.BufferInPoolGet() == 3; }));
        EXPECT_EQ(o->Stop(), 0);
        EXPECT_EQ(o->Stop(), 0);
        EXPECT_EQ(o->log, "started;data0:hi;cmd5/3/0;buffers0x2+3;stopped;");
        EXPECT_EQ(o->Counters().inlineCommands, 1u);
        EXPECT_EQ(o->Counters().buffers, 2u);
        EXPECT_EQ(o->CommandsProcessed(), 6u);  // setup, bind, start x2, stop x2
        gPrinted.clear();
        o->Info(&CLogger::Print);
        for (const char* line :
             {"  Started = NO\n", "  Commands issued = 6, processed = 6 \n", "    [00000005] -> 0xfffffffa\n",
              "  Processed messages = 3\n", "  Dropped buffers = 1\n", "  inputs = 1, max = 1\n", "(In)\n"})
            EXPECT_NE(gPrinted.find(line), std::string::npos) << line << gPrinted;

        // Messages left in the pipe while the object goes away are drained.
        CBuffer* late = pool.Get(0);
        m.SetBuffers(0, 1, &late);
        o->Start();
        in.Post(&m, 0);
        late->Release(false, false);
        delete o;
        EXPECT_EQ(in.Consumer(), nullptr);
        EXPECT_EQ(pool.BufferInPoolGet(), 3);
        EXPECT_EQ(CSemaphorePool::instance->Available(), kRigPools.semaphores - kRigPools.tasks);
        EXPECT_EQ(CMailboxPool::instance->Available(), kRigPools.mailboxes);
    });
}

// A waited command whose handler defers its acknowledgement keeps its
// sender blocked until a later signal acknowledges it; the reply comes
// back in the sender's record. Without a waiting sender deferring does
// nothing.
TEST(IOObject, DeferredAcknowledgementAndReplies) {
    Rig r;
    static volatile unsigned long* extra;
    static bool returned;
    static Recorder* o;
    r.run([&] {
        extra = CSemaphorePool::instance->Acquire();
        ASSERT_TRUE(CSignalPool::instance->Acquire());
        o = new Recorder("Deferring", 0);
        ASSERT_EQ(o->Spawn(stack(), 1, &extra, true), 0);
        o->Start();

        sCIOObjectCmd reply{};
        reply.msg.SetCmd(0, 7, 4, "ping");
        EXPECT_EQ(o->Cmd(&reply, -1), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.msg.CmdPayload()), 4), "pong");

        returned = false;
        ZIV_thread_create(
            "sender",
            [](void*) {
                o->Command(8, nullptr, 0, -1);
                returned = true;
            },
            nullptr, nullptr, 8192, 25);
        ZIV_scheduler_pause(3000);
        EXPECT_FALSE(returned);  // still blocked: nothing acknowledged it
        ZIV_semaphore_signal(ruzSemaphore(extra));
        EXPECT_TRUE(waitUntil([] { return returned; }));

        EXPECT_EQ(o->Command(8, nullptr, 0, 0), 0);   // not waited: deferring has no effect
        EXPECT_EQ(o->Command(1, nullptr, 0, -1), 0);  // so the next waited command completes at once
        const std::string waited = "cmd8/0/" + std::to_string(kRuzMsgCmdPayloadBytes) + ";";
        EXPECT_NE(o->log.find(waited + "signal;"), std::string::npos) << o->log;
        const uint64_t freeSignals = CSignalPool::instance->Free();
        delete o;
        EXPECT_EQ(CSignalPool::instance->Free(), freeSignals + 1);  // the extra semaphore's unit came back
    });
}

// A waited command that times out returns -1; the object still processes
// it later, but never writes into the sender's record again and never
// acknowledges the sender's next command with it.
TEST(IOObject, TimedOutCommandIsDiscardedSafely) {
    Rig r;
    r.run([&] {
        auto* o = new Recorder("Slow", 0);
        ASSERT_EQ(o->Spawn(stack(), 0, nullptr, true), 0);
        sCIOObjectCmd cmd{};
        cmd.msg.SetCmd(0, 9, 0, nullptr);
        const int timeout = kRuzBuild.timeoutUnitUs == 1 ? 1000 : 1;
        EXPECT_EQ(o->Cmd(&cmd, timeout), -1);
        memset(&cmd, 0x5A, sizeof cmd);  // the sender reuses its record at once
        sCIOObjectCmd next{};
        next.msg.SetCmd(0, 7, 4, "ping");
        EXPECT_EQ(o->Cmd(&next, -1), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(next.msg.CmdPayload()), 4), "pong");
        EXPECT_EQ(o->log, "cmd9/0/" + std::to_string(kRuzMsgCmdPayloadBytes) + ";cmd7/4/" +
                              std::to_string(kRuzMsgCmdPayloadBytes) + ";");
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&cmd);
        bool untouched = true;
        for (size_t i = 0; i < sizeof cmd; ++i) untouched &= bytes[i] == 0x5A;
        EXPECT_TRUE(untouched);
        delete o;
    });
}

// Handler durations around the sender's time-out, the sender on the other
// CPU, over seeds: a command that returns 0 holds its own reply, one that
// timed out keeps its record as sent, and no late completion releases a
// later command early.
struct Echo : CFilter {
    Echo() : CFilter("Echo", nullptr, static_cast<int>(prio()), 0, 0, 0) {}
    int CmdProcessor(unsigned long, unsigned long, unsigned long room, void* payload) override {
        uint32_t word[2];
        memcpy(word, payload, sizeof word);
        ZIV_scheduler_pause(word[1]);
        if (room) {
            word[1] = 0xAC;  // the reply marker
            memcpy(payload, word, sizeof word);
        }
        return 0;
    }
};

struct EchoRun {
    static constexpr int kCommands = 24;
    Echo* echo;
    sCIOObjectCmd records[kCommands];
    int results[kCommands];
    volatile bool done;
};
EchoRun* gEcho;

TEST(IOObject, TimeOutsRacingCompletionsOnTwoCpus) {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    const uint64_t seeds = env ? static_cast<uint64_t>(std::atoi(env)) : 20;
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        Rig r(seed);
        r.run(
            [&] {
                static EchoRun run;
                run = {};
                gEcho = &run;
                const bool pins = kRuzBuild.threadHistory;
                CTaskPool::instance->SetCpuPinning(pins);
                run.echo = new Echo;
                ASSERT_EQ(run.echo->Spawn(stack(), 0, nullptr, CPU_IDX{0}), 0);
                auto sender = [] {
                    CTaskPool::instance->InqTaskArg(nullptr);
                    const int timeout = kRuzBuild.timeoutUnitUs == 1 ? 1000 : 1;
                    for (int i = 0; i < EchoRun::kCommands; ++i) {
                        const uint32_t word[2] = {static_cast<uint32_t>(i), 700u + static_cast<uint32_t>(i * 97 % 600)};
                        gEcho->records[i].msg.SetCmd(0, 10, sizeof word, word);
                        gEcho->results[i] = gEcho->echo->Cmd(&gEcho->records[i], timeout);
                    }
                    gEcho->done = true;
                    CTaskPool::instance->Terminate(nullptr);
                };
                CTaskPool::instance->SpawnWithOpts("SENDER", CTaskPool::BuildPriority(44), stack(), sender, nullptr, 1);
                ASSERT_TRUE(waitUntil([] { return gEcho->done; })) << seed;
                EXPECT_EQ(run.echo->Command(1, nullptr, 0, -1), 0);  // everything before it has been processed
                int timedOut = 0;
                for (int i = 0; i < EchoRun::kCommands; ++i) {
                    uint32_t word[2];
                    memcpy(word, run.records[i].msg.CmdPayload(), sizeof word);
                    EXPECT_EQ(word[0], static_cast<uint32_t>(i)) << seed;
                    if (run.results[i] == 0) {
                        EXPECT_EQ(word[1], 0xACu) << "command " << i << " seed " << seed;
                    } else {
                        ++timedOut;
                        EXPECT_EQ(word[1], 700u + static_cast<uint32_t>(i * 97 % 600)) << "command " << i;
                    }
                }
                EXPECT_GT(timedOut, 0) << seed;
                EXPECT_LT(timedOut, EchoRun::kCommands) << seed;
                delete run.echo;
                CTaskPool::instance->SetCpuPinning(false);
            },
            2000000);
    }
}

// An object of the lowest priority acknowledges the waited commands of a
// sender above it: the sender runs as soon as it is signalled.
TEST(IOObject, ALowPriorityObjectAcknowledgesAHigherSender) {
    Rig r;
    int setup = -1, stopped = -1;
    r.run([&] {
        CFilter low("Lowest", nullptr, static_cast<int>(CTaskPool::BuildPriority(120)), 0, 0, 0);
        ASSERT_EQ(low.Spawn(stack(), 0, nullptr, true), 0);
        setup = low.Setup();
        low.Start();
        stopped = low.Stop();
    });
    EXPECT_EQ(setup, 0);
    EXPECT_EQ(stopped, 0);
}

// Two senders wait on one object at once, the one of higher priority
// posting second: the first acknowledgement wakes the higher sender, whose
// command is not done yet; the lower one must still get its answer.
TEST(IOObject, TwoWaitingSendersEachGetTheirAcknowledgement) {
    Rig r;
    static Recorder* o;
    static bool first, second;
    r.run([&] {
        first = second = false;
        CTaskPool::instance->SetCpuPinning(true);                         // one CPU: the order below is the only one
        o = new Recorder("Shared", 0, 0, CTaskPool::BuildPriority(110));  // below both senders
        ASSERT_EQ(o->Spawn(stack(), 0, nullptr, CPU_IDX{0}), 0);
        o->Start();
        EXPECT_EQ(o->Command(9, nullptr, 0, 0), 0);  // keeps the task busy while both post
        CTaskPool::instance->SpawnWithOpts(
            "LOWER", CTaskPool::BuildPriority(60), stack(),
            [] {
                CTaskPool::instance->InqTaskArg(nullptr);
                first = o->Command(1, nullptr, 0, -1) == 0;
                CTaskPool::instance->Terminate(nullptr);
            },
            nullptr, 0);
        CTaskPool::instance->SpawnWithOpts(
            "HIGHER", CTaskPool::BuildPriority(50), stack(),
            [] {
                CTaskPool::instance->InqTaskArg(nullptr);
                second = o->Command(2, nullptr, 0, -1) == 0;
                CTaskPool::instance->Terminate(nullptr);
            },
            nullptr, 0);
        ZIV_scheduler_pause(1000);
        const unsigned long free = CSemaphorePool::instance->Available();
        EXPECT_TRUE(waitUntil([] { return first && second; })) << first << second;
        // The second sender's own semaphore went back; a lone sender later
        // waits on the object's own again, taking none.
        EXPECT_EQ(CSemaphorePool::instance->Available(), free + 1);
        EXPECT_EQ(o->Command(9, nullptr, 0, 0), 0);
        first = false;
        CTaskPool::instance->SpawnWithOpts(
            "ALONE", CTaskPool::BuildPriority(60), stack(),
            [] {
                CTaskPool::instance->InqTaskArg(nullptr);
                first = o->Command(1, nullptr, 0, -1) == 0;
                CTaskPool::instance->Terminate(nullptr);
            },
            nullptr, 0);
        ZIV_scheduler_pause(1000);
        EXPECT_EQ(CSemaphorePool::instance->Available(), free + 1);
        EXPECT_TRUE(waitUntil([] { return first; }));
        delete o;
        CTaskPool::instance->SetCpuPinning(false);
    });
}

// The multi-sender warning names the first sender as it was when it sent:
// here it has ended (its slot reclaimed) before the second one sends, as
// happens or not on two CPUs by timing alone.
TEST(IOObject, MultiSenderWarningNamesAFirstSenderThatHasEnded) {
    if (!kRuzBuild.multiSenderWarning) GTEST_SKIP() << "this build has no multi-sender warning";
    Rig r;
    static Recorder* o;
    static bool sent;
    std::string printed;
    r.run([&] {
        sent = false;
        o = new Recorder("Watched", 0);
        ASSERT_EQ(o->Spawn(stack(), 0, nullptr, true), 0);
        const int before = CTaskPool::instance->InUse();
        CTaskPool::instance->SpawnWithOpts(
            "FIRST", CTaskPool::BuildPriority(60), stack(),
            [] {
                CTaskPool::instance->InqTaskArg(nullptr);
                o->Start();
                sent = o->Command(1, nullptr, 0, -1) == 0;
                CTaskPool::instance->Terminate(nullptr);
            },
            nullptr, 0);
        EXPECT_TRUE(waitUntil([&] { return sent && CTaskPool::instance->InUse() == before; }));
        gPrinted.clear();
        EXPECT_EQ(o->Command(2, nullptr, 0, -1), 0);
        printed = gPrinted;
        delete o;
    });
    EXPECT_NE(printed.find("Tasks sending cmd to CIOObject Watched task1 name FIRST task2 name "), std::string::npos)
        << printed;
}

TEST(IOObject, TriggerAndIndexRefusals) {
    uint32_t p[4] = {0xfffffffc, 0, 0, 0};
    EXPECT_TRUE(CIOObject::IsTrigger(16, p));
    EXPECT_EQ(p[2], kRuzMagic);
    EXPECT_FALSE(CIOObject::IsTrigger(12, p));
    Rig r;
    r.run([&] {
        Recorder o("Ports", 1, 1);
        CPipe pipe("P", nullptr, 1);
        EXPECT_EQ(o.Sources(1, &pipe), -1);
        EXPECT_EQ(o.Consumers(1, &pipe), -1);
        EXPECT_EQ(o.BufferPool(0, nullptr), -1);
        EXPECT_EQ(o.Command(1, nullptr, 0, -1), -1);  // no mailbox before Spawn
    });
}

// With the kernel heap spent, a task cannot be made: the object says so
// with the sizes it asked for, the failure is counted (a start that made
// filters reads the count), and commands to it are refused, not queued
// into a queue that was never laid.
TEST(IOObject, ATaskWithoutMemoryIsLoggedCountedAndRefusesCommands) {
    Rig r;
    r.run([&] {
        Recorder o("Short", 0);
        const uint32_t before = CIOObject::SpawnFailures();
        std::vector<void*> taken;  // the kernel heap's blocks, the vector itself the host's
        taken.reserve(1 << 18);
        for (size_t block : {4096u, 256u, 16u})
            while (taken.size() < taken.capacity())
                if (void* b = _ziv_libc_malloc(block)) taken.push_back(b);
                else break;
        const size_t left = ZIV_heap_free();
        const int spawned = o.Spawn(stack(), 0, nullptr, true);
        const int command = o.Command(1, nullptr, 0, -1);
        for (void* b : taken) _ziv_libc_free(b);
        EXPECT_LT(left, 512u);
        EXPECT_EQ(spawned, -1);
        EXPECT_EQ(command, -1);
        EXPECT_EQ(CIOObject::SpawnFailures(), before + 1);
        EXPECT_NE(gPrinted.find("Short: no memory for its task ("), std::string::npos) << gPrinted;
        EXPECT_NE(gPrinted.find(" stack words, 32 command slots), none made"), std::string::npos);
        EXPECT_EQ(o.Spawn(stack(), 0, nullptr, true), 0);  // memory back: the task is made
        EXPECT_EQ(CMailboxPool::instance->Available(), kRigPools.mailboxes - 1);
    });
}

// The interrupt ring keeps `size` records; the next one is dropped with
// error code 1, and the consumer reads the kept ones in order.
TEST(InterruptBuffer, OverflowDropsTheRecordAndSetsTheErrorCode) {
    if (!kRuzBuild.multiChannelFilters) GTEST_SKIP() << "no interrupt buffers in this build";
    Rig r;
    r.run([&] {
        CInterruptBuffer ring("Irq", nullptr, 2);
        volatile unsigned long* sem = CSemaphorePool::instance->Acquire();
        EXPECT_TRUE(ring.Push({1, 0, 10, 0}, sem));
        EXPECT_TRUE(ring.Push({2, 0, 20, 0}, sem));
        EXPECT_FALSE(ring.Push({3, 0, 30, 0}, sem));
        EXPECT_EQ(ring.ErrorCode(), 1u);
        EXPECT_EQ(ZIV_semaphore_try(ruzSemaphore(sem)), ZIV_ST_OK);
        CInterruptBuffer::sRecord rec{};
        std::vector<uint32_t> got;
        while (ring.Pop(&rec)) got.push_back(rec.source);
        EXPECT_EQ(got, (std::vector<uint32_t>{1, 2}));
        gPrinted.clear();
        ring.Info(&CLogger::Print);
        EXPECT_NE(gPrinted.find("rdCnt(2) wrCnt(3) errCode(0x1)"), std::string::npos) << gPrinted;
        CSemaphorePool::instance->Return(sem);
    });
}

struct Multi : CMultiFilter {
    Multi() : CMultiFilter("Multi", nullptr, static_cast<int>(prio()), 2, 2, 1, 1, 1, 1, 0) {}
    void DataProcessor(unsigned long input, unsigned long, void*) override { seen.push_back(input); }
    void ChannelStopped(unsigned long channel) override {
        if (channel == 0) ZIV_scheduler_pause(5000);
    }
    std::vector<unsigned long> seen;
};

// Channel 1 started only: channel 0's inputs are drained and counted
// dropped, channel 1's processed. A ChannelStop that times out warns.
TEST(MultiFilter, OnlyStartedChannelsAreProcessed) {
    if (!kRuzBuild.multiChannelFilters) GTEST_SKIP() << "no multi-channel filters in this build";
    Rig r;
    r.run([&] {
        auto* m = new Multi;
        EXPECT_EQ(m->InputIndexGet(1, 1, 0), 3u);
        EXPECT_EQ(m->InputChannelGet(3), 1u);
        EXPECT_EQ(m->InputPortGet(3), 1u);
        ASSERT_EQ(m->Spawn(stack(), 0, nullptr, true), 0);
        CPipe a0("A0", nullptr, 4), b0("B0", nullptr, 4), a1("A1", nullptr, 4), b1("B1", nullptr, 4);
        m->BindInput(0, 0, 0, &a0);
        m->BindInput(0, 1, 0, &b0);
        m->BindInput(1, 0, 0, &a1);
        m->BindInput(1, 1, 0, &b1);
        m->Start();
        m->ChannelStart(1);
        EXPECT_TRUE(m->ChannelActive(1));
        EXPECT_FALSE(m->ChannelActive(0));
        ruzMsg d = data("x");
        for (CPipe* p : {&a0, &b0, &a1, &b1}) p->Post(&d, 0);
        EXPECT_TRUE(waitUntil([&] { return m->Counters().messages + m->Counters().droppedMessages == 4; }));
        EXPECT_EQ(m->Counters().droppedMessages, 2u);
        EXPECT_EQ(m->seen, (std::vector<unsigned long>{2, 3}));

        m->DbgLevelSet(kDbgLevelWarning);
        gPrinted.clear();
        EXPECT_EQ(m->ChannelStop(1, -1), 0);
        EXPECT_FALSE(m->ChannelActive(1));
        EXPECT_FALSE(m->InputEnabled(2));
        EXPECT_EQ(gPrinted.find("ChannelStop timed out"), std::string::npos);
        EXPECT_NE(m->ChannelStop(0, 1), 0);  // its handler takes longer than 1 ms
        EXPECT_NE(gPrinted.find("WRN: "), std::string::npos);
        EXPECT_NE(gPrinted.find("Multi [ch 0]: ChannelStop timed out!"), std::string::npos) << gPrinted;
        EXPECT_NE(gPrinted.find("  IN Channels = 2\n"), std::string::npos);
        delete m;
    });
}

// A small graph across both CPUs, over seeds: a source filter pinned to
// CPU 1 (where the build pins) sends buffers to a sink on CPU 0 through a
// pipe of two; every buffer comes back (ZIV_STRESS_SEEDS seeds, default 20).
struct Source : CFilter {
    Source() : CFilter("Src", nullptr, static_cast<int>(prio()), 0, 1, 1) {}
    int CmdProcessor(unsigned long command, unsigned long, unsigned long, void*) override {
        for (unsigned long i = 0; i < command; ++i) {
            CBuffer* b = Pool(0)->Get(-1);
            ruzMsg m{};
            m.SetBuffers(0, 1, &b);
            if (Deliver(0, &m, -1) != 0) ++refused;
            cpu = thisCpu();
            b->Release(false, false);
        }
        return 0;
    }
    int refused = 0;
    uint32_t cpu = 99;
};

struct Sink : Recorder {
    Sink() : Recorder("Sink", 1) {}
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extra,
                         void* p) override {
        cpu = thisCpu();
        CIOObject::BufferProcessor(input, count, buffers, extra, p);
    }
    uint32_t cpu = 99;
};

TEST(IOObject, GraphOnTwoCpusReturnsEveryBuffer) {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    const uint64_t seeds = env ? static_cast<uint64_t>(std::atoi(env)) : 20;
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        Rig r(seed);
        r.run(
            [&] {
                const unsigned long sizes[] = {64}, aligns[] = {0};
                CBufferPoolStatic pool("Pool", nullptr, 4, 1, sizes, aligns, nullptr);
                CPipe pipe("Pipe", nullptr, 2);
                auto* src = new Source;
                const bool pins = kRuzBuild.threadHistory;
                CTaskPool::instance->SetCpuPinning(pins);
                auto* sink = new Sink;
                ASSERT_EQ(src->Spawn(stack(), 0, nullptr, CPU_IDX{1}), 0);
                ASSERT_EQ(sink->Spawn(stack(), 0, nullptr, CPU_IDX{0}), 0);
                src->BindOutput(0, &pipe);
                src->BindBufferPool(0, &pool);
                sink->BindInput(0, &pipe);
                sink->Start();
                src->Start();
                EXPECT_EQ(src->Command(40, nullptr, 0, -1), 0);
                // The count rises as a message is taken, before its buffer is released.
                EXPECT_TRUE(waitUntil([&] { return sink->Counters().messages == 40 && pool.BufferInPoolGet() == 4; }))
                    << seed;
                EXPECT_EQ(src->refused, 0);
                EXPECT_EQ(pool.Exchanged(), 40u);
                if (pins) {
                    EXPECT_EQ(src->cpu, 1u);
                    EXPECT_EQ(sink->cpu, 0u);
                }
                CTaskPool::instance->SetCpuPinning(false);
                delete src;
                delete sink;
            },
            2000000);
    }
}

}  // namespace
}  // namespace fwtest

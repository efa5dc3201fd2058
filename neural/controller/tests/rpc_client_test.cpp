// The back channel against a host that returns its messages (or holds
// them): trace batching and flushing, the one trace block in flight, the
// slots and the pending queue, and returns that name nothing outstanding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/pools/rtos_pool.h"
#include "neural/controller/rpc_client.h"
#include "neural/controller/trace_buffer.h"
#include "neural/drivers/vekt_trace.h"
#include "ziv/semaphore.h"
#include "ziv/timer.h"
#include "neural/testing/host_channels.h"
#include "neural/testing/neural_rig.h"

namespace nvtest {
namespace {

using fwtest::gPrinted;

uint16_t idOf(const HostChannels::Message& m) {
    uint16_t id;
    memcpy(&id, reinterpret_cast<const void*>(m.address + 4), 2);
    return id;
}
uint32_t recordsOf(const HostChannels::Message& m) {
    uint32_t n;
    memcpy(&n, reinterpret_cast<const void*>(m.address + 12), 4);
    return n;
}
size_t groups(HostChannels& h) {
    size_t n = 0;
    for (const auto& m : h.seen()) n += idOf(m) == 0x103;
    return n;
}

// Builds the client on a host, runs `body`, and tears both down.
template <typename Body>
void withClient(Body body) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        auto* rpc = new CRPCClient("RPCDaemon", nullptr, 20, host.manager(), 1, 20);
        ASSERT_TRUE(rpc->Ready());
        body(host, *rpc);
        delete rpc;
    });
}

// Virtual microseconds from `since` until the host has seen `n` trace
// groups, polled every 100 us; -1 when they do not come within 100 ms.
int64_t untilGroups(HostChannels& h, size_t n, uint64_t since) {
    for (int i = 0; i < 1000 && groups(h) < n; ++i) thrd_sleep(100);
    if (groups(h) < n) return -1;
    return static_cast<int64_t>(ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - since);
}

// A group leaves one flush time (milliseconds) after the record that armed
// it: not before, and within the host's and the poll's latency after.
void expectFlushAfter(int64_t elapsed, int64_t flushMs) {
    EXPECT_GE(elapsed, flushMs * 1000);
    EXPECT_LT(elapsed, flushMs * 1000 + 600);
}

uint64_t now() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

TEST(RpcClient, TraceRecordsAreBatchedAndFlushed) {
    withClient([](HostChannels& host, CRPCClient& rpc) {
        rpc.TracePost2Host(1, 3);
        thrd_sleep(30000);
        EXPECT_EQ(groups(host), 0u);  // class 1 is off: nothing goes out
        rpc.PropertyWrite(0x1602, 1u << 1);
        for (uint32_t i = 0; i < 3; ++i) rpc.TracePost2Host(1, i, i);
        expectFlushAfter(untilGroups(host, 1, now()), 10);
        EXPECT_EQ(recordsOf(host.seen().back()), 3u);
        // 65 in quick succession: 64 at once, the 65th a flush time later.
        for (uint32_t i = 0; i < 65; ++i) rpc.TracePost2Host(1, 7, i);
        const uint64_t last = now();
        EXPECT_LT(untilGroups(host, 2, last), 600);
        EXPECT_EQ(recordsOf(host.seen().back()), 64u);
        expectFlushAfter(untilGroups(host, 3, last), 10);
        EXPECT_EQ(recordsOf(host.seen().back()), 1u);
    });
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A record stops the flush timer before it restarts it: a timer that is not
// armed (the first record, the first after a flush) is reported, an armed
// one is not.
TEST(RpcClient, ARecordThatFindsTheFlushTimerUnarmedWarns) {
    withClient([](HostChannels& host, CRPCClient& rpc) {
        const std::string warning = "WRN: ruzTimerStop() called without start from ";
        rpc.PropertyWrite(0x1602, 1u << 1);
        const size_t before = count(gPrinted, warning);
        rpc.TracePost2Host(1, 1);
        EXPECT_EQ(count(gPrinted, warning), before + 1);
        rpc.TracePost2Host(1, 2);
        EXPECT_EQ(count(gPrinted, warning), before + 1);
        ASSERT_GE(untilGroups(host, 1, now()), 0);
        rpc.TracePost2Host(1, 3);
        EXPECT_EQ(count(gPrinted, warning), before + 2);
    });
}

// The host moves the flush time below 30 ms; 30 and more are refused.
TEST(RpcClient, FlushTimeIsTheHostsProperty) {
    withClient([](HostChannels& host, CRPCClient& rpc) {
        rpc.PropertyWrite(0x1602, 1u << 1);
        EXPECT_EQ(rpc.PropertyWrite(0x1603, 20), 0);
        rpc.TracePost2Host(1, 1);
        expectFlushAfter(untilGroups(host, 1, now()), 20);
        rpc.PropertyWrite(0x1603, 30);
        rpc.TracePost2Host(1, 2);
        expectFlushAfter(untilGroups(host, 2, now()), 20);
        rpc.PropertyWrite(0x1603, 29);
        rpc.TracePost2Host(1, 3);
        expectFlushAfter(untilGroups(host, 3, now()), 29);
    });
}

// While the host holds the trace block no group goes out; its return sends
// the next full batch at once.
TEST(RpcClient, OneTraceBlockInFlight) {
    withClient([](HostChannels& host, CRPCClient& rpc) {
        rpc.PropertyWrite(0x1602, 1);
        host.returnAll(false);
        for (uint32_t i = 0; i < 64 + 64 + 1; ++i) rpc.TracePost2Host(0, 1, i);
        thrd_sleep(2000);
        EXPECT_EQ(groups(host), 1u);
        EXPECT_NE(gPrinted.find("[Can't post] Driver has trace shared buffer handle!"), std::string::npos);
        ASSERT_TRUE(host.returnOne());
        thrd_sleep(200);
        EXPECT_EQ(groups(host), 2u);
        EXPECT_EQ(recordsOf(host.seen().back()), 64u);
        host.returnAll(true);
        thrd_sleep(2000);
    });
}

// Fifteen slots: the sixteenth message waits and goes out as soon as the
// host returns any one; a return with a key of no outstanding message is
// logged, counted and changes nothing.
TEST(RpcClient, SlotsPendingAndForeignReturns) {
    withClient([](HostChannels& host, CRPCClient& rpc) {
        host.returnAll(false);
        for (uint32_t i = 0; i < 16; ++i) rpc.ProgramEvent(1, 2, 3, 0x1000 + i, 1, nullptr);
        thrd_sleep(500);
        EXPECT_EQ(host.seen().size(), 15u);
        EXPECT_EQ(rpc.Pending(), 1u);
        EXPECT_EQ(rpc.Outstanding(), 16u);
        gPrinted.clear();
        ASSERT_TRUE(host.returnOne(0x12340005u));  // a key the client never gave
        thrd_sleep(500);
        EXPECT_EQ(rpc.IgnoredReturns(), 1u);
        EXPECT_NE(gPrinted.find("names no outstanding message, ignored"), std::string::npos);
        EXPECT_EQ(host.seen().size(), 15u);
        ASSERT_TRUE(host.returnOne());
        thrd_sleep(500);
        EXPECT_EQ(host.seen().size(), 16u);
        EXPECT_EQ(rpc.Pending(), 0u);
        uint64_t uuid;
        memcpy(&uuid, reinterpret_cast<const void*>(host.seen().back().address + 8), 8);
        EXPECT_EQ(uuid, 0x100Fu);
        EXPECT_EQ(idOf(host.seen().back()), 0x300);
        host.returnAll(true);
        thrd_sleep(1000);
        EXPECT_EQ(rpc.Outstanding(), 1u);  // the slot whose return was forged stays taken
    });
}

// A file operation: the request and its function block as the host reads
// them, and the host's result (the file size) back in the caller's word.
TEST(RpcClient, FileInformationCarriesTheHostsAnswerBack) {
    withClient([](HostChannels& host, CRPCClient& rpc) {
        host.returnAll(false);
        volatile unsigned long* waiter = CSemaphorePool::instance->Acquire();
        ZIV_semaphore_init(ruzSemaphore(waiter));
        uint32_t size = 0;
        ASSERT_EQ(rpc.FileInfo("iobuf0.bin", 10, &size, waiter), 0);
        thrd_sleep(500);
        ASSERT_EQ(host.seen().size(), 1u);
        const HostChannels::Message m = host.seen()[0];
        const auto* b = reinterpret_cast<const uint8_t*>(m.address);
        uint32_t fn, bufs, blockSize, nameLen;
        uint64_t block;
        memcpy(&fn, b + 12, 4);
        memcpy(&bufs, b + 64, 4);
        memcpy(&block, b + 68, 8);
        memcpy(&blockSize, b + 76, 4);
        memcpy(&nameLen, b + 196 + 128, 4);
        EXPECT_EQ(idOf(m), 0x7000);
        EXPECT_EQ(m.length, 196u);
        EXPECT_EQ(fn, 4u);
        EXPECT_EQ(bufs, 1u);
        EXPECT_EQ(block, m.address + 196);
        EXPECT_EQ(blockSize, 140u);
        EXPECT_EQ(nameLen, 10u);
        EXPECT_EQ(memcmp(b + 196, "iobuf0.bin", 10), 0);
        const uint32_t answer = 256000;
        memcpy(reinterpret_cast<uint8_t*>(m.address) + 196 + 132, &answer, 4);
        ASSERT_TRUE(host.returnOne());
        ZIV_semaphore_wait(ruzSemaphore(waiter));
        EXPECT_EQ(size, 256000u);
        CSemaphorePool::instance->Return(waiter);
        host.returnAll(true);
    });
}

// Power control and reset notifications wait for the host's return; with
// the trace bit each adds its trace item as it is sent.
TEST(RpcClient, NotificationsTheCallerWaitsFor) {
    withClient([](HostChannels& host, CRPCClient& rpc) {
        auto* trace = new CTraceBuffer("VEKTTraceBuffer", nullptr, 16);
        rpc.DbgLevelSet(kVektTraceBit | 20);
        EXPECT_EQ(rpc.PropertyWrite(0x1601, 7), 0);
        // Returned by now: its slot is read before the next message reuses it.
        ASSERT_EQ(host.seen().size(), 1u);
        const HostChannels::Message power = host.seen()[0];
        EXPECT_EQ(idOf(power), 0x101);
        EXPECT_EQ(power.length, 16u);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(power.address)[12], 1);
        const uint16_t ids[16] = {3,      0xFFFF, 9,      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                  0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        EXPECT_EQ(rpc.signalResetNotification(true, false, ids), 0);
        ASSERT_EQ(host.seen().size(), 2u);
        const HostChannels::Message reset = host.seen()[1];
        const auto* b = reinterpret_cast<const uint8_t*>(reset.address);
        EXPECT_EQ(idOf(reset), 0x104);
        EXPECT_EQ(reset.length, 52u);
        uint16_t n, first, second;
        memcpy(&n, b + 16, 2);
        memcpy(&first, b + 18, 2);
        memcpy(&second, b + 20, 2);
        EXPECT_EQ(b[12], 1);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(first, 3);
        EXPECT_EQ(second, 9);
        EXPECT_EQ(rpc.Outstanding(), 0u);
        std::vector<std::string> items;
        for (uint32_t i = 2; i < trace->Count(); ++i)
            items.emplace_back(reinterpret_cast<const char*>(trace->Items() + 144 * i + 16));
        EXPECT_EQ(items,
                  (std::vector<std::string>{"Power Control Notification (0x101) being sent to the host with Norm 1",
                                            "Reset Notification (260) being sent to the host. start=1, end=0"}));
        rpc.DbgLevelSet(20);
        delete trace;
    });
}

TEST(RpcClient, FileNamesLongerThanTheBlockAreRefused) {
    withClient([](HostChannels&, CRPCClient& rpc) {
        char name[200];
        memset(name, 'a', sizeof name);
        uint32_t size = 0;
        EXPECT_EQ(rpc.FileInfo(name, 129, &size, nullptr), -1);
        EXPECT_EQ(rpc.Outstanding(), 0u);
    });
}

}  // namespace
}  // namespace nvtest

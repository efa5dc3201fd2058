// The back channel "RPCDaemon" against the camera driver's "IO_T2H" peer:
// the enable word, notifications, trace batching and flushing, the
// properties, memory-cache answers into the configurator's records, file
// requests over the host's store, and a host that answers too much.
#include <cstring>
#include <string>

#include "camera/foundation/backchannel/rpc_answers.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/device/isp_utils.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"
#include "framework/pools/rtos_pool.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/thread.h"
#include "ziv/thread_mutex.h"
#include "ziv/trace.h"

namespace camtest {
namespace {

// Builds the client on the peer, runs `body`, and tears both down.
template <typename Body>
void withClient(Body body, bool enable = true) {
    Camera c;
    c.run(
        [&] {
            T2hHost host(c.rig.f.h.board().soc().dram());
            auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, host.manager(), T2hHost::kT2hIndex, 20);
            ASSERT_TRUE(rpc->Ready());
            EXPECT_EQ(CRPCClient::instance, rpc);
            rpc->Enable(enable ? 1 : 0);
            body(host, *rpc);
            delete rpc;
            EXPECT_EQ(CRPCClient::instance, nullptr);
            EXPECT_TRUE(host.peer.all_ok()) << host.peer.wrong() << " messages broke their layout";
        },
        4000000);
}

void* shared(size_t bytes) { return CSharedMemory::instance->Malloc(bytes, 0x54455354u, nullptr, nullptr, 0, "t", 1); }

TEST(RpcClient, DisabledSendsNothing) {
    withClient(
        [](T2hHost& host, CRPCClient& rpc) {
            EXPECT_EQ(rpc.ErrorNotification(5, 6, 1), 0);
            EXPECT_EQ(rpc.ControllerNotification(0x0E00, 1), 0);
            EXPECT_EQ(rpc.MCacheRequest(1, 0x1000), 0);
            rpc.TraceMaskSet(~0ull);
            rpc.TracePost2Host(1, 1);
            char name[] = "f";
            EXPECT_EQ(rpc.FileWrite(name, 1, name, 1, 0), 0u);
            thrd_sleep(50000);
            EXPECT_EQ(host.peer.messages(), 0u);
        },
        false);
}

TEST(RpcClient, NotificationsReachTheHostDecoded) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        EXPECT_EQ(rpc.ErrorNotification(0x21, 0x77, 3), 0);
        EXPECT_EQ(rpc.ControllerNotification(0x0E00, 2), 0);
        EXPECT_EQ(rpc.ControllerNotification(0x0E01, 4), 0);
        EXPECT_EQ(rpc.ControllerNotification(0x0E05, 4), 0);  // none of ours: not sent
        thrd_sleep(1000);
        EXPECT_TRUE(host.saw("error notification: channel 3 code 0x21 value 0x77"));
        EXPECT_TRUE(host.saw("frame-done time-out: channel 2"));
        EXPECT_TRUE(host.saw("focus driver init failed: channel 4"));
        EXPECT_EQ(host.peer.messages(), 3u);
    });
}

// 65 records without a pause: 64 at the switch, the 65th one flush
// interval later; the mask takes by kind or by class (9: bit 28, 6: bit 6).
TEST(RpcClient, TraceRecordsAreBatchedAndFlushed) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        rpc.TracePost2Host(9, 3);
        thrd_sleep(20000);
        EXPECT_TRUE(host.peer.batches().empty());
        rpc.TraceMaskSet(1u << 7 | 1u << 28);
        for (uint32_t i = 0; i < 65; ++i) rpc.TracePost2Host(1, 7, i, 0x100 + i);
        thrd_sleep(2000);
        ASSERT_EQ(host.peer.batches().size(), 1u);
        EXPECT_EQ(host.peer.batches()[0], 64u);
        thrd_sleep(10000);
        ASSERT_EQ(host.peer.batches().size(), 2u);
        EXPECT_EQ(host.peer.batches()[1], 1u);
        ASSERT_EQ(host.peer.records().size(), 65u);
        EXPECT_EQ(host.peer.records()[64].v1, 64u);
        EXPECT_EQ(host.peer.records()[64].v2, 0x140u);
        rpc.TracePost2Host(9, 0x44, 3);  // class 9 by bit 28
        rpc.TracePost2Host(6, 0x44, 3);  // class 6 needs bit 6: dropped
        thrd_sleep(12000);
        ASSERT_EQ(host.peer.batches().size(), 3u);
        EXPECT_EQ(host.peer.batches()[2], 1u);
        EXPECT_EQ(host.peer.records().back().cls, 9u);
        EXPECT_EQ(host.peer.records().back().kind, 0x44u);
    });
}

// A trace point reaches the host as class 8, kind 8 with its event and
// thread, once, whichever layer marks it (the controllers' and the
// configurator's, the capture facade's and the drivers' below the back
// channel); commands are kind 9 (the controller's receipt).
TEST(RpcClient, TracePointsAreClassEightKindEight) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        rpc.TraceMaskSet(1u << 8);
        CispTracePoint(426);
        IspTracePoint(380);           // the configurator's "MSC_CONFIGDRV_AVAILABLE"
        rpc.TracePost2Host(8, 9, 3);  // kind 9 is not in the mask
        EXPECT_EQ(rpc.Suspend(), 0);
        ASSERT_EQ(host.peer.records().size(), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(host.peer.records()[i].cls, 8u);
            EXPECT_EQ(host.peer.records()[i].kind, 8u);
            EXPECT_EQ(host.peer.records()[i].v2, static_cast<uint32_t>(ZIV_thread_get_current_id()));
        }
        EXPECT_EQ(host.peer.records()[0].v1, 426u);
        EXPECT_EQ(host.peer.records()[1].v1, 380u);
    });
    Camera c;
    c.run([] { IspTracePoint(380); });  // the back channel gone: the profiler's mark alone
}

// While the task waits for an answer the host holds, both buffers fill:
// the next record is dropped with the error; the answer lets both out.
TEST(RpcClient, BothTraceBuffersFullDropTheRecord) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        rpc.TraceMaskSet(1u << 1);
        host.hold = true;
        rpc.ErrorNotification(1, 2, 0);
        thrd_sleep(1000);
        for (uint32_t i = 0; i < 64 + 64 + 1; ++i) rpc.TracePost2Host(0, 1, i);
        thrd_sleep(2000);
        EXPECT_EQ(Camera::count("Both ping and pong trace buffer is full!"), 1u);
        EXPECT_TRUE(host.peer.batches().empty());
        host.hold = false;
        T2hHost::Answer(&host);
        thrd_sleep(20000);
        ASSERT_EQ(host.peer.batches().size(), 2u);
        EXPECT_EQ(host.peer.batches()[0], 64u);
        EXPECT_EQ(host.peer.batches()[1], 64u);
    });
}

TEST(RpcClient, SuspendSendsTheBufferBeingFilled) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        rpc.TraceMaskSet(1u << 2);
        for (uint32_t i = 0; i < 5; ++i) rpc.TracePost2Host(0, 2, i);
        EXPECT_EQ(rpc.Suspend(), 0);
        ASSERT_EQ(host.peer.batches().size(), 1u);
        EXPECT_EQ(host.peer.batches()[0], 5u);
        thrd_sleep(20000);  // the flush finds the buffer empty
        EXPECT_EQ(host.peer.batches().size(), 1u);
        EXPECT_EQ(rpc.Suspend(), 0);
        EXPECT_EQ(host.peer.batches().size(), 1u);
    });
}

TEST(RpcClient, PropertiesPowerMaskAndFlushInterval) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        EXPECT_EQ(rpc.PowerState(), -1);
        EXPECT_EQ(rpc.PropertyWrite(0x1601, 3), 0);
        EXPECT_EQ(rpc.PowerState(), 1);
        EXPECT_TRUE(host.saw("power control: on"));
        EXPECT_EQ(rpc.PropertyWrite(0x1602, 0x300), 0);
        EXPECT_EQ(rpc.TraceMask(), 0x300u);
        EXPECT_EQ(rpc.PropertyWrite(0x1603, 30), 0);
        EXPECT_EQ(rpc.FlushIntervalMs(), 10u);
        EXPECT_EQ(rpc.PropertyWrite(0x1603, 29), 0);
        EXPECT_EQ(rpc.FlushIntervalMs(), 29u);
        uint32_t v = 0;
        EXPECT_EQ(rpc.PropertyRead(0x1602, &v), 0);
        EXPECT_EQ(v, 0x300u);
        EXPECT_EQ(rpc.PropertyRead(0x1601, &v), 0);
        EXPECT_EQ(v, 1u);
        EXPECT_EQ(rpc.PropertyWrite(0x1604, 1), -1);
    });
}

// Grants land in the configurator's records; an answer naming a stream
// past them, or more than three entries, changes nothing.
TEST(RpcClient, MemoryCacheAnswersUpdateTheConfiguratorsRecords) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        auto* env = new CEnvironment("env", 64, true);
        env->BootArgsCopied(64);
        FW_platformID = 0xE4;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        host.peer.set_grant(1, {false, 0, {}});
        host.peer.set_grant(2, {true, 0, {7, 8}});
        host.peer.set_grant(4, {false, 0x800, {9}});
        // At debug level 10 a failure is reported, a smaller grant not yet.
        rpc.DbgLevelSet(10);
        rpc.MCacheRequest(1, 0x4000);
        rpc.MCacheRequest(4, 0x1000);
        thrd_sleep(2000);
        EXPECT_EQ(Camera::count("MCache Driver returned size ZERO, MCacheRequest failed!"), 1u);
        EXPECT_EQ(Camera::count("less than requested size"), 0u);
        rpc.DbgLevelSet(20);
        rpc.MCacheRequest(2, 0x2000);
        rpc.MCacheRequest(4, 0x1000);
        thrd_sleep(2000);
        const sMCacheStream& s1 = sc->MCacheStream(1);
        EXPECT_EQ(s1.flag, 0);
        EXPECT_EQ(s1.working, 0u);
        EXPECT_EQ(s1.dsId[0], 3);
        EXPECT_EQ(s1.dsId[1], 0);
        const sMCacheStream& s2 = sc->MCacheStream(2);
        EXPECT_EQ(s2.flag, 1);
        EXPECT_EQ(s2.working, 0x2000u);
        EXPECT_EQ(s2.dsId[0], 2);
        EXPECT_EQ(s2.dsId[1], 7);
        EXPECT_EQ(s2.dsId[2], 8);
        EXPECT_EQ(sc->MCacheStream(4).working, 0x800u);
        EXPECT_EQ(Camera::count("MCache Driver returned size ZERO, MCacheRequest failed!"), 1u);
        EXPECT_EQ(Camera::count("MCache Driver returned size 0x800 less than requested size 0x1000"), 1u);
        // An update that grows the stream; a release back to the defaults.
        rpc.MCacheUpdate(2, 0x3000);
        rpc.MCacheRelease(4);
        thrd_sleep(2000);
        EXPECT_EQ(sc->MCacheStream(2).working, 0x3000u);
        EXPECT_EQ(sc->MCacheStream(2).dsId[1], 7);
        EXPECT_EQ(sc->MCacheStream(4).working, 0u);
        EXPECT_EQ(sc->MCacheStream(4).dsId[1], 13);
        EXPECT_TRUE(host.saw("memory-cache release: stream 4"));
        // A host that names stream 7, then one that gives four entries.
        const sMCacheStream before = sc->MCacheStream(2);
        host.peer.tamper = [](uint16_t id, std::vector<uint8_t>& m) {
            if (id == 0x0E06) m[8] = 7;
        };
        rpc.MCacheRequest(2, 0x100);
        thrd_sleep(2000);
        host.peer.tamper = [](uint16_t id, std::vector<uint8_t>& m) {
            if (id == 0x0E06) m[20] = 4;
        };
        rpc.MCacheRequest(2, 0x100);
        thrd_sleep(2000);
        EXPECT_EQ(std::memcmp(&before, &sc->MCacheStream(2), sizeof before), 0);
        EXPECT_EQ(Camera::count("MCache answer names stream 7 (0-4), ignored"), 1u);
        EXPECT_EQ(Camera::count("MCache answer with 4 entries (at most 3), ignored"), 1u);
        delete sc;
        delete env;
    });
}

// An update marks an invalid record valid only when it changes its size.
TEST(RpcAnswers, AnUpdateValidatesOnlyAChangedSize) {
    sMCacheStream record = {};
    record.working = 0x100;
    RpcMCacheRecordUpdate(&record, {2, 0x100, 0x100, 0, {}}, false);
    EXPECT_EQ(record.flag, 0);
    RpcMCacheRecordUpdate(&record, {2, 0x200, 0x200, 0, {}}, false);
    EXPECT_EQ(record.flag, 1);
    EXPECT_EQ(record.working, 0x200u);
    RpcMCacheRecordUpdate(&record, {2, 0x200, 0, 0, {}}, false);  // nothing granted
    EXPECT_EQ(record.flag, 0);
    EXPECT_EQ(record.dsId[0], 1);
    EXPECT_EQ(RpcAnswerBound(4096, 20), 20u);
    EXPECT_EQ(RpcAnswerBound(12, 20), 12u);
}

// A file written then read back through the host's store; its size;
// a name longer than the field refused before anything leaves.
TEST(RpcClient, FilesThroughTheHostStore) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        auto* data = static_cast<uint8_t*>(shared(256));
        auto* back = static_cast<uint8_t*>(shared(256));
        for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i * 7);
        const char name[] = "/tmp/isp/dump.bin";
        const uint32_t n = sizeof name - 1;
        EXPECT_EQ(rpc.FileWrite(name, n, data, 200, 0), 0u);
        EXPECT_EQ(rpc.FileWrite(name, n, data + 200, 56, 1), 0u);
        EXPECT_EQ(rpc.FileRead(name, n, back, 256, 0), 0u);
        EXPECT_EQ(std::memcmp(data, back, 256), 0);
        sRPCFileBlock info = {};
        std::memcpy(info.name, name, n);
        info.nameLength = n;
        EXPECT_EQ(rpc.FileInfo(&info), 0u);
        EXPECT_EQ(info.word196, 256u);
        EXPECT_EQ(host.peer.files()[name].size(), 256u);
        sRPCFileBlock missing = {};
        std::memcpy(missing.name, "nope", 4);
        missing.nameLength = 4;
        EXPECT_EQ(rpc.FileInfo(&missing), 2u);  // the host's "no such file"
        const uint32_t messages = host.peer.messages();
        std::string longName(193, 'x');
        EXPECT_EQ(rpc.FileWrite(longName.c_str(), 193, data, 4, 0), 0xFFFFFFFFu);
        info.nameLength = 193;
        EXPECT_EQ(rpc.FileInfo(&info), 0xFFFFFFFFu);
        EXPECT_EQ(host.peer.messages(), messages);
        EXPECT_EQ(Camera::count("file name of 193 bytes (1-192) refused"), 2u);
        CSharedMemory::instance->Free(data);
        CSharedMemory::instance->Free(back);
    });
}

// A host that never answers a file read leaves the reader waiting for the
// exchange's 500 s only: the read then fails (no success). Its answer,
// when it comes late, passes for no later message's: a write the host
// holds in turn fails too, and the requests after get their own answers.
TEST(RpcClient, AFileReadTheHostNeverAnswersFailsAfterTheExchangeTimeOut) {
    Camera c;
    c.run(
        [&] {
            T2hHost host(c.rig.f.h.board().soc().dram());
            auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, host.manager(), T2hHost::kT2hIndex, 20);
            rpc->Enable(1);
            auto* back = static_cast<uint8_t*>(shared(64));
            host.peer.files()["rec.raw"] = std::vector<uint8_t>(64, 0x33);
            host.hold = true;
            const uint64_t before = ZIV_tracekit_get_time();
            EXPECT_EQ(rpc->FileRead("rec.raw", 7, back, 64, 0), 0xFFFFFFFFu);
            const uint64_t waited = ZIV_tracekit_get_time() - before;
            EXPECT_GE(waited, 500000000u);
            EXPECT_LT(waited, 501000000u);
            EXPECT_EQ(Camera::count("RPCDaemon: no host answer within 500 s"), 1u);
            host.hold = false;
            T2hHost::Answer(&host);  // the late answer of the read
            thrd_sleep(1000);
            host.hold = true;
            static uint32_t status;
            status = 7;
            auto* block = static_cast<sRPCFileBlock*>(shared(sizeof(sRPCFileBlock)));
            auto done = [](const CRPCClient::_sRPCUserRequestCmd*, uint32_t s) { status = s; };
            EXPECT_EQ(rpc->AsyncFileWrite("log", 3, back, 16, done, nullptr, block, 0), 0u);
            thrd_sleep(501000000);
            EXPECT_EQ(status, 0xFFFFFFFFu) << "the read's late answer passed for the write's";
            host.hold = false;
            T2hHost::Answer(&host);
            thrd_sleep(1000);
            sRPCFileBlock missing = {};
            std::memcpy(missing.name, "nope", 4);
            missing.nameLength = 4;
            EXPECT_EQ(rpc->FileInfo(&missing), 2u) << "the host's own answer, not the late one";
            host.peer.files()["more"] = std::vector<uint8_t>(16, 1);
            std::memcpy(missing.name, "more", 4);
            EXPECT_EQ(rpc->FileInfo(&missing), 0u);
            EXPECT_EQ(missing.word196, 16u);
            CSharedMemory::instance->Free(back);
            CSharedMemory::instance->Free(block);
            delete rpc;
        },
        1200000000);
}

// The asynchronous write returns "queued"; the host's result reaches the
// callback with the execution status, in the caller's block.
TEST(RpcClient, AsyncFileWriteGivesTheResultToItsCallback) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        static uint32_t status, result, calls;
        static void* context;
        status = result = 9;
        calls = 0;
        auto* block = static_cast<sRPCFileBlock*>(shared(sizeof(sRPCFileBlock)));
        auto* data = static_cast<uint8_t*>(shared(16));
        std::memset(data, 0x5A, 16);
        int me = 0;
        auto done = [](const CRPCClient::_sRPCUserRequestCmd* copy, uint32_t s) {
            status = s;
            context = copy->context;
            result =
                reinterpret_cast<const sRPCFileBlock*>(static_cast<uintptr_t>(copy->descriptors[0].address))->result;
            ++calls;
        };
        EXPECT_EQ(rpc.AsyncFileWrite("log", 3, data, 16, done, &me, block, 0), 0u);
        thrd_sleep(2000);
        EXPECT_EQ(calls, 1u);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(context, &me);
        EXPECT_EQ(host.peer.files()["log"].size(), 16u);
        CSharedMemory::instance->Free(block);
        CSharedMemory::instance->Free(data);
    });
}

// An answer longer than the message's room is cut to the room; a
// procedure the host does not serve gets its failing status back.
TEST(RpcClient, HostAnswersAreBoundedByTheMessage) {
    withClient([](T2hHost& host, CRPCClient& rpc) {
        host.peer.answer_length[0x0E02] = 4096;
        EXPECT_EQ(rpc.ErrorNotification(1, 2, 0), 0);
        thrd_sleep(1000);
        EXPECT_EQ(Camera::count("host answer of 4096 bytes for a 20-byte message, 20 taken"), 1u);
        CRPCClient::_sRPCUserRequestCmd r = {};
        volatile unsigned long* sem = ruzPooledSemaphoreTake();
        r.semaphore = sem;
        r.procedure = 0x55;
        EXPECT_EQ(rpc.SendUserRequest(&r), 0);
        EXPECT_TRUE(host.saw("remote procedure 85 with 0 descriptors: not served"));
        r.count = 9;
        EXPECT_EQ(rpc.SendUserRequest(&r), -1);
        // An answer handed back at another address is none of ours.
        host.moveAnswer = 0x40;
        rpc.PropertyWrite(0x1601, 1);
        EXPECT_EQ(rpc.PowerState(), -1);  // not stored without the host's answer
        EXPECT_EQ(Camera::count("host answer names 0x"), 1u);
        host.moveAnswer = 0;
        ruzPooledSemaphoreGive(sem);
    });
}

}  // namespace
}  // namespace camtest

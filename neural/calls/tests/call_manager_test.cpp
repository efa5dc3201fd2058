// The call manager in front of the program manager: calls run in queue
// order, a repeated call runs in batches reported as one, a flush returns
// once the calls before it are dispatched, and a full queue refuses.
#include <gtest/gtest.h>

#include <vector>

#include "framework/pools/rtos_pool.h"
#include "neural/calls/call_manager.h"
#include "neural/testing/host_channels.h"
#include "neural/testing/neural_rig.h"
#include "fake_loop.h"
#include "program_fixture.h"

namespace nvtest {
namespace {

using fwtest::gPrinted;

// Completes every request at once (done), or holds the manager's task in
// its next request until the gate opens.
volatile unsigned long* gGate;
struct Engine : FakeLoop {
    Engine() { completeAtOnce = true; }
    static void wait(_sEngineRequest*) { ruzPooledSemaphoreWait(gGate); }
};

sCTrevCmdProcedureCall makeCall(uint64_t uuid) {
    sCTrevCmdProcedureCall c{};
    c.cmdId = 0x204;
    c.priority = 2;
    c.uuid = uuid;
    c.nbrOfBuffers = 2;
    descriptor(c.buffers[0], true, 10, 0, kBase + 0x59000, 0x100);
    descriptor(c.buffers[1], true, 11, 1, kBase + 0x5A000, 0x100);
    return c;
}

template <typename Body>
void withCalls(uint32_t depth, Body body) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        Engine engine;
        {
            CVektProgramManagerKusk pm(0x5072676D, 20, 100);
            Program p;
            sCTrevCmdProgramLoad* load = p.build();
            auto* rec = at<uint8_t>(kProcs) + 24;  // a type-0 procedure
            memset(rec, 0, 32);
            const uint32_t masks = 1;
            const uint64_t action = 8;
            memcpy(rec + 8, &masks, 4);
            memcpy(rec + 24, &action, 8);
            ASSERT_EQ(pm.AddProgram(load), 0u) << gPrinted;
            ASSERT_EQ(pm.CreateProcess(0, nullptr), 0u);
            auto* cm = new CVektCallManagerKusk("VektCallManager", nullptr, 24, depth, &pm);
            ASSERT_TRUE(cm->Ready());
            body(engine, *cm, pm);
            delete cm;
        }
    });
}

TEST(CallManager, CallsRunInOrderAndAFlushWaitsForTheirDispatch) {
    withCalls(kCallManagerDepth, [](Engine& engine, CVektCallManagerKusk& cm, CVektProgramManagerKusk&) {
        for (uint64_t u : {1, 2, 3}) {
            const sCTrevCmdProcedureCall c = makeCall(u);
            ASSERT_EQ(cm.SendCall(&c), 0);
        }
        EXPECT_EQ(cm.flushRequest(), 0);
        ASSERT_EQ(engine.reqs.size(), 3u);  // all three dispatched by then
        for (uint64_t i = 0; i < 3; ++i) {
            EXPECT_EQ(engine.reqs[i].r.uuid, i + 1);
            EXPECT_EQ(engine.reqs[i].r.kind, 0u);
            EXPECT_EQ(engine.reqs[i].r.flags, kReqReportStart | kReqReportEnd);
        }
        // Repeat counts 0 and 1 run once.
        for (uint32_t n : {0u, 1u}) {
            EXPECT_EQ(cm.propertyWrite(0x1101, n), 0);
            const sCTrevCmdProcedureCall c = makeCall(10 + n);
            ASSERT_EQ(cm.SendCall(&c), 0);
            cm.flushRequest();
        }
        EXPECT_EQ(engine.reqs.size(), 5u);
        EXPECT_EQ(cm.propertyWrite(0x1102, 1), -1);
        EXPECT_EQ(cm.Queued(), 0u);
    });
}

TEST(CallManager, ARepeatedCallRunsInBatchesReportedAsOne) {
    withCalls(kCallManagerDepth, [](Engine& engine, CVektCallManagerKusk& cm, CVektProgramManagerKusk&) {
        cm.propertyWrite(0x1101, 20);
        const sCTrevCmdProcedureCall c = makeCall(7);
        ASSERT_EQ(cm.SendCall(&c), 0);
        cm.flushRequest();
        // One reported start, 8 + 8 + 4 runs to the caller, one reported end.
        ASSERT_EQ(engine.reqs.size(), 22u);
        EXPECT_EQ(engine.reqs[0].r.kind, 0u);
        EXPECT_EQ(engine.reqs[0].r.flags, kReqReportStart);
        for (size_t i = 1; i <= 20; ++i) EXPECT_EQ(engine.reqs[i].r.kind, kEngineRequestKindCallback) << i;
        EXPECT_EQ(engine.reqs[21].r.kind, 0u);
        EXPECT_EQ(engine.reqs[21].r.flags, kReqReportEnd);
        // Only the first batch of the firmware's life goes unwaited.
        EXPECT_EQ(gPrinted.find("Waited out one batch done 0\n"), std::string::npos);
        EXPECT_NE(gPrinted.find("Waited out one batch done 8\n"), std::string::npos);
        EXPECT_NE(gPrinted.find("Waited out one batch done 16\n"), std::string::npos);
    });
}

// A batch whose last run is aborted, reset or stopped has ended too: the
// repeated call goes on to its reported end.
TEST(CallManager, ABatchEndsWhateverEndsItsLastRun) {
    for (eEngineRequestCallBackEvent end :
         {eVektRequestCallBackEvent_aborted, eVektRequestCallBackEvent_reset, eVektRequestCallBackEvent_stopped}) {
        withCalls(kCallManagerDepth, [end](Engine& engine, CVektCallManagerKusk& cm, CVektProgramManagerKusk&) {
            engine.callbackEnd = end;
            cm.propertyWrite(0x1101, 20);
            const sCTrevCmdProcedureCall c = makeCall(7);
            ASSERT_EQ(cm.SendCall(&c), 0);
            thrd_sleep(2000);
            ASSERT_EQ(engine.reqs.size(), 22u) << "end event " << end;
            EXPECT_EQ(engine.reqs[21].r.flags, kReqReportEnd);
            EXPECT_EQ(cm.Queued(), 0u);
        });
    }
}

TEST(CallManager, AFullQueueRefusesTheCall) {
    withCalls(2, [](Engine& engine, CVektCallManagerKusk& cm, CVektProgramManagerKusk&) {
        gGate = ruzPooledSemaphoreTake();
        engine.hold = &Engine::wait;
        const sCTrevCmdProcedureCall c = makeCall(1);
        ASSERT_EQ(cm.SendCall(&c), 0);
        thrd_sleep(1000);  // the manager's task now waits inside the engine
        ASSERT_EQ(cm.SendCall(&c), 0);
        EXPECT_EQ(cm.SendCall(&c), -1);
        EXPECT_EQ(cm.SendCall(nullptr), -1);
        engine.hold = nullptr;
        ruzPooledSemaphoreSignal(gGate);
        cm.flushRequest();
        EXPECT_EQ(engine.reqs.size(), 2u);
        EXPECT_EQ(cm.SendCall(&c), 0);  // room again
        cm.flushRequest();
        ruzPooledSemaphoreGive(gGate);
    });
}

}  // namespace
}  // namespace nvtest

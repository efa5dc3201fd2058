// The execution loop against the engine's models: a request submitted
// through an engine client runs on the task manager and completes on its
// events and interrupt; aborts, the time-out reset, the pause for secure use
// and the refusal of a request that finds no room.
#include <gtest/gtest.h>
#include <string.h>
#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <algorithm>
#include <vector>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/platform/managers.h"
#include "framework/sharedmem/shared_memory.h"
#include "neural/drivers/engine_map.h"
#include "neural/drivers/tests/engine_fixture.h"
#include "neural/drivers/vekt_trace.h"
#include "neural/exeloop/exe_loop_ridez.h"
#include "neural/power/power_control.h"
#include "neural/power/tunables.h"
#include "neural/testing/neural_rig.h"
#include "ziv/thread.h"

namespace {

using namespace vekt_tm;
using neuvar_test::TdWords;

constexpr uint64_t kList = ruzhost::kLocalSharedBase + 0x40000;
constexpr uint32_t kTdBytes = 48;
constexpr uint32_t kQueue = 5;
constexpr uint64_t kDpeSysFirst = 0x26B8F0014ull;  // vektDpeSys' first row: 0x23E1

struct Seen {
    uint64_t uuid;
    uint32_t event;
    void* extra;
    uint32_t firstInList;  // the first running request's uuid for a reset
    uint32_t stopReg;      // for a stop: the queue's stop register as the client hears of it
};
std::vector<Seen> gSeen;

void onEvent(_sEngineRequest* r, eEngineRequestCallBackEvent e, void* extra) {
    uint32_t first = 0;
    if (e == eVektRequestCallBackEvent_reset && extra) {
        auto** list = static_cast<sVektRequest**>(extra);
        for (int i = 0; i < 16 && !first; ++i)
            if (list[i]) first = static_cast<uint32_t>(list[i]->request.uuid);
    }
    const uint32_t stop =
        e == eVektRequestCallBackEvent_stopped ? ZIV_reg_read32(kVektEngineBase + queueReg(kQueue, kQStop)) : 0;
    gSeen.push_back({r->uuid, e, extra, first, stop});
}

std::vector<uint32_t> eventsOf(uint64_t uuid) {
    std::vector<uint32_t> out;
    for (const Seen& s : gSeen)
        if (s.uuid == uuid) out.push_back(s.event);
    return out;
}

// A list of `n` chained TDs at `at`; only the last one reports its finish.
void putList(uint64_t at, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        TdWords td;
        td.block(0x100, {i});
        neuvar_test::setTask(td, i, 0, i != 0, i + 1 == n);
        if (i + 1 < n) neuvar_test::setNext(td, static_cast<uint32_t>(at + 0x100 * (i + 1)), kTdBytes);
        td.w[2] = (1u << kEventStart) | (i + 1 == n ? (1u << kEventCommit) | (1u << kEventFinish) : 0);
        td.put(at + 0x100 * i);
    }
}

_sEngineRequest request(uint64_t uuid, uint64_t at = kList, uint32_t tds = 2) {
    _sEngineRequest r;
    memset(&r, 0, sizeof r);
    r.hwSetInfo = {static_cast<uint32_t>(at), 0x100 * tds, kTdBytes, tds};
    for (uint32_t i = 0; i < kEngineBarSlots; ++i) r.bar[i] = 0x10000 * i + 0x40;
    r.uuid = uuid;
    r.runToTdStop = kEngineNoStop;
    return r;
}

// Waits (virtual time) until `n` events were seen or `us` passed.
void waitEvents(size_t n, int us = 2000000) {
    for (int t = 0; t < us && gSeen.size() < n; t += 100) thrd_sleep(100);
}

struct Loop {
    CVektHWState* hw;
    CVektEngineExeLoopRidez* loop;
    CVektEngineClient* client;
    CISRManager* isr = nullptr;
    CPowerControlService* power;
    Loop() {
        gSeen.clear();
        RuzHostWire(ruzhost::kLocalSharedBase, 0x100000);
        if (!CISRManager::instance) isr = new CPlatformISRManager("ISRManager", nullptr);
        power = CPowerControlService::Create(13, 0, nullptr);
        power->SetPMUBaseAddress(reinterpret_cast<void*>(kVektPmuBase));
        hw = new CVektHWState("hwState", nullptr, 2, 1);
        loop =
            static_cast<CVektEngineExeLoopRidez*>(CVektEngineExeLoop::CreateVektEngine("VektEngine", nullptr, 12, *hw));
        client = new CVektEngineClient("client", nullptr, 512, 8, &onEvent);
    }
    ~Loop() {
        loop->WaitAllIdle();
        delete client;
        delete loop;
        delete hw;
        delete power;
        delete isr;
    }
};

bool domainsOn(sim::NeuvarBoard& b) {
    for (unsigned d = 0; d < 5; ++d)
        if (!b.pmu().on(d)) return false;
    return true;
}

TEST(ExeLoop, ARequestRunsOnItsQueueAndCompletesThenTheEngineIdlesWithItsDomainsOff) {
    nvtest::NeuralRig r;
    bool onDuring = false, offBefore = false, idleAfter = false;
    uint32_t status = 9, restored = 0, dsid = 0, freeRecords = 0;
    std::vector<uint32_t> events;
    r.run([&] {
        Loop l;
        l.loop->updateDSID(7);
        l.loop->powerDownVekt();
        offBefore = !domainsOn(r.board);
        ZIV_reg_write32(kDpeSysFirst, 0);  // lost with the power
        putList(kList, 2);
        _sEngineRequest req = request(0x1234);
        EXPECT_TRUE(l.client->Request(&req, 3, kQueue));
        for (int t = 0; t < 100000 && gSeen.empty(); t += 10) thrd_sleep(10);
        onDuring = domainsOn(r.board);
        waitEvents(2);
        thrd_sleep(1000);
        events = eventsOf(0x1234);
        status = l.loop->RunningStatus(kQueue);
        idleAfter = l.loop->AllIdle() && !l.loop->Powered();
        restored = ZIV_reg_read32(kDpeSysFirst);
        dsid = ZIV_reg_read32(0x26BC14008ull) & 0xFF;
        freeRecords = l.loop->FreeRecords();
    });
    EXPECT_TRUE(offBefore);
    EXPECT_TRUE(onDuring);
    EXPECT_EQ(events, (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_done}));
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(idleAfter);
    EXPECT_FALSE(domainsOn(r.board));
    // The tunables came back with the power, the data-stream id with them.
    EXPECT_EQ(restored, 0x23E1u);
    EXPECT_EQ(dsid, 7u);
    EXPECT_EQ(freeRecords, CVektEngineExeLoop::kMaxUserRequest);
    const auto& tm = r.board.task_manager();
    ASSERT_EQ(tm.lists().size(), 1u);
    EXPECT_EQ(tm.lists()[0].queue, kQueue);
    EXPECT_EQ(tm.lists()[0].nid, 1u);  // the first network id, written into the first TD
    EXPECT_EQ(tm.lists()[0].tds.size(), 2u);
    EXPECT_EQ(tm.reg(queueReg(kQueue, kQSlot0Bars + 4 * 31)), 0x1F0040u);
    EXPECT_EQ(tm.reg(queueReg(kQueue, kQSlot0Nid)), 0x100u);  // nid 1, no longer valid
    EXPECT_FALSE(r.board.line_level(kLineEvent));
}

// Two requests of the job run in the queue's two slots, a third of another
// priority waits in the job queue: the waiting one ends at once, the queue
// is aborted and the running ones end through the made-up completions.
TEST(ExeLoop, AHardAbortEndsWaitingAndRunningRequestsOfTheJob) {
    nvtest::NeuralRig r;
    std::vector<uint32_t> a, b, c, other;
    uint32_t status = 9, freeRecords = 0, aborts = 0;
    bool idle = false;
    r.run([&] {
        r.board.task_manager().set_timing(24, 24000000);  // a second per TD
        Loop l;
        putList(kList, 2);
        putList(kList + 0x1000, 2);
        putList(kList + 0x2000, 2);
        _sEngineRequest ra = request(1), rb = request(2, kList + 0x1000), rc = request(3, kList + 0x2000);
        l.client->Request(&ra, 4, kQueue);
        l.client->Request(&rb, 4, kQueue);
        l.client->Request(&rc, 4, kQueue - 1);
        waitEvents(2);
        l.client->RequestAbort(4);
        waitEvents(5);
        thrd_sleep(1000);
        a = eventsOf(1);
        b = eventsOf(2);
        c = eventsOf(3);
        status = l.loop->RunningStatus(kQueue);
        freeRecords = l.loop->FreeRecords();
        idle = l.loop->AllIdle();
        for (const auto& [offset, value] : r.board.task_manager().writes())
            aborts += offset == kAbort && value == (kQueue | kAbortBusy);
    });
    EXPECT_EQ(c, std::vector<uint32_t>{eVektRequestCallBackEvent_aborted});
    EXPECT_EQ(a, (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_aborted}));
    EXPECT_EQ(b, (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_aborted}));
    EXPECT_EQ(aborts, 1u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(freeRecords, CVektEngineExeLoop::kMaxUserRequest);
    EXPECT_TRUE(idle);
    EXPECT_FALSE(domainsOn(r.board));
}

// A finished request cancels the timer, so a quiet engine never reports a
// time-out; a list that outlasts two seconds gets the reset event with the
// running requests.
TEST(ExeLoop, TheTimeoutResetReportsTheRunningRequestAndACompletedOneCancelsIt) {
    nvtest::NeuralRig r;
    std::vector<uint32_t> quick, slow;
    uint32_t firstListed = 0, ignored = 9;
    r.run(
        [&] {
            Loop l;
            l.loop->setResetMode(1);
            putList(kList, 2);
            _sEngineRequest q = request(10);
            l.client->Request(&q, 1, kQueue);
            waitEvents(2);
            thrd_sleep(3000000);
            quick = eventsOf(10);
            ignored = l.loop->TimeoutsIgnored();
            r.board.task_manager().set_timing(24, 24000000 * 2);
            putList(kList + 0x1000, 2);
            _sEngineRequest s = request(11, kList + 0x1000);
            l.client->Request(&s, 2, kQueue);
            waitEvents(4, 3000000);
            for (const Seen& e : gSeen)
                if (e.event == eVektRequestCallBackEvent_reset) firstListed = e.firstInList;
            waitEvents(5, 6000000);
            slow = eventsOf(11);
            l.loop->setResetMode(0);
        },
        40000000);
    EXPECT_EQ(quick, (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_done}));
    EXPECT_EQ(ignored, 0u);
    EXPECT_EQ(slow, (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_reset,
                                           eVektRequestCallBackEvent_done}));
    EXPECT_EQ(firstListed, 11u);
}

// Interrupt 10 pauses the engine for secure use: a request waits; interrupt
// 11 returns to normal use and the waiting request goes out.
TEST(ExeLoop, TheSecurePauseHoldsRequestsUntilTheSwitchBack) {
    nvtest::NeuralRig r;
    int paused = -1, back = -1;
    size_t listsPaused = 9;
    uint32_t answer = 0, toSecure = 0, toNormal = 0;
    std::vector<uint32_t> events;
    bool tqEnAfter = false;
    r.run([&] {
        Loop l;
        r.board.request_secure_switch(true);
        thrd_sleep(1000);
        paused = l.loop->FsmState();
        answer = ZIV_reg_read32(CVektEngineExeLoopRidez::kModePaused);
        putList(kList, 2);
        _sEngineRequest q = request(20);
        l.client->Request(&q, 1, kQueue);
        thrd_sleep(5000);
        listsPaused = r.board.task_manager().lists().size();
        r.board.request_secure_switch(false);
        waitEvents(2);
        thrd_sleep(1000);
        back = l.loop->FsmState();
        events = eventsOf(20);
        toSecure = l.loop->NonSec2SecCount();
        toNormal = l.loop->Sec2NonSecCount();
        tqEnAfter = ZIV_reg_read32(kVektEngineBase + kTqEnable) & kTqEnBit;
    });
    EXPECT_EQ(paused, CVektEngineExeLoopRidez::eStateSecure);
    EXPECT_EQ(answer, 2u);
    EXPECT_EQ(listsPaused, 0u);
    EXPECT_EQ(back, CVektEngineExeLoopRidez::eStateRun);
    EXPECT_EQ(events, (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_done}));
    EXPECT_EQ(toSecure, 1u);
    EXPECT_EQ(toNormal, 1u);
    EXPECT_TRUE(tqEnAfter);
    EXPECT_FALSE(r.board.line_level(10));
    EXPECT_FALSE(r.board.line_level(11));
}

// A switch asked with the task queues still enabled is refused (the engine
// keeps running), as are the host's secure phases out of order; an engine
// the host powered up without work is powered down by the idle wait.
TEST(ExeLoop, SwitchesAndPhasesOutOfOrderAreRefusedAndAnIdleWaitEnds) {
    nvtest::NeuralRig r;
    int state = -1;
    uint32_t toSecure = 9;
    bool phaseOn = false, phaseStillOn = false, phaseOff = true, poweredIdle = true;
    r.run([&] {
        Loop l;
        r.board.request_secure_switch(true, false);
        thrd_sleep(1000);
        state = l.loop->FsmState();
        toSecure = l.loop->NonSec2SecCount();
        l.loop->SendSecureModeRequest(1);
        l.loop->SendSecureModeRequest(1);
        thrd_sleep(1000);
        phaseOn = l.loop->SecurePhase();
        EXPECT_EQ(l.loop->SendSecureModeRequest(3), 1);
        l.loop->SendSecureModeRequest(2);
        thrd_sleep(1000);
        phaseStillOn = l.loop->SecurePhase();
        l.loop->SendSecureModeRequest(2);
        thrd_sleep(1000);
        phaseOff = l.loop->SecurePhase();
        l.loop->powerDownVekt();
        l.loop->powerUpVekt();
        l.loop->WaitAllIdle();
        poweredIdle = l.loop->Powered();
    });
    EXPECT_EQ(state, CVektEngineExeLoopRidez::eStateRun);
    EXPECT_EQ(toSecure, 0u);
    EXPECT_NE(fwtest::gPrinted.find("FSMSwitchSecure() TQEn should be 0"), std::string::npos);
    EXPECT_TRUE(phaseOn);
    EXPECT_FALSE(phaseStillOn);
    EXPECT_FALSE(phaseOff);
    EXPECT_NE(fwtest::gPrinted.find("secure phase 1 refused"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("secure phase 2 refused"), std::string::npos);
    EXPECT_FALSE(poweredIdle);
    EXPECT_FALSE(domainsOn(r.board));
}

// With the task-switch display on, the debug records of a request print
// its start (TaskID 0), its task switches (but not one at TaskID 0) and its
// last TD's finish.
TEST(ExeLoop, TheTaskSwitchDisplayPrintsStartSwitchAndFinishOfTheNetwork) {
    nvtest::NeuralRig r;
    std::string printed;
    r.run([&] {
        Loop l;
        l.loop->setTaskSwitchEventDisp(1);
        putList(kList, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            auto* w = reinterpret_cast<uint32_t*>(kList + 0x100 * i);
            w[4] = (1u << kEventStart) | (1u << kEventFinish) | (1u << kEventTaskSwitch);
            if (i < 2) w[6] |= 1u << 12;  // TDs 0 and 1 switch tasks
        }
        _sEngineRequest a = request(1, kList, 3);
        a.programId = 7;
        a.processId = 9;
        fwtest::gPrinted.clear();
        l.client->Request(&a, 9, kQueue);
        waitEvents(2);
        printed = fwtest::gPrinted;
        l.loop->setTaskSwitchEventDisp(0);
    });
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t p = printed.find(what); p != std::string::npos; p = printed.find(what, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("[VEKT_TM_EVENT_START]:       tid=  0, nid=  1, progId=  7, procId=  9, currTQ=5"), 1u);
    EXPECT_EQ(count("[VEKT_TM_EVENT_TASK_SWITCH]: tid=  1, nid=  1, prevTQ=  5, progId=  7, procId=  9, currTQ=5"), 1u);
    EXPECT_EQ(count("[VEKT_TM_EVENT_TASK_SWITCH]"), 1u);
    EXPECT_EQ(count("[VEKT_TM_EVENT_FINISH]:      tid=  2"), 1u);
    EXPECT_EQ(count("[VEKT_TM_EVENT_FINISH]"), 1u);
}

// The interrupt that brings a network's finish brings its debug records
// too: the completion counts them first, and says so while tracing.
std::vector<std::string> gItems;
void keepItem(uint32_t, const char* format, va_list args) {
    char text[160];
    vsnprintf(text, sizeof text, format, args);
    gItems.emplace_back(text);
}

TEST(ExeLoop, ACompletionDrainsTheDebugRecordsItsInterruptBroughtFirst) {
    nvtest::NeuralRig r;
    gItems.clear();
    std::vector<uint32_t> events;
    r.run([&] {
        Loop l;
        const VektTraceSink before = VektTraceSinkGet();
        VektTraceSinkSet(&keepItem);
        l.loop->DbgLevelSet(kVektTraceBit);
        putList(kList, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            auto* w = reinterpret_cast<uint32_t*>(kList + 0x100 * i);
            w[4] = (1u << kEventStart) | (1u << kEventFinish);
        }
        _sEngineRequest a = request(1, kList, 3);
        l.client->Request(&a, 9, kQueue);
        waitEvents(2);
        events = eventsOf(1);
        l.loop->DbgLevelSet(0);
        VektTraceSinkSet(before);
    });
    EXPECT_EQ(events, (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_done}));
    const auto at = [&](const std::string& what) {
        return std::find(gItems.begin(), gItems.end(), what) - gItems.begin();
    };
    ASSERT_LT(size_t(at("Debug Queue not empty!")), gItems.size());
    EXPECT_LT(at("    Found Matched Priority 5 Slot 0"), at("Debug Queue not empty!"));
}

// A job queue and a priority queue hold 32 each: the 33rd waiting request
// is answered with the aborted event and the loop goes on (an abort then
// ends every waiting one).
TEST(ExeLoop, AFullJobOrPriorityQueueRefusesTheRequestWithAFailureEvent) {
    const struct {
        const char* name;
        uint32_t running;  // requests that fill queue 5 first (jobs 1, 2)
        bool sameJob;      // the waiting ones: job 1 on queue 4, or jobs of their own on queue 5
    } cases[] = {{"job queue", 1, true}, {"priority queue", 2, false}};
    for (const auto& c : cases) {
        nvtest::NeuralRig r;
        std::vector<uint32_t> refusedEvents;
        uint32_t refused = 0, freeRecords = 0;
        size_t seenAfterAbort = 0;
        r.run(
            [&] {
                r.board.task_manager().set_timing(24, 24000000);
                Loop l;
                for (uint32_t i = 0; i < c.running; ++i) {
                    putList(kList + 0x1000 * i, 2);
                    _sEngineRequest run = request(100 + i, kList + 0x1000 * i);
                    l.client->Request(&run, 1 + i, kQueue);
                }
                for (uint32_t i = 0; i < 33; ++i) {
                    _sEngineRequest w = request(200 + i);
                    l.client->Request(&w, c.sameJob ? 1 : 10 + i, c.sameJob ? kQueue - 1 : kQueue);
                }
                waitEvents(c.running + 1, 100000);
                refusedEvents = eventsOf(232);
                refused = l.loop->Refused();
                for (uint32_t job = 1; job < 43; ++job) l.client->RequestAbort(job);
                waitEvents(2 * c.running + 33, 8000000);
                seenAfterAbort = gSeen.size();
                freeRecords = l.loop->FreeRecords();
            },
            40000000);
        EXPECT_EQ(refusedEvents, std::vector<uint32_t>{eVektRequestCallBackEvent_aborted}) << c.name;
        EXPECT_EQ(refused, 1u) << c.name;
        EXPECT_EQ(seenAfterAbort, 2u * c.running + 33u) << c.name;
        EXPECT_EQ(freeRecords, CVektEngineExeLoop::kMaxUserRequest) << c.name;
    }
}

// Requests of one job keep their order across priorities, and a third
// request for a queue whose two slots are busy waits for either of them.
TEST(ExeLoop, RequestsWaitForTheirJobAndForAFreeSlot) {
    nvtest::NeuralRig r;
    std::vector<std::pair<uint32_t, uint32_t>> lists;  // queue, first TD address
    r.run([&] {
        r.board.task_manager().set_timing(24, 240000);
        Loop l;
        for (uint32_t i = 0; i < 4; ++i) putList(kList + 0x1000 * i, 2);
        // job 1 on queue 5, then job 1 on queue 4: the second waits for the first
        _sEngineRequest a = request(1), b = request(2, kList + 0x1000);
        // jobs 2 and 3 fill queue 5's second slot and then wait for it
        _sEngineRequest c = request(3, kList + 0x2000), d = request(4, kList + 0x3000);
        l.client->Request(&a, 1, kQueue);
        l.client->Request(&b, 1, kQueue - 1);
        l.client->Request(&c, 2, kQueue);
        l.client->Request(&d, 3, kQueue);
        waitEvents(8, 5000000);
        for (const auto& list : r.board.task_manager().lists()) lists.push_back({list.queue, list.address});
    });
    auto at = [](uint64_t uuid, uint32_t event) {
        for (size_t i = 0; i < gSeen.size(); ++i)
            if (gSeen[i].uuid == uuid && gSeen[i].event == event) return static_cast<int>(i);
        return -1;
    };
    for (uint64_t u = 1; u <= 4; ++u) EXPECT_GE(at(u, eVektRequestCallBackEvent_done), 0) << u;
    // a and c run at once; b goes only after a (its job), d only after a slot
    // of queue 5 came free
    const uint32_t base = static_cast<uint32_t>(kList);
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0], (std::pair<uint32_t, uint32_t>{kQueue, base}));
    EXPECT_EQ(lists[1], (std::pair<uint32_t, uint32_t>{kQueue, base + 0x2000}));
    EXPECT_GT(at(2, eVektRequestCallBackEvent_pushed), at(1, eVektRequestCallBackEvent_done));
    EXPECT_GT(at(4, eVektRequestCallBackEvent_pushed),
              std::min(at(1, eVektRequestCallBackEvent_done), at(3, eVektRequestCallBackEvent_done)));
    EXPECT_TRUE(std::count(lists.begin(), lists.end(), std::pair<uint32_t, uint32_t>{kQueue - 1, base + 0x1000}));
}

// A job whose running request shares its queue with another job's: nothing
// is aborted in hardware; the queue runs at the flush priority until the
// request finishes, which it reports as done, and gets its priority back.
TEST(ExeLoop, AnAbortInASharedQueueLetsTheRequestFinishAtTheFlushPriority) {
    nvtest::NeuralRig r;
    uint32_t flushPriority = 0, priorityAfter = 0, aborts = 0;
    r.run([&] {
        r.board.task_manager().set_timing(24, 2400000);
        Loop l;
        putList(kList, 2);
        putList(kList + 0x1000, 2);
        _sEngineRequest a = request(1), b = request(2, kList + 0x1000);
        l.client->Request(&a, 1, kQueue);
        l.client->Request(&b, 2, kQueue);
        waitEvents(2);
        l.client->RequestAbort(1);
        thrd_sleep(1000);
        flushPriority = ZIV_reg_read32(kVektEngineBase + queueReg(kQueue, kQPriority)) & kPriorityMask;
        waitEvents(4, 5000000);
        priorityAfter = ZIV_reg_read32(kVektEngineBase + queueReg(kQueue, kQPriority)) & kPriorityMask;
        EXPECT_EQ(eventsOf(1),
                  (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_done}));
        EXPECT_EQ(eventsOf(2),
                  (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_done}));
        for (const auto& [offset, value] : r.board.task_manager().writes()) aborts += offset == kAbort;
    });
    EXPECT_EQ(flushPriority, kFlushPriority);
    EXPECT_EQ(priorityAfter, kQueuePriority[kQueue]);
    EXPECT_EQ(aborts, 0u);
}

// A request with a run-to-TD stop reports event 4 when its queue stops,
// the queue still stopped while its client hears of it (a dump reads the
// engine as the stop left it, and the rest of the list cannot finish
// first); then the queue resumes, and what the list does after the stop
// is no longer the loop's.
TEST(ExeLoop, ARunToTdStopReportsStoppedAndFreesTheSlot) {
    nvtest::NeuralRig r;
    std::vector<uint32_t> events;
    uint32_t status = 9, stopAtReport = 0, finishes = 0;
    bool idle = false;
    r.run([&] {
        Loop l;
        putList(kList, 3);
        _sEngineRequest a = request(1, kList, 3);
        a.runToTdStop = 0;
        l.client->Request(&a, 1, kQueue);
        waitEvents(2);
        thrd_sleep(20000);
        events = eventsOf(1);
        stopAtReport = gSeen.back().stopReg;
        for (const auto& ev : r.board.task_manager().events()) finishes += ev.word >> 24 == kEventFinish;
        status = l.loop->RunningStatus(kQueue);
        // the next request runs as usual on the same queue
        putList(kList + 0x1000, 2);
        _sEngineRequest b = request(2, kList + 0x1000);
        l.client->Request(&b, 1, kQueue);
        waitEvents(4);
        thrd_sleep(1000);
        idle = l.loop->AllIdle();
        EXPECT_EQ(eventsOf(2),
                  (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_done}));
    });
    EXPECT_EQ(events, (std::vector<uint32_t>{eVektRequestCallBackEvent_pushed, eVektRequestCallBackEvent_stopped}));
    EXPECT_EQ(stopAtReport & kQStopped, kQStopped) << "the queue is held until the stop is reported";
    EXPECT_EQ(finishes, 1u) << "then the rest of the list runs on (its last TD's finish)";
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(idle);
}

// ---- the base: client registry, client, routes, hardware state ----
class BareLoop : public CVektEngineExeLoop {
public:
    explicit BareLoop(uint32_t clients) : CVektEngineExeLoop("bare", nullptr, 12, 8, 512, clients, 32, 512) {}
    int SendHWRequest(uint32_t, _sEngineRequest*, uint32_t, uint32_t) override { return answer; }
    int SendAbortRequest(uint32_t, uint32_t) override { return 0; }
    void updateDSID(uint32_t) override {}
    void setAbortMode(uint8_t) override {}
    void WaitAllIdle() override {}
    void setResetMode(uint8_t) override {}
    void setTaskSwitchEventDisp(uint8_t) override {}
    void Reset() override {}
    int answer = 0;
};

// Runs `body` in a thread of its own; true when a fatal assertion stopped
// it there.
bool stops(void (*body)(void*), void* arg) {
    static bool returned;
    static void (*fn)(void*);
    static void* a;
    returned = false;
    fn = body;
    a = arg;
    gCLoggerAsserted = 0;
    ZIV_thread_create(
        "asserting",
        [](void*) {
            fn(a);
            returned = true;
            for (;;) ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
        },
        nullptr, nullptr, 16384, 40);
    ZIV_scheduler_pause(1000);
    return gCLoggerAsserted != 0 && !returned;
}

TEST(ExeLoopBase, ClientsRegisterWithinTheLimitsAndTheClientPassesTheLoopsAnswer) {
    nvtest::NeuralRig r;
    r.run([&] {
        auto* loop = new BareLoop(2);
        CVektEngineExeLoop::mInstance = loop;
        {
            CVektEngineClient first("first", nullptr, 512, 8, &onEvent);
            CVektEngineClient second("second", nullptr, 1, 1, &onEvent);
            EXPECT_EQ(first.UserId(), 0u);
            EXPECT_EQ(second.UserId(), 1u);
            EXPECT_EQ(loop->GetCBFunc(1), &onEvent);
            fwtest::gPrinted.clear();
            EXPECT_TRUE(stops([](void* l) { static_cast<BareLoop*>(l)->RegisterClient(1, 1, &onEvent); }, loop));
            EXPECT_NE(fwtest::gPrinted.find("exceed max client count 2"), std::string::npos);
            _sEngineRequest req = request(1);
            EXPECT_TRUE(first.Request(&req, 1, 5));
            loop->answer = 1;
            EXPECT_FALSE(first.Request(&req, 1, 5));
            EXPECT_EQ(first.RequestAbort(1), 1);
        }
        // both are back: an id can be taken again
        const uint32_t again = loop->RegisterClient(4, 2, &onEvent);
        EXPECT_LT(again, 2u);
        EXPECT_EQ(loop->UnregisterClient(again), again);
        fwtest::gPrinted.clear();
        EXPECT_TRUE(stops([](void* l) { static_cast<BareLoop*>(l)->RegisterClient(513, 1, &onEvent); }, loop));
        EXPECT_NE(fwtest::gPrinted.find("jobCount(513) should <= maxJobNbr(512)"), std::string::npos);
        _sEngineRequest req = request(2);
        EXPECT_EQ(CVektGraphEngine::sendGraphEngineReq(&req), -1);
        EXPECT_EQ(CVektGraphEngine::sendGraphEngineAbort(1, 2, 2), -1);
        delete loop;
        EXPECT_EQ(CVektEngineExeLoop::mInstance, nullptr);

        CVektHWState hw("hwState", nullptr, 2, 1);
        EXPECT_EQ(hw.Bank(0, 1).tag, CVektHWState::kUnknown);
        fwtest::gPrinted.clear();
        hw.Info();
        EXPECT_NE(fwtest::gPrinted.find("sectionState[0] = 0"), std::string::npos);
        EXPECT_NE(fwtest::gPrinted.find("bankState[0][1] = 0"), std::string::npos);
    });
}

}  // namespace

// The task-manager driver against the task-manager model: pushes and what
// the hardware then runs, placement refusals, flush priorities, aborts,
// idle waits, stop-at-TD and the slot network ids.
#include <cstring>

#include "engine_fixture.h"
#include "neural/drivers/engine_dump.h"
#include "neural/drivers/td_drv.h"
#include "neural/drivers/tm_drv.h"
#include "neural/drivers/vekt_trace.h"
#include "ziv/semaphore.h"
#include "ziv/timer.h"

namespace neuvar_test {
namespace {

using namespace vekt_tm;

constexpr uint64_t kList = kShared + 0x1000;
constexpr uint32_t kTdBytes = 48;
constexpr uint32_t kEnables = (1u << kEventCommit) | (1u << kEventStart) | (1u << kEventFinish);

void* engine() { return reinterpret_cast<void*>(kVektEngineBase); }

// A chained list of `n` TDs of 48 bytes, 0x100 apart, network `nid`.
void putList(uint64_t at, uint32_t n, uint32_t nid, uint32_t debugEnables = 0) {
    for (uint32_t i = 0; i < n; ++i) {
        TdWords td;
        td.block(0x100, {i});
        setTask(td, i, i ? 0 : nid, i != 0, i + 1 == n);
        if (i + 1 < n) setNext(td, static_cast<uint32_t>(at + 0x100 * (i + 1)), kTdBytes);
        td.w[2] = kEnables;
        td.w[4] = debugEnables;
        td.put(at + 0x100 * i);
    }
}

struct Drivers {
    CTrevTDDrv* td = createCTrevTDDrv("TrevTDDrv", nullptr, engine());
    CTrevTMDrv* tm = createCTrevTMDrv("TrevTMDrv", nullptr, engine());
    unsigned bars[kBars] = {};
    Drivers() {
        for (unsigned i = 0; i < kBars; ++i) bars[i] = 0x1000 * i + 0x10;
    }
    ~Drivers() {
        delete tm;
        delete td;
    }
    uint32_t push(uint64_t at, uint32_t count, unsigned queue, unsigned slot, unsigned long size = kTdBytes) {
        return tm->AddTDList(reinterpret_cast<void*>(at), size, size, count, queue, bars, kBars, slot, nullptr, nullptr,
                             false);
    }
};

TEST(TaskManager, ResetWritesTablePrioritiesInterruptEnablesAndModeSwitch) {
    Engine e;
    e.run([] { Drivers d; });
    const auto& tm = e.board.task_manager();
    for (uint32_t q = 0; q < kQueues; ++q) EXPECT_EQ(tm.reg(queueReg(q, kQPriority)), kQueuePriority[q]) << q;
    EXPECT_EQ(tm.reg(kResetWord), 0x4000000u);
    EXPECT_EQ(tm.reg(kIntEnable), 6u);
    EXPECT_EQ(e.board.mode_switch().writes(0x8), std::vector<uint32_t>{3});
}

TEST(TaskManager, PushWritesTheSlotAndCommitsTheChainedListWhichRunsItsEvents) {
    Engine e;
    uint32_t status = 1, pendingAtPush = 0, pendingAfter = 9, nid = 0, taskId = 0;
    bool idle = false;
    std::vector<uint32_t> fifo;
    uint32_t fifoCount = 0;
    e.run([&] {
        VektTraceSinkSet(&captureTrace);
        Drivers d;
        d.tm->DbgLevelSet(kVektTraceBit | 20);
        putList(kList, 3, 5);
        status = d.push(kList, 3, 2, 0);
        pendingAtPush = d.tm->getTQCount(2);
        ZIV_scheduler_pause(1000);
        pendingAfter = d.tm->getTQCount(2);
        idle = d.tm->waitTMIdle();
        d.tm->GetLastCommittedTDInfo(&nid, &taskId);
        fifoCount = ZIV_reg_read32(kVektEngineBase + kEventCount);
        for (uint32_t i = 0; i < fifoCount; ++i) fifo.push_back(ZIV_reg_read32(kVektEngineBase + kEventFifo));
        VektTraceSinkSet(nullptr);
    });
    EXPECT_TRUE(traced("bar 31: 0x1f010"));
    EXPECT_TRUE(traced("Pushing a TD List with NID 5 slot 0 queue 2"));
    EXPECT_EQ(status, eTrevTMOk);
    EXPECT_EQ(pendingAtPush, 3u);
    EXPECT_EQ(pendingAfter, 0u);
    EXPECT_TRUE(idle);
    EXPECT_EQ(nid, 5u);
    EXPECT_EQ(taskId, 2u);
    const auto& tm = e.board.task_manager();
    EXPECT_EQ(tm.reg(kCommit), 3u | (2u << 8));
    EXPECT_EQ(tm.reg(kCommitSize), (11u << 16) | 3u);
    EXPECT_EQ(tm.reg(kCommitAddr), static_cast<uint32_t>(kList));
    EXPECT_EQ(tm.reg(queueReg(2, kQSlot0Nid)), 0x501u);
    EXPECT_EQ(tm.reg(queueReg(2, kQSlot0Bars + 4 * 31)), 0x1F010u);
    EXPECT_EQ(tm.reg(queueReg(2, kQPairB)), 11u << 16);
    EXPECT_EQ(tm.reg(queueReg(2, kQPairB + 4)), static_cast<uint32_t>(kList));
    EXPECT_EQ(tm.reg(queueReg(2, kQPairA)), 0u);
    EXPECT_EQ(tm.reg(queueReg(2, kQPairA + 4)), 0u);
    EXPECT_EQ(tm.reg(queueReg(2, kQPrepare)), 1u);
    // The commit register is the push's last write.
    ASSERT_FALSE(tm.writes().empty());
    EXPECT_EQ(tm.writes().back().first, kCommit);

    ASSERT_EQ(tm.lists().size(), 1u);
    const auto& list = tm.lists()[0];
    ASSERT_EQ(list.tds.size(), 3u);
    EXPECT_EQ(list.tds[1].address, static_cast<uint32_t>(kList + 0x100));
    EXPECT_EQ(list.tds[2].address, static_cast<uint32_t>(kList + 0x200));
    const std::vector<uint32_t> expected = {eventWord(1, 5, 0), eventWord(1, 5, 1), eventWord(1, 5, 2),
                                            eventWord(3, 5, 0), eventWord(5, 5, 0), eventWord(3, 5, 1),
                                            eventWord(5, 5, 1), eventWord(3, 5, 2), eventWord(5, 5, 2)};
    EXPECT_EQ(fifo, expected);
    EXPECT_EQ(fifoCount, 9u);
    EXPECT_EQ(tm.reg(kIntStatus) & (kIntEvent | kIntDebug), kIntEvent);
    EXPECT_TRUE(e.board.line_level(kLineEvent));
    EXPECT_FALSE(e.board.line_level(kLineDebug));
}

// A dump reads the task manager's window whole: the two words whose read
// pops an entry read as 0 there, and the events stay for the loop.
TEST(TaskManager, ADumpOfTheWindowLeavesTheEventsInTheirFifo) {
    Engine e;
    uint32_t before = 0, after = 0;
    std::vector<uint8_t> image(kWindowEnd - kWindowStart, 0xEE);
    e.run([&] {
        Drivers d;
        putList(kList, 3, 5, 1u << kEventStart);
        d.push(kList, 3, 2, 0);
        ZIV_scheduler_pause(1000);
        before = ZIV_reg_read32(kVektEngineBase + kEventCount);
        VektEngineRead(image.data(), kWindowStart, static_cast<uint32_t>(image.size()));
        after = ZIV_reg_read32(kVektEngineBase + kEventCount);
    });
    EXPECT_EQ(before, 9u);
    EXPECT_EQ(after, 9u);
    EXPECT_EQ(e.board.task_manager().reg(kDebugCount), 3u);  // the debug queue kept its records too
    auto word = [&](uint32_t offset) {
        uint32_t v;
        memcpy(&v, &image[offset - kWindowStart], 4);
        return v;
    };
    EXPECT_EQ(word(kEventFifo), 0u);
    EXPECT_EQ(word(kDebugEvent), 0u);
    EXPECT_EQ(word(kEventCount), 9u);
    EXPECT_EQ(word(kCommitAddr), static_cast<uint32_t>(kList));
    EXPECT_EQ(word(queueReg(2, kQSlot0Nid)), 0x501u);
}

// The firmware may reach a list through the uncached alias of host-shared
// memory: the engine is given the address's low 32 bits.
TEST(TaskManager, AListGivenThroughTheUncachedAliasReachesTheEngineAtItsLowAddress) {
    Engine e;
    uint32_t status = 1;
    e.run([&] {
        Drivers d;
        putList(kList | kAliasBit, 2, 6);
        // Only the alias is mapped now: a read through the low address would fault.
        ZIV_mmu_unmap(ZIV_mmu_page_for_address(kList), 1);
        status = d.push(kList | kAliasBit, 2, 4, 1);
        ZIV_scheduler_pause(100);
    });
    EXPECT_EQ(status, eTrevTMOk);
    const auto& tm = e.board.task_manager();
    ASSERT_EQ(tm.lists().size(), 1u);
    EXPECT_EQ(tm.lists()[0].address, static_cast<uint32_t>(kList));
    EXPECT_EQ(tm.lists()[0].nid, 6u);
    EXPECT_EQ(tm.lists()[0].tds.size(), 2u);
    EXPECT_EQ(tm.reg(queueReg(4, kQSlot1Nid)), 0x601u);
    EXPECT_EQ(tm.reg(queueReg(4, kQPairA + 4)), static_cast<uint32_t>(kList));
    EXPECT_EQ(tm.reg(queueReg(4, kQPairB)), 0u);
}

TEST(TaskManager, DebugRecordsPopWithTheirQueueAndTimeAndAcknowledgeDropsTheLine) {
    Engine e;
    uint32_t count = 0, event = 0, queue = 0, timeLow = 0;
    e.run([&] {
        Drivers d;
        putList(kList, 1, 9, 1u << kEventFinish);
        d.push(kList, 1, 6, 1);
        ZIV_scheduler_pause(100);
        count = ZIV_reg_read32(kVektEngineBase + kDebugCount);
        event = ZIV_reg_read32(kVektEngineBase + kDebugEvent);
        queue = ZIV_reg_read32(kVektEngineBase + kDebugQueue);
        timeLow = ZIV_reg_read32(kVektEngineBase + kDebugTimeLow);
        // The finish event drained too: a FIFO's status bit stays up while
        // it holds entries.
        for (uint32_t n = ZIV_reg_read32(kVektEngineBase + kEventCount); n > 0; --n)
            ZIV_reg_read32(kVektEngineBase + kEventFifo);
        const uint32_t status = ZIV_reg_read32(kVektEngineBase + kIntStatus);
        ZIV_reg_write32(kVektEngineBase + kIntStatus, status | kIntDebug | kIntEvent);
    });
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(event, eventWord(5, 9, 0));
    EXPECT_EQ(queue, 6u);
    EXPECT_NE(timeLow, 0u);
    EXPECT_FALSE(e.board.line_level(kLineDebug));
    EXPECT_FALSE(e.board.line_level(kLineEvent));
}

TEST(TaskManager, ListsThatBreakThePlacementRulesNeverReachTheHardware) {
    struct Case {
        uint64_t at;
        unsigned long size;
        uint32_t status;
    };
    const Case cases[] = {
        {kShared + 0x3E00, 508, eTrevTMOk},        // ends inside the 16 KiB window
        {kShared + 0x3E00, 512, eTrevTMRefused},   // reaches the next window
        {kShared + 0x1010, 48, eTrevTMRefused},    // not on 256 bytes
        {kShared + 0x1000, 50, eTrevTMRefused},    // not whole words
        {kShared + 0x1000, 36, eTrevTMRefused},    // shorter than a header
        {kShared + 0x8000, 2052, eTrevTMRefused},  // more than the size field says
    };
    Engine e;
    std::vector<uint32_t> got;
    e.run([&] {
        Drivers d;
        for (const Case& c : cases) {
            putList(c.at & ~uint64_t{0xFF}, 1, 7);
            got.push_back(d.push(c.at, 1, 0, 0, c.size));
            d.tm->waitTMIdle();
            d.tm->ClearNID(0, 0, 7);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].status) << i;
    EXPECT_EQ(e.board.task_manager().lists().size(), 1u);
    EXPECT_NE(fwtest::gPrinted.find("refused"), std::string::npos);
}

TEST(TaskManager, FlushPriorityWritesOnlyOnAChangeAndAForeignValueStops) {
    Engine e;
    bool flushing = false, restored = true, foreignStops = false;
    size_t writesAfterRaise = 0, writesAfterSecondRaise = 0, writesAfterRestore = 0, writesAfterSecondRestore = 0;
    uint32_t raised = 0, back = 0;
    e.run([&] {
        Drivers d;
        auto& tm = e.board.task_manager();
        d.tm->RaiseQueuePriorityForFlush(3);
        writesAfterRaise = tm.writes().size();
        raised = ZIV_reg_read32(kVektEngineBase + queueReg(3, kQPriority));
        flushing = d.tm->isQueueFlushing(3);
        d.tm->RaiseQueuePriorityForFlush(3);
        writesAfterSecondRaise = tm.writes().size();
        d.tm->RestoreQueuePriorityFromFlush(3);
        writesAfterRestore = tm.writes().size();
        back = ZIV_reg_read32(kVektEngineBase + queueReg(3, kQPriority));
        restored = d.tm->isQueueFlushing(3);
        d.tm->RestoreQueuePriorityFromFlush(3);
        writesAfterSecondRestore = tm.writes().size();
        ZIV_reg_write32(kVektEngineBase + queueReg(3, kQPriority), 9);
        foreignStops = e.stops([&] { d.tm->isQueueFlushing(3); });
    });
    EXPECT_EQ(raised, 15u);
    EXPECT_TRUE(flushing);
    EXPECT_EQ(writesAfterSecondRaise, writesAfterRaise);
    EXPECT_EQ(writesAfterRestore, writesAfterSecondRaise + 1);
    EXPECT_EQ(back, 4u);
    EXPECT_FALSE(restored);
    EXPECT_EQ(writesAfterSecondRestore, writesAfterRestore);
    EXPECT_TRUE(foreignStops);
}

TEST(TaskManager, OneByOnePushesSingleTdListsFiveHundredTwelveBytesApart) {
    Engine e;
    e.run(
        [&] {
            Drivers d;
            for (uint32_t i = 0; i < 3; ++i) putList(kList + 512 * i, 1, 10 + i);
            d.tm->AddTDList(reinterpret_cast<void*>(kList), kTdBytes, kTdBytes, 3, 1, d.bars, kBars, 0, nullptr,
                            nullptr, true);
        },
        400000);
    const auto& lists = e.board.task_manager().lists();
    ASSERT_EQ(lists.size(), 3u);
    std::vector<uint64_t> commits;
    for (const auto& ev : e.board.task_manager().events())
        if (ev.word >> 24 == kEventCommit) commits.push_back(ev.time);
    ASSERT_EQ(commits.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lists[i].address, static_cast<uint32_t>(kList + 512 * i));
        EXPECT_EQ(lists[i].count, 1u);
        EXPECT_EQ(lists[i].nid, 10 + i);
    }
    // 100 ms between pushes, at 24 ticks per microsecond.
    EXPECT_GE(commits[1] - commits[0], 100000u * 24);
    EXPECT_GE(commits[2] - commits[1], 100000u * 24);
}

TEST(TaskManager, ATimedListSignalsItsSemaphoreAfterTwoSeconds) {
    Engine e;
    uint64_t waited = 0;
    ziv_status_t st = 1;
    e.run(
        [&] {
            Drivers d;
            putList(kList, 1, 3);
            static _ziv_semaphore sem;
            static _ziv_timer_call timer;
            ZIV_semaphore_init(&sem);
            const uint64_t t0 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
            d.tm->AddTDList(reinterpret_cast<void*>(kList), kTdBytes, kTdBytes, 1, 0, d.bars, kBars, 0,
                            reinterpret_cast<unsigned long volatile*>(&sem), &timer, false);
            st = ZIV_semaphore_wait_timeout(&sem, 3000000);
            waited = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - t0;
        },
        3500000);
    EXPECT_EQ(st, ZIV_ST_OK);
    EXPECT_GE(waited, 2000000u);  // microseconds
    EXPECT_LT(waited, 2100000u);
}

TEST(TaskManager, AbortEndsTheQueueAndAStuckAbortOrBusyEngineIsReportedAsAHang) {
    Engine e;
    uint32_t aborted = 9, stuck = 0, pending = 9, priority = 0;
    bool idleWhenStuck = true;
    e.board.task_manager().set_timing(24, 24ull * 1000000);
    e.run(
        [&] {
            Drivers d;
            putList(kList, 3, 4);
            d.push(kList, 3, 5, 0);
            ZIV_scheduler_pause(100);
            d.tm->RaiseQueuePriorityForFlush(5);
            aborted = d.tm->AbortTQ(5);
            pending = d.tm->getTQCount(5);
            priority = ZIV_reg_read32(kVektEngineBase + queueReg(5, kQPriority));
            e.board.task_manager().set_abort_stuck(true);
            stuck = d.tm->AbortTQ(5);
            e.board.task_manager().set_busy_stuck(true);
            idleWhenStuck = d.tm->waitTMIdle();
        },
        6000000);
    EXPECT_EQ(aborted, eTrevTMOk);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(priority, kQueuePriority[5]);
    EXPECT_EQ(stuck, eTrevTMHang);
    EXPECT_FALSE(idleWhenStuck);
    EXPECT_NE(fwtest::gPrinted.find("task manager hang: abort of queue 5"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("task manager hang: not idle"), std::string::npos);
}

TEST(TaskManager, StopAtTdHaltsTheQueueRaisesTheStopLineAndClearingResumes) {
    Engine e;
    uint32_t stopReg = 0, stopNid = 0, enable = 0;
    size_t finishesAtStop = 0;
    bool lineAtStop = false;
    e.run([&] {
        Drivers d;
        putList(kList, 3, 8);
        d.tm->StopTqEnable(1, 1);
        enable = ZIV_reg_read32(kVektEngineBase + kIntEnable);
        d.push(kList, 3, 1, 0);
        ZIV_scheduler_pause(200);
        stopReg = ZIV_reg_read32(kVektEngineBase + queueReg(1, kQStop));
        stopNid = ZIV_reg_read32(kVektEngineBase + queueReg(1, kQStopNid));
        lineAtStop = e.board.line_level(kLineStop);
        for (const auto& ev : e.board.task_manager().events()) finishesAtStop += ev.word >> 24 == kEventFinish;
        ZIV_reg_write32(kVektEngineBase + queueReg(1, kQStop), stopReg | kQStopped);
        ZIV_reg_write32(kVektEngineBase + queueReg(1, kQStop), 0);
        ZIV_scheduler_pause(200);
    });
    EXPECT_EQ(enable, 6u | kIntStop);
    EXPECT_EQ(stopReg, kQStopArmed | kQStopped | 1u);
    EXPECT_EQ(stopNid, 8u);
    EXPECT_TRUE(lineAtStop);
    EXPECT_EQ(finishesAtStop, 2u);
    EXPECT_FALSE(e.board.line_level(kLineStop));
    size_t finishes = 0;
    for (const auto& ev : e.board.task_manager().events()) finishes += ev.word >> 24 == kEventFinish;
    EXPECT_EQ(finishes, 3u);
}

TEST(TaskManager, SlotNetworkIdsClearOnlyTheirOwnAndADuplicateNeverReachesTheSlot) {
    Engine e;
    uint32_t cleared = 0, slot1 = 1;
    bool wrongNidStops = false, duplicateStops = false;
    bool disabledRan = true, enabledRan = false, tqEnWhenDisabled = true;
    e.run([&] {
        Drivers d;
        putList(kList, 1, 5);
        d.push(kList, 1, 2, 0);
        ZIV_scheduler_pause(100);
        wrongNidStops = e.stops([&] { d.tm->ClearNID(2, 0, 6); });
        duplicateStops = e.stops([&] { d.push(kList, 1, 2, 1); });
        slot1 = ZIV_reg_read32(kVektEngineBase + queueReg(2, kQSlot1Nid));
        d.tm->ClearNID(2, 0, 5);
        cleared = ZIV_reg_read32(kVektEngineBase + queueReg(2, kQSlot0Nid));
        d.tm->DisableTQs();
        tqEnWhenDisabled = d.tm->GetTQEn();
        putList(kList + 0x400, 1, 6);
        const size_t before = e.board.task_manager().events().size();
        d.push(kList + 0x400, 1, 3, 0);
        ZIV_scheduler_pause(100);
        disabledRan = false;
        for (size_t i = before; i < e.board.task_manager().events().size(); ++i)
            disabledRan |= e.board.task_manager().events()[i].word >> 24 == kEventStart;
        d.tm->EnableTQs();
        ZIV_scheduler_pause(100);
        for (size_t i = before; i < e.board.task_manager().events().size(); ++i)
            enabledRan |= e.board.task_manager().events()[i].word >> 24 == kEventFinish;
    });
    EXPECT_TRUE(wrongNidStops);
    EXPECT_TRUE(duplicateStops);
    EXPECT_EQ(slot1, 0u);
    EXPECT_EQ(cleared, 0x500u);
    EXPECT_FALSE(tqEnWhenDisabled);
    EXPECT_FALSE(disabledRan);
    EXPECT_TRUE(enabledRan);
}

}  // namespace
}  // namespace neuvar_test

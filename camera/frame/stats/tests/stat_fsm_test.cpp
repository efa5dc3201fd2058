// The statistics filter's state machine and command records: a frame's
// life from ready through collecting, a frame that waits while another is
// collected (or is armed ahead on the other bank), stops that wait for the
// frame or for the time-out, commands run at once, queued for a frame or
// deferred to the stop, and a full record pool refused.
#include "camera/frame/stats/stat_fsm.h"

#include <string>
#include <vector>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

namespace camtest {
namespace {

using namespace festat;

// The tests drive the statistics state machine with posted events and check both the states it
// reaches and the order of the hooks it calls. Hooks replaces the filter: its action hooks append
// a word to calls, while the others only keep a count of waiting frames. Filter joins a driver, a
// record pool, three command queues and the machine to those hooks, so one object holds everything
// a test touches. A test posts kEvReset, then kEvStart, then frames, and copies its results out
// inside Camera::run. The expectations are checked after the run has ended.
struct Hooks : IStatHooks {
    void Reset() override { calls += "reset "; }
    void HwReset() override { calls += "hwreset "; }
    void InterruptsStart() override { calls += "irqs "; }
    // As the filter does: ready takes the frame, or arming takes it.
    bool TakeInput() override { return taken = queued > 0 ? (--queued, true) : false; }
    void InputProcess() override {
        // Arming is where the frame's control word gets set. The block test expects the same 0x23
        // from StatGroupsSelect when the histograms are left out.
        calls += "arm ", m->control = 0x23;
        // A frame already taken by TakeInput must not be counted off twice. The comparison
        // subtracts 1 or 0, so queued cannot fall below 0.
        if (!taken) queued -= queued > 0;
        taken = false;
    }
    // Arming ahead takes its frame here and does not look at taken, since that flag belongs to
    // InputProcess.
    void InputProcessNext() override { calls += "armnext ", queued -= queued > 0; }
    void StatProcess(uint32_t done) override { calls += "stat" + std::to_string(done) + " "; }
    void AllCollected() override { calls += "all "; }
    void ProcessCompleted(bool toNext) override { calls += toNext ? "donenext " : "done "; }
    void StopTimerArm() override { calls += "timer "; }
    void StopTimerCancel() override { calls += "cancel "; }
    void StopFinish() override { calls += "stopped "; }
    void InputsFlush() override { queued = 0; }
    bool InputWaiting() const override { return queued > 0; }
    // Set in Filter's constructor; InputProcess writes through it, so it must be set before a
    // frame is armed.
    sStatMachine* m = nullptr;
    std::string calls;
    int queued = 0;
    // True from a TakeInput that found a frame until the next InputProcess, which clears it.
    bool taken = false;
};

struct Filter {
    // The three queues share one pool of this many records, so a small number makes the pool, not
    // a queue, run out first. The queues take the pool's address, which is why the pool is
    // declared before them.
    explicit Filter(int records = 16)
        : registry(CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr)),
          drv("Stats", nullptr, 0, 0),
          pool(records, sizeof(CMsgQueue::sEntry), 8),
          immediate(&pool, &state, 16),
          deferred(&pool, &state, 16),
          replay(&pool, &state, 16) {
        // Cleared before StateInit receives its address, so that anything stored in the header by
        // that call would survive.
        memset(&header, 0, sizeof header);
        StateInit(state, &drv, &header, 0);
        commands = {&pool, &immediate, &deferred, &replay, &state, 0};
        // bankOpMode1 starts false, which is single-banked; the double-banked tests set it before
        // their first frame.
        m = {&hooks, &commands, nullptr, 0, 0, false, nullptr, 0, 0, false};
        hooks.m = &m;
        // Created last, when the registry, the commands and the hooks' back pointer are all in
        // place.
        StatMachineCreate(m, "FEStat0FSM");
    }
    ~Filter() {
        // Teardown reverses the set-up: the machine goes before the registry, and the queues and
        // pool go after both, as members.
        StatMachineDelete(m);
        delete registry;
    }
    // A frame arrives from the capture.
    void frame() { ++hooks.queued, StatPost(m, kEvInput); }
    // Packs command 11: byte 0 is the apply flag, bytes 1-3 stay 0, and five 32-bit words follow
    // from byte 4, which makes 24 bytes. With apply set the command goes to the next armed frame,
    // otherwise it is deferred to the stop. Returns 0 when taken and -1 when refused.
    int awbWindow(uint32_t index, uint32_t x, bool apply) {
        uint8_t p[24] = {apply};
        const uint32_t w[5] = {index, x, 0, 64, 64};
        memcpy(p + 4, w, sizeof w);
        return StatCommandPost(m, 11, sizeof p, p);
    }
    // Null when a CFSM instance already existed; the destructor's delete then does nothing and
    // leaves that instance to its owner.
    CFSM* registry;
    CFEStatsDrvRidez drv;
    _FE_3A_Stats_Ridez header;
    sStatCmdState state;
    CPool pool;
    // immediate holds commands for the next armed frame, deferred those for the stop, and replay
    // those due once more on the other bank.
    CMsgQueue immediate, deferred, replay;
    sStatCommands commands;
    sStatMachine m;
    Hooks hooks;
};

// Reads a window's start register: bank 1 lies 0x8000 above bank 0 and the windows are 4 bytes
// apart, so bank 1, index 2 is 0x14843C. The start's y sits in the upper half, and awbWindow sends
// y 0, so the value read equals x.
uint32_t windowStart(Camera& c, uint32_t bank, uint32_t index) {
    return c.board.isp().reg(0x120000 + (bank ? 0x8000 : 0) + 0x20434 + 4 * index);
}

TEST(StatFSM, AFrameWaitsWhileAnotherIsCollectedThenRuns) {
    Camera c;
    std::vector<int> states;
    std::string calls;
    c.run([&] {
        auto* f = new Filter;
        StatPost(f->m, kEvReset);
        StatPost(f->m, kEvStart);
        states.push_back(StatState(f->m));  // ready, nothing queued
        f->frame();
        states.push_back(StatState(f->m));
        f->frame();  // bank mode 0: it waits
        states.push_back(StatState(f->m));
        // The order matters: the two group events give stat1 and stat2, and only kEvAllCollected
        // ends the frame.
        for (int e : {kEvAECollected, kEvAWBCollected, kEvAllCollected}) StatPost(f->m, e);
        states.push_back(StatState(f->m));  // done, the waiting frame armed
        // Copied before the delete, because the string lives inside the filter.
        calls = f->hooks.calls;
        delete f;
    });
    EXPECT_EQ(states, (std::vector<int>{kStReady, kStCollecting, kStCollecting, kStCollecting}));
    // The second frame's arrival leaves no word of its own. Its arm comes straight after done,
    // with no further event posted.
    EXPECT_EQ(calls, "reset irqs arm stat1 stat2 all done arm ");
}

TEST(StatFSM, DoubleBankedArmsTheNextFrameAhead) {
    Camera c;
    std::vector<int> states;
    std::string calls;
    c.run([&] {
        auto* f = new Filter;
        // With this set, the second frame goes to InputProcessNext at once instead of waiting for
        // the first to end.
        f->m.bankOpMode1 = true;
        StatPost(f->m, kEvReset);
        StatPost(f->m, kEvStart);
        f->frame();
        f->frame();
        states.push_back(StatState(f->m));
        for (int e : {kEvAECollected, kEvAWBCollected, kEvAllCollected}) StatPost(f->m, e);
        states.push_back(StatState(f->m));
        calls = f->hooks.calls;
        delete f;
    });
    // The first frame's end drops the state to kStCollecting, not to ready, because the second
    // frame is already armed; hence no second arm in the calls.
    EXPECT_EQ(states, (std::vector<int>{kStCollectingNext, kStCollecting}));
    EXPECT_EQ(calls, "reset irqs arm armnext stat1 stat2 all donenext ");
}

// A third frame that comes while the second waits armed ahead is armed
// as soon as the first is done, not when the second is: the capture holds
// its go until then.
TEST(StatFSM, DoubleBankedArmsAFrameThatCameWhileTheNextWasArmed) {
    Camera c;
    std::vector<int> states;
    std::string calls;
    // Starts at -1 so that a body that never ran cannot pass for an empty queue.
    int left = -1;
    c.run([&] {
        auto* f = new Filter;
        f->m.bankOpMode1 = true;
        StatPost(f->m, kEvReset);
        StatPost(f->m, kEvStart);
        // arm takes the first frame and armnext the second, which leaves one queued until the
        // first is done.
        for (int i = 0; i < 3; ++i) f->frame();
        states.push_back(StatState(f->m));
        for (int e : {kEvAECollected, kEvAWBCollected, kEvAllCollected}) StatPost(f->m, e);
        states.push_back(StatState(f->m));
        left = f->hooks.queued;
        calls = f->hooks.calls;
        delete f;
    });
    EXPECT_EQ(states, (std::vector<int>{kStCollectingNext, kStCollectingNext}));
    EXPECT_EQ(calls, "reset irqs arm armnext stat1 stat2 all donenext armnext ");
    EXPECT_EQ(left, 0);
}

// Two frames armed and no statistics: the time-out ends both and the stop.
TEST(StatFSM, ATimedOutStopWithTheNextFrameArmedStillEnds) {
    Camera c;
    std::vector<int> states;
    std::string calls;
    c.run([&] {
        auto* f = new Filter;
        f->m.bankOpMode1 = true;
        StatPost(f->m, kEvReset);
        StatPost(f->m, kEvStart);
        f->frame();
        f->frame();
        StatPost(f->m, kEvStop);
        states.push_back(StatState(f->m));
        // No collected event was posted, so the time-out itself has to finish both armed frames,
        // the older one first.
        StatStopTimeout(f->m);
        states.push_back(StatState(f->m));
        calls = f->hooks.calls;
        delete f;
    });
    EXPECT_EQ(states, (std::vector<int>{kStStoppingNext, kStIdle}));
    // The first all and donenext close the older frame; the second all, cancel and done close the
    // one armed ahead. Only then do stopped and the resets follow.
    EXPECT_EQ(calls, "reset irqs arm armnext timer all donenext all cancel done stopped hwreset reset ");
}

TEST(StatFSM, StopsEndAtTheFramesEndOrAtTheTimeOut) {
    Camera c;
    std::vector<int> states;
    std::string inTime, timedOut, inReady;
    c.run([&] {
        {
            // Each case has its own scope, so one machine is deleted before the next is created
            // under the same name.
            Filter f;
            StatPost(f.m, kEvReset);
            StatPost(f.m, kEvStart);
            f.frame();
            StatPost(f.m, kEvStop);
            states.push_back(StatState(f.m));
            for (int e : {kEvAECollected, kEvAWBCollected, kEvAllCollected}) StatPost(f.m, e);
            states.push_back(StatState(f.m));
            inTime = f.hooks.calls;
        }
        {
            Filter f;
            StatPost(f.m, kEvReset);
            StatPost(f.m, kEvStart);
            f.frame();
            StatPost(f.m, kEvStop);
            StatStopTimeout(f.m);  // the statistics never came
            states.push_back(StatState(f.m));
            timedOut = f.hooks.calls;
        }
        {
            Filter f;
            StatPost(f.m, kEvReset);
            StatPost(f.m, kEvStart);
            // With no frame armed there is nothing to wait for: the stop ends at once and no timer
            // is started.
            StatPost(f.m, kEvStop);
            states.push_back(StatState(f.m));
            inReady = f.hooks.calls;
        }
    });
    // A stop that ends by itself rests in kStStopped. The time-out also resets the hardware and so
    // ends in kStIdle.
    EXPECT_EQ(states, (std::vector<int>{kStStopping, kStStopped, kStIdle, kStStopped}));
    // While stopping, collected statistics reach no consumer.
    EXPECT_EQ(inTime, "reset irqs arm timer all cancel done stopped ");
    EXPECT_EQ(timedOut, "reset irqs arm timer all cancel done stopped hwreset reset ");
    EXPECT_EQ(inReady, "reset irqs stopped ");
}

TEST(StatFSM, CommandsRunNowQueuedForAFrameOrAtTheStop) {
    Camera c;
    std::vector<uint32_t> got;
    std::vector<int> answers;
    c.run([&] {
        auto* f = new Filter;
        answers.push_back(f->awbWindow(1, 8, true));  // off: no state takes it
        StatPost(f->m, kEvReset);
        f->m.bankOpMode1 = true;
        answers.push_back(f->awbWindow(1, 16, true));  // idle: at once, both banks
        // Both banks hold 16 for window 1, and the driver still has bank 0 in use afterwards.
        got.insert(got.end(), {windowStart(c, 0, 1), windowStart(c, 1, 1), f->drv.BankInUse()});
        f->m.bankOpMode1 = false;
        StatPost(f->m, kEvStart);
        f->frame();
        answers.push_back(f->awbWindow(2, 32, true));   // for the next armed frame
        answers.push_back(f->awbWindow(3, 48, false));  // deferred
        // Neither command has reached the hardware yet: window 2 reads 0 and each queue holds one
        // record.
        got.insert(got.end(), {windowStart(c, 0, 2), static_cast<uint32_t>(f->immediate.Count()),
                               static_cast<uint32_t>(f->deferred.Count())});
        // Called by hand because Hooks::InputProcess only records the arming and runs no commands.
        StatCommandsRun(f->commands, false);  // the frame being armed applies it
        got.push_back(windowStart(c, 0, 2));
        StatPost(f->m, kEvStop);
        StatStopTimeout(f->m);  // the stop's flush runs the deferred command once
        got.insert(got.end(), {windowStart(c, 0, 3), static_cast<uint32_t>(f->deferred.Count()),
                               static_cast<uint32_t>(f->pool.Balance())});
        // The time-out left the machine idle, a state that took command 11 above, so the state
        // alone does not account for this refusal.
        answers.push_back(StatCommandPost(f->m, 5, 16, reinterpret_cast<const uint8_t*>("\x01xxxxxxxxxxxxxxx")));
        delete f;
    });
    EXPECT_EQ(answers, (std::vector<int>{-1, 0, 0, 0, -1}));
    // In groups: 16, 16, 0 after the idle command; 0, 1, 1 while both wait; 32 once run; 48, 0, 0
    // after the stop, with no record left out of the pool.
    EXPECT_EQ(got, (std::vector<uint32_t>{16, 16, 0, 0, 1, 1, 32, 48, 0, 0}));
}

// While streaming double-banked, a command the next armed frame applies
// runs again with the frame after it (the other bank), then no more;
// single-banked it runs once. Command 0 keeping the hardware counts its runs.
TEST(StatFSM, DoubleBankedCommandsReplayOnTheNextFrame) {
    Camera c;
    std::vector<uint32_t> runs;
    c.run([&] {
        for (bool doubleBanked : {true, false}) {
            auto* f = new Filter;
            StatPost(f->m, kEvReset);
            StatPost(f->m, kEvStart);
            f->frame();
            const uint8_t keep[2] = {1, 1};
            StatCommandPost(f->m, 0, sizeof keep, keep);
            // Read after the post, so resets counted during the set-up do not enter the
            // differences.
            const uint32_t before = f->state.resets;
            for (int frame = 0; frame < 3; ++frame) {
                // Each call stands for one armed frame.
                StatCommandsRun(f->commands, doubleBanked);
                runs.push_back(f->state.resets - before);
            }
            runs.push_back(static_cast<uint32_t>(f->replay.Count()));
            delete f;
        }
    });
    // Three running totals and the replay count for each mode. Double-banked, the second frame
    // adds the replay and the third adds nothing; single-banked, the total stays at 1.
    EXPECT_EQ(runs, (std::vector<uint32_t>{1, 2, 2, 0, 1, 1, 1, 0}));
}

TEST(StatFSM, AFullRecordPoolRefusesTheCommand) {
    Camera c;
    std::vector<int> answers;
    uint32_t dropped = 0;
    c.run([&] {
        auto* f = new Filter(2);
        StatPost(f->m, kEvReset);
        StatPost(f->m, kEvStart);
        f->frame();
        // A braced list is evaluated from left to right, so it is the third command that finds
        // both records in use.
        answers = {f->awbWindow(0, 0, false), f->awbWindow(1, 0, false), f->awbWindow(2, 0, false)};
        dropped = f->commands.dropped;
        StatCommandsFlush(f->commands);
        answers.push_back(f->pool.Balance());
        delete f;
    });
    EXPECT_EQ(answers, (std::vector<int>{0, 0, -1, 0}));
    EXPECT_EQ(dropped, 1u);
}

struct CountingPool : CBufferPool {
    CountingPool() : CBufferPool("StatCounting", nullptr, false, 1) {}
    // Only counts: the buffers are locals of the test and go back to no pool.
    void Return(CBuffer*) override { ++returns; }
    int returns = 0;
};

void goCounter(void* c) { ++*static_cast<int*>(c); }

TEST(StatFSM, CaptureMessagesAreSortedAndARefusedFrameIsSkipped) {
    Camera c;
    std::vector<int> kinds;
    std::vector<bool> signalled;
    int gos = 0, releases = 0;
    c.run([&] {
        CountingPool pool;
        CBuffer meta(&pool, false), raw(&pool, false);
        meta.Activate(), raw.Activate();
        // One record only, so the first frame fills the pool and the second has to be refused.
        CPool entries(1, sizeof(CMsgQueue::sEntry), 8);
        CMsgQueue input(&entries, nullptr, 8);
        volatile unsigned long* armed = ruzPooledSemaphoreTake();
        volatile unsigned long* skipped = ruzPooledSemaphoreTake();
        uint8_t extra[40] = {};
        const uint64_t a = reinterpret_cast<uintptr_t>(armed), s = reinterpret_cast<uintptr_t>(skipped);
        // The message carries the semaphores as 64-bit addresses at fixed offsets, so both must
        // stay taken until the last StatInputAccept.
        memcpy(extra + festat::kExtraArmed, &a, 8);
        memcpy(extra + festat::kExtraSkipped, &s, 8);
        CBuffer* frame[3] = {nullptr, &meta, &raw};
        CBuffer* none[4] = {};
        // A successful try also uses the signal up, so a later true means a new signal.
        auto taken = [](volatile unsigned long* sem) { return ZIV_semaphore_try(ruzSemaphore(sem)) == ZIV_ST_OK; };
        kinds.push_back(festat::StatInputAccept("FEStat0", input, 3, frame, sizeof extra, extra, goCounter, &gos));
        kinds.push_back(festat::StatInputAccept("FEStat0", input, 3, frame, sizeof extra, extra, goCounter, &gos));
        signalled = {taken(skipped), taken(armed)};  // the refused frame: skipped, not armed
        kinds.push_back(festat::StatInputAccept("FEStat0", input, 4, none, sizeof extra, extra, goCounter, &gos));
        extra[festat::kExtraFlags] = festat::kFlagGo;
        kinds.push_back(festat::StatInputAccept("FEStat0", input, 0, nullptr, sizeof extra, extra, goCounter, &gos));
        // The earlier try found armed unsignalled, so this one was raised by a message sent since.
        signalled.push_back(taken(armed));
        // Read before the loop below, which gives back queue records and not the queued frame's
        // buffers.
        releases = pool.returns;
        while (CMsgQueue::sEntry* e = input.Get(nullptr)) entries.Return(e);
        ruzPooledSemaphoreGive(armed);
        ruzPooledSemaphoreGive(skipped);
    });
    EXPECT_EQ(kinds,
              (std::vector<int>{festat::kInputQueued, festat::kInputRefused, festat::kInputDump, festat::kInputGo}));
    EXPECT_EQ(signalled, (std::vector<bool>{true, false, true}));
    // All four calls pass goCounter, yet only one of them runs it.
    EXPECT_EQ(gos, 1);
    EXPECT_EQ(releases, 2);  // the refused frame's two buffers
    EXPECT_EQ(Camera::count("ERR: FEStat0: Buffer reference cannot be put to the queue!\n"), 1u);
}

}  // namespace
}  // namespace camtest

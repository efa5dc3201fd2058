// The AV asynchronous event source on virtual time: coalescing, the
// 5-microsecond floor, cancel against a pending delivery and a running
// action, and signals that meet a busy source.
#include <string>
#include <vector>

#include "display/av/event/lyx_av_async_event_source.h"
#include "display/runtime/service/qumb_service.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/thread.h"

namespace {

using qumb_test::QumbTest;

// At file scope because the bodies handed to run capture nothing; the expectations read it after
// run returns.
std::vector<std::string> g_notes;
void note(const std::string& s) { g_notes.push_back(s); }

class AVAsyncSourceTest : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // Keeps notes of one test out of the comparison in the next.
        g_notes.clear();
    }
};

// A service bound to its own workloop, which is what a source needs from its owner, plus a start
// time for measuring. A test may reset start to measure a later phase from zero.
struct Owner {
    QumbWorkloop* loop;
    QumbService* service;
    uint64_t start;
    Owner() : loop(QumbWorkloop::create(nullptr, "owner", 8192)), service(qumb_create<QumbService>("owner")) {
        service->setWorkloop(loop);
        start = QumbSystemTimeMicroseconds();
    }
    uint64_t elapsed() const { return QumbSystemTimeMicroseconds() - start; }
};

// The first signal alone would fire at 10000. The second, sent at 1000 with the same delay, moves
// the deadline to 11000, and the action runs once.
TEST_F(AVAsyncSourceTest, SignalsCoalesceAndTheLastDelayWins) {
    run(
        [] {
            Owner o;
            int calls = 0;
            LyxAVAsyncEventSource* s = LyxAVAsyncEventSource::withAction(
                [&](LyxAVAsyncEventSource* source) {
                    ++calls;
                    // Rounded down to hundreds so that a few microseconds do not matter: 11000
                    // stays 11000, and a run 5 microseconds after the start shows as 0.
                    note("ran at " + std::to_string(o.elapsed() / 100 * 100) + (o.loop->inGate() ? " in gate" : "") +
                         " after " + std::to_string(source->delay()));
                },
                o.service, "coalesce-me-please");
            ASSERT_NE(s, nullptr);
            // The name of 18 characters comes back cut to its first 15.
            EXPECT_STREQ(s->name(), "coalesce-me-ple");
            s->signal(10000);
            ZIV_scheduler_pause(1000);
            s->signal(10000);
            // Lasts until 21000, well past both deadlines, so a second delivery would show in the
            // count.
            ZIV_scheduler_pause(20000);
            note("calls " + std::to_string(calls));
            // Restarts the clock, so the next run is measured from signalNow.
            o.start = QumbSystemTimeMicroseconds();
            s->signalNow();
            // One microsecond short of the floor, so the count must still be 1; the next pause
            // carries on to 104 and lets the action run.
            ZIV_scheduler_pause(4);
            note("after 4us " + std::to_string(calls));
            ZIV_scheduler_pause(100);
            note("after 104us " + std::to_string(calls));
            // Released while o and calls still exist, because the action holds references to both.
            s->release();
        },
        100000);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"ran at 11000 in gate after 10000", "calls 1", "after 4us 1",
                                                 "ran at 0 in gate after 5", "after 104us 2"}));
}

TEST_F(AVAsyncSourceTest, CancelBeforeTheGateFreesDropsTheDelivery) {
    run(
        [] {
            Owner o;
            int calls = 0;
            LyxAVAsyncEventSource* s =
                LyxAVAsyncEventSource::withAction([&](LyxAVAsyncEventSource*) { ++calls; }, o.service, "dropped");
            // The body runs inside the gate and keeps it during the pause, so the delivery due at
            // 100 cannot run before cancel is called at 1000.
            o.loop->runAction([&] {
                s->signal(100);
                ZIV_scheduler_pause(1000);  // the timer fires; its delivery waits for the gate
                s->cancel();
                return 0u;
            });
            // With the gate free again, a delivery that had survived would run here; without this
            // pause a count of 0 would prove nothing.
            ZIV_scheduler_pause(1000);
            note("calls " + std::to_string(calls));
            s->release();
        },
        100000);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"calls 0"}));
    // Shows that a delivery really was waiting and was dropped, not merely that the timer never
    // fired.
    EXPECT_EQ(qumb_test::lines_with("[Qumb]Dropping disarmed request on dropped").size(), 1u);
}

// The action starts at 100 and sleeps for 3000, so it ends at about 3100. Cancel is called at 1000
// and must not return before that, hence the 3 after dividing by 1000.
TEST_F(AVAsyncSourceTest, CancelWaitsForARunningAction) {
    run(
        [] {
            Owner o;
            uint32_t event = 0;
            LyxAVAsyncEventSource* s = LyxAVAsyncEventSource::withAction(
                [&](LyxAVAsyncEventSource*) {
                    note("action starts");
                    // Nothing wakes this event, so the sleep ends by its timeout.
                    o.loop->sleep(&event, 3000);  // gives the gate up while it waits
                    note("action ends");
                },
                o.service, "busy");
            s->signal(100);
            ZIV_scheduler_pause(1000);
            note("cancel");
            s->cancel();
            note("cancel returned at " + std::to_string(o.elapsed() / 1000));
            s->release();
        },
        100000);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"action starts", "cancel", "action ends", "cancel returned at 3"}));
}

TEST_F(AVAsyncSourceTest, ASignalMeetingAnotherSignalWaitsAndIsNotLost) {
    run(
        [] {
            Owner o;
            int calls = 0;
            LyxAVAsyncEventSource* s =
                LyxAVAsyncEventSource::withAction([&](LyxAVAsyncEventSource*) { ++calls; }, o.service, "second");
            // The signal has to come from another thread: it waits while the source is held, and
            // on this thread the line that lets go of the source would never be reached.
            QumbDispatchQueue* other = QumbDispatchQueue::create("signaller", 8192);
            s->setBusyForTesting(1);  // a signal in progress elsewhere
            other->dispatchAsync([s] {
                s->signal(500);
                return true;
            });
            ZIV_scheduler_pause(3000);
            note(std::string("armed while held ") + (s->isArmed() ? "yes" : "no"));
            s->setBusyForTesting(0);
            // Long enough for the waiting signal to get through and for its delay of 500 to pass.
            ZIV_scheduler_pause(5000);
            note("calls " + std::to_string(calls));

            s->setBusyForTesting(2);  // a cancel in progress: the signal is turned away
            // Can be called directly, since a signal during a cancel returns at once instead of
            // waiting.
            s->signal(500);
            note(std::string("armed during cancel ") + (s->isArmed() ? "yes" : "no"));
            s->setBusyForTesting(0);
            // Longer than the delay of 500, so a signal that had been accepted after all would
            // raise the count to 2.
            ZIV_scheduler_pause(5000);
            note("calls " + std::to_string(calls));
            other->release();
            s->release();
        },
        100000);
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"armed while held no", "calls 1", "armed during cancel no", "calls 1"}));
    EXPECT_EQ(qumb_test::lines_with("Detected unexpected event signaling during cancellation. Skipping!").size(), 1u);
}

// The same situation as the end of the previous test, but with the boot argument set the message
// stops the system instead of being logged and skipped.
TEST_F(AVAsyncSourceTest, FailHardStopsOnASignalDuringCancel) {
    std::string halt = run_to_halt(
        [] {
            const char args[] = "av_async_event_fail_hard=1";
            // sizeof includes the terminating zero of the string.
            boot_args_set(args, sizeof args);
            Owner o;
            LyxAVAsyncEventSource* s =
                LyxAVAsyncEventSource::withAction([](LyxAVAsyncEventSource*) {}, o.service, "hard");
            s->setBusyForTesting(2);
            s->signal(10);
        },
        100000);
    EXPECT_NE(halt.find("Detected unexpected event signaling during cancellation. Skipping!"), std::string::npos)
        << halt;
}

// A service that was never given a workloop is refused in the same way as a null owner.
TEST_F(AVAsyncSourceTest, NoOwnerWorkloopNoSource) {
    run([] {
        QumbService* lonely = qumb_create<QumbService>("lonely");
        EXPECT_EQ(LyxAVAsyncEventSource::withAction([](LyxAVAsyncEventSource*) {}, lonely, "x"), nullptr);
        EXPECT_EQ(LyxAVAsyncEventSource::withAction([](LyxAVAsyncEventSource*) {}, nullptr, "x"), nullptr);
    });
}

}  // namespace

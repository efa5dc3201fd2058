// Workloops, event sources, dispatch queues and the time helpers, on
// virtual time.
#include "display/runtime/workloop/qumb_workloop.h"
#include "display/runtime/testing/qumb_test.h"
#include "arch/cpu.h"
#include "dev/intc.h"
#include "testing/mailbox_host.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/thread.h"

namespace {

using qumb_test::QumbTest;

std::vector<std::string> g_notes;
void note(const std::string& s) { g_notes.push_back(s); }
uint32_t g_word;
volatile bool g_low_ran;

class Workloops : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_notes.clear();
        g_low_ran = false;
    }
    void run_for(std::function<void()> body) { run(std::move(body), 20000); }
};

TEST_F(Workloops, GatedCallsRunInsideTheGateOnTheCallersThread) {
    run_for([] {
        QumbWorkloop* loop = QumbWorkloop::create(nullptr, "loop", 8192);
        note(std::string("outside ") + (loop->inGate() ? "in" : "out"));
        uint32_t r = loop->runAction([loop] {
            note(std::string("inside ") + (loop->inGate() ? "in" : "out") +
                 (loop->isWorkloopThread() ? " loop" : " caller"));
            return loop->runAction([] { return 7u; }) + 1;  // nested: runs at once
        });
        note("result " + std::to_string(r));
        uint32_t timed = loop->runAction([loop] { return loop->sleep(&g_word, 300); });
        char text[32];
        snprintf(text, sizeof text, "0x%x", timed);
        note(std::string("timed sleep ") + text);
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"outside out", "inside in caller", "result 8", "timed sleep 0xe00002d6"}));
}

TEST_F(Workloops, AsyncItemsDispatchedBeforeTheWorkerRunInOrderInOneCall) {
    run_for([] {
        QumbWorkloop* loop = QumbWorkloop::create(nullptr, "loop", 8192);
        QumbAsyncEventSource* source = QumbAsyncEventSource::create();
        source->dispatch([](QumbEventSourceBase*) {
            note("first");
            return true;
        });
        auto* block = qumb_make_block<bool, QumbEventSourceBase*>([](QumbEventSourceBase* s) {
            note(std::string("second on ") + (static_cast<QumbEventSource*>(s)->isPending() ? "pending" : "cleared"));
            return true;
        });
        source->dispatch(block);
        block->release();
        note("dispatched");
        loop->addEventSource(source);  // pending while detached: runs once attached
        ZIV_scheduler_pause(100);
        source->disable();
        note(std::string("signal while disabled ") + std::to_string(source->signal() != 0));
        loop->removeEventSource(source);
        note("references " + std::to_string(source->getRetainCount()));
        source->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"dispatched", "first", "second on cleared", "signal while disabled 1",
                                                 "references 1"}));
}

TEST_F(Workloops, TimerSourcesFireOnceOrRepeatUntilCancelled) {
    run_for([] {
        QumbWorkloop* loop = QumbWorkloop::create(nullptr, "loop", 8192);
        uint64_t start = QumbSystemTimeMicroseconds();
        int fired = 0;
        QumbTimerEventSource* timer = QumbTimerEventSource::create([&](QumbEventSourceBase*) {
            ++fired;
            note("fired at " + std::to_string((QumbSystemTimeMicroseconds() - start) / 100 * 100));
            return true;
        });
        loop->addEventSource(timer);
        timer->setTimeout(200, false);
        ZIV_scheduler_pause(500);
        start = QumbSystemTimeMicroseconds();
        timer->setTimeout(300, true);
        ZIV_scheduler_pause(1000);
        timer->cancel();
        int after_cancel = fired;
        ZIV_scheduler_pause(1000);
        note("fired " + std::to_string(fired) + ", after cancel " + std::to_string(fired - after_cancel));
        loop->removeEventSource(timer);
        timer->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"fired at 200", "fired at 300", "fired at 600", "fired at 900",
                                                 "fired 4, after cancel 0"}));
}

TEST_F(Workloops, StopRunsTheQueuedItemsThenItsOwnAndDropsLaterWork) {
    run_for([] {
        QumbDispatchQueue* queue = QumbDispatchQueue::create("queue", 8192);
        queue->dispatchAsync([] {
            note("one");
            return true;
        });
        queue->dispatchAsync([] {
            note("two");
            return true;
        });
        queue->stop([] {
            note("stop block");
            return true;
        });
        queue->dispatchAsync([] {
            note("late");
            return true;
        });
        note("queued");
        ZIV_scheduler_pause(100);
        note("after");
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"queued", "one", "two", "stop block", "after"}));
}

sim::KernelBoard* g_board;
constexpr unsigned kLineNumber = 40;
bool g_pass;

// The filter runs in interrupt context and serves the source; only when it
// passes does the action run on the workloop.
TEST_F(Workloops, TheInterruptFilterDecidesWhetherTheActionRuns) {
    g_board = &h.board();
    g_pass = false;
    run_for([] {
        QumbWorkloop* loop = QumbWorkloop::create(nullptr, "loop", 8192);
        QumbInterruptEventSource* source = QumbInterruptEventSource::create(
            [](QumbEventSourceBase*) {
                note("action");
                return true;
            },
            [](QumbEventSourceBase*) {
                g_board->intc().set_line(kLineNumber, false);
                note(g_pass ? "filter passes" : "filter refuses");
                return g_pass;
            },
            ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, kLineNumber));
        loop->addEventSource(source);
        source->enable();
        for (bool pass : {false, true}) {
            g_pass = pass;
            g_board->intc().set_line(kLineNumber, true);
            ziv_cpu_poll_interrupts();
            note(std::string("pending ") + (source->isPending() ? "yes" : "no"));
            ZIV_scheduler_pause(100);
        }
    });
    EXPECT_EQ(g_notes,
              (std::vector<std::string>{"filter refuses", "pending no", "filter passes", "pending yes", "action"}));
}

// A word from the host on endpoint 32 signals the source from the kernel's
// receive callback; the action takes it from the endpoint's queue on the
// workloop. An endpoint the table lacks cannot be attached.
TEST_F(Workloops, AMailboxSourceRunsItsActionForEachHostWord) {
    g_board = &h.board();
    ziv_test::MailboxHost host(h.board());
    run_for([] {
        QumbWorkloop* loop = QumbWorkloop::create(nullptr, "loop", 8192);
        QumbMailboxEventSource* source = QumbMailboxEventSource::create(
            [](QumbEventSourceBase*) {
                uint64_t word = 0;
                while (!ZIV_ST_IS_ERROR(ZIV_mbi_endpoint_receive_msg(ZIV_MBI_ENDPOINT_ID(0, 32), &word, 0))) {
                    char text[32];
                    snprintf(text, sizeof text, "word 0x%llx", static_cast<unsigned long long>(word));
                    note(text);
                }
                return true;
            },
            ZIV_MBI_ENDPOINT_ID(0, 32));
        note(std::string("source ") + (source ? "made" : "refused"));
        loop->addEventSource(source);
        _ziv_mbi_route_set_enabled(0, 1);
        g_board->mailbox().host_write(32, 0x1234);
        ZIV_scheduler_pause(200);
        g_board->mailbox().host_write(32, 0x5678);
        ZIV_scheduler_pause(200);
        QumbMailboxEventSource* none =
            QumbMailboxEventSource::create([](QumbEventSourceBase*) { return true; }, ZIV_MBI_ENDPOINT_ID(0, 99));
        note(std::string("endpoint 99 ") + (none ? "made" : "refused"));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"source made", "word 0x1234", "word 0x5678", "endpoint 99 refused"}));
    EXPECT_EQ(qumb_test::lines_with("[Qumb][QumbMailboxEventSource] error: attach failed: 0x8000000c").size(), 1u);
}

void low_priority(void*) {
    g_low_ran = true;
    ziv_test::park();
}

// The caller (priority 30) sees a thread below it run only when it sleeps.
TEST_F(Workloops, DelaySleepsFrom21MicrosecondsWithInterruptsOpenAndBusyWaitsOtherwise) {
    run_for([] {
        ziv_test::spawn("low", low_priority, 10);
        uint64_t t0 = QumbSystemTimeMicroseconds();
        QumbDelay(20, 1000);
        note(std::string("20 us: ") + (g_low_ran ? "slept" : "busy") + " " +
             std::to_string(QumbSystemTimeMicroseconds() - t0 >= 20));
        uint32_t state = ZIV_disable_interrupts();
        QumbDelay(21, 1000);
        ZIV_restore_interrupts(state);
        note(std::string("21 us masked: ") + (g_low_ran ? "slept" : "busy"));
        QumbDelay(21, 1000);
        note(std::string("21 us: ") + (g_low_ran ? "slept" : "busy"));
        uint64_t before = QumbSystemTimeMicroseconds();
        QumbDelayUntilMicroseconds(before - 50);
        note("past deadline waited " + std::to_string(QumbSystemTimeMicroseconds() - before < 20));
        QumbSleepMilliseconds(1);
        note("slept a millisecond " + std::to_string(QumbSystemTimeMicroseconds() - before >= 1000));
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"20 us: busy 1", "21 us masked: busy", "21 us: slept",
                                                 "past deadline waited 1", "slept a millisecond 1"}));
}

}  // namespace

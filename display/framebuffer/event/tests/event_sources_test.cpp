// Display-layer event sources on a pipe workloop, on virtual time: the
// interrupt line's masking around its handler, filters, disabled sources,
// and the one-shot timer.
#include <string>
#include <vector>

#include "arch/cpu.h"
#include "dev/intc.h"
#include "display/framebuffer/event/event_sources.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/thread.h"

namespace {

using qumb_test::QumbTest;

// Notes in the order they happen. The tests compare the whole list, so an extra line switch or
// callback fails them just as a missing one does.
std::vector<std::string> g_notes;
void note(const std::string& s) { g_notes.push_back(s); }
sim::KernelBoard* g_board;
bool g_pass;
// Only its address matters: the callbacks compare it with the owner they are handed.
int g_owner;

// The interrupt controller as the sources see it: every line switch is
// noted, then passed on to the real controller.
uint32_t noting_enable(_ziv_device*, uint32_t identifier, uint32_t on) {
    char text[40];
    snprintf(text, sizeof text, "line 0x%x %s", identifier, on ? "on" : "off");
    note(text);
    return ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_ENABLE, ziv_intc_enable_t)(ZIV_dev_wrapper_icu, identifier,
                                                                                      on);
}
// SetUp fills the enable slot alone, which is the one method the sources call on their provider.
ziv_method_t g_methods[ZIV_INTC_SLOTS];
_ziv_device g_provider = {g_methods, {}};

// Lowers the line before answering. A refused interrupt is not masked by the source, so the line
// must not be left raised here.
bool filter(void* owner, GLB::InterruptEventSource*) {
    g_board->intc().set_line(2, false);
    note(std::string(g_pass ? "filter passes" : "filter refuses") + (owner == &g_owner ? "" : " (other owner)"));
    return g_pass;
}

// Adds "in gate" only when the source has a workloop and that workloop's gate is held, which shows
// where the handler ran.
void handler(void* owner, GLB::InterruptEventSource* source, uint32_t) {
    note(
        std::string("handler") + (owner == &g_owner ? "" : " (other owner)") +
        (source->ownerWorkloop() && ZIV_workloop_in_gate(source->ownerWorkloop()->kernelWorkloop()) ? " in gate" : ""));
}

// The poll lets the interrupt be taken at once, and the pause then gives the workloop time to run
// the handler before the caller adds its next note.
void raise_line() {
    g_board->intc().set_line(2, true);
    ziv_cpu_poll_interrupts();
    ZIV_scheduler_pause(100);
}

class EventSources : public QumbTest {
protected:
    // The type records are reset so that the live counts checked at the end cover this test's
    // objects alone.
    void SetUp() override {
        QumbTest::SetUp();
        GLB::RefCounted::resetRecordsForTesting();
        g_notes.clear();
        g_board = &h.board();
        g_pass = true;
        g_methods[ZIV_INTC_ENABLE] = ZIV_METHOD(noting_enable);
    }
    void run_for(std::function<void()> body) { run(std::move(body), 100000); }
};

// The caller owns the returned reference and releases it at the end of its body.
GLB::UPWorkloop* make_workloop() {
    auto* loop = new GLB::UPWorkloop();
    EXPECT_TRUE(loop->init("glb_test", nullptr, 16384, 16));
    return loop;
}

// The two leading "on" notes come from init and from enable. A refusal switches nothing, while a
// passed interrupt gives off, handler, on.
TEST_F(EventSources, AnInterruptMasksItsLineUntilItsHandlerHasRun) {
    run_for([] {
        GLB::UPWorkloop* loop = make_workloop();
        auto* source = new GLB::InterruptEventSource();
        source->init(&g_owner, handler, filter, &g_provider, 0);
        loop->addEventSource(source);
        source->enable();
        note("-- refused");
        g_pass = false;
        raise_line();
        note("-- passed");
        g_pass = true;
        raise_line();
        note("-- disabled");
        source->disable();
        // The filter runs even for a disabled source, so the absence of its note shows that the
        // masked line kept the interrupt from reaching the routine at all.
        raise_line();
        note("-- freed");
        loop->removeEventSource(source);
        source->release();
        loop->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"line 0x10002 on", "line 0x10002 on", "-- refused", "filter refuses",
                                                 "-- passed", "filter passes", "line 0x10002 off", "handler in gate",
                                                 "line 0x10002 on", "-- disabled", "line 0x10002 off", "-- freed"}));
    EXPECT_EQ(GLB::RefCounted::typeRecord(GLB::fourcc("IRQS"))->live, 0u);
}

// Taken while enabled but before the source reached a workloop, the signal
// waits; disabled and enabled again there, it is delivered once.
TEST_F(EventSources, APendingSignalIsDeliveredWhenEnabledAgain) {
    // With no provider the interrupt is simulated by calling interruptOccurred directly. The
    // handler's note has to follow "enable", which proves that adding the disabled source to the
    // workloop did not deliver the signal.
    run_for([] {
        GLB::UPWorkloop* loop = make_workloop();
        auto* source = new GLB::InterruptEventSource();
        source->init(&g_owner, handler, nullptr, nullptr, 4);
        source->enable();
        source->interruptOccurred();
        source->disable();
        source->interruptOccurred();  // disabled: not taken
        loop->addEventSource(source);
        ZIV_scheduler_pause(100);
        note("enable");
        source->enable();
        ZIV_scheduler_pause(100);
        loop->removeEventSource(source);
        source->release();
        loop->release();
    });
    // Without a provider no line is ever switched.
    EXPECT_EQ(g_notes, (std::vector<std::string>{"enable", "handler in gate"}));
}

// An owner that forgets to take its source off the workloop does not leave
// the freed record on the workloop's list.
TEST_F(EventSources, AReleasedInterruptSourceLeavesItsWorkloop) {
    bool empty = false;
    run_for([&] {
        GLB::UPWorkloop* loop = make_workloop();
        auto* source = new GLB::InterruptEventSource();
        source->init(&g_owner, handler, nullptr, &g_provider, 1);
        loop->addEventSource(source);
        source->release();
        // The list head is read after the source is released but before the workloop is, while the
        // workloop can still be examined.
        empty = loop->kernelWorkloop()->head == nullptr;
        loop->release();
    });
    EXPECT_TRUE(empty);
    EXPECT_EQ(GLB::RefCounted::typeRecord(GLB::fourcc("IRQS"))->live, 0u);
}

// The identifiers are written out again here instead of being read from the table, so a changed or
// reordered entry fails the test.
TEST_F(EventSources, InterruptLinesAreTheDisplayLines) {
    const uint32_t expected[] = {0x10002, 0x10015, 0x10005, 0x10003, 0x10004, 0x1000A, 0x10000,
                                 0x10006, 0x10016, 0x1000E, 0x10009, 0x10018, 0x10017};
    run([&] {
        for (uint32_t i = 0; i < 13; i++) EXPECT_EQ(GLB::InterruptEventSource::interruptNumber(i), expected[i]);
        auto* source = new GLB::InterruptEventSource();
        EXPECT_FALSE(source->init(&g_owner, handler, nullptr, &g_provider, 13));
        // Init refused the index before setting up the reference count, so the object is deleted
        // directly and not released.
        delete source;
    });
    EXPECT_EQ(qumb_test::lines_with("no interrupt line 13").size(), 1u);
}

uint64_t g_start;
void timer_action(void* owner, GLB::TimerEventSource*) {
    // Rounded down to 100 microseconds, so a callback at 5037 is noted as 5000 and a small
    // scheduling delay does not fail the comparison.
    note("fired at " + std::to_string((QumbSystemTimeMicroseconds() - g_start) / 100 * 100) +
         (owner == &g_owner ? "" : " (other owner)"));
}

// Each armed timer is followed by a pause longer than its timeout, so a second firing would show
// up as an extra note.
TEST_F(EventSources, TimersFireOnceAtTheirTimeoutOrDeadline) {
    std::vector<uint32_t> statuses;
    run_for([&] {
        GLB::UPWorkloop* loop = make_workloop();
        auto* timer = new GLB::TimerEventSource();
        timer->init(&g_owner, timer_action);
        loop->addEventSource(timer);
        g_start = QumbSystemTimeMicroseconds();
        statuses.push_back(timer->setTimeoutMS(5));
        ZIV_scheduler_pause(20000);
        g_start = QumbSystemTimeMicroseconds();
        uint64_t now = QumbAbsoluteTicks();
        statuses.push_back(timer->wakeAtTime(now));      // not later than now
        statuses.push_back(timer->wakeAtTime(now - 1));  // past
        // Had either refused deadline armed the timer, its note would appear during this pause.
        ZIV_scheduler_pause(1000);
        // Ticks per microsecond, measured over the 1000 microsecond pause: 24000 elapsed ticks
        // would give 24. The deadline below needs it because wakeAtTime takes ticks.
        uint64_t per_us = (QumbAbsoluteTicks() - now) / 1000;
        g_start = QumbSystemTimeMicroseconds();
        statuses.push_back(timer->wakeAtTime(QumbAbsoluteTicks() + 3000 * per_us));
        ZIV_scheduler_pause(10000);
        g_start = QumbSystemTimeMicroseconds();
        timer->setTimeoutUS(2000);
        timer->cancelTimeout();
        // Outlasts the cancelled 2000 microsecond timeout, so the missing third note proves the
        // cancellation.
        ZIV_scheduler_pause(5000);
        loop->removeEventSource(timer);
        timer->release();
        loop->release();
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0x80000001, 0x80000001, 0}));
    EXPECT_EQ(g_notes, (std::vector<std::string>{"fired at 5000", "fired at 3000"}));
}

}  // namespace

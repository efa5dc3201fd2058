// Pipe workloops, gates and locks on virtual time.
#include <string>
#include <vector>

#include "display/pipeline/workloop/glb_lock.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/thread.h"

namespace {

using qumb_test::QumbTest;

// The threads' steps in the order they ran; the tests compare the whole list, so it checks order
// as well as content.
std::vector<std::string> g_notes;
void note(const std::string& s) { g_notes.push_back(s); }
int g_owner;
uint32_t g_event;

class Workloops : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // The notes and type records are global: without the resets one test would see the notes
        // and live counts left by another.
        GLB::RefCounted::resetRecordsForTesting();
        g_notes.clear();
    }
    void run_for(std::function<void()> body) { run(std::move(body), 100000); }
};

GLB::UPWorkloop* make_workloop(const char* name = "glb_test") {
    auto* loop = new GLB::UPWorkloop();
    EXPECT_TRUE(loop->init(name, nullptr, 16384, 16));
    return loop;
}

GLB::UPGate* make_gate(GLB::UPWorkloop* loop) {
    auto* gate = new GLB::UPGate();
    gate->init(&g_owner);
    loop->addEventSource(gate);
    return gate;
}

GLB::Lock* g_lock;
void other_locker(void*) {
    g_lock->lock();
    note("other took it");
    g_lock->unlock();
}

TEST_F(Workloops, TheLockIsRecursiveForItsHolder) {
    run_for([] {
        g_lock = new GLB::Lock();
        g_lock->lock();
        g_lock->lock();
        ZIV_thread_create("other", other_locker, nullptr, nullptr, 8192, 31);
        // The other thread runs now and blocks: the lock is held twice, at depth 2.
        ZIV_scheduler_pause(100);
        g_lock->unlock();
        note("depth " + std::to_string(g_lock->depth()));
        // One unlock leaves depth 1 and the kernel lock held, so the other thread still cannot
        // note anything in this pause.
        ZIV_scheduler_pause(100);
        // The expected list has the other thread's note before "released": it takes the lock as
        // soon as this unlock frees it.
        g_lock->unlock();
        note("released");
        ZIV_scheduler_pause(100);
        g_lock->unlock();  // not held: logged, nothing released
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"depth 1", "other took it", "released"}));
    EXPECT_EQ(qumb_test::lines_with("GLB: Lock::unlock(): unexpected return value: 0x80000007").size(), 1u);
}

// With b set it enters the same gate a second time from inside, with b null, which ends the
// recursion.
uint64_t gated(void* owner, void* a, void* b, void*, void*) {
    auto* gate = static_cast<GLB::UPGate*>(a);
    note(std::string("gated") + (owner == &g_owner ? "" : " (other owner)") + (gate->inGate() ? " in gate" : ""));
    if (b) return gate->runAction(gated, gate, nullptr) + 1;  // enters again at once
    // Bit 32 is lost in runAction, which leaves 7.
    return 0x100000007ull;
}

TEST_F(Workloops, GatedActionsRunInsideTheGateOnTheCallersThread) {
    std::vector<uint32_t> results;
    run_for([&] {
        GLB::UPWorkloop* loop = make_workloop();
        GLB::UPGate* gate = make_gate(loop);
        note(std::string("outside") + (gate->inGate() ? " in gate" : ""));
        // The inner call gives 7 and the outer adds 1, so 8 comes back.
        results.push_back(gate->runAction(gated, gate, gate));
        auto* loose = new GLB::UPGate();
        loose->init(&g_owner);
        // This gate was never added to a workloop: the function does not run, so no note appears,
        // and 0x8000000B comes back.
        results.push_back(loose->runAction(gated, loose, nullptr));
        loose->release();
        loop->removeEventSource(gate);
        gate->release();
        loop->release();
    });
    EXPECT_EQ(results, (std::vector<uint32_t>{8, 0x8000000B}));
    EXPECT_EQ(g_notes, (std::vector<std::string>{"outside", "gated in gate", "gated in gate"}));
}

uint64_t sleep_until(void*, void* a, void* b, void*, void*) {
    auto* gate = static_cast<GLB::UPGate*>(a);
    uint64_t deadline = *static_cast<uint64_t*>(b);
    uint64_t start = QumbSystemTimeMicroseconds();
    bool timed_out = gate->sleepUntil(&g_event, deadline);
    // Rounded down to 100 microseconds, so small scheduling costs do not show: 2040 gives 2000.
    note(std::string(timed_out ? "timed out" : "woken") + " after " +
         std::to_string((QumbSystemTimeMicroseconds() - start) / 100 * 100));
    return 0;
}

// Wakes the sleeper well before its limit of 5000 microseconds; the wake-up is sent from outside
// the gate.
void wake_later(void* gate) {
    ZIV_scheduler_pause(1000);
    static_cast<GLB::UPGate*>(gate)->wakeup(&g_event, 0);
}

TEST_F(Workloops, SleepUntilReportsATimeoutOrAWakeUp) {
    run_for([] {
        GLB::UPWorkloop* loop = make_workloop();
        GLB::UPGate* gate = make_gate(loop);
        uint64_t now = QumbAbsoluteTicks();
        uint64_t past = now - 1;
        // A deadline one tick back returns true without sleeping, hence "timed out after 0".
        gate->runAction(sleep_until, gate, &past);
        ZIV_scheduler_pause(1000);
        // The tick rate is measured, not assumed: ticks passed over a pause of 1000 microseconds,
        // divided by 1000.
        uint64_t per_us = (QumbAbsoluteTicks() - now) / 1000;
        uint64_t soon = QumbAbsoluteTicks() + 2000 * per_us;
        gate->runAction(sleep_until, gate, &soon);
        uint64_t later = QumbAbsoluteTicks() + 5000 * per_us;
        ZIV_thread_create("waker", wake_later, gate, nullptr, 8192, 31);
        gate->runAction(sleep_until, gate, &later);
        loop->removeEventSource(gate);
        gate->release();
        loop->release();
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"timed out after 0", "timed out after 2000", "woken after 1000"}));
}

uint32_t g_ran;
uint32_t count_run(void*) {
    g_ran++;
    return 0;
}

TEST_F(Workloops, EventSourcesComeAndGoAndOnlyOwnedWorkloopsAreTornDown) {
    run_for([] {
        GLB::UPWorkloop* loop = make_workloop();
        auto* plain = new GLB::EventSource();
        plain->init(&g_owner);
        loop->addEventSource(plain);
        note(std::string("plain ") + (plain->ownerWorkloop() == loop ? "added" : "not added"));
        loop->removeEventSource(plain);
        note(std::string("plain ") + (plain->ownerWorkloop() ? "still owned" : "cleared"));
        plain->release();

        // A second object over the same kernel workloop; releasing it must leave that workloop
        // running, which the signal below shows by counting one run.
        auto* wrapper = new GLB::UPWorkloop();
        wrapper->init(loop->kernelWorkloop());
        _ziv_eventsource source;
        ZIV_eventsource_init(&source, count_run, nullptr);
        ZIV_eventsource_set_enabled(&source, 1);
        ZIV_workloop_add(loop->kernelWorkloop(), &source);
        wrapper->release();
        ZIV_eventsource_signal(&source);
        ZIV_scheduler_pause(100);
        note("ran " + std::to_string(g_ran) + " after the wrapper went");
        // The owner's release destroys the kernel workloop, and the source loses its link to it.
        loop->release();
        note(std::string("source ") + (source.workloop ? "attached" : "detached") + " after the owner went");
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"plain added", "plain cleared", "ran 1 after the wrapper went",
                                                 "source detached after the owner went"}));
    // Both objects are gone, the owner and the wrapper.
    EXPECT_EQ(GLB::RefCounted::typeRecord(GLB::fourcc("WOLO"))->live, 0u);
}

}  // namespace

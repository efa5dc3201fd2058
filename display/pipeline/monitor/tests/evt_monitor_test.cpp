// Pipe event monitors on a workloop, on virtual time: indexes, arming,
// expiry, the immediate callback and the manager's teardown.
#include <string>
#include <vector>

#include "display/pipeline/monitor/evt_monitor.h"
#include "display/pipeline/workloop/testing/gated_loop.h"
#include "display/runtime/testing/qumb_test.h"
#include "ziv/thread.h"

namespace {

using qumb_test::lines_with;
using qumb_test::QumbTest;

std::vector<std::string> g_notes;
GLB::UPGate* g_gate;

void changed(void* context, GLB::UPEvtMon* monitor, uint32_t state, uint64_t argument) {
    g_notes.push_back(std::string(static_cast<const char*>(context)) + " " + std::to_string(monitor->index()) +
                      " state " + std::to_string(state) + " arg " + std::to_string(argument) +
                      (g_gate->inGate() ? " in gate" : ""));
}

bool refuse(void*, GLB::UPEvtMon*, uint32_t, uint64_t) { return false; }

struct Loop {
    GLB::UPWorkloop* loop;
    GLB::UPGate* gate;
    GLB::UPEvtMgr* manager;
    Loop() {
        glb_test::GatedLoop g = glb_test::make_gated_loop("glb_low", 9);
        loop = g.loop;
        gate = g.gate;
        g_gate = gate;
        manager = new GLB::UPEvtMgr(gate, loop);
    }
};

class EventMonitors : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        g_notes.clear();
    }
};

TEST_F(EventMonitors, SevenIndexesAreAcceptedOnceEach) {
    std::vector<uint32_t> got;
    run([&] {
        Loop s;
        for (uint32_t i = 0; i <= 7; ++i) got.push_back(s.manager->add(new GLB::UPEvtMon(i, (void*)"m", changed)));
        auto* again = new GLB::UPEvtMon(3, (void*)"m", changed);
        got.push_back(s.manager->add(again));
        got.push_back(s.manager->remove(again));  // not the registered one
        delete again;
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0, 0, 0, 0, 0, 0, 0, 0x80000015, 0x80000015, 0x80000015}));
    EXPECT_EQ(lines_with("Event monitor index 7 too large.").size(), 1u);
    EXPECT_EQ(lines_with("Event monitor registered with duplicate index(3)").size(), 1u);
}

TEST_F(EventMonitors, AnArmedMonitorExpiresOnItsWorkloopUnderTheGate) {
    run(
        [] {
            Loop s;
            auto* lone = new GLB::UPEvtMon(1, (void*)"lone", changed);
            lone->arm(5);  // never added: nothing
            auto* m = new GLB::UPEvtMon(2, (void*)"refresh", changed);
            m->setArgument(9);
            s.manager->add(m);
            m->arm(20);
            ZIV_scheduler_pause(10000);
            m->arm(20);  // restarted, still armed: no second change
            ZIV_scheduler_pause(15000);
            g_notes.push_back(m->state() == GLB::UPEvtMon::kArmed ? "still armed" : "not armed");
            ZIV_scheduler_pause(10000);
            m->arm(0);
            m->disarm();
            delete lone;
        },
        100000);
    EXPECT_EQ(g_notes, std::vector<std::string>({"refresh 2 state 1 arg 9 in gate", "still armed",
                                                 "refresh 2 state 2 arg 9 in gate", "refresh 2 state 1 arg 9 in gate",
                                                 "refresh 2 state 0 arg 9 in gate"}));
}

TEST_F(EventMonitors, AnImmediateRefusalSkipsTheStateChangedCallback) {
    uint32_t state = 0;
    run([&] {
        Loop s;
        auto* m = new GLB::UPEvtMon(0, (void*)"m", changed);
        m->setImmediate(refuse);
        s.manager->add(m);
        m->arm(5);
        state = m->state();
    });
    EXPECT_EQ(state, 1u);
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(EventMonitors, AMonitorAddedAgainAfterARemovalStillExpires) {
    run(
        [] {
            Loop s;
            auto* m = new GLB::UPEvtMon(5, (void*)"m", changed);
            s.manager->add(m);
            s.manager->remove(m);
            m->arm(5);  // unregistered: nothing
            s.manager->add(m);
            m->arm(5);
            ZIV_scheduler_pause(10000);
        },
        100000);
    EXPECT_EQ(g_notes, std::vector<std::string>({"m 5 state 1 arg 0 in gate", "m 5 state 2 arg 0 in gate"}));
}

TEST_F(EventMonitors, TheManagersEndStopsAndFreesItsMonitors) {
    run(
        [] {
            Loop s;
            auto* m = new GLB::UPEvtMon(4, (void*)"m", changed);
            s.manager->add(m);
            m->arm(5);
            delete s.manager;  // idle again, its timer gone
            ZIV_scheduler_pause(20000);
        },
        100000);
    EXPECT_EQ(g_notes, std::vector<std::string>({"m 4 state 1 arg 0 in gate", "m 4 state 0 arg 0 in gate"}));
}

}  // namespace

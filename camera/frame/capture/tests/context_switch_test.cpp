// The sensor context machines on the side machines' registry: a quadra
// request that needs no new configuration, a switch completed by the ISP's
// "configured" before or after its countdown, the countdown waiting for
// the ISP, the way back, and a stop during a switch.
#include <gtest/gtest.h>

#include <vector>

#include "camera/frame/capture/capture_side_machines.h"
#include "camera/frame/capture/context_switch.h"
#include "camera/tests/camera_rig.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

using C = CCaptureContextSwitch;
using Sm = CCaptureSideMachines;

// What the machines asked of the filter.
struct Filter {
    Sm side;
    C cs;
    uint16_t answer = C::kNoSwitch;  // the configuration the sensor needs
    std::vector<int> main, flash;
    std::vector<uint16_t> configured;
    int begun = 0, ended = 0, commands = 0;

    Filter() {
        C::sHooks h;
        h.required = [](void* self, int from, int to, int* reached) {
            auto* f = static_cast<Filter*>(self);
            *reached = f->answer == C::kNoSwitch ? from : to;
            return f->answer;
        };
        h.post = [](void* self, int machine, int event) {
            return static_cast<Filter*>(self)->side.Post(machine, event);
        };
        h.mainEvent = [](void* self, int e) { static_cast<Filter*>(self)->main.push_back(e); };
        h.flashEvent = [](void* self, int e) { static_cast<Filter*>(self)->flash.push_back(e); };
        h.begin = [](void* self) { ++static_cast<Filter*>(self)->begun; };
        h.configure = [](void* self, uint16_t c) { static_cast<Filter*>(self)->configured.push_back(c); };
        h.end = [](void* self) { ++static_cast<Filter*>(self)->ended; };
        h.executeCommands = [](void* self) { ++static_cast<Filter*>(self)->commands; };
        h.context = this;
        h.contextsMachine = Sm::eContexts;
        h.switchMachine = Sm::eContextSwitch;
        cs.HooksSet(h);
        side.TableSet(Sm::eContexts, C::ContextsTable(), &cs);
        side.TableSet(Sm::eContextSwitch, C::SwitchTable(), &cs);
    }
    int Contexts() const { return side.State(Sm::eContexts); }
    int Switch() const { return side.State(Sm::eContextSwitch); }
    void Post(int machine, int event) { side.Post(machine, event); }
    // A quadra request the sensor needs configuration 4 for, begun at the
    // frame's end as the filter begins it.
    void Begin() {
        answer = 4;
        Post(Sm::eContexts, C::evQuadraOn);
        Post(Sm::eContextSwitch, C::evStart);
    }
};

template <typename F>
void withFilter(F body) {
    Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            Filter f;
            ASSERT_TRUE(f.side.Create("IC0"));
            body(f);
        }
        delete registry;
    });
}

TEST(ContextSwitch, AQuadraRequestWithoutANewConfigurationStaysNormal) {
    withFilter([](Filter& f) {
        f.Post(Sm::eContexts, C::evQuadraOn);
        EXPECT_EQ(f.Contexts(), C::kCsNormal);
        EXPECT_EQ(f.Switch(), C::kSwIdle);
        EXPECT_EQ(f.cs.Context(), C::kNormal);
        EXPECT_EQ(f.flash, (std::vector<int>{C::kFlashSwitchDone}));
        EXPECT_TRUE(f.configured.empty());
    });
}

// The ISP's "configured" without its flag completes the switch at once,
// before the countdown; with the flag it waits for the countdown's frame
// end; a countdown that ends first waits for the ISP, executing commands
// at each frame end meanwhile.
TEST(ContextSwitch, TheISPsConfiguredCompletesNowOrAfterTheCountdown) {
    struct Case {
        const char* what;
        std::vector<int> events;
        std::vector<int> states;
        int commands;
    } cases[] = {
        {"configured", {C::evIspConfigured}, {C::kSwIdle}, 0},
        {"configured, wait", {C::evIspConfiguredWait, C::evFrameEnd}, {C::kSwIspDone, C::kSwIdle}, 0},
        {"countdown first",
         {C::evFrameEnd, C::evFrameEnd, C::evIspConfiguredWait},
         {C::kSwCountdownDone, C::kSwCountdownDone, C::kSwIdle},
         1},
    };
    for (const Case& k : cases) {
        withFilter([&](Filter& f) {
            f.Begin();
            EXPECT_EQ(f.Contexts(), C::kCsQuadra) << k.what;
            EXPECT_EQ(f.Switch(), C::kSwSwitching) << k.what;
            EXPECT_EQ(f.configured, (std::vector<uint16_t>{4})) << k.what;
            EXPECT_EQ(f.begun, 1) << k.what;
            EXPECT_EQ(f.cs.Countdown(), 1u) << k.what;
            std::vector<int> states;
            for (int e : k.events) {
                f.Post(Sm::eContextSwitch, e);
                states.push_back(f.Switch());
                if (e == C::evFrameEnd) {
                    EXPECT_EQ(f.cs.Countdown(), 0u) << k.what;
                }
            }
            EXPECT_EQ(states, k.states) << k.what;
            EXPECT_EQ(f.ended, 1) << k.what;
            EXPECT_EQ(f.main, (std::vector<int>{C::kMainSwitchEnds})) << k.what;
            EXPECT_EQ(f.flash, (std::vector<int>{C::kFlashSwitchDone})) << k.what;
            EXPECT_EQ(f.cs.Context(), C::kQuadra) << k.what;
            EXPECT_EQ(f.commands, k.commands) << k.what;
        });
    }
}

// The way back asks for the normal configuration: a second switch, from
// the quadra context.
TEST(ContextSwitch, QuadraOffSwitchesBack) {
    withFilter([](Filter& f) {
        f.Begin();
        f.Post(Sm::eContextSwitch, C::evIspConfigured);
        f.answer = 0;
        f.Post(Sm::eContexts, C::evQuadraOff);
        EXPECT_EQ(f.Contexts(), C::kCsNormal);
        EXPECT_EQ(f.Switch(), C::kSwPending);
        EXPECT_EQ(f.cs.From(), C::kQuadra);
        EXPECT_EQ(f.cs.To(), C::kNormal);
        f.Post(Sm::eContextSwitch, C::evStart);
        f.Post(Sm::eContextSwitch, C::evIspConfigured);
        EXPECT_EQ(f.configured, (std::vector<uint16_t>{4, 0}));
        EXPECT_EQ(f.cs.Context(), C::kNormal);
        EXPECT_EQ(f.cs.Switches(), 2u);
    });
}

// A stop during a switch returns both machines to their idle states; no
// completion follows.
TEST(ContextSwitch, AStopDuringASwitchReturnsBothMachinesToIdle) {
    for (const bool begun : {false, true}) {
        withFilter([&](Filter& f) {
            f.answer = 4;
            f.Post(Sm::eContexts, C::evQuadraOn);
            if (begun) f.Post(Sm::eContextSwitch, C::evStart);
            f.Post(Sm::eContextSwitch, C::evSwitchStop);
            f.Post(Sm::eContexts, C::evStop);
            EXPECT_EQ(f.Switch(), C::kSwIdle) << begun;
            EXPECT_EQ(f.Contexts(), C::kCsNormal) << begun;
            f.Post(Sm::eContextSwitch, C::evFrameEnd);
            f.Post(Sm::eContextSwitch, C::evIspConfigured);
            EXPECT_EQ(f.ended, 0) << begun;
            EXPECT_TRUE(f.main.empty()) << begun;
        });
    }
}

}  // namespace
}  // namespace camtest

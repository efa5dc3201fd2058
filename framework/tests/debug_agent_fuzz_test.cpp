// Host input fuzzing of the debug agent: seeded random requests (any
// command, length, text size, verbose word, and handles that are live
// objects, machines, addresses of look-alikes or made up). Whatever
// arrives, nothing past the request's length is written, the status is one
// the agent gives, and the tree and the look-alike are untouched.
// ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "capture.h"
#include "fixture.h"
#include "framework/config/build.h"
#include "framework/debug/debug_agent.h"
#include "framework/log/logger.h"
#include "framework/statemachine/fsm.h"

namespace fwtest {
namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kCanary = 0xA5;

unsigned seeds() {
    const char* s = getenv("ZIV_FUZZ_SEEDS");
    return s ? static_cast<unsigned>(atoi(s)) : 3;
}

const sCFSMElem kTable[] = {
    ruzFsmHeader("Fuzzed"),
    ruzFsmState(0, "Only"),
    ruzFsmTransition(1, "stay", 0),
    ruzFsmEnd(),
};

TEST(DebugAgentFuzz, RandomRequestsStayInsideTheirMessage) {
    Framework f;
    bool guardsIntact = true, statusesKnown = true, treeIntact = true, lookAlikeIntact = true;
    int requests = 0;
    f.run(
        [&] {
            CLogger logger(&capturePrint, &captureVsnprint);
            CDebugAgent agent("DEBUG AGENT", nullptr, 36, nullptr, 0);
            CObject top("Top", nullptr);
            CObject child("Child", &top);
            CFSM fsm("FSM", nullptr);
            void* machine = fsm.Create(kTable, nullptr, 0, 2, 0, 10);
            // Looks like an object and a machine to a magic test.
            static uint32_t lookAlike[32];
            for (uint32_t& w : lookAlike) w = kRuzMagic;
            lookAlike[8] = kFSMMagic;
            const uint32_t pristine = lookAlike[9];
            const uintptr_t candidates[] = {reinterpret_cast<uintptr_t>(&top),
                                            reinterpret_cast<uintptr_t>(&child),
                                            reinterpret_cast<uintptr_t>(machine),
                                            reinterpret_cast<uintptr_t>(lookAlike),
                                            reinterpret_cast<uintptr_t>(&agent),
                                            0,
                                            0x40,
                                            0xFFFFFFFF};
            for (unsigned seed = 1; seed <= seeds(); ++seed) {
                std::mt19937_64 rnd(seed);
                for (int i = 0; i < 400; ++i, ++requests) {
                    const uint32_t length = static_cast<uint32_t>(rnd() % 160);
                    std::vector<uint8_t> m(length + kGuard, kCanary);
                    for (uint32_t k = 0; k < length; ++k) m[k] = static_cast<uint8_t>(rnd());
                    if (length >= 6) {
                        const uint16_t command = static_cast<uint16_t>(rnd() % 45);
                        std::memcpy(&m[4], &command, 2);
                    }
                    // Small text sizes and handles of every kind, where they go.
                    for (uint32_t at : {12u, 16u, 20u}) {
                        if (at + 8 > length) continue;
                        if (rnd() % 2) {
                            const uint64_t h = candidates[rnd() % std::size(candidates)];
                            std::memcpy(&m[at], &h, 8);
                        } else {
                            const uint32_t size = static_cast<uint32_t>(rnd() % 300);
                            std::memcpy(&m[at], &size, 4);
                        }
                    }
                    uint32_t argument = static_cast<uint32_t>(rnd());
                    agent.Execute(m.data(), length, &argument);
                    for (size_t k = length; k < m.size(); ++k) guardsIntact = guardsIntact && m[k] == kCanary;
                    if (length >= 8) {
                        uint16_t status;
                        std::memcpy(&status, &m[6], 2);
                        statusesKnown = statusesKnown && status <= 2;
                    }
                }
            }
            treeIntact = top.ChildTot() == 1 && top.Child(0) == &child && fsm.TotGet() == 1;
            lookAlikeIntact = lookAlike[9] == pristine && lookAlike[8] == kFSMMagic;
            fsm.Delete(machine);
            delete CRoot::instance;
        },
        2000000);
    EXPECT_EQ(requests, static_cast<int>(400 * seeds()));
    EXPECT_TRUE(guardsIntact);
    EXPECT_TRUE(statusesKnown);
    EXPECT_TRUE(treeIntact);
    EXPECT_TRUE(lookAlikeIntact);
}

}  // namespace
}  // namespace fwtest

// The table-driven state machine engine.
#include <gtest/gtest.h>

#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/state_machine.h"

extern "C" const char __start___zma_log_string[];

namespace {

// The machine must stay the first member: the actions cast its address back to the Owner, which is
// valid only while both share one address.
struct Owner {
    MtqStateMachine machine;
    int actions = 0;
    int lastAction = 0;
};

bool no(MtqStateMachine*, const void*) { return false; }
void first(MtqStateMachine* m, const void*) {
    auto* o = reinterpret_cast<Owner*>(m);
    ++o->actions;
    o->lastAction = 1;
}
void second(MtqStateMachine* m, const void*) {
    auto* o = reinterpret_cast<Owner*>(m);
    ++o->actions;
    o->lastAction = 2;
}

// Three rows share state 0 and event 1, so only their order and guards decide between them.
const MtqTransition kRows[] = {
    {0, 1, 1, no, second},                       // refused by its guard
    {0, 1, 2, MtqStateMachine::always, first},   // taken
    {0, 1, 3, MtqStateMachine::always, second},  // would pass too
    {2, 5, 2, MtqStateMachine::always, second},  // self-loop
};

// The 4 is the length of kRows and must follow it; the machine starts in state 0.
Owner make(uint8_t id) { return {{kRows, 4, 0, id}}; }

TEST(MotionStateMachine, TheFirstRowWhoseGuardAgreesWinsAndIsLogged) {
    MtqBinaryLog::resetForTest();
    Owner o = make(3);
    MtqStateMachine::dispatch(&o.machine, 1, nullptr);
    EXPECT_EQ(o.machine.state, 2);
    EXPECT_EQ(o.lastAction, 1);
    const MtqLogRing& ring = MtqBinaryLog::ring();
    // Four arguments and one header word. `ring` is a reference, so the later check sees writes
    // made after this one.
    ASSERT_EQ(ring.write, 5u);
    EXPECT_EQ((std::vector<uint32_t>(ring.words, ring.words + 4)), (std::vector<uint32_t>{3, 1, 0, 2}));
    EXPECT_STREQ(__start___zma_log_string + (ring.words[4] & kMtqLogOffsetMask),
                 "[FSM] %u,event,%u,transition,from,%u,to,%u");
    MtqStateMachine::dispatch(&o.machine, 5, nullptr);  // the self-loop acts without a record
    EXPECT_EQ(o.actions, 2);
    // Still 5: the row's target equals the current state, so only its action ran.
    EXPECT_EQ(ring.write, 5u);
}

TEST(MotionStateMachine, MachinesAboveSevenAndUnmatchedEventsLeaveNoRecord) {
    MtqBinaryLog::resetForTest();
    // 8 is the first id past kMtqLastLoggedMachine; the transition itself must work as for any
    // other machine.
    Owner o = make(8);
    MtqStateMachine::dispatch(&o.machine, 1, nullptr);
    EXPECT_EQ(o.machine.state, 2);
    EXPECT_EQ(MtqBinaryLog::ring().write, 0u);
    MtqStateMachine::dispatch(&o.machine, 1, nullptr);  // no row for state 2, event 1
    EXPECT_EQ(o.machine.state, 2);
    // The count from the first dispatch: an unmatched event runs no action.
    EXPECT_EQ(o.actions, 1);
}

}  // namespace

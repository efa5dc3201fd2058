// Table-driven state machines: the first row whose from state and event
// match and whose guard agrees is taken; a change of state (machines 0-7)
// is logged, then the row's action runs. Owners embed the machine first in
// their object, so guards and actions reach the owner through it.
#pragma once
#include <stdint.h>

struct MtqStateMachine;

struct MtqTransition {
    uint8_t from;
    uint8_t event;
    uint8_t to;
    bool (*guard)(MtqStateMachine* machine, const void* data);
    void (*action)(MtqStateMachine* machine, const void* data);
};

struct MtqStateMachine {
    const MtqTransition* rows;
    uint64_t rowCount;
    uint8_t state;
    uint8_t id;

    static bool always(MtqStateMachine*, const void*) { return true; }
    static void nothing(MtqStateMachine*, const void*) {}
    static void dispatch(MtqStateMachine* machine, uint8_t event, const void* data);
};

inline constexpr uint8_t kMtqLastLoggedMachine = 7;

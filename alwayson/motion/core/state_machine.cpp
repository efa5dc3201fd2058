/*
 * Dispatch scans the machine's rows in table order, logs a real state change and then runs the
 * taken row's action.
 */
#include "alwayson/motion/core/state_machine.h"

#include "alwayson/motion/core/binary_log.h"

void MtqStateMachine::dispatch(MtqStateMachine* machine, uint8_t event, const void* data) {
    const MtqTransition* taken = nullptr;
    for (uint64_t i = 0; i < machine->rowCount && !taken; ++i) {
        const MtqTransition& row = machine->rows[i];
        if (row.event == event && row.from == machine->state && row.guard(machine, data)) taken = &row;
    }
    if (taken == nullptr) return;
    if (machine->id <= kMtqLastLoggedMachine && taken->to != machine->state) {
        uint32_t* w = MtqBinaryLog::reserve(4);
        w[0] = machine->id;
        w[1] = event;
        w[2] = machine->state;
        w[3] = taken->to;
        MtqBinaryLog::commit(MTQ_FORMAT("[FSM] %u,event,%u,transition,from,%u,to,%u"));
    }
    // The new state is stored before the action runs, so an action that reads it or dispatches
    // again starts from there.
    machine->state = taken->to;
    taken->action(machine, data);
}

// Host faults into the simulated core's exception path. A load or store by
// firmware code that the MMU model's host mappings refuse (an unmapped or
// read-only page of a translation window, a device page, the null page)
// raises SIGSEGV on the core's host thread. The bridge's handler (on a
// per-thread alternate stack) does no work in signal context: it saves the
// interrupted machine state on the faulting stack and returns into a
// trampoline, which calls the entry the CPU port registered as ordinary
// code. When the entry answers "retry", the saved state is restored exactly
// and the access runs again; so a handler that fixed the mapping sees the
// access succeed, as on hardware.
//
// Faults on threads that are not cores, and faults at addresses the MMU
// model does not claim, keep the action they had before (the previous
// handler, or the default action).
#pragma once
#include <cstdint>

namespace sim {

class Cpu;

struct HostFault {
    uint64_t address;  // the faulting address (FAR)
    bool write;        // the access was a store (WnR)
    uint64_t pc;       // host address of the faulting instruction
    uint64_t fp;       // the frame pointer there (for frame walks)
};

// Runs on the faulting core's host thread, outside signal context. Answers
// true to retry the access; false leaves the fault unhandled (the process
// then stops with a report).
using FaultEntry = bool (*)(Cpu& cpu, const HostFault& fault);
void fault_bridge_set_entry(FaultEntry entry);

// Called on each core's host thread before it runs firmware: installs the
// process's handlers once and this thread's alternate signal stack.
void fault_bridge_arm_thread();
// Gives this thread's alternate stack back (also done at thread exit).
void fault_bridge_disarm_thread();

}  // namespace sim

// Virtual time from execution. Firmware is compiled with the execution
// hook's compiler pass (tools/gcc_exec_hook): at every function entry and
// loop back-edge it subtracts the blocks that point stands for from this
// count, inline, and calls the port when it runs out. The core then charges
// the blocks to the clock (SocConfig's blocks_per_tick), fires what came due
// and takes pending interrupts, so code that only computes takes time and
// can be preempted. The SoC sets the count so that it runs out at the point
// that reaches the next event or the run's end.
//
// The count is per host thread: the core running there owns it; a host
// thread that is no core gets an endless one.
#pragma once
#include <cstdint>

namespace sim {
class Cpu;
}

extern "C" __thread int64_t ziv_sim_exec_budget;
// The lowest stack pointer the hook has seen in firmware code on this host
// thread since the port last set it: the running thread's deepest frame.
// 0 while nothing is tracked (exception handlers, which on the chip run on
// the exception stack, and host threads).
extern "C" __thread uint64_t ziv_sim_stack_low;
// Where in the firmware that lowest stack pointer was seen (for reports).
extern "C" __thread uint64_t ziv_sim_stack_low_pc;
// The core that runs on this host thread (nullptr on the host side):
// Soc::current(), read inline by the port on every call.
extern "C" __thread sim::Cpu* ziv_sim_current_cpu;

namespace sim {
// Blocks a core runs at most before it looks at its interrupts and, with
// several cores, at whether the turn passes.
constexpr int64_t kExecutionBatch = 1024;
// A host thread's count: it never runs out in practice.
constexpr int64_t kHostExecutionBudget = INT64_MAX / 4;
// The running host thread's ziv_sim_stack_low, out of line: code that
// switched stacks may go on on another core's host thread.
uint64_t stack_low();
uint64_t stack_low_pc();
void set_stack_low(uint64_t low);
// Charges `blocks` to the running core as if the hook had counted them: the
// kernel's switch path is compiled without the hook and costs a fixed
// amount per exception instead.
void charge_blocks(int64_t blocks);
}  // namespace sim

// The counter window, the EHUB block and the agents' counters as the
// board's models see them. The models keep this map of their own (see
// core_map.h).
#pragma once
#include <stdint.h>

namespace sim {

// The counter window: one 1 MB block, a sub-window per counter kind.
constexpr uint64_t kPerfBlockBase = 0x210000000ull;
constexpr uint64_t kPerfBlockBytes = 0x100000;
constexpr uint32_t kPerfGpuCounters = 0x10000;  // the GPU cores' blocks
constexpr uint32_t kPerfGpuCores = 4;

// EHUB block: its page register, the counting switches (bit n: node n)
// and the counters, 8 bytes apart. Its doorbell is doorbell 21 of the
// mailbox block, on secondary line 44.
constexpr uint64_t kEhubBlockBase = 0x211000000ull;
constexpr uint64_t kEhubBlockBytes = 0x1000;
constexpr uint32_t kEhubPageReg = 0x000;
constexpr uint32_t kEhubEnableReg = 0x008;
constexpr uint32_t kEhubCounters = 0x100;
constexpr uint32_t kEhubDoorbellIndex = 21;
constexpr uint32_t kEhubDoorbellLine = 44;

// Agents' counters: per instance six 32-bit running counts, instances
// 0x40 apart; an agent sums its instances.
constexpr uint32_t kPerfAgents = 0x80000;
constexpr uint32_t kPerfAgentInstanceBytes = 0x40;
enum : uint32_t {
    kAgentReadKb = 0x00,
    kAgentWriteKb = 0x04,
    kAgentDcsKb = 0x08,
    kAgentStalls = 0x0C,
    kAgentCycles = 0x10,
    kAgentEnergyNj = 0x14,
};
constexpr uint32_t kPerfAgentCounterCount = 6;
struct perf_agent_block {
    uint32_t offset;  // of instance 0, in the counter window
    uint32_t instances;
};
constexpr uint32_t perf_agent_instance(uint32_t i) { return kPerfAgents + kPerfAgentInstanceBytes * i; }
// By agent, in the power manager's table order: the combined agents (CPU,
// DISP0X, KVT01, NRO01) span their members' instances; the GPU is its
// cores' block, laid out as an agent's.
constexpr uint32_t kPerfAgentCount = 22;
constexpr perf_agent_block kPerfAgentBlocks[kPerfAgentCount] = {
    {perf_agent_instance(0), 8},       {perf_agent_instance(0), 4},  {perf_agent_instance(4), 4},
    {kPerfGpuCounters, kPerfGpuCores}, {perf_agent_instance(8), 2},  {perf_agent_instance(10), 1},
    {perf_agent_instance(11), 1},      {perf_agent_instance(10), 2}, {perf_agent_instance(12), 1},
    {perf_agent_instance(13), 1},      {perf_agent_instance(14), 1}, {perf_agent_instance(15), 1},
    {perf_agent_instance(16), 1},      {perf_agent_instance(17), 1}, {perf_agent_instance(18), 1},
    {perf_agent_instance(19), 1},      {perf_agent_instance(20), 1}, {perf_agent_instance(21), 1},
    {perf_agent_instance(20), 2},      {perf_agent_instance(22), 1}, {perf_agent_instance(23), 1},
    {perf_agent_instance(22), 2},
};

}  // namespace sim

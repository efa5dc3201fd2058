// The chip's counter blocks, EHUB block and DRAM counter rows: addresses
// and register offsets shared by the perf drivers, the EHUB code and the
// device models (sim/devices/zura/perf_*, ehub_*). The drivers built on
// them are in perf/chip_drivers.h.
#pragma once
#include <stdint.h>

#include "powermgmt/config/core_chip.h"

// Perf counter blocks: one 1 MB window, a sub-window per driver.
constexpr uint64_t kPerfBlockBase = 0x210000000ull;
constexpr uint64_t kPerfBlockBytes = 0x100000;
constexpr uint32_t kPerfSocEnergy = 0x00000;  // scaled: the SoC energy counter at +0x10
constexpr uint32_t kPerfSocEnergyReg = 0x10;
constexpr uint32_t kPerfGpuCounters = 0x10000;  // summing: 4 cores 0x40 apart, 6 counters
constexpr uint32_t kPerfGpuCores = 4;
constexpr uint32_t kPerfGpuStride = 0x40;
constexpr uint32_t kPerfCluster = 0x20000;  // aggregating: core blocks 0x1000 apart
constexpr uint32_t kPerfClusterStride = 0x1000;
constexpr uint32_t kPerfClusterCores = 4;
constexpr uint32_t kPerfAccum = 0x30000;  // accumulating: pair 0 at +0 (32 bits), pair 1 at +0x10 (64 bits)
constexpr uint32_t kPerfBank = 0x40000;   // offset table: six banks 0x100 apart, 16 registers each
constexpr uint32_t kPerfBankStride = 0x100;
constexpr uint32_t kPerfBankRegs = 16;
constexpr uint32_t kPerfMcc = 0x50000;  // memory-controller clock
constexpr uint32_t kMccRateTable[3] = {0x000, 0x080, 0x100};
constexpr uint32_t kMccControl = 0x180;
constexpr uint32_t kMccLatency[2] = {0x188, 0x190};

// DRAM counter rows: three frequency rows of 64-bit running counts.
constexpr uint32_t kDramRows = 0x60000;
constexpr uint32_t kDramRowCount = 3;
constexpr uint32_t kDramRowStride = 0x80;
enum : uint32_t {
    kDramRowRead = 0x00,
    kDramRowWrite = 0x08,
    kDramRowCas = 0x10,
    kDramRowRas = 0x18,
    kDramRowActive = 0x20,  // ticks the row was active
    kDramRowRefresh = 0x28,
    kDramRowCycles = 0x30,  // controller cycles
    kDramRowReadBytes = 0x38,
    kDramRowWriteBytes = 0x40,
    kDramRowSelfRefresh = 0x48,  // ticks in self-refresh
    kDramRowPowerDown = 0x50,    // ticks powered down
};

// EHUB block: takes the EHUB page's physical page number; the counters of
// counter-backed nodes live at kEhubCounters + 8 x counter.
constexpr uint64_t kEhubBlockBase = 0x211000000ull;
constexpr uint64_t kEhubBlockBytes = 0x1000;
constexpr uint32_t kEhubPageReg = 0x000;
constexpr uint32_t kEhubEnableReg = 0x008;  // bit n: node n's counting switched on
constexpr uint32_t kEhubCounters = 0x100;
constexpr uint32_t kEhubCounterCount = 8;

// The EHUB doorbell: doorbell 21 of the mailbox doorbell block, which
// rings line 44 of the secondary interrupt controller.
constexpr uint64_t kMailboxDoorbellBase = core_chip::kDoorbellBase;
constexpr uint32_t kEhubDoorbellIndex = 21;
constexpr uint32_t kEhubDoorbellLine = 44;
// Host log rings must lie in DRAM.
constexpr uint64_t kDramBase = core_chip::kDramBase;
constexpr uint64_t kDramBytes = core_chip::kDramBytes;

// Energy blocks' registers: device d's power state at +0x10 d, its level
// at +0x10 d + 4, event counters (64-bit) at +0x100 + 0x10 d and + 8, and
// state-1/state-2 stamp counters at +0x200 + 0x10 d and + 8.
constexpr uint32_t kEnergyBlocks = 0x70000;
constexpr uint32_t kEnergyBlockStride = 0x1000;
constexpr uint32_t energy_state_reg(uint32_t d) { return 0x10 * d; }
constexpr uint32_t energy_level_reg(uint32_t d) { return 0x10 * d + 4; }
constexpr uint32_t energy_event_reg(uint32_t d, uint32_t e) { return 0x100 + 0x10 * d + 8 * e; }
constexpr uint32_t energy_stamp_reg(uint32_t d, uint32_t s) { return 0x200 + 0x10 * d + 8 * s; }

// Agents' counters: per instance six 32-bit running counts, in the order of
// operation 10's selectors 0x20001-0x20006 (KB read, KB written, KB through
// the memory controller, stall cycles, active cycles, energy in nJ); an
// agent sums its instances, which are kPerfAgentInstanceBytes apart.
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
// By agent (the PM core's table order). The combined agents (CPU, DISP0X,
// KVT01, NRO01) span their members' instances; the GPU reads its cores'
// block.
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
static_assert(kPerfGpuStride == kPerfAgentInstanceBytes, "the GPU cores' block has the agents' layout");

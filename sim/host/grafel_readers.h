// The graphics driver's host memory: where the host lays the init block,
// its regions and rings inside the host-shared window the loader maps for
// the firmware, and the readers that decode what the firmware wrote into
// the firmware log, trace, statistics and event rings (each advancing the
// ring's read index as the host driver does).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/grafel_records.h"

namespace sim {

class Dram;

namespace grafel_host {

// The window: physical base and size the loader patches ('HsmB', 'HsmS'),
// the private space ('T1Ps') at whose start the firmware maps it, and the
// host's virtual address of the window's first byte.
constexpr uint64_t kWindowPhys = 0x8000000, kWindowBytes = 0x2000000;
constexpr uint64_t kPrivateBytes = 0x2000000000ull;
constexpr uint64_t kWindowVa = 0 - kPrivateBytes;
// The page-protection layer's per-context root table and hand-off block.
constexpr uint64_t kRootTablePhys = 0x7FF0000, kRootTableEntries = 64, kHandoffPhys = 0x7FF4000;

// Offsets inside the window.
constexpr uint64_t kInitBlock = 0x0, kRequestRecord = 0x1000, kCacheControl = 0x2000, kCacheEntries = 0x2100,
                   kInitSequence = 0x4000, kRuntime = 0x10000, kSecond = 0x20000, kHwConfig = 0x30000,
                   kRecovery = 0x31000, kUtilization = 0x31100, kPowerRecord = 0x31200, kLogControls = 0x40000,
                   kSlotTables = 0x38000, kLogSlots = 0x41000, kLogTexts = 0x60000, kTraceControl = 0xC0000,
                   kTraceEntries = 0xC1000, kStatsControl = 0xD0000, kStatsEntries = 0xD1000, kEventControl = 0xE0000,
                   kEventEntries = 0xE1000;
// The data masters' slot tables (vertex 160, pixel 328, compute 208 bytes):
// the pixel table's u32 at 0 counts retired full renders, the compute
// table's at 148 retired compute commands.
constexpr uint64_t slot_table(uint32_t dm) { return kSlotTables + 0x200 * dm; }
constexpr uint64_t va(uint64_t offset) { return kWindowVa + offset; }
constexpr uint64_t phys(uint64_t offset) { return kWindowPhys + offset; }
// The init message for the block at `offset`.
constexpr uint64_t init_message(uint64_t offset) { return 0x81ull << 48 | (va(offset) & ((1ull << 44) - 1)); }

// Register windows the configuration names.
struct Windows {
    uint64_t holvo, gpu, sleep;
};

struct Options {
    uint32_t allocations_enabled = 1;
    uint32_t trace_mask = 0x2;
    uint32_t secure_flush = 0;
    uint64_t serial = 0x77;
    uint64_t time_offset = 0;  // added by the firmware to every time the host sees
};

// Lays the init block, the regions, the rings (all empty), the
// configuration block and an initialisation sequence of one end record
// into DRAM.
void lay_out(Dram& dram, const Windows& windows, const Options& options);

// New entries of each ring since the last read, decoded one line each;
// the read index is advanced past them.
// The trace, statistics and event readers also check each entry against
// its layout (grafel_records.h): a failure is a line of its own, ending in
// "FAILED".
std::vector<std::string> read_log(Dram& dram);
std::vector<std::string> read_trace(Dram& dram, HostView* view = nullptr);
std::vector<std::string> read_stats(Dram& dram, HostView* view = nullptr);
std::vector<std::string> read_events(Dram& dram, HostView* view = nullptr);
// The affected-commands list and its header after a kind-4 report in
// `seen`, decoded and checked against the report and statistics record 7:
// the failing command listed twice (in flight, then on its slot, guilty),
// the same-process bit only on slot entries of the failing process, the
// header's process that of the failing command's channel. `process_of`
// gives the process of the channel whose command has a stamp slot.
std::vector<std::string> read_affected(Dram& dram, const HostView& seen, uint32_t (*process_of)(uint32_t slot));
// The host's time in the firmware's host time base at timebase `ticks`.
uint64_t host_now(Dram& dram, uint64_t ticks);

uint32_t read32(Dram& dram, uint64_t offset);
void write32(Dram& dram, uint64_t offset, uint32_t value);
void write64(Dram& dram, uint64_t offset, uint64_t value);

}  // namespace grafel_host
}  // namespace sim

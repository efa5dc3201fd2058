// The graphics driver's work in host memory: kick records in the group-0
// kick rings, channel records with their rings and completion lists,
// command records of the vertex, pixel and compute data masters with their
// control streams, completion records and embedded stamp records, and the
// wait entry that makes a render wait for its vertex work.
#pragma once
#include <cstdint>

namespace sim {

class Dram;

namespace grafel_host {

// Window offsets of the work. Units 0-2 are one command of data master
// 0 vertex, 1 pixel, 2 compute; units 3 and 4 two compute commands on two
// channels, the second behind a barrier on the first's stamp; unit 5 a
// compute command on a channel of its own; unit 6 a compute command that
// names its context (kFaultContext) in the compute context register, for
// the fault the host's test injects; unit 7 a compute command the host
// leaves to hang; units 8 and 9 compute commands of priority 2 and 0 (the
// second preempts the first).
constexpr uint32_t kUnits = 10;
constexpr uint32_t kFaultContext = 5;
constexpr uint32_t unit_dm(uint32_t u) { return u < 3 ? u : 2; }
constexpr uint64_t kWork = 0x1000000;
constexpr uint64_t kick_control(uint32_t d) { return kWork + 0x100 * d; }
constexpr uint64_t kick_entries(uint32_t d) { return kWork + 0x1000 + 0x3000 * d; }
constexpr uint64_t channel(uint32_t d) { return kWork + 0x40000 + 0x2000 * d; }
constexpr uint64_t command(uint32_t d) { return kWork + 0x60000 + 0x1000 * d; }
constexpr uint64_t stream(uint32_t d) { return kWork + 0x70000 + 0x800 * d; }
constexpr uint64_t work_record(uint32_t d) { return kWork + 0x2c000 + 0x40 * d; }
constexpr uint64_t render_save(uint32_t d) { return kWork + 0x2c400 + 0x40 * d; }
constexpr uint64_t completion(uint32_t d) { return kWork + 0x2e000 + 0x100 * d; }
constexpr uint64_t stamp(uint32_t d) { return kWork + 0x2f000 + 4 * d; }             // the channel's stamp
constexpr uint64_t completion_stamp(uint32_t d) { return kWork + 0x2f100 + 4 * d; }  // the embedded record's
constexpr uint64_t wait_entry(uint32_t u) { return kWork + 0x2d000 + 0x40 * u; }
// The vertex command's parameter buffer (its slot 5, not resident, its
// completion word already at its sequence), the render's page record
// (counts 3 and 4 on a total of 10) and usage record (peak 12).
constexpr uint64_t kParameterBuffer = kWork + 0x2b000, kPageRecord = kWork + 0x2b200, kUsageRecord = kWork + 0x2b300;
constexpr uint32_t kWorkRow[kUnits] = {10, 11, 9, 12, 13, 14, 15, 16, 17, 18};
constexpr uint32_t kStampSlot[kUnits] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// The process the host gives each unit's channel (channel record 72).
constexpr uint32_t kWorkProcess[kUnits] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49};
// The process of the channel whose command has stamp slot `slot`.
uint32_t process_of_stamp_slot(uint32_t slot);
constexpr uint32_t kWorkPriority[kUnits] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
constexpr uint32_t kStampBefore = 0xffffff00, kCompletionStampValue[kUnits] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555,
                                                                               0x6666, 0x7777, 0x8888, 0x9999, 0xaaaa};

// Points the first host region's group-0 kick rings at the work's rings.
void lay_kick_rings(Dram& dram);
// Channel, command, stream and completion record of unit u, the command at
// ring position 0 of its row; the pixel channel's ring starts with a wait
// for the vertex command's stamp, unit 4's with a barrier on unit 3's.
void lay_work(Dram& dram, uint32_t u);
// One kick record for unit u's channel (new write index `write`) in its
// data master's ring; `clean` (byte 20) tells the firmware that the host
// wrote the channel's record and ring since its last kick, as lay_work
// does.
void push_kick(Dram& dram, uint32_t u, uint32_t write, bool clean = true);

}  // namespace grafel_host
}  // namespace sim

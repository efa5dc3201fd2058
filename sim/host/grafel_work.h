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

// Window offsets of the work (data master d = 0 vertex, 1 pixel, 2 compute).
constexpr uint64_t kWork = 0x1000000;
constexpr uint64_t kick_control(uint32_t d) { return kWork + 0x100 * d; }
constexpr uint64_t kick_entries(uint32_t d) { return kWork + 0x1000 + 0x3000 * d; }
constexpr uint64_t channel(uint32_t d) { return kWork + 0x10000 + 0x2000 * d; }
constexpr uint64_t command(uint32_t d) { return kWork + 0x20000 + 0x1000 * d; }
constexpr uint64_t stream(uint32_t d) { return kWork + 0x24000 + 0x100 * d; }
constexpr uint64_t completion(uint32_t d) { return kWork + 0x25000 + 0x100 * d; }
constexpr uint64_t stamp(uint32_t d) { return kWork + 0x26000 + 4 * d; }            // the channel's stamp
constexpr uint64_t completion_stamp(uint32_t d) { return kWork + 0x26100 + 4 * d; }  // the embedded record's
constexpr uint64_t kWaitEntry = kWork + 0x27000;
constexpr uint32_t kWorkRow[3] = {10, 11, 9};
constexpr uint32_t kStampSlot[3] = {1, 2, 3};
constexpr uint32_t kStampBefore = 0xffffff00, kCompletionStampValue[3] = {0x1111, 0x2222, 0x3333};

// Points the first host region's group-0 kick rings at the work's rings.
void lay_kick_rings(Dram& dram);
// Channel, command, stream and completion record of data master d, the
// command at ring position 0 of its row; the pixel channel's ring starts
// with a wait for the vertex command's stamp.
void lay_work(Dram& dram, uint32_t d);
// One kick record for data master d's channel (new write index `write`).
void push_kick(Dram& dram, uint32_t d, uint32_t write);

}  // namespace grafel_host
}  // namespace sim

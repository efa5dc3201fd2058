// The PMU telemetry device as its model sees it: its place on the SPMI
// bus and its window, and its byte registers. The model keeps this map of
// its own (see core_map.h).
#pragma once
#include <stdint.h>

namespace sim::pmu_chip {

constexpr uint32_t kSlaveId = 15;                 // on the SPMI bus
constexpr uint64_t kWindowBase = 0x216000000ull;  // register a at kWindowBase + a
constexpr uint64_t kWindowBytes = 0x1000;
constexpr unsigned kIrqLine = 12;  // secondary-controller input

// Byte registers: 16-bit addresses, multi-byte fields little-endian.
constexpr uint16_t kRegId = 0x000;
constexpr uint8_t kIdValue = 0x5A;
constexpr uint16_t kRegIrqStatus = 0x010;  // bit r: row r took a sample; write 1 clears
constexpr uint16_t kRowBase = 0x100;       // row r at kRowBase + kRowStride x r
constexpr uint16_t kRowStride = 0x100;
constexpr uint16_t kRowControl = 0x00;    // bit 0 run, bit 1 interrupt per sample
constexpr uint16_t kRowPeriod = 0x04;     // u32: sample period in microseconds
constexpr uint16_t kRowLatch = 0x08;      // write 1: snapshot the sums and clear them
constexpr uint16_t kRowSelect = 0x10;     // 16 bytes: channel per slot, 0xFF ends
constexpr uint16_t kRowCount = 0x20;      // u32: samples in the snapshot
constexpr uint16_t kRowReadings = 0x24;   // 16 x s32: the snapshot's sums by slot
constexpr uint16_t kRegRailCode = 0x400;  // rail k's voltage code at + k

constexpr uint8_t kControlRun = 0x1, kControlIrq = 0x2;
constexpr uint32_t kRows = 2;
constexpr uint32_t kSlots = 16;
constexpr uint32_t kMaxChannels = 42;
constexpr uint32_t kRails = 12;
constexpr uint32_t kMinPeriodUs = 100;  // the device samples no faster

}  // namespace sim::pmu_chip

// The PMU telemetry device of the chip: its place on the SPMI bus, its
// byte-register map and the numbers of the two telemetry rows. The row
// driver (telemetry/pmu_driver.cpp) and the device model
// (sim/devices/zura/telemetry_pmu.cpp) both read them from here.
#pragma once
#include <stdint.h>

namespace pmu_chip {

// SPMI slave id of the PMU.
constexpr uint32_t kSlaveId = 15;
// Without an SPMI master in the configuration the driver reaches the same
// byte registers through the device's own window: register a at
// kWindowBase + a.
constexpr uint64_t kWindowBase = 0x216000000ull;
constexpr uint64_t kWindowBytes = 0x1000;
// Input of the secondary interrupt controller the PMU drives.
constexpr unsigned kIrqLine = 12;

// Byte registers (16-bit addresses; multi-byte fields little-endian).
constexpr uint16_t kRegId = 0x000;  // reads kIdValue
constexpr uint8_t kIdValue = 0x5A;
constexpr uint16_t kRegIrqStatus = 0x010;  // bit r: row r took a sample; write 1 clears
constexpr uint16_t kRowBase = 0x100;       // row r at kRowBase + kRowStride x r
constexpr uint16_t kRowStride = 0x100;
constexpr uint16_t kRowControl = 0x00;    // bit 0 run, bit 1 interrupt per sample
constexpr uint16_t kRowPeriod = 0x04;     // u32: hardware sample period in microseconds
constexpr uint16_t kRowLatch = 0x08;      // write 1: snapshot the accumulators and clear them
constexpr uint16_t kRowSelect = 0x10;     // 16 bytes: channel per slot, 0xFF ends the list
constexpr uint16_t kRowCount = 0x20;      // u32: samples in the snapshot
constexpr uint16_t kRowReadings = 0x24;   // 16 x s32: the snapshot's sums, slot order
constexpr uint16_t kRegRailCode = 0x400;  // rail k's voltage code at kRegRailCode + k

constexpr uint8_t kControlRun = 0x1, kControlIrq = 0x2;
constexpr uint32_t kRows = 2;
constexpr uint32_t kSlots = 16;        // readings per sample
constexpr uint32_t kMaxChannels = 42;  // channels a row may name
constexpr uint32_t kRails = 12;
constexpr uint32_t kMinPeriodUs = 100;  // the device samples no faster
constexpr uint32_t kRowChannels[kRows] = {11, 6};
// Rails 0-5 have a voltage code register; the others are fixed.
constexpr uint32_t kCodedRails = 6;
constexpr uint32_t kRailBaseMv = 600;

constexpr uint16_t row_register(uint32_t row, uint16_t offset) {
    return uint16_t(kRowBase + kRowStride * row + offset);
}

}  // namespace pmu_chip

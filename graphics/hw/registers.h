// Register windows of the graphics block, filled at start-up from the
// host's optional configuration descriptors: window 0 the power/clock block
// (Holvo), 1 the GPU register block, 10 the window the sleep path polls.
// Each thread reaches indirect registers through its own window pair.
#pragma once
#include <stdint.h>

struct vrez_register_window {
    uint64_t base;  // 0: the host gave none
    uint64_t bytes;
    uint64_t trailer;
};
static_assert(sizeof(vrez_register_window) == 24);
constexpr uint32_t kVrezWindows = 12;
constexpr uint32_t kWindowHolvo = 0, kWindowGpu = 1, kWindowSleep = 10;
extern vrez_register_window vrezRegisterWindowTable[kVrezWindows];

// One step of a busy wait that touches no register: a counter read, so a
// wait on memory the host writes lets time (and the host) go on.
void vrezSpin();
// Timebase ticks (24 a microsecond).
uint64_t vrezTicks();
constexpr uint32_t kVrezTicksPerUs = 24;

uint32_t vrezRead32(uint32_t window, uint32_t offset);
uint64_t vrezRead64(uint32_t window, uint32_t offset);
void vrezWrite32(uint32_t window, uint32_t offset, uint32_t value);
void vrezWrite64(uint32_t window, uint32_t offset, uint64_t value);
inline uint32_t vrezGpuRead32(uint32_t offset) { return vrezRead32(kWindowGpu, offset); }
inline uint64_t vrezGpuRead64(uint32_t offset) { return vrezRead64(kWindowGpu, offset); }
inline void vrezGpuWrite32(uint32_t offset, uint32_t value) { vrezWrite32(kWindowGpu, offset, value); }
inline void vrezGpuWrite64(uint32_t offset, uint64_t value) { vrezWrite64(kWindowGpu, offset, value); }

// The calling thread's indirect window: select then data.
uint32_t vrezIndirectWindow();  // W (0xA0 .. 0xF0)
uint64_t vrezIndirectRead(uint64_t select);
void vrezIndirectWrite(uint64_t select, uint64_t value);

// Start-up pieces.
void vrezCopyRegisterWindows();
void vrezStartupValues();
void vrezCopyCounterSelection();
void vrezGpuInterruptsSetup();
// The interrupt-enable register written with the firmware's mask and the
// GPU's and thermal alarm's lines unmasked (each power-up, after recovery).
void vrezGpuInterruptsEnable();
// Status bits that are faults: bit 35, and bit 34 too on chip variant 2.
uint64_t vrezFaultBits();
struct vrez_counter_selection {
    uint32_t count;
    uint32_t unit_bound;
    uint32_t block_constant;
    uint32_t entries[64];
};
extern vrez_counter_selection vrezCounterSelection;
extern uint32_t vrezUnitBound;

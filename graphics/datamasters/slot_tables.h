// The data masters' slot tables, the host's view of every hardware slot
// (first host region pointers 0x170, 0x178, 0x180): vertex two 24-byte
// entries {u32 valid at 8, u32 state at 12}, pixel three 40-byte entries
// {u32 state at 32}, compute three 24-byte entries {u32 state at 12}, and
// the queues' progress records behind them. The firmware keeps its own
// copy, written through to the host's tables when the host gave them.
#pragma once
#include <stdint.h>

constexpr uint32_t kSlotsOf[3] = {2, 3, 3};
// Vertex slot states.
constexpr uint32_t kVertexIdle = 0, kVertexDecide = 1, kVertexHandedOver = 2, kVertexDone = 3, kVertexWithPixel = 4,
                   kVertexGrowing = 5;

struct vrez_slot_tables {
    uint32_t valid[2];     // vertex
    uint32_t state[3][3];  // by data master and slot
    uint32_t hang[3][3];   // hang states of the slots' queues (0 progressing, 1 suspect, 2 hung)
    uint32_t unchanged[3][3];
};
extern vrez_slot_tables vrez_slots;

void vrezSlotTablesReset();
void vrezSlotStateSet(uint32_t data_master, uint32_t slot, uint32_t state);
void vrezVertexValidSet(uint32_t slot, uint32_t valid);
// The host's count of retired full renders (pixel, byte 0 of its table) or
// compute commands (byte 148).
void vrezRetiredCountSet(uint32_t data_master, uint32_t count);
void vrezHangStateSet(uint32_t data_master, uint32_t slot, uint32_t hang);
// The unchanged counts of the data master's progress records cleared (its
// idle period opens).
void vrezUnchangedCountsClear(uint32_t data_master);
// A slot in use: vertex valid, pixel state 1-3, compute state 1.
bool vrezSlotActive(uint32_t data_master, uint32_t slot);
bool vrezAnySlotActive(uint32_t data_master);
// A vertex slot occupied for the power logic: state neither 0 nor 5.
bool vrezVertexSlotOccupied();

// Releasing a parameter buffer after its last full render: its hardware
// slot, the slot words naming it and its table entry, with the optional
// check that every page came back.
#pragma once
#include <stdint.h>

// The vertex data master's attached buffer and the word beside it (kept
// by the work path).
struct vrez_vertex_slot {
    uint8_t* buffer;
    uint32_t word;
};
extern vrez_vertex_slot vrezVertexSlot;
constexpr uint32_t kVrezLeakCheck = 0x9D8;  // hardware-configuration word

void VrezParameterBufferCleanup(uint8_t* buffer);

// The hardware counter selection the host asks for: a 10-bit field per
// selected counter in the selection registers 0x17140-0x17180.
#pragma once
#include <stdint.h>

constexpr uint32_t kVrezCounterSelectMask = 0x8A4C;  // second host region: u64 mask, values, E and C
void vrezCounterSelectSetup();
// Register and bit position of counter n (false for the unused ones).
bool vrezCounterSelectField(uint32_t n, uint32_t* reg, uint32_t* shift);

// The display build's set-up of the kernel's ktr recorder: a ring of 4001
// slots served on endpoint 3, an early buffer of 4000 records that takes
// the events recorded before the host enables the ring, and the code that
// marks where events start to be lost.
#pragma once
#include <stdint.h>

#include "ziv/status.h"

constexpr uint32_t kLyxKtrRecords = 4000;  // ring of 4001 slots
constexpr uint32_t kLyxKtrEarlyRecords = 4000;
constexpr uint32_t kLyxKtrLostEvents = 0x31ff0000;
constexpr uint32_t kLyxKtrStartEvent = 0x3156f001;

// The recorder with its callback on the host power-state list.
ziv_status_t lyx_ktr_init();
// Host state 8 or below to 33 resumes the ring, 33 to 8 or below
// suspends it; context: the recorder state.
void lyx_ktr_callback(void* context, uint32_t previous, uint32_t state);
// Allocates the early buffer; false when the heap has no room.
bool lyx_ktr_early_buffer();
void lyx_ktr_set_lost_events_code();

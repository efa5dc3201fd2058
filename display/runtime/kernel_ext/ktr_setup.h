// The display build's set-up of the kernel's ktr recorder: a ring of 4001
// slots served on endpoint 3, an early buffer of 4000 records that takes
// the events recorded before the host enables the ring, and the code that
// marks where events start to be lost.
#pragma once
#include <stdint.h>

#include "ziv/status.h"

constexpr uint32_t kLyxKtrRecords = 4000;        // ring of 4001 slots
constexpr uint32_t kLyxKtrEarlyRecords = 4000;
constexpr uint32_t kLyxKtrLostEvents = 0x31ff0000;
constexpr uint32_t kLyxKtrStartEvent = 0x3156f001;

ziv_status_t lyx_ktr_init();
// Allocates the early buffer; false when the heap has no room.
bool lyx_ktr_early_buffer();
void lyx_ktr_set_lost_events_code();

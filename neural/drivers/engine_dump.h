// Reading the engine block for a debug dump: words copied out as they
// stand, but for the two reads that would take an entry from the task
// manager's event FIFO or debug queue (vekt_tm::kEventFifo, kDebugEvent),
// which the dump gives as 0 so that no event is lost to the loop.
#pragma once
#include <stdint.h>

// Engine-block words [offset, offset + bytes) into `to` (`bytes` whole words).
void VektEngineRead(uint8_t* to, uint32_t offset, uint32_t bytes);

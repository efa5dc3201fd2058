// The hardware slots' side of the work path: each data master's next
// command placed on a free slot and its stream started, waiting streams
// resumed once their event is latched.
#pragma once
#include <stdint.h>

#include "graphics/channels/channels.h"
#include "graphics/slots/interpreter.h"

extern vrez_stream_slot vrezStreams[kDataMasters][kHardwareSlots];
// The data masters' start sequence numbers (the last one given).
extern uint32_t vrezStartSequence[kDataMasters];
// One interpreter run (interrupt thread, GPU lock held).
void vrezRunSlotCommands();
// The interrupt side's event processing: kind 0 the vertex slot events
// (both slots with `all_slots`), 2 the report bit, 3 the interpreter.
void vrezVDMEventProcess(uint32_t kind, uint32_t all_slots);

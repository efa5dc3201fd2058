// The hardware slots' side of the work path: each data master's next
// command placed on a free slot and its stream started, waiting streams
// resumed once their event is latched.
#pragma once
#include <stdint.h>

#include "graphics/channels/channels.h"
#include "graphics/slots/interpreter.h"

// The host command record's stream address.
constexpr uint32_t kHostCmdStream = 56;
extern vrez_stream_slot vrezStreams[kDataMasters][kHardwareSlots];
// One interpreter run (interrupt thread, GPU lock held).
void vrezRunSlotCommands();

// The control endpoint (index 0): the host hands the firmware its shared
// memory and platform configuration through write-once configuration items.
// What the DMA side reads of it is exposed here as plain accessors; all of
// them are read on the service thread (or in the crash path).
#pragma once
#include <stdint.h>

#include "peripheral_io/core/shared_buffer.h"

namespace vorio {

constexpr uint32_t kSegmentUnitBytes = 12;
constexpr uint32_t kMaxSegmentUnits = 87381;
constexpr uint32_t kResponseSlotBytes = 16;
constexpr uint32_t kMaxResponseSlots = 65536;
constexpr uint32_t kTagsPerEndpoint = 32;

// Segment list: mapped address (null until mapped) and its 12-byte units.
uint8_t* segmentListBase();
uint32_t segmentListUnits();

// Response buffer: mapped address (null until mapped) and its 16-byte slots.
uint8_t* responseBufferBase();
uint32_t responseBufferSlots();

// Host tables, mapped or not (check isMapped).
const SharedBuffer& shimBlockTableBuffer();
const SharedBuffer& deviceTypeTableBuffer();
const SharedBuffer& logBuffer();
const SharedBuffer& powerRegisterListBuffer();

// The log buffer's write offset (starts at 4).
uint32_t& logWriteOffset();

// Tunables A (platform device) and B (fabric device) applied again from
// their host buffers (wake from sleep).
void reapplyTunables();

}  // namespace vorio

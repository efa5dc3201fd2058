// Render control and the sampling units' registers: the render record's
// front-end registers, and the units the host configures (at most four:
// the register tables have four entries) programmed, started, quiesced and
// saved around sampling runs and power transitions.
#pragma once
#include <stdint.h>

constexpr uint32_t kVrezUnitRoom = 4, kVrezUnitRecords = 18, kVrezUnitBase = 7784, kVrezUnitBytes = 1080;
// The configured unit count (device-control kind 9); a count beyond the
// tables' four entries is refused and the count left as it was.
// Configuration word (our layout): set, a unit control flag bit 3 is taken
// as bit 0 in the last unit register (bit 21 in place of bit 1).
constexpr uint32_t kHwUnitOverride = 0x7F0;
extern uint32_t vrezUnitCount;
bool vrezUnitCountSet(uint32_t count);

// The host's unit list entry (device-control kind 9), 32 bytes: u64
// address, u32 size, u32 reserved, two u64 further addresses.
constexpr uint32_t kVrezUnitEntryBytes = 32;
// Unit record i filled from its list entry, the record's configuration u8
// and u16 and the entry's place in the list as the firmware sees it.
void vrezUnitRecordFill(uint32_t i, const uint8_t* entry, uint8_t config_byte, uint16_t config_half,
                        uint64_t list_place);
void vrezUnitRecordClear(uint32_t i);

void vrezProgramRenderRegisters(uint8_t* record);
void vrezUnitsProgram();
void vrezUnitsStart();
void vrezUnitsQuiesce();
void vrezUnitsSave();

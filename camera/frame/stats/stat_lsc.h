// The statistics pipe's lens shading per frame, from the parameter record
// the capture's lens-shading buffer carries at byte 110,704 of its payload
// (first pixel u32 at 0; grid interval, offset and spacing, x then y, u16
// at 4, 8, 12; table address u64 at 24, size u32 at 32), scaled by the
// statistics' pre-scale and decimation and offset by the pre-ISP crop.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/stats/stat_commands.h"

class CLSCDrv;

namespace festat {

constexpr uint32_t kLscRecordAt = 110704, kLscRecordBytes = 36;

// The record of a lens-shading buffer's payload; false when the payload
// is too short to hold it.
bool StatLscRecordRead(const uint8_t* payload, size_t bytes, sStatLscRecord* out);
// The record itself (kLscRecordBytes at `record`), as command 22 carries it.
sStatLscRecord StatLscRecordParse(const uint8_t* record);
// Programs the block (driver bank as selected); its enable is the lens-
// shading component's. A grid interval that scales to 0 programs offset 0
// rather than divide by it.
void StatLscProgram(CLSCDrv& lsc, const sStatCmdState& s, const sStatLscRecord& r);
// After the frame: the table cleared and the block off in both banks.
void StatLscRelease(CLSCDrv& lsc);

}  // namespace festat

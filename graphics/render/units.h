// Render control and the sampling units' registers: the render record's
// front-end registers, and the units the host configures (at most four:
// the register tables have four entries) programmed, started, quiesced and
// saved around sampling runs and power transitions.
#pragma once
#include <stdint.h>

constexpr uint32_t kVrezUnitRoom = 4, kVrezUnitRecords = 18, kVrezUnitBase = 7784, kVrezUnitBytes = 1080;
// The configured unit count (device-control kind 9); a count beyond the
// tables' four entries is refused and the count left as it was.
extern uint32_t vrezUnitCount;
bool vrezUnitCountSet(uint32_t count);

void vrezProgramRenderRegisters(uint8_t* record);
void vrezUnitsProgram();
void vrezUnitsStart();
void vrezUnitsQuiesce();
void vrezUnitsSave();

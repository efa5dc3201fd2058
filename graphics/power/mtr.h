// The MTR (thermal alarm) units and the power commands they and the host's
// command handler post. Units sit at 0x200 strides of the thermal window:
// enable/disable at +0x1004 (0x1000000 << alarm), status at +0x1008 (bits
// 24-29 the alarms that fired, written back to acknowledge), thresholds at
// +0x1014 + 4·alarm, the re-arm word at +0x115C. Power-record fields (the
// unit mask is the host's byte at 4456; the rest is our layout):
//   1000 critical-unit mask   1004 critical alarm number
//   1008 second unit mask     1012 thermal alarm mark (command 11)
//   1016 request word (13)    1024 fired masks (u32 × 8)
//   1056 saved enables (u32 × 8, bit per alarm)
//   1088 saved thresholds (u32 × 8 × 6)
// Second host region: power tuning on at 0xAA40, its 16 words at 0xAA00.
#pragma once
#include <stdint.h>

namespace vrez_mtr {
constexpr uint32_t kUnits = 8, kAlarms = 6, kUnitStride = 0x200;
constexpr uint32_t kEnable = 0x1004, kStatus = 0x1008, kThreshold = 0x1014, kRearm = 0x115C;
constexpr uint32_t kUnitMask = 4456, kCriticalUnits = 1000, kCriticalAlarm = 1004, kSecondUnits = 1008,
                   kThermalMark = 1012, kRequestWord = 1016, kFired = 1024, kSavedEnables = 1056,
                   kSavedThresholds = 1088;
constexpr uint32_t kTuningWords = 0xAA00, kTuningOn = 0xAA40, kTuningCount = 16;
}  // namespace vrez_mtr

// Interrupt-controller callback of line 0x10008.
void vrezMTRAlarmHandler(void* context);
// The alarms saved as enabled re-armed with their thresholds on every unit
// of the mask, then the power limiter restarted.
void vrezMTRRestore();
// Power commands 11-14 and 17; false for any other command.
bool vrezPowerCommandThermal(uint32_t command);
// The power limiter's running state cleared (tuning kept).
void vrezPowerLimiterRestart();

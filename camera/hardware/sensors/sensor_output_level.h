// The link output level the serial-link sensors take from the host: 200 to
// 450 mV in 25 mV steps, or 0xFFFF for the driver's default. 0 with the
// level taken into `level`, or 1 (logged) with `level` kept.
#pragma once
#include <stdint.h>

#include "framework/log/logger.h"

inline uint32_t SensorOutputLevelTake(uint32_t mV, int32_t defaultLevel, int32_t& level) {
    if (mV == 0xFFFF) {
        level = defaultLevel;
        CLogger::Print("LPDP output level == 0xFFFF: using default: %d mV.\n", static_cast<int>(level));
        return 0;
    }
    if (mV < 200 || mV > 450 || mV % 25 != 0) {
        CLogger::Print("ERROR: LPDP Illegal Set Output Level: %d mV\n", static_cast<int>(mV));
        return 1;
    }
    level = static_cast<int32_t>(mV);
    return 0;
}

// What the emitter monitors share: their gated log lines ("ERR: " at debug
// level 10 and up, "WRN: " at 20 and up), the decimal coefficient code of
// the projectors' parameter maps, and the NTC conversion's guard.
#pragma once
#include <stdint.h>

class CDbgBase;

void MonitorError(const CDbgBase* object, const char* format, ...) __attribute__((format(printf, 2, 3)));
void MonitorWarning(const CDbgBase* object, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Two bytes (hi, lo) and a digit count: a 14-bit mantissa (hi & 0x7F) * 128
// + (lo >> 1), positive when bit 7 of hi is set, scaled below 10 and then
// divided by 10 `count` more times. B4 8E with count 4 is +0.0006727.
float DecimalCoefficient(uint8_t hi, uint8_t lo, uint32_t count);

// The time base and chip identity helpers that the drivers share. Every
// time helper goes through the configuration driver singleton
// (CConfigDrv::Instance), so the image's generation decides the registers.
#pragma once
#include <stdint.h>

// The 64-bit time code: high word above low word. The types are those of
// the framework's time sources (CTimeProfiler takes these three directly).
unsigned long long IspTimeCodeGet();
unsigned long long IspTimeStampGet(uint32_t index);
// The time-base frequency: MHz (ticks per microsecond) in the neural-engine
// profile, Hz in the camera's.
uint32_t IspTimestampFrequency();
// Ticks to microseconds; 0 when the frequency is 0.
uint32_t ClockToMicroSecondConvert(uint32_t ticks);
float ClockToSecondConvert(uint32_t ticks);
// The time code in seconds, for the drivers' time stamps; 0 when the
// frequency is 0.
double IspSeconds();

// Chip identity from the profile's chip-identification register: bits 16-31
// hold the chip code. Codes 8, 9, 10, 11, 12 are chips 9, 10, 11, 13, 14;
// any other code logs "Pre-Halde is not supported !!!" and answers chip 2
// (revision 0).
inline constexpr uint32_t kChipIdUnsupported = 2;
uint32_t ChipIDGet();
// Code 11 answers the chip's minor revision (0 when unknown or above 5);
// the other supported codes 0.
uint32_t ChipRevGet();
// The chip id of a register value, without the log line.
uint32_t ChipIDFromRegister(uint32_t value);

// `base`, `suffix` and n ("MSCSysConfiguratorSmb1") as an object name in
// `out` (32 bytes), cut to its 31 characters.
void ObjectNameWith(char* out, const char* base, const char* suffix, uint32_t n);

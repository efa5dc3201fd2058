// The bridge chip driver's use of its SPMI controller. This build has no
// SPMI controller yet: every access fails, so a bridge driver reports its
// chip absent and the board's entries on it are skipped.
#include "camera/device/gpio_driver_vorod.h"

uint32_t VorodSpmiRead(CSpmiController*, uint16_t, uint8_t*, size_t) { return 1; }
uint32_t VorodSpmiWrite(CSpmiController*, uint16_t, const uint8_t*, size_t) { return 1; }
void VorodSpmiInterruptEnable(CSpmiController*) {}
uint32_t VorodSpmiIrqRegister(CSpmiController*, uint8_t, volatile unsigned long*) { return 1; }
uint32_t VorodSpmiIrqUnregister(CSpmiController*, uint8_t, volatile unsigned long*) { return 1; }
void VorodSpmiClockPause(CSpmiController*, uint8_t) {}

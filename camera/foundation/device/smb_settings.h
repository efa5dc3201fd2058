// The SMBus controllers' bus settings: the reference clock of the masters
// and each bus's register map (speed and the three setup words). The system
// configurator owns them; until it exists a small provider answers the
// defaults and lets the configurator (or a test) fill its table.
#pragma once
#include <stdint.h>

struct sSMBSetupRegs {
    uint32_t speed;     // Hz
    uint32_t setup[3];  // the master's three setup words
};
static_assert(sizeof(sSMBSetupRegs) == 16, "the register map is a 16-byte record");

class CSMBSettings {
public:
    static constexpr uint32_t kBuses = 16;
    static constexpr uint32_t kDefaultSpeed = 400000;

    // The reference clock of the masters in Hz (24 MHz unless set).
    static uint32_t ReferenceClock();
    static void ReferenceClockSet(uint32_t hz);
    // Bus `bus`'s register map; false (and the defaults) for a bus above 15.
    static bool RegisterMapGet(uint32_t bus, sSMBSetupRegs* out);
    static void RegisterMapSet(uint32_t bus, const sSMBSetupRegs& map);
    // Back to the defaults (every bus at 400 kHz, setup words out of reset).
    static void Reset();
};

/*
 * Keeps the SMBus reference clock and one register map per bus in file-wide tables that start at
 * the defaults, so readers get usable values before anyone has set them.
 */
#include "camera/foundation/device/smb_settings.h"

#include "camera/foundation/device/smbus_master_regs.h"

namespace {

constexpr sSMBSetupRegs kDefaultMap = {CSMBSettings::kDefaultSpeed, {ispsmb::kSetup0Reset, 0, 0}};

uint32_t sReference = ispsmb::kReferenceHz;
sSMBSetupRegs sMaps[CSMBSettings::kBuses] = {
    kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap,
    kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap, kDefaultMap,
};

}  // namespace

uint32_t CSMBSettings::ReferenceClock() { return sReference; }

void CSMBSettings::ReferenceClockSet(uint32_t hz) { sReference = hz; }

// A bus out of range still fills the caller's record, with the defaults; the result tells the two
// cases apart. A null pointer gives false too.
bool CSMBSettings::RegisterMapGet(uint32_t bus, sSMBSetupRegs* out) {
    if (!out) return false;
    *out = bus < kBuses ? sMaps[bus] : kDefaultMap;
    return bus < kBuses;
}

void CSMBSettings::RegisterMapSet(uint32_t bus, const sSMBSetupRegs& map) {
    if (bus < kBuses) sMaps[bus] = map;
}

void CSMBSettings::Reset() {
    sReference = ispsmb::kReferenceHz;
    for (sSMBSetupRegs& m : sMaps) m = kDefaultMap;
}

#include "camera/lens/focus_standin.h"

#include "camera/device/smbus_controller.h"

namespace {
constexpr uint32_t kBusTimeoutMs = 10;
}  // namespace

CFocusActuatorStandin::CFocusActuatorStandin(const char* name, CObject* parent, CSMBusController* bus)
    : CAutoFocusDevice(name, parent, kAddress, bus) {}

// 0 when the bus took the position, else 1.
uint32_t CFocusActuatorStandin::MoveToPosition(uint16_t position) {
    CSMBusController* bus = BusController();
    if (!bus) return 1;
    const uint8_t reg[2] = {static_cast<uint8_t>(kPositionRegister >> 8), static_cast<uint8_t>(kPositionRegister)};
    const uint8_t value[2] = {static_cast<uint8_t>(position >> 8), static_cast<uint8_t>(position)};
    if (bus->Write(kAddress, reg, sizeof reg, value, sizeof value, kBusTimeoutMs) != 0) return 1;
    CurrentPositionSet(position);
    return 0;
}

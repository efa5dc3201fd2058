/*
 * Identifies the DAC actuator on a bus by its identity register, then drives the lens with
 * two-byte code writes, recording a position only once the bus has taken it.
 */
#include "camera/foundation/device/dac_focus_device.h"

#include "camera/foundation/device/smbus_controller.h"
#include "framework/log/logger.h"

namespace {
constexpr uint32_t kTimeoutMs = 10;
}

CAutoFocusDac* CAutoFocusDac::IsAttached(CSMBusController* bus, const char* name, CObject* parent) {
    if (!bus) return nullptr;
    const uint32_t errors = bus->ErrorCountGet();
    const uint8_t reg = kRegId;
    uint8_t id = 0;
    if (bus->Read(kAddress, &reg, 1, &id, 1, kTimeoutMs) != 0 || id != kId) {
        const uint32_t now = bus->ErrorCountGet();
        // The difference is negative and wraps in 32 bits: with 5 errors before and 7 now, 5 - 7
        // adds 0xFFFFFFFE, which brings the count back to 5.
        if (now > errors) bus->ErrorCountAdd(errors - now);  // a probe leaves no error behind
        return nullptr;
    }
    CLogger::Print("%s: %s DAC actuator found\n", name, "IsAttached");
    return new CAutoFocusDac(name, parent, bus);
}

CAutoFocusDac::CAutoFocusDac(const char* name, CObject* parent, CSMBusController* bus)
    : CAutoFocusDevice(name, parent, kAddress, bus) {
    FocusLimitsSet(0, kMaxPosition);
}

uint32_t CAutoFocusDac::Start() {
    CSMBusController* bus = BusController();
    const uint8_t reg = kRegControl, on = 1;
    return bus ? bus->Write(kAddress, &reg, 1, &on, 1, kTimeoutMs) : 1;
}

uint32_t CAutoFocusDac::MoveToPosition(uint16_t position) {
    CSMBusController* bus = BusController();
    if (!bus) return 1;
    const uint16_t code = CodeOf(position);
    const uint8_t reg = kRegCode;
    // Position 100 gives code 400 (0x190), sent as 0x01, 0x90; position 300 is held at 255, code
    // 1020, sent as 0x03, 0xFC.
    const uint8_t bytes[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    const uint32_t r = bus->Write(kAddress, &reg, 1, bytes, sizeof bytes, kTimeoutMs);
    // A failed write leaves the last accepted position in place.
    if (r == 0) CurrentPositionSet(position > kMaxPosition ? kMaxPosition : position);
    else if (DbgLevel() >= kDbgLevelError) CLogger::Print("%s: code %u not taken\n", Name(), code);
    return r;
}

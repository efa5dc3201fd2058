#include "camera/device/smbus_bridge.h"

#include "camera/device/spmi_controller.h"
#include "camera/device/system_configurator.h"

namespace {
constexpr uint8_t kRunning = 1;
constexpr uint8_t kWatermarkValues[4] = {0xBD, 0x3D, 0x7D, 0x7D};
constexpr uint8_t kIdCheckOff = 3;
}  // namespace

CSMBusControllerVorodBridge::CSMBusControllerVorodBridge(const char* name, CObject* parent, uint8_t sib, uint8_t spmi,
                                                         uint32_t)
    : CSMBusController(name, parent),
      mSib(sib),
      mSpmi(CSystemConfigurator::instance ? CSystemConfigurator::instance->SpmiInstanceGet(spmi) : nullptr) {}

uint32_t CSMBusControllerVorodBridge::SibWrite(uint16_t offset, const uint8_t* data, size_t n) {
    return VorodSpmiWrite(mSpmi, static_cast<uint16_t>(kSibBase + kSibStride * mSib + offset), data, n);
}

void CSMBusControllerVorodBridge::SetSMBRegisters(uint32_t, bool) {
    SibWrite(kWatermarks, kWatermarkValues, sizeof kWatermarkValues);
    SibWrite(kIdCheck, &kIdCheckOff, 1);
    SibWrite(kControl, &kRunning, 1);
}

uint32_t CSMBusControllerVorodBridge::Reset() { return SibWrite(kControl, &kRunning, 1) ? 1 : 0; }

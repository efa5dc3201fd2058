// The DAC focus actuator of Kaltro's channel 4: a voice-coil driver whose
// 10-bit current code is the lens position, at 7-bit address 0x0C on the
// channel's sensor bus. Registers: 0x00 and 0x01 the code, most significant
// byte first (0x00 bits 9-8, 0x01 bits 7-0), written as one transfer;
// 0x02 its control (bit 0 on); 0x0F its identity 0xC5. The lens position
// L (0..255) is the code 4 L.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/focus_device.h"

class CAutoFocusDac : public CAutoFocusDevice {
public:
    static constexpr uint8_t kAddress = 0x0C, kRegCode = 0x00, kRegControl = 0x02, kRegId = 0x0F, kId = 0xC5;
    static constexpr uint16_t kCodesPerStep = 4, kMaxPosition = 255;

    // The actuator when its identity answers on `bus`, powered on; else null.
    static CAutoFocusDac* IsAttached(CSMBusController* bus, const char* name, CObject* parent);
    CAutoFocusDac(const char* name, CObject* parent, CSMBusController* bus);
    uint32_t Start() override;
    // Positions past 255 are held at 255; 0 when the bus took the code.
    uint32_t MoveToPosition(uint16_t position) override;
    static uint16_t CodeOf(uint16_t position) {
        return static_cast<uint16_t>((position > kMaxPosition ? kMaxPosition : position) * kCodesPerStep);
    }
};

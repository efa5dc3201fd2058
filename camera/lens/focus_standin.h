// The focus actuator of K71x's channel 0 until its driver exists: a
// register file on control bus 1 at 0x0C whose position registers (0x0003,
// most significant byte first, then 0x0004) take every move. It gives the
// lens controller a lens device for the channel, so the channel's lens
// driver starts and ticks with the channel.
#pragma once
#include <stdint.h>

#include "camera/device/focus_device.h"

class CFocusActuatorStandin : public CAutoFocusDevice {
public:
    static constexpr uint8_t kAddress = 0x0C;
    static constexpr uint16_t kPositionRegister = 0x0003;

    CFocusActuatorStandin(const char* name, CObject* parent, CSMBusController* bus);
    uint32_t MoveToPosition(uint16_t position) override;
};

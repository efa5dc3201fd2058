// A power supply that notes the devices the factory runs switch off.
#pragma once
#include <vector>

#include "camera/hardware/actuators/tests/cs40l60_rig.h"

namespace camtest {

struct DevicePowerLog : Cs40l60Supply {
    uint32_t TurnOffDevicePower(unsigned int device) override {
        off.push_back(device);
        return 1;
    }
    std::vector<unsigned> off;
};

// The chip code of the ISP's identification word: code 8 is chip 9.
inline void setChipCode(Camera& c, uint32_t code) { c.board.isp().poke(0, code << 16); }

}  // namespace camtest

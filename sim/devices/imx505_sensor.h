// The IMX505 on its control bus at 0x20: the IMX405's register file,
// frame timing (0x0155-0x0157 lines of 0x015A pixel clocks at 1.02 GHz),
// AUX window, link training and 6144-byte page NVM, with identity 05 05,
// revision 0 and black-level averages the driver can read back.
#pragma once
#include <array>

#include "sim/devices/imx405_sensor.h"
#include "sim/devices/imx505_regs.h"

namespace sim {

class Imx505Sensor : public Imx405Sensor {
public:
    explicit Imx505Sensor(Clock& clock);

    // The four colour averages (R, Gr, Gb, B as the part orders them) and the
    // level of both register sets, big-endian signed words.
    void set_black_level(int16_t level, const std::array<int16_t, 4>& colours);
};

}  // namespace sim

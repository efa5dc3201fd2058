#include "sim/devices/imx505_sensor.h"

namespace sim {

using namespace imx505;

Imx505Sensor::Imx505Sensor(Clock& clock) : Imx405Sensor(clock) {
    set_identity(kIdentityValue >> 8, kIdentityValue & 0xFF);
    set_revision(0);
    set_black_level(64, {64, 64, 64, 64});
}

void Imx505Sensor::set_black_level(int16_t level, const std::array<int16_t, 4>& colours) {
    const auto word = [this](uint16_t r, int16_t v) {
        set_reg(r, static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        set_reg(static_cast<uint16_t>(r + 1), static_cast<uint8_t>(v));
    };
    for (const uint16_t at : {kBlackLevel, kBlackLevelRev1}) word(at, level);
    for (const uint16_t at : {kBlackColours, kBlackColoursRev1})
        for (uint16_t i = 0; i < 4; ++i) word(static_cast<uint16_t>(at + 2 * i), colours[i]);
    // The second exposure's: a sign byte, then the low 16 bits.
    const auto signed_group = [this, &word](uint16_t r, int16_t v) {
        set_reg(r, v < 0 ? 1 : 0);
        word(static_cast<uint16_t>(r + 1), v);
    };
    for (const uint16_t at : {kEvmLevel, kEvmLevelRev1}) signed_group(at, level);
    for (const uint16_t at : {kEvmColours, kEvmColoursRev1})
        for (uint16_t i = 0; i < 4; ++i) signed_group(static_cast<uint16_t>(at + 3 * i), colours[i]);
}

}  // namespace sim

// What the display's colour path makes of an 8-bit code on the panel, by
// its definitions: the colour manager's gamma 2.2 decode, then its sRGB
// encode, rounded to the panel's 8 bits. The panel dithers, so a level it
// shows may lie one from this.
#pragma once
#include <cmath>
#include <cstdint>

namespace sim {

inline uint32_t glazon_panel_level(uint32_t code) {
    const double light = std::pow(code / 255.0, 2.2);
    const double encoded = light < 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return uint32_t(std::floor(encoded * 255 + 0.5));
}

// Each channel of a shown 0x00RRGGBB pixel within one of the level of the
// code's channel.
inline bool glazon_panel_shows(uint32_t shown, uint32_t code) {
    for (int shift : {0, 8, 16}) {
        const int want = int(glazon_panel_level(code >> shift & 0xFF)), got = int(shown >> shift & 0xFF);
        if (got < want - 1 || got > want + 1) return false;
    }
    return true;
}

// The level of each channel of a 0x00RRGGBB code.
inline uint32_t glazon_panel_rgb(uint32_t code) {
    return glazon_panel_level(code >> 16 & 0xFF) << 16 | glazon_panel_level(code >> 8 & 0xFF) << 8 |
           glazon_panel_level(code & 0xFF);
}

}  // namespace sim

/*
 * Turns register writes to the two flash chips into LED currents. Each chip's store() lets
 * PowerChip8 take the bytes, decodes the mode and code registers afresh and passes a text with the
 * currents to report(). That method keeps the state both chips share: the last text, the lit flag
 * and the milliamps behind driven_ma(). Its return value marks a change from dark to lit, and on
 * that change store() puts the injected faults back into the flag registers.
 */
#include "sim/devices/led_flash_chips.h"

#include <cstdio>

namespace sim {

namespace {
// Adding 0.5 before the cast rounds to the nearest mA. Code 0 still gives the offset: 10.9 becomes
// 11 mA on the LM3566 flash scale.
unsigned ma(double slope, double offset, uint8_t code) { return static_cast<unsigned>(code * slope + offset + 0.5); }
}  // namespace

bool LedFlashChip::report(const std::string& text, bool lit, unsigned driven, unsigned armed) {
    // Taken before lit_ is overwritten, or the change could not be seen.
    const bool lights = lit && !lit_;
    lit_ = lit;
    driven_ma_ = lit ? driven : 0;
    armed_ma_ = armed;
    // Rewriting the same settings stays silent. The currents are already updated here, so a
    // callback that asks driven_ma() gets the new values.
    if (text != last_) {
        last_ = text;
        if (on_currents_) on_currents_(text);
    }
    return lights;
}

// ---- LM3566

Lm3566Chip::Lm3566Chip(const char* name, uint8_t revision) : name_(name) {
    set_reg(0x0C, revision);
    // 0x80 matches no torch or flash pattern in store(), so it decodes as off.
    set_reg(0x01, 0x80);
}

void Lm3566Chip::set_faults(uint8_t flags1, uint8_t flags2) {
    faults_[0] = flags1;
    faults_[1] = flags2;
    set_reg(0x0A, flags1);
    set_reg(0x0B, flags2);
}

bool Lm3566Chip::start(uint8_t address_byte) {
    // read() counts bytes from the command register, so the count restarts with each transfer.
    read_index_ = 0;
    return LedFlashChip::start(address_byte);
}

// A fault flag register clears once its byte has gone out.
uint8_t Lm3566Chip::read() {
    const uint8_t byte = LedFlashChip::read();
    const uint8_t r = static_cast<uint8_t>(command() + read_index_++);
    if (r == 0x0A || r == 0x0B) set_reg(r, 0);
    return byte;
}

void Lm3566Chip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    // Must come first: the decoding below takes its values from reg().
    PowerChip8::store(written, transfer_ends);
    const uint8_t mode = reg(0x01);
    char text[128];
    bool lit = true;
    unsigned cool = 0, warm = 0, armed = 0;
    // Bits 5-7 must be clear and bit 3 set. Mode 0x09 with code 0x3F gives 63 * 1.4 + 0.977, so 89
    // mA cool and no warm.
    if ((mode & 0xE8) == 0x08 && (mode & 3)) {  // torch, the NTC input (bit 4) either way
        cool = mode & 1 ? ma(1.4, 0.977, reg(0x05) & 0x7F) : 0;
        warm = mode & 2 ? ma(1.4, 0.977, reg(0x06) & 0x7F) : 0;
        std::snprintf(text, sizeof text, "%s: torch %u mA cool, %u mA warm (mode 0x%02X, IVFM 0x%02X)", name_.c_str(),
                      cool, warm, mode, reg(0x02));
    } else if ((mode & 0xEC) == 0xA0 && (mode & 3)) {  // main flash
        cool = mode & 1 ? ma(11.725, 10.9, reg(0x03) & 0x7F) : 0;
        warm = mode & 2 ? ma(11.725, 10.9, reg(0x04) & 0x7F) : 0;
        std::snprintf(text, sizeof text, "%s: flash %u mA cool, %u mA warm (mode 0x%02X, IVFM 0x%02X)", name_.c_str(),
                      cool, warm, mode, reg(0x02));
    } else if ((mode & 0xEC) == 0x20 && (mode & 3)) {  // main flash on the strobe input
        const unsigned c = mode & 1 ? ma(11.725, 10.9, reg(0x03) & 0x7F) : 0;
        const unsigned w = mode & 2 ? ma(11.725, 10.9, reg(0x04) & 0x7F) : 0;
        // Kept out of cool and warm, so driven_ma() adds it only while the strobe is high.
        armed = c + w;
        std::snprintf(text, sizeof text, "%s: flash armed %u mA cool, %u mA warm (mode 0x%02X, IVFM 0x%02X)",
                      name_.c_str(), c, w, mode, reg(0x02));
        // Arming counts as dark: it latches no faults, and a torch or main flash after it is a new
        // lighting.
        lit = false;
    } else {
        std::snprintf(text, sizeof text, "%s: off", name_.c_str());
        lit = false;
    }
    if (report(text, lit, cool + warm, armed)) {
        // OR keeps flags not yet read. Writes while the LEDs stay lit do not bring back flags
        // already read.
        set_reg(0x0A, reg(0x0A) | faults_[0]);
        set_reg(0x0B, reg(0x0B) | faults_[1]);
    }
}

// ---- LM3567

Lm3567Chip::Lm3567Chip() {
    set_reg(0x1B, 0x01);
    set_reg(0x00, 0x80);
}

void Lm3567Chip::set_faults(uint8_t flags1, uint8_t flags2, uint8_t flags3) {
    faults_[0] = flags1;
    faults_[1] = flags2;
    faults_[2] = flags3;
    for (unsigned i = 0; i < 3; ++i) set_reg(static_cast<uint8_t>(0x14 + i), faults_[i]);
}

// The outputs drive only with bit 4 of the enable byte; each LED by its
// own bit, at its own code.
void Lm3567Chip::store(const std::vector<uint8_t>& written, bool transfer_ends) {
    PowerChip8::store(written, transfer_ends);
    const uint8_t en = reg(0x01), mode = reg(0x02);
    const bool torch = mode == 0xAA, flash = mode == 0xFF;
    unsigned led[4] = {};
    for (unsigned n = 0; n < 4; ++n) {
        if (!(en & 0x10) || !(en >> n & 1)) continue;
        // With n = 2 the torch code is at 0x0B and the flash code at 0x07. A mode that is neither
        // also takes the flash formula, but lit is then false and the sum is dropped.
        led[n] = torch ? ma(1.41, 0.525, reg(static_cast<uint8_t>(0x09 + n)))
                       : ma(7.8, 7.325, reg(static_cast<uint8_t>(0x05 + n)));
    }
    char text[128];
    const bool lit = (en & 0x10) && (en & 0x0F) && (torch || flash);
    if (lit) {
        std::snprintf(text, sizeof text, "LM3567: %s %u mA cool, %u mA warm (enable 0x%02X)", torch ? "torch" : "flash",
                      led[0] + led[1], led[2] + led[3], en);
    } else {
        std::snprintf(text, sizeof text, "LM3567: off");
    }
    if (report(text, lit, lit ? led[0] + led[1] + led[2] + led[3] : 0))
        for (unsigned i = 0; i < 3; ++i)
            set_reg(static_cast<uint8_t>(0x14 + i), reg(static_cast<uint8_t>(0x14 + i)) | faults_[i]);
}

}  // namespace sim

// The board object: which bus, sequence set and GPIO pin each component of
// the always-on buses uses, and the board-level requests: the
// radio-coexistence lines and GPIO through the SMC.
#pragma once
#include <stdint.h>

class QelBoard {
public:
    static constexpr unsigned kPins = 22;
    static constexpr uint16_t kNoPin = 255;
    static constexpr unsigned kRawI2cComponent = 2;

    static QelBoard& instance();

    uint16_t pin(unsigned index) const { return index < kPins ? pins_[index] : kNoPin; }
    bool present(unsigned component) const;
    // The component's (a, b) pair: 0 when answered, else 0xE00002C7 with (-1, -1).
    uint32_t query(unsigned component, int32_t* a, int32_t* b) const;
    uint8_t queryConfigByteA() const;
    uint8_t queryConfigByteB() const;
    uint32_t readBoardWord() const;
    // Raw I2C access: 0 when the bus and 7-bit address may be touched, else
    // 0xE00002C0: addresses 0x08-0x77 on any bus (a bus without a
    // controller is refused by the access itself).
    uint32_t i2cAccessAllowed(uint32_t, uint32_t address) const;
    // Raw I2C: buses 0 and 1 are the sensor controller's "i2cm0" and
    // "i2cm1" (kind 0), any other number a plain controller (kind 1).
    uint32_t i2cBusKind(uint32_t bus) const { return bus < 2 ? 0 : 1; }
    // The sensor-controller channels of raw access (component 2): its
    // sequence runs on the one channel given, with none for a second.
    uint32_t rawI2cChannels(uint8_t* sequence0, uint8_t* sequence1) const;
    // The plain controller of a kind-1 bus; this board has none.
    class I2CController* i2cController(uint32_t bus) const;

private:
    QelBoard() = default;
    uint16_t pins_[kPins] = {25, 0x8011, 0x8016, 0x800D, 7,   8,   255, 255, 255,    0x8014, 255,
                             26, 255,    255,    255,    255, 255, 255, 255, 0x8015, 255,    255};
};

// The late board set-up's part for the aggregate dictionaries: the enabled
// rows "prox" and "ttw" get their service's own dictionary appended to the
// handler chain (once; a later call changes nothing).
void Qel_board_attach_dictionaries();

// Drives radio-coexistence lines A (always-on pin 21, bit 0) and B (pin 22,
// bit 1); 0, or 0xE00002BC when a line cannot be driven (line A's failure
// leaves line B alone).
uint32_t radio_coex_request(uint32_t bits);

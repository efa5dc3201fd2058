// ControllerRT4541: the RT4541 on the SPI transport: the level in
// registers 0x71 (bits 0-7) and 0x70 (bits 8-15), the backlight switched
// by the SMC key 'gP12' after the board's power bit, with the chip
// version 0's two workarounds. The bus is configured again before the
// first access after each turn-off.
#pragma once
#include "display/backlight/controller/controller.h"

class ControllerRT4541 : public Controller {
    QUMB_DECLARE_CLASS(ControllerRT4541)
public:
    static constexpr uint32_t kEnableKey = 0x67503132;  // 'gP12'
    static constexpr uint64_t kBoardRegisterBase = 0x23D1F0000ull;
    static constexpr uint64_t kBoardPowerOffset = 0x28;
    static constexpr uint64_t kPowerOnSettleMs = 50;
    static constexpr uint16_t kLevelLsb = 0x71, kLevelMsb = 0x70, kChipVersion = 0x83, kModeOneProbe = 0x74;
    static constexpr uint8_t kVersionUnknown = 255;

    explicit ControllerRT4541(QumbDictionary* properties) : Controller(properties) {}
    bool start(QumbService* provider) override;
    void free() override;
    bool _isDisplayTagSupported(const QumbString* tag) override;
    bool setTransport(Transport* transport) override;
    uint64_t getBacklightState() override;
    bool setBacklightEnabled(bool on) override;
    uint32_t setLevel(uint32_t level) override;

    uint8_t chipVersion() const { return chipVersion_; }

private:
    bool prepareBus();
    bool writeRegister(uint16_t reg, uint8_t value);
    bool readRegister(uint16_t reg, uint8_t* value);
    void powerBoard();

    Transport* transport_ = nullptr;
    uint32_t mode_ = 0;
    bool readRegisterDone_ = false;
    BacklightSmcBinding smc_;
    uint8_t chipVersion_ = kVersionUnknown;
    bool spiConfigured_ = false;
    uint64_t powerOnTimeMs_ = 0;
    bool on_ = false;
};

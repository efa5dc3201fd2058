// ControllerLP8549: the LP8549 on the I2C transport (address byte 0x58):
// the level in registers 0x00 (bits 0-7) and 0x01 (bits 8-15), the
// backlight switched by the SMC key 'gP12'.
#pragma once
#include "display/backlight/controller/controller.h"

class ControllerLP8549 : public Controller {
    QUMB_DECLARE_CLASS(ControllerLP8549)
public:
    static constexpr uint8_t kSlaveAddress = 0x58;
    static constexpr uint32_t kEnableKey = 0x67503132;  // 'gP12'
    static constexpr uint32_t kSwitchSettleMs = 10;

    explicit ControllerLP8549(QumbDictionary* properties) : Controller(properties) {}
    bool start(QumbService* provider) override;
    void free() override;
    bool _isDisplayTagSupported(const QumbString* tag) override;
    bool setTransport(Transport* transport) override;
    uint64_t getBacklightState() override;
    bool setBacklightEnabled(bool on) override;
    uint32_t setLevel(uint32_t level) override;

private:
    void readInitialState(QumbSMCService* smc);

    Transport* transport_ = nullptr;
    BacklightSmcBinding smc_;
    bool on_ = false;
};

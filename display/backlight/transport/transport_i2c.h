// TransportI2C: the LP8549's bus, the SMBus controller of the backlight
// bus through the kernel's SMBus driver. The bus idles between writes.
#pragma once
#include "display/backlight/transport/transport.h"
#include "ziv/smbus.h"

// The display coprocessor's SMBus controller of the backlight bus.
extern ZIV_dev_smb gLyxBacklightSmb;
constexpr uint64_t kLyxBacklightSmbBase = 0x2B0400000ull;
constexpr uint32_t kLyxBacklightSmbLine = 11;  // external line of the wrapper interrupt controller

class TransportI2C : public Transport {
    QUMB_DECLARE_CLASS(TransportI2C)
public:
    explicit TransportI2C(QumbDictionary* properties) : Transport(properties) {}
    bool start(QumbService* provider) override;
    bool _isDisplayTagSupported(const QumbString* tag) override;
    bool write(uint32_t reg, const uint8_t* data, uint32_t length) override;

    // The 8-bit address byte of the chip (the controller sets it).
    void setSlaveAddress(uint8_t address) { slaveAddress_ = address; }
    uint8_t slaveAddress() const { return slaveAddress_; }

private:
    void idle();

    _ziv_device* device_ = nullptr;
    uint8_t slaveAddress_ = 0;
};

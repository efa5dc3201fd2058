// TransportSPI: the RT4541's bus, the SPI controller of the backlight bus
// through the kernel's SPI bus driver. The device is started on the first
// access; the configuration is applied by initTransport and again by the
// controller after each backlight turn-off.
#pragma once
#include "display/backlight/transport/transport.h"
#include "ziv/spi.h"

// The display coprocessor's SPI controller of the backlight bus.
extern ZIV_dev_spi_bus gLyxBacklightSpi;
constexpr uint64_t kLyxBacklightSpiBase = 0x2B0500000ull;
constexpr uint32_t kLyxBacklightSpiLine = 12;  // external line of the wrapper interrupt controller

class TransportSPI : public Transport {
    QUMB_DECLARE_CLASS(TransportSPI)
public:
    explicit TransportSPI(QumbDictionary* properties) : Transport(properties) {}
    bool start(QumbService* provider) override;
    bool _isDisplayTagSupported(const QumbString* tag) override;
    bool initTransport() override;
    bool write(uint32_t reg, const uint8_t* data, uint32_t length) override;
    bool read(uint32_t reg, uint8_t* buffer, uint32_t length) override;
    bool transfer(uint32_t reg, const uint8_t* transmit, uint32_t transmitLength, uint8_t* receive,
                  uint32_t receiveLength) override;

    bool initializeAndConfigure();
    bool initialized() const { return initialized_; }

private:
    bool initialize();
    bool configure();

    _ziv_device* device_ = nullptr;
    bool initialized_ = false;
};

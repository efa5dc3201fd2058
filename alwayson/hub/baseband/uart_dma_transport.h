// The handshake-line UART transport whose receive and transmit paths go
// through two DMA shim channels running buffered transfers (the kernel's
// shim operations 30/31): the shim fills the receive ring and drains the
// transmit ring from its interrupt, and tells the transport, which signals
// its receive-ready and transmit-ready sources.
#pragma once
#include "alwayson/hub/baseband/uart_transport.h"
#include "ziv/shim.h"

class UartDmaTransport : public UartGpioTransport {
public:
    static constexpr uint32_t kRingBytes = 1024;

    UartDmaTransport(const Config& config, ZIV_dev_shim* shim, ZIV_dev_shim_channel* receive,
                     ZIV_dev_shim_channel* transmit)
        : UartGpioTransport(config), shim_(shim), receiveChannel_(receive), transmitChannel_(transmit) {}

    uint32_t initialise() override;
    uint32_t startReceiving() override;
    uint32_t stopReceiving() override;
    uint32_t read(uint8_t* buffer, uint32_t* length, uint32_t mode) override;
    uint32_t startTransmitting() override;
    uint32_t stopTransmitting() override;
    uint32_t write(const uint8_t* buffer, uint32_t* length) override;
    bool transmitDrained() override;

private:
    static void receiveNotify(void* argument);
    static void transmitNotify(void* argument);
    uint32_t shimTransfer(ZIV_dev_shim_channel* channel, uint32_t op, void* buffer, uint32_t* length);

    ZIV_dev_shim* shim_;
    ZIV_dev_shim_channel* receiveChannel_;
    ZIV_dev_shim_channel* transmitChannel_;
    ziv_shim_buffer receive_ = {};
    ziv_shim_buffer transmit_ = {};
    uint8_t receiveRing_[kRingBytes] = {};
    uint8_t transmitRing_[kRingBytes] = {};
};

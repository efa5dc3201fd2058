// A message-channel transport over the serial byte channel: the UART's
// bytes go through the channel's receive ring, writes are the channel's
// (one transfer at a time, the rest when the transmit-done event comes),
// and the channel's receive and transmit-done callbacks become the
// transport's receive-ready and transmit-ready events. The handshake
// lines and the power domain are the base transport's.
#pragma once
#include "alwayson/hub/baseband/uart_transport.h"
#include "alwayson/hub/serial/serial_byte_channel.h"

class SerialChannelTransport : public UartGpioTransport {
public:
    static constexpr uint32_t kRingBytes = 256;

    SerialChannelTransport(const Config& config, SerialByteChannel* channel)
        : UartGpioTransport(config), channel_(channel) {}

    uint32_t initialise() override;
    uint32_t startReceiving() override;
    uint32_t stopReceiving() override;
    uint32_t read(uint8_t* buffer, uint32_t* length, uint32_t mode) override;
    uint32_t startTransmitting() override;
    uint32_t stopTransmitting() override;
    uint32_t write(const uint8_t* buffer, uint32_t* length) override;
    SerialByteChannel* channel() { return channel_; }

private:
    static void onReceive(void* context, uint32_t count);
    static void onTransmitDone(void* context, uint32_t status);

    SerialByteChannel* channel_;
    uint8_t ring_[kRingBytes] = {};
    uint8_t open_ = 0;
};

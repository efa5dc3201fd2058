#include "alwayson/hub/serial/serial_transport.h"

void SerialChannelTransport::onReceive(void* context, uint32_t) {
    static_cast<SerialChannelTransport*>(context)->signal(kReceiveReady);
}

void SerialChannelTransport::onTransmitDone(void* context, uint32_t) {
    static_cast<SerialChannelTransport*>(context)->signal(kTransmitReady);
}

uint32_t SerialChannelTransport::initialise() {
    uint32_t status = UartGpioTransport::initialise();
    if (status != 0) return status;
    channel_->setRing(ring_, sizeof ring_);
    channel_->setCallback(SerialByteChannel::kReceive, onReceive, this);
    channel_->setCallback(SerialByteChannel::kTransmitDone, onTransmitDone, this);
    return channel_->init();
}

// Both paths open the channel once; it closes with the last.
uint32_t SerialChannelTransport::startReceiving() {
    if (open_++ == 0) return channel_->open();
    return 0;
}

uint32_t SerialChannelTransport::stopReceiving() {
    if (open_ && --open_ == 0) return channel_->close();
    return 0;
}

uint32_t SerialChannelTransport::startTransmitting() { return startReceiving(); }
uint32_t SerialChannelTransport::stopTransmitting() { return stopReceiving(); }

uint32_t SerialChannelTransport::read(uint8_t* buffer, uint32_t* length, uint32_t) {
    return channel_->read(buffer, length);
}

uint32_t SerialChannelTransport::write(const uint8_t* buffer, uint32_t* length) {
    return channel_->write(buffer, length, false);
}

#include "alwayson/hub/baseband/uart_dma_transport.h"

#include "ziv/uart.h"

namespace {

constexpr uint64_t kDrainTicks = 100;

}  // namespace

uint32_t UartDmaTransport::shimTransfer(ZIV_dev_shim_channel* channel, uint32_t op, void* buffer, uint32_t* length) {
    return ZIV_DEVICE_METHOD(&channel->base, ZIV_SHIM_TRANSFER_SLOT, ziv_shim_transfer_t)(&channel->base, op, buffer,
                                                                                          length);
}

// The shim's controller is shared by its channels: it is started by the
// first user (its window is mapped from then on).
uint32_t UartDmaTransport::initialise() {
    uint32_t status = UartGpioTransport::initialise();
    if (status != 0) return status;
    if (!ZIV_dev_is_mapped(&shim_->base)) {
        status = ZIV_DEVICE_CONTROL(&shim_->base, ZIV_DEV_START, 0, nullptr);
        if (status != 0) return status;
    }
    const uint64_t controller = reinterpret_cast<uintptr_t>(shim_);
    status = ZIV_DEVICE_CONTROL(&receiveChannel_->base, ZIV_DEV_START, controller, nullptr);
    if (status != 0) return status;
    return ZIV_DEVICE_CONTROL(&transmitChannel_->base, ZIV_DEV_START, controller, nullptr);
}

void UartDmaTransport::receiveNotify(void* argument) {
    static_cast<UartDmaTransport*>(argument)->signal(kReceiveReady);
}
void UartDmaTransport::transmitNotify(void* argument) {
    static_cast<UartDmaTransport*>(argument)->signal(kTransmitReady);
}

// The UART's receive mode on, then its receive path to DMA (the kernel's
// operation 28 sets the receive mode field to DMA).
uint32_t UartDmaTransport::startReceiving() {
    receive_ = {receiveRing_, kRingBytes, 0, 0, receiveNotify, this};
    uint32_t status = ZIV_DEVICE_CONTROL(&receiveChannel_->base, ZIV_SHIM_OP_START_BUFFER,
                                         reinterpret_cast<uintptr_t>(&receive_), nullptr);
    if (status != 0) return status;
    uartControl(ZIV_UART_OP_RECEIVE_MODE, 1);
    return uartControl(ZIV_UART_OP_TRANSMIT_PATH, 1);
}

uint32_t UartDmaTransport::stopReceiving() {
    uartControl(ZIV_UART_OP_DRAIN, kDrainTicks);
    uartControl(ZIV_UART_OP_TRANSMIT_PATH, 0);
    uartControl(ZIV_UART_OP_RECEIVE_MODE, 0);
    return ZIV_DEVICE_CONTROL(&receiveChannel_->base, ZIV_SHIM_OP_STOP_BUFFER, 0, nullptr);
}

// Both read modes take what the ring holds; the shim never waits.
uint32_t UartDmaTransport::read(uint8_t* buffer, uint32_t* length, uint32_t) {
    return shimTransfer(receiveChannel_, ZIV_SHIM_READ, buffer, length);
}

// The UART's transmit mode on, then its transmit path to DMA (operation 27
// sets the transmit mode field to DMA).
uint32_t UartDmaTransport::startTransmitting() {
    transmit_ = {transmitRing_, kRingBytes, 0, 0, transmitNotify, this};
    uint32_t status = ZIV_DEVICE_CONTROL(&transmitChannel_->base, ZIV_SHIM_OP_START_BUFFER,
                                         reinterpret_cast<uintptr_t>(&transmit_), nullptr);
    if (status != 0) return status;
    uartControl(ZIV_UART_OP_TRANSMIT_MODE, 1);
    return uartControl(ZIV_UART_OP_RECEIVE_PATH, 1);
}

uint32_t UartDmaTransport::stopTransmitting() {
    uartControl(ZIV_UART_OP_RECEIVE_PATH, 0);
    uartControl(ZIV_UART_OP_TRANSMIT_MODE, 0);
    return ZIV_DEVICE_CONTROL(&transmitChannel_->base, ZIV_SHIM_OP_STOP_BUFFER, 0, nullptr);
}

// A full ring takes nothing: its interrupt drains it and tells the user.
uint32_t UartDmaTransport::write(const uint8_t* buffer, uint32_t* length) {
    return shimTransfer(transmitChannel_, ZIV_SHIM_WRITE, const_cast<uint8_t*>(buffer), length);
}

// The ring is empty and the FIFO behind it has room for all it holds.
bool UartDmaTransport::transmitDrained() {
    if (__atomic_load_n(&transmit_.head, __ATOMIC_ACQUIRE) != __atomic_load_n(&transmit_.tail, __ATOMIC_ACQUIRE))
        return false;
    uint32_t free_bytes = 0;
    ZIV_DEVICE_CONTROL(&transmitChannel_->base, ZIV_SHIM_OP_LEVEL, reinterpret_cast<uintptr_t>(&free_bytes), nullptr);
    return free_bytes >= transmitChannel_->fifo_size;
}

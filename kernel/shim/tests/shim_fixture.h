// Shared by the DMA shim tests: the shim model on the kernel board (the
// always-on controller and channel windows, one spare window for channels
// the tests define), and firmware-side helpers for the bodies.
#pragma once
#include "dev/tests/chip_test_util.h"
#include "sim/devices/dma_shim.h"
#include "ziv/shim.h"

namespace shim_test {

constexpr uint64_t kControllerWindow = 0x24AAFC000ull;
constexpr uint64_t kSerialWindow = 0x24AA05000ull;
constexpr uint64_t kStreamWindow = 0x24AA3D000ull;
constexpr uint64_t kSpareWindow = 0x24AA10000ull;  // channel index 3, the tests' own records
constexpr unsigned kSpareIndex = 3;
constexpr uint64_t kChannelBytes = 0x3000;
constexpr uint32_t kCompletionLine = 25, kTimeoutLine = 26, kUnavailableLine = 27;

using Dir = sim::DmaShim::Direction;
constexpr Dir kTx = sim::DmaShim::kTransmit, kRx = sim::DmaShim::kReceive;

// The model, for firmware-side code (bodies and callbacks).
inline sim::DmaShim* g_shim = nullptr;
inline sim::DmaShim& shim() { return *g_shim; }

inline ziv_status_t control(ZIV_dev_shim_channel& channel, uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(&channel.base, op, argument, out);
}
inline ziv_status_t control(ZIV_dev_shim& controller, uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(&controller.base, op, argument, out);
}
inline ziv_status_t start(ZIV_dev_shim_channel& channel) {
    return control(channel, ZIV_DEV_START, reinterpret_cast<uint64_t>(&ZIV_shim0));
}
inline ziv_status_t transfer(ZIV_dev_shim_channel& channel, uint32_t op, void* buffer, uint32_t* length) {
    return ZIV_DEVICE_METHOD(&channel, ZIV_SHIM_TRANSFER_SLOT, ziv_shim_transfer_t)(&channel.base, op, buffer, length);
}
inline uint64_t fn(ziv_shim_callback_t callback) { return reinterpret_cast<uint64_t>(callback); }

// A channel record of the tests' own, in the spare window.
inline ZIV_dev_shim_channel spare_channel(uint32_t direction, uint32_t watermark, uint32_t fifo_size) {
    ZIV_dev_shim_channel channel{};
    channel.base = {ZIV_dev_shim_channel_dispatch, {kSpareWindow, kChannelBytes, 0}};
    channel.index = kSpareIndex;
    channel.direction = direction;
    channel.initial_watermark = watermark;
    channel.fifo_size = fifo_size;
    return channel;
}

// Starts the controller and the image's three channels.
inline void start_always_on() {
    control(ZIV_shim0, ZIV_DEV_START);
    start(ZIV_shim0_tx1);
    start(ZIV_shim0_rx1);
    start(ZIV_shim0_rx15);
}

inline std::vector<uint8_t> counting_bytes(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

class Fixture : public chip_test::Fixture {
protected:
    Fixture() : model(h.soc().clock(), h.board().intc()) {
        sim::Bus& bus = h.soc().bus();
        model.attach_controller(bus, kControllerWindow);
        model.attach_channels(bus, kSerialWindow, 1);
        model.attach_channels(bus, kStreamWindow, 15);
        model.attach_channels(bus, kSpareWindow, kSpareIndex);
        g_shim = &model;
    }
    ~Fixture() override { g_shim = nullptr; }

    sim::DmaShim model;
};

}  // namespace shim_test

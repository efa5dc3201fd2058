// The always-on image's DMA shim: the controller and its three channels,
// the serial link's transmit and receive FIFOs (both index 1, one window)
// and the receive-only stream (index 15).
#include "ziv/shim.h"

namespace {

constexpr uint64_t kControllerWindow = 0x24AAFC000ull;
constexpr uint64_t kControllerBytes = 0x3000;
constexpr uint64_t kSerialWindow = 0x24AA05000ull;
constexpr uint64_t kStreamWindow = 0x24AA3D000ull;
constexpr uint64_t kChannelBytes = 0x3000;  // register sets and both data ports

constexpr uint32_t kChannelsPerDirection = 16;
constexpr uint32_t kFurtherBlocks = 0x6;  // blocks 1 and 2
constexpr uint32_t kCompletionInterrupt = 0x10019;
constexpr uint32_t kTimeoutInterrupt = 0x1001A;
constexpr uint32_t kUnavailableInterrupt = 0x1001B;

// Free bytes of the one bank, per direction (image data: reset at boot).
uint32_t g_tx_bank_space[1] = {0x2000};
uint32_t g_rx_bank_space[1] = {0x4000};

constexpr ZIV_dev_shim_channel channel(uint64_t window, uint32_t index, uint32_t direction, uint32_t mode,
                                       uint32_t select, uint32_t watermark, uint32_t fifo_size) {
    return ZIV_dev_shim_channel{
        .base = {ZIV_dev_shim_channel_dispatch, {window, kChannelBytes, 0}},
        .index = index,
        .mode = mode,
        .select = select,
        .initial_watermark = watermark,
        .timeout = 0,
        .fifo_size = fifo_size,
        .bank = 0,
        .direction = direction,
        .drain_hook = nullptr,
        .drain_hook_context = nullptr,
        .callback = nullptr,
        .callback_context = nullptr,
        .timeout_callback = nullptr,
        .timeout_callback_context = nullptr,
        .parent = nullptr,
        .watermark = 0,
        .timeout_exponent = 0,
        .timeout_mantissa = 0,
        .fifo_offset = 0,
        .fifo_length = 0,
        .buffer = nullptr,
    };
}

}  // namespace

extern "C" {

ZIV_dev_shim ZIV_shim0 = {
    .base = {ZIV_dev_shim_dispatch, {kControllerWindow, kControllerBytes, 0}},
    .id = 0,
    .n_channels = kChannelsPerDirection,
    .block_index = 0,
    .further_blocks = kFurtherBlocks,
    .completion_interrupt = kCompletionInterrupt,
    .timeout_interrupt = kTimeoutInterrupt,
    .unavailable_interrupt = kUnavailableInterrupt,
    .bank_count = 1,
    .tx_bank_space = g_tx_bank_space,
    .rx_bank_space = g_rx_bank_space,
    .tx_channels = nullptr,
    .rx_channels = nullptr,
};

ZIV_dev_shim_channel ZIV_shim0_tx1 = channel(kSerialWindow, 1, ZIV_SHIM_TRANSMIT, 0, 0, 0x100, 0x100);
ZIV_dev_shim_channel ZIV_shim0_rx1 = channel(kSerialWindow, 1, ZIV_SHIM_RECEIVE, 0, 0, 0x100, 0x100);
ZIV_dev_shim_channel ZIV_shim0_rx15 = channel(kStreamWindow, 15, ZIV_SHIM_RECEIVE, 2, 1, 0x1400, 0x2580);

}  // extern "C"

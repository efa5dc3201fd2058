// Buffered transfers of the DMA shim against the shim model: a receive
// ring that keeps what a stream brings while nobody reads (more than the
// FIFO holds), a full ring that leaves the rest waiting in the FIFO until
// a read makes room, a transmit ring that one write fills and the
// interrupt drains at the line rate, and the refusals.
#include "shim/tests/shim_fixture.h"
#include "ziv/thread.h"

namespace shim_test {
namespace {

using sim::DmaShim;

using ShimBuffer = Fixture;

int g_notified;
void count_notify(void*) { ++g_notified; }

std::vector<uint8_t> read_all(ZIV_dev_shim_channel& channel, uint32_t chunk) {
    std::vector<uint8_t> out;
    for (;;) {
        uint8_t bytes[256];
        uint32_t length = chunk;
        EXPECT_EQ(transfer(channel, ZIV_SHIM_READ, bytes, &length), 0u);
        if (length == 0) return out;
        out.insert(out.end(), bytes, bytes + length);
    }
}

uint8_t g_ring[1024];
ziv_shim_buffer g_buffer;
std::vector<uint8_t> g_got;

TEST_F(ShimBuffer, ReceiveRingKeepsAStreamLongerThanTheFifo) {
    g_notified = 0;
    g_got.clear();
    run(
        [] {
            start_always_on();
            g_buffer = {g_ring, sizeof g_ring, 0, 0, count_notify, nullptr};
            EXPECT_EQ(control(ZIV_shim0_rx1, ZIV_SHIM_OP_START_BUFFER, reinterpret_cast<uint64_t>(&g_buffer)), 0u);
            shim().peripheral_send(1, counting_bytes(600));
            ZIV_scheduler_pause(5000);                 // 600 bytes at the line rate take 4 ms
            EXPECT_EQ(shim().fifo_bytes(kRx, 1), 0u);  // all of it moved into the ring
            EXPECT_GE(g_notified, 100);
            g_got = read_all(ZIV_shim0_rx1, 100);  // the ring wraps under these reads
            control(ZIV_shim0_rx1, ZIV_SHIM_OP_STOP_BUFFER);
        },
        8000);
    EXPECT_EQ(g_got, counting_bytes(600));
    EXPECT_EQ(model.underflows(), 0u);
}

uint8_t g_small[64];

TEST_F(ShimBuffer, FullRingLeavesBytesInTheFifoUntilAReadMakesRoom) {
    g_got.clear();
    run(
        [] {
            start_always_on();
            g_buffer = {g_small, sizeof g_small, 0, 0, nullptr, nullptr};
            control(ZIV_shim0_rx1, ZIV_SHIM_OP_START_BUFFER, reinterpret_cast<uint64_t>(&g_buffer));
            shim().peripheral_send(1, counting_bytes(200));
            ZIV_scheduler_pause(2000);
            EXPECT_EQ(shim().fifo_bytes(kRx, 1), 200u - 63u);                     // one byte of the ring stays free
            EXPECT_EQ(shim().enables(0, DmaShim::kWatermarkKind, kRx) & 2u, 0u);  // no interrupt while full
            g_got = read_all(ZIV_shim0_rx1, 40);
            control(ZIV_shim0_rx1, ZIV_SHIM_OP_STOP_BUFFER);
        },
        4000);
    EXPECT_EQ(g_got, counting_bytes(200));
}

uint8_t g_tx_ring[2048];
std::vector<uint8_t> g_message;

TEST_F(ShimBuffer, TransmitRingIsDrainedAtTheLineRate) {
    g_notified = 0;
    g_message = counting_bytes(1000, 3);
    run(
        [] {
            start_always_on();
            g_buffer = {g_tx_ring, sizeof g_tx_ring, 0, 0, count_notify, nullptr};
            control(ZIV_shim0_tx1, ZIV_SHIM_OP_START_BUFFER, reinterpret_cast<uint64_t>(&g_buffer));
            uint32_t length = static_cast<uint32_t>(g_message.size());
            EXPECT_EQ(transfer(ZIV_shim0_tx1, ZIV_SHIM_WRITE, g_message.data(), &length), 0u);
            EXPECT_EQ(length, 1000u);
        },
        8000);
    EXPECT_EQ(model.peripheral_received(1), g_message);
    EXPECT_GE(g_notified, 1);
    EXPECT_EQ(model.overflows(), 0u);
    EXPECT_EQ(model.enables(0, DmaShim::kWatermarkKind, kTx) & 2u, 0u);  // quiet once empty
}

TEST_F(ShimBuffer, RefusesARingTooSmallASecondStartAndAFill) {
    run([] {
        start_always_on();
        ziv_shim_buffer tiny = {g_small, 1, 0, 0, nullptr, nullptr};
        EXPECT_EQ(control(ZIV_shim0_tx1, ZIV_SHIM_OP_START_BUFFER, reinterpret_cast<uint64_t>(&tiny)),
                  ZIV_ST_INVALID_PARAMETER);
        EXPECT_EQ(control(ZIV_shim0_tx1, ZIV_SHIM_OP_START_BUFFER, 0), ZIV_ST_INVALID_PARAMETER);
        g_buffer = {g_tx_ring, sizeof g_tx_ring, 0, 0, nullptr, nullptr};
        EXPECT_EQ(control(ZIV_shim0_tx1, ZIV_SHIM_OP_START_BUFFER, reinterpret_cast<uint64_t>(&g_buffer)), 0u);
        EXPECT_EQ(control(ZIV_shim0_tx1, ZIV_SHIM_OP_START_BUFFER, reinterpret_cast<uint64_t>(&g_buffer)), ZIV_ST_BUSY);
        uint8_t byte = 0x55;
        uint32_t length = 4;
        EXPECT_EQ(transfer(ZIV_shim0_tx1, ZIV_SHIM_FILL, &byte, &length), ZIV_ST_NOT_SUPPORTED);
        EXPECT_EQ(control(ZIV_shim0_tx1, ZIV_SHIM_OP_STOP_BUFFER), 0u);
    });
}

}  // namespace
}  // namespace shim_test

// The baseband's UART transport on the board's second UART and the DMA
// shim's serial channels: bytes written go out through the transmit ring
// and channel, the UART in loopback hands them back through the receive
// channel and ring, in order and complete, and the ready events reach
// their sources; the handshake lines take the pin words of their modes,
// and an armed line 0 reports the peer's level once.
#include "alwayson/hub/baseband/uart_dma_transport.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "sim/board/wakrel_board.h"
#include "ziv/gpio.h"
#include "ziv/thread.h"
#include "ziv/uart.h"

namespace {

using namespace hub_test;

constexpr uint16_t kLine0 = 6, kLine1 = 5;
constexpr UartGpioTransport::Config kConfig = {&ZIV_dev_uart_1.base, kLine0, kLine1, 8, 0, 0};

int g_events[UartGpioTransport::kEvents];
RunLoopEventSource g_sources[UartGpioTransport::kEvents];
std::vector<uint8_t> g_got;

uint32_t count(void* argument, RunLoopEventSource*) {
    ++g_events[reinterpret_cast<uintptr_t>(argument)];
    return 0;
}

void attach_sources(UartGpioTransport& transport) {
    for (uint32_t e = UartGpioTransport::kTransmitReady; e < UartGpioTransport::kEvents; ++e) {
        g_events[e] = 0;
        RunLoopEventSource::setHandler(&g_sources[e], count, reinterpret_cast<void*>(uintptr_t(e)));
        RunLoop::main()->addEventSource(&g_sources[e].source);
        transport.registerEvent(e, &g_sources[e].source);
    }
}

std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
    return v;
}

class Transport : public Hub {
protected:
    void SetUp() override { board_ = std::make_unique<sim::WakrelBoard>(h.board()); }
    void TearDown() override { board_.reset(); }
    std::unique_ptr<sim::WakrelBoard> board_;
};

TEST_F(Transport, LoopbackThroughTheShimKeepsEveryByteInOrder) {
    g_got.clear();
    run(
        nullptr, 0,
        [] {
            auto* transport = new UartDmaTransport(kConfig, &ZIV_shim0, &ZIV_shim0_rx1, &ZIV_shim0_tx1);
            attach_sources(*transport);
            ASSERT_EQ(transport->initialise(), 0u);
            ASSERT_EQ(transport->setBaud(1500000), 0u);
            ZIV_DEVICE_CONTROL(&ZIV_dev_uart_1.base, ZIV_UART_OP_CONTROL_BIT5, 1, nullptr);  // loopback
            ASSERT_EQ(transport->startReceiving(), 0u);
            ASSERT_EQ(transport->startTransmitting(), 0u);
            std::vector<uint8_t> message = counting(700);  // beyond the 256-byte FIFOs
            uint32_t length = uint32_t(message.size());
            ASSERT_EQ(transport->write(message.data(), &length), 0u);
            EXPECT_EQ(length, 700u);
            ZIV_scheduler_pause(6000);  // 700 bytes at 1,500,000 baud take 4.7 ms
            uint8_t buffer[300];
            for (;;) {
                uint32_t n = sizeof buffer;
                transport->read(buffer, &n, 0);
                if (n == 0) break;
                g_got.insert(g_got.end(), buffer, buffer + n);
            }
            transport->stopTransmitting();
            transport->stopReceiving();
        },
        10000);
    EXPECT_EQ(g_got, counting(700));
    EXPECT_GE(g_events[UartGpioTransport::kReceiveReady], 1);
    EXPECT_GE(g_events[UartGpioTransport::kTransmitReady], 1);
    EXPECT_EQ(board_->dma_shim().overflows(), 0u);
}

TEST_F(Transport, LinesTakeTheirModeWordsAndAnArmedLineReportsThePeerOnce) {
    static UartDmaTransport* transport;
    run(
        nullptr, 0,
        [] {
            transport = new UartDmaTransport(kConfig, &ZIV_shim0, &ZIV_shim0_rx1, &ZIV_shim0_tx1);
            attach_sources(*transport);
            ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr);
            transport->line(1, 4, 0);  // reset: line 1 driven low
            transport->line(0, 2, 3);  // armed for the peer
        },
        1000);
    auto mode = [this](unsigned pin) { return (board_->always_on_gpio().pin_register(pin) >> 1) & 7; };
    EXPECT_EQ(mode(kLine1), 1u);  // output
    EXPECT_FALSE(board_->always_on_gpio().pad_level(kLine1));
    EXPECT_EQ(mode(kLine0), 4u);  // high level
    EXPECT_TRUE(transport->lineArmed(0));
    board_->always_on_gpio().set_input(kLine0, true);
    h.run_for(500);
    board_->always_on_gpio().set_input(kLine0, false);
    board_->always_on_gpio().set_input(kLine0, true);
    h.run_for(500);
    EXPECT_EQ(g_events[UartGpioTransport::kLine0], 1);
    EXPECT_FALSE(transport->lineArmed(0));
}

}  // namespace

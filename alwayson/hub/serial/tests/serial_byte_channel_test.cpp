// The serial byte channel on the board's third UART: bytes arriving are
// moved into the receive ring by the receive interrupt, a wrap is read
// back in two reads, a full ring keeps one byte free and drops what still
// comes (read in chunks of eight, counted), a blocking write sends all,
// and line events reach their callback.
#include "alwayson/hub/serial/serial_byte_channel.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "sim/board/wakrel_board.h"
#include "ziv/thread.h"
#include "ziv/uart.h"

namespace {

using namespace hub_test;

sim::UartBlock* g_uart;
SerialByteChannel* g_channel;
uint8_t g_ring[64];
int g_receives, g_lines;

void on_receive(void*, uint32_t) { ++g_receives; }
void on_line(void*, uint32_t) { ++g_lines; }

std::vector<uint8_t> counting(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
    return v;
}

// In chunks the 16-byte FIFO holds, each left time to be taken.
void arrive(const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 8) {
        size_t n = std::min<size_t>(8, bytes.size() - at);
        g_uart->host_send(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n));
        ZIV_scheduler_pause(200);
    }
}

std::vector<uint8_t> read_once(uint32_t want) {
    std::vector<uint8_t> out(want);
    uint32_t n = want;
    g_channel->read(out.data(), &n);
    out.resize(n);
    return out;
}

class Serial : public Hub {
protected:
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        g_uart = &board_->touch_uart();
        g_uart->set_line_sink(nullptr);  // the line's far end is the test
        g_receives = g_lines = 0;
    }
    void TearDown() override { board_.reset(); }
    void start(std::function<void()> body) {
        run(
            nullptr, 0,
            [body] {
                ZIV_DEVICE_CONTROL(&ZIV_dev_uart_2.base, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_METHOD(&ZIV_dev_uart_2.base, ZIV_UART_SET_BAUD, ziv_uart_set_baud_t)
                (&ZIV_dev_uart_2.base, 1000000);
                g_channel = new SerialByteChannel(&ZIV_dev_uart_2.base);
                g_channel->setRing(g_ring, sizeof g_ring);
                g_channel->setCallback(SerialByteChannel::kReceive, on_receive, nullptr);
                g_channel->setCallback(SerialByteChannel::kLineEvent, on_line, nullptr);
                g_channel->init();
                g_channel->open();
                body();
            },
            200000);
    }
    std::unique_ptr<sim::WakrelBoard> board_;
};

TEST_F(Serial, APassStopsOneByteShortOfAFullRingAndTheRestIsDropped) {
    static std::vector<uint8_t> first, second;
    start([] {
        arrive(counting(10, 0));
        arrive(counting(60, 10));  // 53 fit: the ring holds 63
        EXPECT_EQ(g_channel->available(), 63u);
        first = read_once(64);
        second = read_once(64);
    });
    EXPECT_EQ(first, counting(63, 0));
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(g_channel->statistic(SerialByteChannel::kDroppedBytes), 7u);
    EXPECT_GE(g_channel->statistic(SerialByteChannel::kDropPasses), 1u);
    EXPECT_GE(g_receives, 1);
    EXPECT_EQ(g_uart->dropped(), 0u);  // nothing was lost in the UART itself
}

TEST_F(Serial, DataWrappingTheEndIsReturnedByTwoReads) {
    static std::vector<uint8_t> a, b, c;
    start([] {
        arrive(counting(40, 0));
        a = read_once(40);
        arrive(counting(40, 100));  // 24 to the end of the ring, 16 from its start
        b = read_once(64);
        c = read_once(64);
    });
    EXPECT_EQ(a, counting(40, 0));
    EXPECT_EQ(b, counting(24, 100));
    EXPECT_EQ(c, counting(16, 124));
    EXPECT_EQ(g_channel->statistic(SerialByteChannel::kRingReadBytes), 80u);
}

TEST_F(Serial, ABlockingWriteSendsEverythingAndLineEventsReachTheirCallback) {
    static uint32_t written;
    start([] {
        std::vector<uint8_t> bytes = counting(100, 1);  // far beyond the 16-byte FIFO
        written = uint32_t(bytes.size());
        g_channel->write(bytes.data(), &written, true);
        g_channel->enableLineEvents(true);
        g_uart->inject_errors(1);  // an overrun
        ZIV_scheduler_pause(2000);
    });
    EXPECT_EQ(written, 100u);
    EXPECT_EQ(g_uart->host_take(), counting(100, 1));
    EXPECT_EQ(g_lines, 1);
    EXPECT_EQ(g_channel->lineState(), 1);
    EXPECT_EQ(g_channel->statistic(SerialByteChannel::kWrittenBytes), 100u);
}

}  // namespace

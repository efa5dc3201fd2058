// The SPI bus driver against the controller model: configuration writes
// (and none for a bad one), the padding and dropping of full-duplex
// transfers, polled and interrupt-driven transfers longer than the FIFOs,
// chip select, controller errors and the argument checks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/devices/spi_controller.h"
#include "testing/harness.h"
#include "ziv/spi.h"

namespace {

using ziv_test::hex;
using W = std::vector<uint32_t>;

constexpr uint64_t kBase = 0x24A860000ull;
constexpr unsigned kLine = 10;

std::vector<std::string> g_out;
void note(const std::string& s) { g_out.push_back(s); }
sim::SpiController* g_model;
ZIV_dev_spi_bus g_dev;
_ziv_device* spi() { return &g_dev.base; }

ZIV_dev_spi_bus device() {
    ZIV_dev_spi_bus d{};
    d.base = {ZIV_dev_spi_bus_dispatch, {kBase, sim::SpiController::kWindowBytes, 0}};
    d.interrupt = 0x10000 | kLine;
    d.clock_a_hz = 24000000;
    d.clock_b_hz = 12000000;
    d.delay_factor = 5;
    return d;
}

ziv_status_t control(uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(spi(), op, argument, out);
}

ziv_spi_settings settings(uint32_t word_bits = 32) {
    ziv_spi_settings s{};
    s.mode = 0;
    s.clock_select = ZIV_SPI_CLOCK_A;
    s.bit_rate_hz = 8000000;
    s.word_bits = word_bits;
    s.flag1 = 1;
    s.delay1_us = 2;
    s.delay2_us = 1;
    return s;
}

// Mode 0 transfers polled, mode 1 (FIFO parameter 4) on the interrupt.
ziv_status_t configure(uint32_t word_bits, uint32_t mode) {
    ziv_spi_settings s = settings(word_bits);
    s.mode = mode;
    s.mode1_parameter = 4;
    return control(ZIV_SPI_OP_CONFIGURE, reinterpret_cast<uint64_t>(&s));
}

ziv_status_t duplex(const void* tx, uint32_t tx_count, void* rx, uint32_t rx_count) {
    return ZIV_DEVICE_METHOD(spi(), ZIV_SPI_FULL_DUPLEX, ziv_spi_full_duplex_t)(spi(), tx, tx_count, rx, rx_count);
}
ziv_status_t transfer(uint32_t direction, void* buffer, uint32_t* count) {
    return ZIV_DEVICE_METHOD(spi(), ZIV_SPI_TRANSFER, ziv_spi_transfer_t)(spi(), direction, buffer, count);
}

class SpiBus : public ::testing::Test {
protected:
    void SetUp() override {
        g_out.clear();
        g_dev = device();
        model = std::make_unique<sim::SpiController>(h.soc().clock(), 200);
        model->attach(h.soc().bus(), kBase);
        model->set_line([this](bool level) { h.board().intc().set_line(kLine, level); });
        g_model = model.get();
    }
    void run(std::function<void()> body) {
        h.run_as_thread(std::move(body), 1000000);
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }
    // Register writes of the configuration registers, in order.
    std::vector<std::pair<uint64_t, uint32_t>> config_writes() const {
        std::vector<std::pair<uint64_t, uint32_t>> out;
        for (const auto& a : model->log())
            if (a.write && (a.offset == 0x04 || a.offset == 0x0C || a.offset == 0x30 || a.offset == 0x38 ||
                            a.offset == 0x3C || a.offset == 0x40))
                out.push_back({a.offset, a.value});
        return out;
    }

    std::unique_ptr<sim::SpiController> model;  // outlives the harness
    ziv_test::KernelHarness h;
};

TEST_F(SpiBus, ConfigureWritesTheImageAndABadOneWritesNothing) {
    static uint32_t image[ZIV_SPI_IMAGE_WORDS];
    run([] {
        g_dev.cs_polarity = 1;
        note(hex(control(ZIV_DEV_START)));
        note(hex(configure(16, 0)));
        note(hex(configure(24, 0)));
        ziv_spi_settings s = settings();
        s.bit_rate_hz = 0;  // divider 0, not a division
        note(hex(control(ZIV_SPI_OP_BUILD_IMAGE, reinterpret_cast<uint64_t>(&s), image)));
        note(hex(control(6)) + " " + hex(control(7)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0", "0x80000001", "0x0", "0x80000003 0x80000003"}));
    // Start: 12 MHz x 5 / 1e6 = 60. Configure: 0x18 | 0x40000 | 0x4000 | 0x8000,
    // pin control 1 (polarity), divider 3, 0, delays 24 and 12 clock B cycles.
    EXPECT_EQ(config_writes(),
              (std::vector<std::pair<uint64_t, uint32_t>>{
                  {0x3C, 60}, {0x04, 0x4C018}, {0x0C, 1}, {0x30, 3}, {0x38, 0}, {0x40, 24}, {0x3C, 12}}));
    EXPECT_EQ(W(image, image + 8), (W{0x54018, 1, 0, 0, 24, 0, 0, 12}));
}

// Three words to send and five to receive: five go out, the last two all
// ones; with five to send and three to receive the extra two are dropped.
TEST_F(SpiBus, FullDuplexPadsTheShortSendAndDropsTheExtraReceive) {
    static uint32_t rx[5], rx_short[3] = {0, 0, 0xAB};
    run([] {
        control(ZIV_DEV_START);
        configure(32, 0);
        const uint32_t tx[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
        g_model->set_peer([](uint32_t w) { return w + 1; });
        note(hex(duplex(tx, 3, rx, 5)));
        note(hex(duplex(tx, 5, rx_short, 2)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0"}));
    EXPECT_EQ(model->sent(), (W{0x11, 0x22, 0x33, 0xFFFFFFFF, 0xFFFFFFFF, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(W(rx, rx + 5), (W{0x12, 0x23, 0x34, 0, 0}));
    EXPECT_EQ(W(rx_short, rx_short + 3), (W{0x12, 0x23, 0xAB}));
    EXPECT_EQ(model->reg(0x34), 5u);
    EXPECT_EQ(model->reg(0x4C), 5u);
}

class SpiBusMode : public SpiBus, public ::testing::WithParamInterface<uint32_t> {};

// 40 bytes in 8-bit words through 16-word FIFOs: the driver waits for room
// and data by sleeping (polled) or on the interrupt.
TEST_P(SpiBusMode, LongTransfersMoveEveryWordInOrder) {
    static uint32_t mode;
    static uint8_t buffer[40];
    mode = GetParam();
    run([] {
        control(ZIV_DEV_START);
        note(hex(configure(8, mode)));
        for (unsigned i = 0; i < 40; ++i) buffer[i] = static_cast<uint8_t>(i + 1);
        g_model->set_peer([](uint32_t w) { return w ^ 0xF0; });
        uint32_t count = 40;
        note(hex(transfer(ZIV_SPI_SEND | ZIV_SPI_RECEIVE, buffer, &count)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x0"}));
    ASSERT_EQ(model->sent().size(), 40u);
    for (unsigned i = 0; i < 40; ++i) {
        EXPECT_EQ(model->sent()[i], i + 1);
        EXPECT_EQ(buffer[i], (i + 1) ^ 0xF0);
    }
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->log().back(), (sim::SpiController::Access{0x00, true, 12}));
}

INSTANTIATE_TEST_SUITE_P(Modes, SpiBusMode, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& p) { return p.param ? "Interrupt" : "Polled"; });

TEST_F(SpiBus, ChipSelectErrorsAndBadArguments) {
    static uint16_t words[4] = {0x1234, 0x5678, 0, 0};
    run([] {
        g_dev.manual_cs = 1;
        control(ZIV_DEV_START);
        configure(16, 0);
        uint32_t count = 2;
        note(hex(transfer(ZIV_SPI_SEND, words, &count)));
        g_model->set_peer([](uint32_t w) {
            g_model->raise_error(0x8);
            return w;
        });
        note(hex(transfer(ZIV_SPI_RECEIVE, words + 2, &count)));
        note(hex(transfer(0, words, &count)));
        note(hex(duplex(nullptr, 1, nullptr, 0)));
    });
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x8000000a", "0x80000001", "0x80000001"}));
    EXPECT_EQ(W(model->sent().begin(), model->sent().begin() + 2), (W{0x1234, 0x5678}));
    // Chip select (bit 1) driven low for the transfer, high after it
    // (polarity 0), over the configured pin control 3.
    std::vector<uint32_t> pins;
    for (const auto& a : model->log())
        if (a.write && a.offset == 0x0C) pins.push_back(a.value);
    EXPECT_EQ(pins, (W{3, 1, 3, 1, 3}));
}

TEST_F(SpiBus, RegisterAccessBeforeStartStops) {
    h.run_as_thread([] { configure(8, 0); });
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("(handle)->rdi_mapped"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("dev_spi"), std::string::npos) << h.halt_message();
}

}  // namespace

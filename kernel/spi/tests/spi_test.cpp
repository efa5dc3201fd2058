// The SPI controller set-up against the controller's register-file model:
// the idle-time register at start and resume, the reset word on restart,
// the register image of transfer settings (divider, odd-divider word,
// delays, configuration bits) and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim/devices/spi_controller.h"
#include "testing/harness.h"
#include "ziv/spi.h"

namespace {

using ziv_test::hex;
using Image = std::array<uint32_t, ZIV_SPI_IMAGE_WORDS>;

std::vector<std::string> g_out;

_ziv_device* spi() { return &ZIV_dev_spi_0.base; }
ziv_status_t control(uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(spi(), op, argument, out);
}

class Spi : public ::testing::Test {
protected:
    void SetUp() override {
        g_out.clear();
        model.attach(h.board().soc().bus());
    }
    sim::SpiController model;
    ziv_test::KernelHarness h;
};

TEST_F(Spi, StartAndResumeProgramTheIdleTimeInClockBCyclesAndRestartWritesTheReset) {
    static sim::SpiController* m;
    m = &model;
    h.run_as_thread([] {
        g_out.push_back(hex(control(ZIV_DEV_START)));
        g_out.push_back(std::to_string(m->reg(sim::SpiController::kIdleTime)));
        m->poke(sim::SpiController::kIdleTime, 0);
        g_out.push_back(hex(control(ZIV_DEV_HIBERNATE, 16)));
        g_out.push_back(hex(control(ZIV_DEV_RESUME, 16)));
        g_out.push_back(std::to_string(m->reg(sim::SpiController::kIdleTime)));
        g_out.push_back(hex(control(ZIV_DEV_RESTART)));
        g_out.push_back(hex(control(ZIV_DEV_STOP)));
        g_out.push_back(hex(control(6)) + " " + hex(control(7)) + " " + hex(control(24)));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // 24 MHz for 10,000 µs.
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "240000", "0x0", "0x0", "240000", "0x0", "0x0",
                                               "0x80000003 0x80000003 0x80000003"}));
    EXPECT_EQ(model.resets(), 1u);
    EXPECT_EQ(model.log().back(), (sim::SpiController::Access{0x00, true, 0x0C}));
}

TEST_F(Spi, RegisterAccessBeforeStartStops) {
    h.run_as_thread([] { control(ZIV_DEV_RESUME, 16); });
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("dev_spi_minimal_common"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("(handle)->rdi_mapped"), std::string::npos) << h.halt_message();
}

ziv_spi_settings base_settings() {
    ziv_spi_settings s{};
    s.mode = 0;
    s.clock_select = ZIV_SPI_CLOCK_A;
    s.bit_rate_hz = 8000000;
    s.word_bits = 8;
    s.flag1 = 1;
    return s;
}

struct ImageCase {
    const char* name;
    ziv_spi_settings settings;
    uint8_t device_flag;
    ziv_status_t status;
    Image image;
};

ziv_spi_settings with(ziv_spi_settings s, void (*change)(ziv_spi_settings&)) {
    change(s);
    return s;
}

// Word 0 of base_settings: always 0x18, mode 0 0x40000, clock A 0x4000.
constexpr uint32_t kBaseConfig = 0x18 | 0x40000 | 0x4000;

const ImageCase kImageCases[] = {
    {"divider 3, both clock mode bits 0", base_settings(), 0, 0, {kBaseConfig, 1, 3, 0, 0, 0x11, 2, 0}},
    {"divider 3, exactly one clock mode bit",
     with(base_settings(), [](ziv_spi_settings& s) { s.clock_mode_b = 1; }),
     0,
     0,
     {kBaseConfig | 0x2, 1, 3, 0, 0, 0x10, 2, 0}},
    {"divider 3, both clock mode bits 1",
     with(base_settings(), [](ziv_spi_settings& s) { s.clock_mode_a = s.clock_mode_b = 1; }),
     0,
     0,
     {kBaseConfig | 0x6, 1, 3, 0, 0, 0x11, 2, 0}},
    {"even divider, delays in clock B cycles, device flag",
     with(base_settings(),
          [](ziv_spi_settings& s) {
              s.clock_select = ZIV_SPI_CLOCK_B;
              s.bit_rate_hz = 6000000;
              s.delay1_us = 10;
              s.delay2_us = 3;
          }),
     1,
     0,
     {0x18 | 0x40000, 3, 4, 0, 240, 0, 3, 72}},
    {"mode 1 parameter 8, 16-bit words, flags",
     with(base_settings(),
          [](ziv_spi_settings& s) {
              s.mode = 1;
              s.mode1_parameter = 8;
              s.word_bits = 16;
              s.flag1 = 0;
              s.flag2 = 1;
              s.flag3 = 1;
          }),
     0,
     0,
     {0x18 | 0x1FA0 | (8u << 17) | 0x8000 | 0x2000 | 0x80000 | 0x4000 | 0x1, 1, 3, 0, 0, 0x11, 2, 0}},
    {"mode 2, 32-bit words",
     with(base_settings(),
          [](ziv_spi_settings& s) {
              s.mode = 2;
              s.word_bits = 32;
          }),
     0,
     0,
     {0x18 | 0x40040 | 0x10000 | 0x4000, 1, 3, 0, 0, 0x11, 2, 0}},
    {"word size 24 refused after the words before it",
     with(base_settings(), [](ziv_spi_settings& s) { s.word_bits = 24; }),
     0,
     0x80000001,
     {kBaseConfig, 1, 3, 0, 0, 0x11, 2, 0}},
    {"zero bit rate refused before any division",
     with(base_settings(), [](ziv_spi_settings& s) { s.bit_rate_hz = 0; }),
     0,
     0x80000001,
     {kBaseConfig, 1, 0, 0, 0, 0, 0, 0}},
    {"mode 3 refused",
     with(base_settings(), [](ziv_spi_settings& s) { s.mode = 3; }),
     0,
     0x80000001,
     {0x18, 1, 0, 0, 0, 0, 0, 0}},
    {"mode 1 parameter 2 refused",
     with(base_settings(),
          [](ziv_spi_settings& s) {
              s.mode = 1;
              s.mode1_parameter = 2;
          }),
     0,
     0x80000001,
     {0x18, 1, 0, 0, 0, 0, 0, 0}},
    {"clock select 2 refused",
     with(base_settings(), [](ziv_spi_settings& s) { s.clock_select = 2; }),
     0,
     0x80000001,
     {0x18 | 0x40000, 1, 0, 0, 0, 0, 0, 0}},
    {"clock mode bit B of 2 refused",
     with(base_settings(), [](ziv_spi_settings& s) { s.clock_mode_b = 2; }),
     0,
     0x80000001,
     {kBaseConfig, 1, 3, 0, 0, 0, 2, 0}},
};

TEST_F(Spi, RegisterImageOfTransferSettings) {
    static Image images[std::size(kImageCases)];
    static ziv_status_t statuses[std::size(kImageCases)];
    h.run_as_thread([] {
        control(ZIV_DEV_START);
        for (size_t i = 0; i < std::size(kImageCases); ++i) {
            ZIV_dev_spi_0.flag = kImageCases[i].device_flag;
            images[i].fill(0xA5A5A5A5);  // the image is cleared first
            statuses[i] =
                control(ZIV_SPI_OP_BUILD_IMAGE, reinterpret_cast<uint64_t>(&kImageCases[i].settings), images[i].data());
        }
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    for (size_t i = 0; i < std::size(kImageCases); ++i) {
        SCOPED_TRACE(kImageCases[i].name);
        EXPECT_EQ(hex(statuses[i]), hex(kImageCases[i].status));
        EXPECT_EQ(images[i], kImageCases[i].image);
    }
}

TEST_F(Spi, MissingSettingsOrImageAreRefused) {
    static ziv_status_t no_settings, no_image;
    h.run_as_thread([] {
        control(ZIV_DEV_START);
        Image image{};
        ziv_spi_settings s = base_settings();
        no_settings = control(ZIV_SPI_OP_BUILD_IMAGE, 0, image.data());
        no_image = control(ZIV_SPI_OP_BUILD_IMAGE, reinterpret_cast<uint64_t>(&s), nullptr);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(no_settings, ZIV_ST_INVALID_PARAMETER);
    EXPECT_EQ(no_image, ZIV_ST_INVALID_PARAMETER);
}

}  // namespace

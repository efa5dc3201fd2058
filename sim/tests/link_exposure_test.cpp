// What a serial-link part exposes a frame with, read from its registers:
// its lines of its line time and its analog and digital gains.
#include "sim/devices/link_exposure.h"

#include <gtest/gtest.h>

#include "sim/devices/imx303_sensor.h"
#include "sim/devices/imx414_sensor.h"
#include "sim/devices/imx614_sensor.h"

namespace {

TEST(LinkExposure, GainCodesAtTheirEnds) {
    struct Case {
        const char* what;
        double got, want;
    } cases[] = {
        {"analog code 0 is unity", sim::analog_code_gain(0), 1.0},
        {"analog code 128 is 2x", sim::analog_code_gain(128), 2.0},
        {"analog code 224 is the largest, 8x", sim::analog_code_gain(224), 8.0},
        {"a code above 224 gives no more", sim::analog_code_gain(255), 8.0},
        {"digital byte 32 is unity", sim::digital_code_gain(32), 1.0},
        {"digital byte 255 is its most", sim::digital_code_gain(255), 255 / 32.0},
        {"digital byte 0 out of reset runs at unity", sim::digital_code_gain(0), 1.0},
        {"digital word 0x100 is unity", sim::digital_word_gain(0x100), 1.0},
        {"digital word 0x0FFF is its most", sim::digital_word_gain(0xFFFF), 0x0FFF / 256.0},
        {"digital word 0 out of reset runs at unity", sim::digital_word_gain(0), 1.0},
    };
    for (const Case& k : cases) EXPECT_DOUBLE_EQ(k.got, k.want) << k.what;
}

// An IMX414 at 820.8 MHz with lines of 8208 clocks (10 us): 1666 lines at
// analog code 192 (4x) and digital 0x0180 (1.5x).
TEST(LinkExposure, AnIMX414ReadsItsOwnRegisters) {
    sim::Clock clock{24000000};
    sim::Imx414Sensor part(clock);
    auto put = [&](uint16_t r, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) part.set_reg(r++, b);
    };
    put(imx414::kLineLength, {0x20, 0x10});
    put(imx414::kCoarseTime, {0x00, 0x06, 0x82});
    put(imx414::kAnalogGain, {192});
    put(imx414::kDigitalGain, {0x01, 0x80});
    const sim::LinkExposure e = part.exposure();
    EXPECT_DOUBLE_EQ(e.ms, 16.66);
    EXPECT_DOUBLE_EQ(e.gain, 6.0);
}

// The IMX303 keeps its lines at 0x014E and a digital byte at 0x014B.
TEST(LinkExposure, AnIMX303ReadsItsOwnRegisters) {
    sim::Clock clock{24000000};
    sim::Imx303Sensor part(clock);
    part.set_reg(0x014D, 0x7F);  // not the IMX303's
    part.set_reg(0x014E, 0x01);
    part.set_reg(0x014F, 0xF4);  // 500 lines
    part.set_reg(0x0149, 128);
    part.set_reg(0x014B, 64);
    const sim::LinkExposure e = part.exposure(20000);
    EXPECT_DOUBLE_EQ(e.ms, 10.0);
    EXPECT_DOUBLE_EQ(e.gain, 4.0);
}

// The optical black a scene's frames carry, where the parts' drivers read it.
TEST(LinkExposure, OpticalBlackReadsWhereTheDriversLook) {
    sim::Clock clock{24000000};
    sim::Imx614Sensor part(clock);
    sim::set_optical_black(part, 64);
    for (uint16_t at : {0x0400, 0x0404, 0x0406, 0x0408, 0x040A}) {
        EXPECT_EQ(part.reg(at), 0) << at;
        EXPECT_EQ(part.reg(static_cast<uint16_t>(at + 1)), 64) << at;
    }
    EXPECT_EQ(part.reg(0x040C), 0);
    sim::set_optical_black(part, 0x0123, 0x0418, 0x041C);
    EXPECT_EQ(part.reg(0x0418), 0x01);
    EXPECT_EQ(part.reg(0x0423), 0x23);
}

}  // namespace

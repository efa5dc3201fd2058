// The simulated sensor's latch: which frame a written value reaches, and
// bursts that straddle a latch line.
#include "sim/devices/sensor_latch.h"

#include <gtest/gtest.h>

#include "sim/devices/sim_sensor_regs.h"

namespace {

constexpr uint64_t kLineUs = 20;
constexpr uint16_t kLines = 100;  // frames of 2 ms, latching at line 96

struct Rig {
    sim::Clock clock{24000000};
    sim::SensorLatch latch{clock, kLineUs, kLines};
    uint64_t frame_at = 0;
    // Events fire at their own times on the way.
    void at_us(uint64_t us) {
        const uint64_t t = frame_at + clock.us_to_ticks(us);
        while (clock.next_event_time() <= t) {
            clock.advance_to(clock.next_event_time());
            clock.fire_due();
        }
        clock.advance_to(t);
    }
    // Frame boundaries every kLines lines.
    void next_frame(uint32_t n) {
        at_us(kLineUs * kLines);
        frame_at = clock.now();
        latch.frame_start(n);
    }
    void write16(uint16_t reg, uint16_t v, uint64_t us, uint64_t gap_us = 10) {
        at_us(us);
        latch.written(reg, static_cast<uint8_t>(v >> 8));
        at_us(us + gap_us);
        latch.written(static_cast<uint16_t>(reg + 1), static_cast<uint8_t>(v));
    }
};

TEST(SensorLatch, ExposureTakesTwoFramesAndGainOneFromItsLatch) {
    Rig r;
    r.latch.frame_start(0);
    r.write16(simsensor::kExposure, 500, 100);  // frame 0, before its latch
    r.write16(simsensor::kAnalogGain, 0x200, 200);
    r.write16(simsensor::kExposure, 700, 1950);  // frame 0, after line 96
    for (uint32_t n = 1; n <= 4; ++n) r.next_frame(n);
    const auto& f = r.latch.frames();
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[1].exposure_lines, 0u);
    EXPECT_EQ(f[1].analog_gain, 0x200);
    EXPECT_EQ(f[2].exposure_lines, 500u);
    EXPECT_EQ(f[3].exposure_lines, 700u);
    EXPECT_EQ(f[4].frame, 4u);
    EXPECT_EQ(r.latch.bursts_across_latch(), 0u);
}

TEST(SensorLatch, ABurstAcrossTheLatchLineIsCountedAndSplitsTheValue) {
    Rig r;
    r.latch.frame_start(0);
    // The high byte before line 96 (1920 us), the low byte after it.
    r.write16(simsensor::kExposure, 0x0102, 1915, 10);
    r.next_frame(1);
    r.next_frame(2);
    r.next_frame(3);
    const auto& f = r.latch.frames();
    EXPECT_EQ(r.latch.bursts_across_latch(), 1u);
    EXPECT_EQ(f[2].exposure_lines, 0x0100u);  // the torn value ran one frame
    EXPECT_EQ(f[3].exposure_lines, 0x0102u);
}

TEST(SensorLatch, AFrameLengthSetsTheFramesLinesFromTheNextFrame) {
    Rig r;
    r.write16(simsensor::kFrameLength, 300, 0);  // before the start: frame 0
    r.latch.reset();
    r.latch.frame_start(0);
    EXPECT_EQ(r.latch.frame_lines(), 300u);
    r.write16(simsensor::kFrameLength, 120, 100);
    EXPECT_EQ(r.latch.frame_lines(), 300u);
    r.at_us(kLineUs * 300);
    r.frame_at = r.clock.now();
    r.latch.frame_start(1);
    EXPECT_EQ(r.latch.frame_lines(), 120u);
}

}  // namespace

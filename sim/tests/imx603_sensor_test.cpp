// The IMX603 model's frames: each latches what was written before its
// latch line (4 lines before its end), the next frame runs with that frame
// length and those gains, the one after with that exposure.
#include "sim/devices/imx603_sensor.h"

#include <gtest/gtest.h>

#include "sim/tests/sensor_rig.h"

namespace {

using namespace imx603;

struct Rig : sim_test::SensorRig<sim::Imx603Sensor, kAddress> {
    Rig() {
        put(kLineLength, 0x04, 0x58);  // 1112: 2224 clocks, 2.18 us a line
        lines(1000);
        put(kModeSelect, 1);
    }
    using SensorRig::put;
    void put(uint16_t r, uint8_t v) { put(r, {v}); }
    void put(uint16_t r, uint8_t a, uint8_t b) { put(r, {a, b}); }
    void lines(uint32_t n) { put3(kFrameLength, n); }
    void exposure(uint32_t n) { put3(kCoarseTime, n); }
};

TEST(Imx603Sensor, FramesRunWithWhatTheirLatchTook) {
    // Frames of 1000 lines are 2180 us; the latch line is 4 lines (8.7 us)
    // before a frame's end.
    struct Case {
        const char* what;
        uint64_t into_us;  // into frame 1 when the values are written
        uint32_t gain_from, exposure_from;
    } cases[] = {
        {"written early in frame 1", 100, 2, 3},
        {"written after frame 1's latch line", 2175, 3, 4},
    };
    for (const Case& k : cases) {
        Rig r;
        r.run(2, k.into_us);  // frame 1 began
        r.put(kAnalogGain, 0x40);
        r.exposure(500);
        r.lines(2000);
        r.run(6);
        const auto& f = r.chip.frames();
        for (uint32_t n = 0; n < 6; ++n) {
            EXPECT_EQ(f[n].analog_gain, n >= k.gain_from ? 0x40u : 0u) << k.what << " frame " << n;
            EXPECT_EQ(f[n].frame_lines, n >= k.gain_from ? 2000u : 1000u) << k.what << " frame " << n;
            EXPECT_EQ(f[n].coarse, n >= k.exposure_from ? 500u : 0u) << k.what << " frame " << n;
        }
        // Each frame lasts its own length: frame 1 was 1000 lines, the first
        // of 2000 lines lasts twice that.
        EXPECT_EQ(f[k.gain_from].period_ns, 2 * f[1].period_ns) << k.what;
    }
}

}  // namespace

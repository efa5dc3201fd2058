#include "sim/devices/csi2_sensor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every frame is the ramp (x + y) & 0x3FF, its number in its first pixel,
// in both modes (the wide one's rows run past a whole period of codes).
TEST(Csi2Sensor, FramesCarryTheRampAndTheirNumber) {
    for (uint32_t mode : {0u, 1u}) {
        sim::Clock clock{24000000};
        std::vector<sim::SensorFrame> frames;
        sim::Csi2Sensor sensor(clock, [&](const sim::SensorFrame& f) { frames.push_back(f); });
        sensor.set_mode(mode);
        sensor.set_frame_lines([] { return 1200u; });
        sensor.start();
        while (frames.size() < 3) {
            clock.advance_to(clock.next_event_time());
            clock.fire_due();
        }
        sensor.stop();
        const uint32_t w = mode ? 1920 : 640, h = mode ? 1080 : 480;
        for (uint32_t n = 0; n < frames.size(); ++n) {
            const sim::SensorFrame& f = frames[n];
            ASSERT_EQ(f.width, w);
            ASSERT_EQ(f.height, h);
            ASSERT_EQ(f.pixels.size(), size_t{w} * h);
            EXPECT_EQ(f.number, n);
            size_t wrong = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t want = x == 0 && y == 0 ? n : (x + y) & 0x3FF;
                    wrong += f.pixels[size_t{y} * w + x] != want;
                }
            EXPECT_EQ(wrong, 0u) << "mode " << mode << ", frame " << n;
        }
    }
}

}  // namespace

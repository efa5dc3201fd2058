// The control bus's write times and the sensor-write trace: a write's
// START to its last byte as the master reports it (a register address
// before a repeated START is no write), and each write placed against its
// frame's latch line.
#include "sim/devices/sensor_write_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/devices/isp_smbus_master.h"

namespace {

// A device at 0x10 that takes every byte.
struct Device : sim::SmbusTarget {
    bool start(uint8_t) override { return true; }
    bool write(uint8_t) override { return true; }
    uint8_t read() override { return 0x5A; }
    void stop() override {}
};

struct Rig {
    sim::Clock clock{24000000};
    sim::IspSmbusMaster master{clock, [](bool) {}};
    Device device;
    std::vector<sim::IspSmbusMaster::Write> writes;
    Rig() {
        master.add_target(0x10, &device);
        master.set_on_write([this](const sim::IspSmbusMaster::Write& w) { writes.push_back(w); });
        master.write(0x18, 4, 1u << 11);  // enabled, divider 1
    }
    void run() {
        while (clock.next_event_time() != sim::Clock::kNever) {
            clock.advance_to(clock.next_event_time());
            clock.fire_due();
        }
    }
};

// Register write (address, two sub-address bytes, two data bytes), then a
// register read (sub-address, repeated START, one byte): one write of 4
// bytes after its address, timed over its 5 byte times.
TEST(SensorWriteTrace, TheMasterTimesEachWriteFromItsStartToItsLastByte) {
    Rig r;
    const uint64_t begin = r.clock.now();
    for (uint32_t e : {0x120u, 0x01u, 0x00u, 0x02u, 0x203u}) r.master.write(0x00, 4, e);
    for (uint32_t e : {0x120u, 0x01u, 0x00u, 0x121u, 0x601u}) r.master.write(0x00, 4, e);
    r.run();
    ASSERT_EQ(r.writes.size(), 1u);
    const auto& w = r.writes[0];
    EXPECT_EQ(w.address, 0x10);
    EXPECT_EQ(w.bytes, 4u);
    EXPECT_EQ(w.start, begin);
    EXPECT_EQ(w.end - w.start, 5 * r.master.byte_ticks());
}

// Frames of 1000 us latching 100 us before their end: a write before the
// latch, one across it, one after it (whole, for the next frame), one
// begun in the frame before the one it ends in, and one before any frame.
TEST(SensorWriteTrace, EachWriteIsPlacedAgainstItsFramesLatchLine) {
    sim::Clock clock{24000000};
    sim::SensorWriteTrace trace(clock, "S");
    const auto us = [&](uint64_t u) { return clock.us_to_ticks(u); };
    const auto write = [&](uint64_t from, uint64_t to) {
        return trace.write(sim::IspSmbusMaster::Write{0x10, us(from), us(to), 3});
    };
    EXPECT_EQ(write(0, 50), "S write @ 0-50 us, 3 bytes: before its frames");
    clock.advance_to(us(1000));
    trace.frame(7, 1000000, 100000);
    clock.advance_to(us(2000));
    trace.frame(8, 1000000, 100000);
    EXPECT_EQ(write(2100, 2150),
              "S write @ 2100-2150 us, 3 bytes: frame 8 +100..+150 us, latch +900 of 1000: before the latch");
    EXPECT_EQ(write(2880, 2930),
              "S write @ 2880-2930 us, 3 bytes: frame 8 +880..+930 us, latch +900 of 1000: ACROSS THE LATCH");
    EXPECT_EQ(write(2900, 2950),
              "S write @ 2900-2950 us, 3 bytes: frame 8 +900..+950 us, latch +900 of 1000: after the latch");
    EXPECT_EQ(write(1990, 2040),
              "S write @ 1990-2040 us, 3 bytes: frame 7 +990..+1040 us, latch +900 of 1000: after the latch");
    EXPECT_EQ(trace.writes(), 5u);
    EXPECT_EQ(trace.across_latch(), 1u);
}

}  // namespace

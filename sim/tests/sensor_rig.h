// A sensor model on its own clock, powered: register writes as the
// driver's bus transfers (address, 16-bit register, bytes), and runs frame
// by frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "sim/core/clock.h"

namespace sim_test {

template <typename Sensor, uint8_t kAddress>
struct SensorRig {
    sim::Clock clock{24000000};
    Sensor chip{clock};
    SensorRig() { chip.set_powered(true); }
    void put(uint16_t r, std::initializer_list<uint8_t> bytes) {
        chip.start(kAddress << 1);
        chip.write(static_cast<uint8_t>(r >> 8));
        chip.write(static_cast<uint8_t>(r));
        for (uint8_t b : bytes) chip.write(b);
        chip.stop();
    }
    // A 24-bit value, high byte first.
    void put3(uint16_t r, uint32_t n) {
        put(r, {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    // Runs until `frames` frames started, then `us` further.
    void run(size_t frames, uint64_t us = 0) {
        while (chip.frames().size() < frames) {
            clock.advance_to(clock.next_event_time());
            clock.fire_due();
        }
        const uint64_t end = clock.now() + clock.us_to_ticks(us);
        while (clock.next_event_time() <= end) {
            clock.advance_to(clock.next_event_time());
            clock.fire_due();
        }
        clock.advance_to(end);
    }
};

}  // namespace sim_test

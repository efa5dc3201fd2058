// The neural engine's time base: the time code (0x26B170000 low word,
// 0x26B170004 high word) counts the SoC's 24 MHz clock; the timer
// frequency register (0x26B160020) reads the ticks per microsecond (24,
// settable for tests).
#pragma once
#include <cstdint>
#include <memory>

#include "sim/core/bus.h"

namespace sim {

class Clock;

class NeuralTimeBase {
public:
    static constexpr uint64_t kTimeCodeBase = 0x26B170000ull;
    static constexpr uint64_t kFrequencyReg = 0x26B160020ull;

    explicit NeuralTimeBase(Clock& clock);
    ~NeuralTimeBase();
    void attach(Bus& bus);
    void detach(Bus& bus);
    void set_frequency(uint32_t ticks_per_us) { frequency_ = ticks_per_us; }
    // Added to the clock in the time code (a test moves the code's high word).
    void set_offset(uint64_t ticks) { offset_ = ticks; }

private:
    class TimeCode;
    class Frequency;
    Clock& clock_;
    uint32_t frequency_ = 24;
    uint64_t offset_ = 0;
    std::unique_ptr<TimeCode> time_code_;
    std::unique_ptr<Frequency> frequency_window_;
};

}  // namespace sim

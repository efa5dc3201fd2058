// One comms register block of the display coprocessor: 32-bit words shared
// between the host and the firmware (a 4 KiB window, plain storage). Words
// 2n (n = 2..7) are the host's channel words, 2n+1 the firmware's; word 16
// the ready flag, 17 the status bits, 21 the awake hint. Every firmware
// write is logged.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class GlazonComms : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x1000;
    static constexpr unsigned kWords = kWindowBytes / 4;

    uint32_t word(unsigned index) const { return index < kWords ? words_[index] : 0; }
    void set_word(unsigned index, uint32_t value) {
        if (index < kWords) words_[index] = value;
    }
    // (word index, value) of every firmware write.
    const std::vector<std::pair<unsigned, uint32_t>>& writes() const { return writes_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    uint32_t words_[kWords] = {};
    std::vector<std::pair<unsigned, uint32_t>> writes_;
};

}  // namespace sim

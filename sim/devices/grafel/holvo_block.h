// The GPU's power/clock block (Holvo) and the sleep window beside it, as
// register files that answer the handshakes the firmware polls: writing 1
// to 0x10000 sets 0x10010 bit 0 and writing 0 clears it, a sequence reset
// to 0x10080 reads back 0 once done, a performance state v written as
// v | 0x10 reads back busy (v | 0x10) for `busy_reads` reads, then v; the
// identification register 0x401C gives the number of clusters in bits
// 12-19; the energy counters at 0x11008 ... 0x11020 are 64-bit pairs a test
// sets (and may have carry between the halves' reads); the sleep window's
// 0x90 answers 0x204.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/devices/grafel/register_file.h"

namespace sim {

class HolvoBlock : public RegisterFile {
public:
    static constexpr uint64_t kBytes = 0x20000;
    static constexpr uint64_t kPerfState = 0x1000, kIdentification = 0x401C, kPowerUp = 0x10000,
                              kPowerUpStatus = 0x10010, kPowerDown = 0x10080;
    static constexpr uint64_t kEnergy0 = 0x11008, kEnergy1 = 0x11010;
    explicit HolvoBlock(uint32_t clusters);
    void set_busy_reads(uint32_t n) { busy_reads_ = n; }
    // The performance states requested, in order (the written value & 0xF).
    const std::vector<uint32_t>& states_requested() const { return states_; }
    // The counter at `offset` moves to `value` between the first high read
    // and the low read (a carry the firmware must see by re-reading).
    void carry_on_next_read(uint64_t offset, uint64_t value) {
        carry_offset_ = offset;
        carry_value_ = value;
    }
    uint64_t read(uint64_t offset, unsigned width) override;

protected:
    void written(uint64_t offset, uint32_t value) override;

private:
    uint32_t busy_reads_ = 1, busy_left_ = 0;
    std::vector<uint32_t> states_;
    uint64_t carry_offset_ = 0, carry_value_ = 0;
};

class HolvoSleepWindow : public RegisterFile {
public:
    static constexpr uint64_t kBytes = 0x4000;
    static constexpr uint64_t kSleepStatus = 0x90;
    HolvoSleepWindow() { set32(kSleepStatus, 0x204); }
};

}  // namespace sim

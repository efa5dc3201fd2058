// A register file: every 4-byte aligned offset holds a 32-bit word (64-bit
// accesses take two neighbours); a block's handshakes are rules run after
// a write. A test may hold a register at a value, as a block that never
// answers, to see the firmware's poll give up as it should.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class RegisterFile : public MmioDevice {
public:
    uint32_t get32(uint64_t offset) const;
    uint64_t get64(uint64_t offset) const { return get32(offset) | uint64_t(get32(offset + 4)) << 32; }
    void set32(uint64_t offset, uint32_t value) { words_[offset] = value; }
    void set64(uint64_t offset, uint64_t value);
    // The register keeps `value` whatever is written or any rule does.
    void hold(uint64_t offset, uint32_t value) { held_[offset] = value; }
    void release(uint64_t offset) { held_.erase(offset); }
    uint64_t writes() const { return writes_; }
    // The writes since logging was switched on, in order (a test compares
    // the sequence a routine writes).
    struct Write {
        uint64_t offset;
        unsigned width;
        uint64_t value;
        bool operator==(const Write&) const = default;
    };
    void log_writes(bool on) {
        logging_ = on;
        log_.clear();
    }
    const std::vector<Write>& write_log() const { return log_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

protected:
    // Called after each write of the word at `offset` (aligned to 4).
    virtual void written(uint64_t offset, uint32_t value) {}
    void put(uint64_t offset, uint32_t value);

private:
    std::map<uint64_t, uint32_t> words_;
    std::map<uint64_t, uint32_t> held_;
    uint64_t writes_ = 0;
    bool logging_ = false;
    std::vector<Write> log_;
};

}  // namespace sim

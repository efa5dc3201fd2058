// The ISP front end's configuration block as the interrupt sources see it:
// 59 interrupt lines (32 + n for row n), each a list of sources given by a
// status register, an enable register and a bit mask. A line is up while
// one of its sources has status & enable & mask. Status registers are
// write-one-to-clear; enable registers are plain storage. The blocks that
// report (sensor interfaces, DMA) raise status bits through raise().
//
// Data-source go registers 0x308 + 4 s: a write with bit 0 set goes to the
// source's owner (set_on_go()); a go taken at once reads back 0, one the
// owner runs keeps bit 0 until the owner clears it (a back-end source when
// done).
//
// The block lives on the ISP window's plain storage (offsets from
// 0x22B800000): the model is told of every write and keeps its own copy
// of the status bits, which it writes back into the storage.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/devices/neural/register_file.h"

namespace sim {

class FeConfigBlock {
public:
    static constexpr unsigned kFirstLine = 32, kRows = 59;
    static constexpr uint64_t kGo0 = 0x308, kSources = 37;

    struct Entry {
        uint64_t status, enable;
        uint32_t mask;
    };

    FeConfigBlock(RegisterFile& isp, std::function<void(unsigned, bool)> line);

    // Sets bits of a status register (as a block reporting an event).
    void raise(uint64_t status, uint32_t bits);
    uint32_t status(uint64_t offset) const;
    bool line(unsigned n) const { return n >= kFirstLine && n < kFirstLine + kRows && level_[n - kFirstLine]; }
    unsigned raised(unsigned n) const { return n >= kFirstLine && n < kFirstLine + kRows ? edges_[n - kFirstLine] : 0; }
    const std::vector<Entry>& row(unsigned n) const { return rows_.at(n); }
    // Called with (source, go word) for each go of data source s.
    void set_on_go(std::function<bool(unsigned, uint32_t)> fn) { on_go_ = std::move(fn); }
    // Every other register write, after it is stored (blocks that watch
    // their own registers: the pixel paths' input selects).
    void set_on_store(std::function<void(uint64_t, uint32_t)> fn) { on_store_ = std::move(fn); }

    // The ISP window's write hook: true when the model took the write.
    bool on_write(uint64_t offset, uint32_t value);

private:
    void update_lines();

    RegisterFile& isp_;
    std::function<void(unsigned, bool)> line_;
    std::function<bool(unsigned, uint32_t)> on_go_;
    std::function<void(uint64_t, uint32_t)> on_store_;
    std::vector<std::vector<Entry>> rows_;
    std::map<uint64_t, uint32_t> status_;
    uint64_t derived_at_ = ~uint64_t{0};  // the enables' change count the lines were derived at
    bool level_[kRows] = {};
    unsigned edges_[kRows] = {};
};

}  // namespace sim

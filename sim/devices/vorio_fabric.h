// A plain register block: the fabric block behind the peripheral I/O
// firmware's fabric device, and the power manager's always-on block as that
// firmware reads it. Every 32- or 64-bit register holds what was written
// (0 out of reset, or a preset value); register 0 is what the firmware reads
// to order its shim writes. Each access is counted for tests.
//
// Register map: any 4-byte aligned offset in the window, 32- or 64-bit.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class VorioFabric : public MmioDevice {
public:
    struct Write {
        uint64_t offset;
        unsigned width;
        uint64_t value;
        bool operator==(const Write&) const = default;
    };

    explicit VorioFabric(uint64_t window_bytes = 0x1000) : window_bytes_(window_bytes), window_(window_bytes) {}

    void attach(Bus& bus, uint64_t base) { bus.map(base, window_bytes_, this); }

    // Sets a register without counting it as a firmware write.
    void preset(uint64_t offset, uint64_t value, unsigned width = 4);
    uint64_t value(uint64_t offset, unsigned width = 4) const;
    // The firmware's writes, oldest first (at least the latest kModelLogKeep).
    const std::vector<Write>& writes() const { return writes_; }
    uint64_t reads_of(uint64_t offset) const;

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    uint64_t window_bytes_;
    std::vector<uint8_t> window_;         // the window's bytes
    std::map<uint64_t, uint8_t> beyond_;  // presets past its end
    std::map<uint64_t, uint64_t> reads_;
    std::vector<Write> writes_;
};

}  // namespace sim

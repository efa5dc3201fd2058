// The coprocessor control block: the core's own register window (0x160000
// bytes at the core physical address). Registers are plain storage of any
// width, little-endian; every access is logged for tests (the log keeps at
// least the latest kModelLogKeep), and tests preset what the chip would
// report (fault information) with poke().
//
// Registers the kernel uses (offsets in the window, 64-bit unless noted):
//   0x051838  bit 20: chip-variant control bit (variants 1-5 and 7)
//   0x051C18  bit 46: chip-variant control bit (variants 8-12)
//   0x052038, 0x052058, 0x052068  fault information (variants 1-5 and 7)
//   0x052138, 0x052158            fault information (variants 8-12)
//   0x090004  32-bit wrapper control word
//   0x140008, 0x140010, 0x140018  cache-error status (a write clears the
//                                 bits it sets), address, information
//   0x150000  bit 39: core access blocked
// Any other offset in the window is plain storage too (host tunables may
// set chip registers the kernel does not name).
#pragma once
#include <cstdint>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class TyxoBlock : public MmioDevice {
public:
    static constexpr uint64_t kDefaultBase = 0x24A000000ull;
    static constexpr uint64_t kWindowBytes = 0x160000;
    static constexpr uint64_t kWrapperControl = 0x90004;
    static constexpr uint64_t kAccessControl = 0x150000;
    static constexpr uint64_t kAccessBlocked = 1ull << 39;
    static constexpr uint64_t kCacheErrorStatus = 0x140008;

    struct Access {
        uint64_t offset;
        unsigned width;
        bool write;
        uint64_t value;
    };

    TyxoBlock() : bytes_(kWindowBytes, 0) {}

    uint64_t peek(uint64_t offset, unsigned width = 8) const;
    void poke(uint64_t offset, uint64_t value, unsigned width = 8);

    const std::vector<Access>& log() const { return log_; }
    // The writes of the log, in order.
    std::vector<Access> writes() const;
    void clear_log() { log_.clear(); }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    std::vector<uint8_t> bytes_;
    std::vector<Access> log_;
};

}  // namespace sim

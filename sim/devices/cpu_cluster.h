// The wrapper's core-cluster controls: one inter-processor doorbell per
// core and the release register that starts the secondary cores.
//
// A doorbell is a level on its core's IRQ input (beside the interrupt
// controller's output): raised by a write of the core's bit to the
// trigger, held until the clear. The release starts core n at the entry
// the host armed, with core 0's load address and loader argument, the
// first time bit n is written; a core already started, core 0 and a
// cluster the host did not arm ignore it.
//
// Register map (offsets in the wrapper window; bit n = core n):
//   0x1040  doorbell trigger (write 1s; read: pending doorbells)
//   0x1044  doorbell clear (write 1s; read: pending doorbells)
//   0x1048  release (write 1s; read: cores started)
#pragma once
#include <cstdint>

#include "sim/core/bus.h"

namespace sim {

class Soc;

class CpuCluster : public MmioDevice {
public:
    static constexpr uint64_t kTrigger = 0x1040;
    static constexpr uint64_t kClear = 0x1044;
    static constexpr uint64_t kRelease = 0x1048;
    static constexpr uint64_t kWindowBytes = 0xC;

    explicit CpuCluster(Soc& soc) : soc_(soc) {}
    void attach(Bus& bus, uint64_t wrapper_base) { bus.map(wrapper_base + kTrigger, kWindowBytes, this); }
    // Host side: where released secondary cores start (the image's entry).
    void arm(void (*entry)(uint64_t loader_argument)) { entry_ = entry; }

    uint32_t pending() const { return pending_; }
    unsigned doorbells_rung() const { return rung_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    void set_pending(uint32_t bits);
    void release(uint32_t bits);

    Soc& soc_;
    void (*entry_)(uint64_t) = nullptr;
    uint32_t pending_ = 0;
    unsigned rung_ = 0;
};

}  // namespace sim

// The graphics image's board: the kernel board plus the GPU's register
// block, its power/clock block (Holvo) and the sleep window, at the
// addresses the host's configuration descriptors name (the graphics host
// model writes the same numbers).
#pragma once
#include <cstdint>

#include "sim/board/board_extension.h"
#include "sim/devices/grafel/gpu_registers.h"
#include "sim/devices/grafel/holvo_block.h"

namespace sim {

class KernelBoard;

class GrafelBoard : public BoardExtension {
public:
    static constexpr uint64_t kGpuBase = 0x280000000ull;
    static constexpr uint64_t kHolvoBase = 0x290000000ull;
    static constexpr uint64_t kSleepWindowBase = 0x290100000ull;
    static constexpr uint32_t kClusters = 8;

    explicit GrafelBoard(KernelBoard& board);
    ~GrafelBoard() override;

    KernelBoard& kernel() { return kernel_; }
    GpuRegisters& gpu() { return gpu_; }
    HolvoBlock& holvo() { return holvo_; }
    HolvoSleepWindow& sleep_window() { return sleep_; }

private:
    KernelBoard& kernel_;
    GpuRegisters gpu_;
    HolvoBlock holvo_{kClusters};
    HolvoSleepWindow sleep_;
};

}  // namespace sim

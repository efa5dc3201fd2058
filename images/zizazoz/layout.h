// Where the camera image's RAM lies in the simulated DRAM, below the
// host-shared window: 24 MiB, the framework heap of the image flow's pools
// (about 2 MB flow-wide and 2.6 MB a set-up channel) beside the rest. The
// kernel maps it in its general region, which holds at most 32 MiB beside
// its own windows: a larger RAM is never mapped, and the firmware would run
// from the kernel heap alone. The core-dump header takes its last 16 KiB.
#pragma once
#include <stdint.h>

namespace zizazoz {

inline constexpr uint64_t kRamPhys = 0x08000000ull;
inline constexpr uint64_t kRamBytes = 0x01800000ull;

}  // namespace zizazoz
